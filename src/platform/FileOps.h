// File helpers shared by the copy and the image writer. Every write goes to a temporary file in
// the target's folder that is renamed over the target only when complete, so a failure never
// leaves a torn or emptied target, even when the target is the source itself. A replacement's
// data is on the disk before it takes the old file's place, and it keeps the old file's owner,
// group, mode, extended attributes and ACLs.
#pragma once

#include "Error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <QByteArray>
#include <QSet>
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

// What the writes of one run owe once, not once a file: each folder written into is cleared of
// our stale temporary files before its first write, and each folder where files got their
// names is synced after the last write, so the names survive a power cut. Used by one thread at
// a time; a write without a batch is a batch of its own.
class WriteBatch {
  public:
    WriteBatch() = default;
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;
    ~WriteBatch() { finish(); }

    // Syncs each folder named in since the last finish; the next write begins a new batch.
    void finish();

    // Called by the writes below: before a write into folder (a prefix ending in '/', or empty
    // for the current folder), and after a file got its name there.
    void entering(const QByteArray& folder);
    void named(const QByteArray& folder) { named_.insert(folder); }

  private:
    QSet<QByteArray> entered_;
    QSet<QByteArray> named_;
};

// Writes data as the new content of path (an empty array gives a file of 0 bytes);
// throws Error("Cannot create file \"<path>\". <reason>") and leaves nothing behind.
void writeFileReplacing(const QString& path, const QByteArray& data, WriteBatch* batch = nullptr);

// Copies source to target, replacing a target already there. Returns nothing on success, or
// the system's reason for the failure. A file is never copied onto itself (by any spelling of its
// path): that is a failure, and the file stays as it was.
std::optional<QString> copyFileReplacing(const QString& source, const QString& target,
                                         WriteBatch* batch = nullptr);

// Conditions of other file systems and sandboxes, forced on this machine for tests: each flag
// makes the call it names fail as it fails there.
struct FileSystemSeam {
    bool noUnnamedFiles = false;  // open(O_TMPFILE): EOPNOTSUPP, as on FUSE, NFS or vfat
    bool noLinks = false;         // every link: EPERM, as in a sandbox that refuses linkat
    bool noProc = false;          // /proc/self/fd: ENOENT, as in a chroot without /proc
    bool noEmptyPathLink = false; // linkat(AT_EMPTY_PATH): ENOENT, as older kernels answer users
    bool noNoReplace = false;     // renameat2(RENAME_NOREPLACE): EINVAL, as on NFS
    // Runs just before a complete file takes the name of a new target.
    std::function<void()> beforeNaming;
};

// Applies seam to the writes that follow (nullptr: the real system again) and forgets what the
// writes learnt about the system so far. For tests; not while a write is under way.
void setFileSystemSeam(const FileSystemSeam* seam);

} // namespace tobrik
