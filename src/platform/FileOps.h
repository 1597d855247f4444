// File helpers shared by the copy and the image writer. Every write goes to a temporary file in
// the target's folder that is renamed over the target only when complete, so a failure never
// leaves a torn or emptied target, even when the target is the source itself.
#pragma once

#include "Error.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <QByteArray>
#include <QString>

namespace tobrik {

// Bytes to be read at any offset: a source file, or bytes already in memory.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual std::int64_t size() const = 0;
    // Reads up to n bytes at offset into out; returns how many were read (fewer only at the end),
    // or -1 with errno set. Never throws, so that a codec's C frames may call it.
    virtual std::int64_t readAt(std::int64_t offset, void* out, std::size_t n) const noexcept = 0;
    // The error to raise for a read that failed with errno err.
    virtual Error readError(int err) const = 0;
};

// Bytes in memory, which must outlive it.
class MemorySource final : public ByteSource {
  public:
    explicit MemorySource(const QByteArray& data) : data_(data) {}
    std::int64_t size() const override { return data_.size(); }
    std::int64_t readAt(std::int64_t offset, void* out, std::size_t n) const noexcept override;
    Error readError(int err) const override { return Error(systemErrorText(err)); }

  private:
    const QByteArray& data_;
};

// A regular file open for reading. Only regular files are opened: a folder, a device, a FIFO or
// a socket is refused at once, without a byte read or a wait. Throws
// Error("Cannot open file \"<path>\". <reason>"), also for a read that fails later.
class SourceFile final : public ByteSource {
  public:
    explicit SourceFile(const QString& path);
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;
    ~SourceFile() override;
    std::int64_t size() const override { return size_; }
    std::int64_t readAt(std::int64_t offset, void* out, std::size_t n) const noexcept override;
    Error readError(int err) const override;

  private:
    QString path_;
    int fd_ = -1;
    std::int64_t size_ = 0;
};

// Every path below is a text of pathFromBytes; a text that names no possible file (see
// pathToBytes) fails with the system's EILSEQ reason and never reaches another file.

// True when an entry of that name exists and is not a folder.
bool fileExists(const QString& path);
// True when a folder of that name exists.
bool folderExists(const QString& path);

// Writes data as the new content of path (an empty array gives a file of 0 bytes);
// throws Error("Cannot create file \"<path>\". <reason>") and leaves nothing behind.
void writeFileReplacing(const QString& path, const QByteArray& data);

// Copies source to target, replacing a target already there. Returns nothing on success, or
// the system's reason for the failure. A file is never copied onto itself (by any spelling of its
// path): that is a failure, and the file stays as it was.
std::optional<QString> copyFileReplacing(const QString& source, const QString& target);

} // namespace tobrik
