// File helpers shared by the copy and the image writer. Every write goes to a temporary file in
// the target's folder that is renamed over the target only when complete, so a failure never
// leaves a torn or emptied target, even when the target is the source itself. A replacement's
// data is on the disk before it takes the old file's place, and it keeps what the user set on the
// old file: on a POSIX system its owner, group, mode, extended attributes and ACLs, on Windows
// its hidden and system marks and its access list. A copy keeps its source's access and
// modification times; a new target gets the source's mode (on Windows, its read-only mark).
#pragma once

#include "os/FileFailure.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tobrik {

// Bytes to be read at any offset: a source file, or bytes already in memory.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual std::int64_t size() const = 0;
    // Reads up to n bytes at offset into out; returns how many were read (fewer only at the end),
    // or -1 when the read failed, which throwReadError then reports. Never throws, so that a
    // codec's C frames may call it.
    virtual std::int64_t readAt(std::int64_t offset, void* out, std::size_t n) const noexcept = 0;
    // Throws why the last read that returned -1 failed.
    [[noreturn]] virtual void throwReadError() const = 0;
};

// Bytes in memory, which must outlive it. Its reads never fail.
class MemorySource final : public ByteSource {
  public:
    explicit MemorySource(const QByteArray& data) : data_(data) {}
    std::int64_t size() const override { return data_.size(); }
    std::int64_t readAt(std::int64_t offset, void* out, std::size_t n) const noexcept override;
    [[noreturn]] void throwReadError() const override;

  private:
    const QByteArray& data_;
};

// A regular file open for reading. Only regular files are opened: a folder, a device, a FIFO or
// a socket is refused at once, without a byte read or a wait. Throws FileError (an OpenSource
// failure of the path), also for a read that fails later.
class SourceFile final : public ByteSource {
  public:
    explicit SourceFile(const QString& path);
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;
    ~SourceFile() override;
    std::int64_t size() const override { return size_; }
    std::int64_t readAt(std::int64_t offset, void* out, std::size_t n) const noexcept override;
    [[noreturn]] void throwReadError() const override;

    struct Native; // the open file as each system holds it

  private:
    QString path_;
    std::unique_ptr<Native> native_;
    std::int64_t size_ = 0;
    mutable std::atomic<int> lastFailure_{0}; // the system's code of the last failed read
};

// Every path below is a text of pathFromBytes; a text that names no possible file (see
// pathToBytes) fails with the system's code for a name it cannot take (EILSEQ on a POSIX
// system) and never reaches another file.

// True when an entry of that name exists and is not a folder.
bool fileExists(const QString& path);
// True when a folder of that name exists.
bool folderExists(const QString& path);
// The paths of the files directly inside a folder: regular files, also through a symbolic link;
// never a folder, a device or a hidden entry (a name that begins with '.'). In no particular
// order; none for a folder that cannot be read.
QStringList filesInFolder(const QString& folder);

// What identifies a file's content without reading it, as the system tells it: two stamps are
// equal only for the same file (not another put in its place), of the same size, neither written
// nor changed between them. The marks are the system's own (see fileStamp there) and mean
// nothing elsewhere; each covers what no program can set back, beside the modification time,
// which a program can (rsync -t restores it).
struct FileStamp {
    bool exists = false;
    std::array<std::uint64_t, 7> marks{};

    bool operator==(const FileStamp&) const = default;
};
FileStamp fileStamp(const QString& path);

// What the writes of one run share and owe once, not once a file. Each folder written into is
// cleared of our stale temporary files before its first write, and what its file system refuses
// (unnamed files, a rename that never replaces) is learnt there once. At the end every file the
// run wrote is made durable in one go (see finish). Used by one thread at a time; a write without
// a batch is a batch of its own, durable when it returns.
class WriteBatch {
  public:
    WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;
    // Syncs nothing: a batch's writes are made durable by finish(), whose failure is reported.
    ~WriteBatch();

    // The run's looks before it asks about an item, with the answers of fileExists. What they find
    // is kept for the copy or write of the same path that follows, so that each file is looked at
    // and converted to bytes once: the source stays open for the copy. A target that exists is
    // looked at again when written, since the question about it may wait for the user.
    bool sourceExists(const QString& path);
    bool targetExists(const QString& path);

    // Brings every file written since the last finish onto the disk, then each folder where files
    // got their names; the next write begins a new batch. Throws FileError (a SaveToDisk failure
    // of a folder written into) when the system reports a failure (after trying every folder), so
    // that a run never says it succeeded when it did not.
    void finish();

    struct State; // the file helpers' own

  private:
    friend State& stateOf(WriteBatch& batch);
    std::unique_ptr<State> state_;
};

// Writes data as the new content of path (an empty array gives a file of 0 bytes); throws
// FileError (a CreateTarget failure of path; without a batch, also the SaveToDisk failure of its
// folder) and leaves nothing behind.
void writeFileReplacing(const QString& path, const QByteArray& data, WriteBatch* batch = nullptr);

// Copies source to target, replacing a target already there. Returns nothing on success, or the
// failure: of opening the source, or of creating the target (without a batch, also a failure to
// bring it to the disk). A file is never copied onto itself (by any spelling of its path): that is
// the SameFile refusal, and the file stays as it was.
std::optional<FileFailure> copyFileReplacing(const QString& source, const QString& target,
                                             WriteBatch* batch = nullptr);

} // namespace tobrik
