// Linux's extras for the file helpers.
#include "os/unix/SystemExtras.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/limits.h>
#include <QByteArray>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tobrik::os {

bool plainPosix() {
    return false;
}

int openUnnamed(const char* folder, mode_t mode) {
    int fd;
    do
        fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int linkByDescriptor(int fd, const char* name) {
    return ::linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH);
}

int linkThroughProc(int fd, const char* name) {
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name, AT_SYMLINK_FOLLOW);
}

int renameNoReplace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

ssize_t copyRange(int in, int out, std::size_t max) {
    return ::copy_file_range(in, nullptr, out, nullptr, max, 0);
}

ssize_t sendFile(int out, int in, std::size_t max) {
    return ::sendfile(out, in, nullptr, max);
}

void adviseSequential(int fd) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void copyExtendedAttributes(const char* from, int to) {
    QByteArray names;
    bool listed = false; // the file system keeps extended attributes
    for (int attempt = 0; attempt < 5 && !listed; ++attempt) { // the list may grow meanwhile
        const ssize_t size = ::llistxattr(from, nullptr, 0);
        if (size < 0)
            break;
        names.resize(size);
        const ssize_t got = size == 0 ? 0 : ::llistxattr(from, names.data(), size_t(size));
        listed = got >= 0;
        names.resize(listed ? got : 0);
        if (!listed && errno != ERANGE)
            break;
    }
    static constexpr char kAcl[] = "system.posix_acl_access";
    bool hasAcl = false;
    QByteArray value;
    for (qsizetype at = 0; at < names.size();) {
        const char* name = names.constData() + at;
        at += qsizetype(std::strlen(name)) + 1;
        // File capabilities are not kept: the kernel drops them on any write too.
        if (std::strcmp(name, "security.capability") == 0)
            continue;
        hasAcl = hasAcl || std::strcmp(name, kAcl) == 0;
        const ssize_t size = ::lgetxattr(from, name, nullptr, 0);
        if (size < 0 || size > XATTR_SIZE_MAX)
            continue;
        value.resize(size);
        const ssize_t got = ::lgetxattr(from, name, value.data(), size_t(size));
        if (got >= 0)
            (void)::fsetxattr(to, name, value.constData(), size_t(got), 0);
    }
    // A default ACL of the folder gave the new file an ACL the old one did not have.
    if (!hasAcl && listed)
        (void)::fremovexattr(to, kAcl);
}

int syncData(int fd) {
    return ::fdatasync(fd);
}

long fileSystemType(int fd) {
    struct statfs fs;
    return ::fstatfs(fd, &fs) == 0 ? long(fs.f_type) : 0;
}

bool syncReachesStorage(long type) {
    // syncfs writes back every file of the file system, then asks the file system to make that
    // durable (its sync_fs) and returns its writeback errors. That reaches the storage only where
    // the kernel itself holds the file system and its sync_fs commits with a flush of the disk's
    // cache. Not listed, and so synced file by file: FUSE (syncfs never reaches the daemon),
    // NFS, SMB/CIFS, 9p, Ceph and every other network file system (the server decides, and
    // syncfs does not ask it), vfat, exFAT and the like (no sync_fs: the disk's cache may still
    // hold the data), and any type not named here. A type missing here costs a sync a file,
    // never a file.
    switch (static_cast<unsigned long>(type) & 0xFFFFFFFFul) {
    case 0xEF53:     // ext2, ext3, ext4: a journal commit, or a cache flush without a journal
    case 0x58465342: // XFS: a synchronous log force
    case 0x9123683E: // Btrfs: a transaction commit
    case 0xF2F52010: // F2FS: a checkpoint
    case 0x01021994: // tmpfs: memory is all the storage there is
    case 0x858458F6: // ramfs: the same
    // overlayfs: syncs its upper layer, which must keep trusted extended attributes; in practice
    // (containers) one of the above
    case 0x794C7630:
        return true;
    default:
        return false;
    }
}

int syncFileSystem(int fd) {
    return ::syncfs(fd);
}

} // namespace tobrik::os
