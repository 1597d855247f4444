// The file helpers' seam for tests: conditions of other file systems and sandboxes, forced on
// this machine. Internal to the OS layer and its tests.
#pragma once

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
    bool syncFails = false;       // syncfs and fsync: EIO, as a disk that fails a write
    bool earlySyncFails = false;  // the syncs while a run goes on: EIO, as a disk that fails then
    // Runs just before a complete file takes the name of a new target.
    std::function<void()> beforeNaming;
    // Runs where a new target's name had to be claimed by an empty file of ours, before the
    // complete file replaces it: what a kill at that moment would leave.
    std::function<void()> claimed;
    // Runs just before each sync of a batch's end, with the folder it goes through: "filesystem"
    // for the sync of the whole file system that folder is on, "folder" for its entries; and
    // "file" before a new file is synced on its own where the system has no such sync.
    std::function<void(const char* what, const QString& folder)> syncing;
    // Runs on the writeback's own thread before each sync it starts while a run goes on.
    std::function<void()> earlySync;
};

// Applies seam to the writes that follow (nullptr: the real system again) and forgets what the
// writes learnt about the system so far. For tests; not while a write is under way.
void setFileSystemSeam(const FileSystemSeam* seam);

} // namespace tobrik
