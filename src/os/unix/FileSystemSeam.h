// The file helpers' seam for tests: conditions of other file systems and sandboxes, forced on
// this machine. Internal to the OS layer and its tests.
#pragma once

#include <cstdint>
#include <functional>
#include <QString>

namespace tobrik {

// Conditions of other file systems and sandboxes, forced on this machine for tests: each flag
// makes the call it names fail as it fails there.
struct FileSystemSeam {
    bool noUnnamedFiles = false;  // open(O_TMPFILE): EOPNOTSUPP, as on FUSE, NFS or vfat
    bool noLinks = false;         // every link: EPERM, as in a sandbox that refuses linkat
    bool noProc = false;          // /proc/self/fd: ENOENT, as in a chroot without /proc
    bool noEmptyPathLink = false; // linkat(AT_EMPTY_PATH): ENOENT, as older kernels answer users
    bool noNoReplace = false;     // renameat2(RENAME_NOREPLACE): EINVAL, as on NFS
    bool noLocks = false;         // flock: ENOLCK, as on an NFS mount without its lock service
    bool syncFails = false;       // syncfs and fsync: EIO, as a disk that fails a write
    bool earlySyncFails = false;  // the syncs while a run goes on: EIO, as a disk that fails then
    // Nonzero: every file system written to is of this type, as Linux's statfs numbers them
    // (FUSE is 0x65735546, NFS 0x6969).
    long fileSystemType = 0;
    // Seconds the clean-up of stale temporary files sees the clock ahead: what a run that far in
    // the future would find.
    long long clockAhead = 0;
    // Runs just before a complete file takes the name of a new target (on Windows, of any
    // target: a replacement is named there by a step of ours too).
    std::function<void()> beforeNaming;
    // Runs where a new target's name had to be claimed by an empty file of ours, before the
    // complete file replaces it: what a kill at that moment would leave.
    std::function<void()> claimed;
    // Runs just before each sync of a batch's end, with the folder it goes through: "filesystem"
    // for the sync of the whole file system that folder is on, "folder" for its entries; and
    // "file" before a new file is synced on its own, where a sync of its whole file system would
    // not reach the storage.
    std::function<void(const char* what, const QString& folder)> syncing;
    // Runs on the writeback's own thread before each sync it starts while a run goes on.
    std::function<void()> earlySync;
    // Runs after each read of a file opened for reading (SourceFile), with the bytes it gave:
    // what reading cost, counted where the system's own count is not to be had. Must not throw.
    std::function<void(std::int64_t bytes)> read;
};

// Applies seam to the writes that follow (nullptr: the real system again). For tests; not while
// a write is under way.
void setFileSystemSeam(const FileSystemSeam* seam);

} // namespace tobrik
