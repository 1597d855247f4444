#include "os/FileOps.h"

#include "EarlyWriteback.h"
#include "FileSystemSeam.h"
#include "platform/PathBytes.h"
#include "SystemExtras.h"

#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Plain POSIX calls on the encoded path: one copy of thousands of small files is a handful of
// system calls (open, fstat and close of the source; one lstat of the target; the unnamed file's
// open, copy, times, link and close), with no Qt file-info caches or canonical paths in between.
//
// Durability is paid once a run, not once a file: the end of a run syncs each file system it
// wrote to (syncfs, where the system has it and it reaches the storage: SystemExtras.h lists the
// file systems; elsewhere each new file is synced before it is named, and neither the early
// writeback nor the last syncfs stands in for that), then each folder where files got names. While
// the run goes on, the same sync runs at most ten times a second on a thread of its own
// (EarlyWriteback.h), so that the disk works beside the copy and the last sync has little left.
// Per-file fdatasync would force one journal commit per file, dozens of times the whole copy for
// thousands of small files; sync_file_range costs a call per file and still needs a sync of the
// metadata at the end. syncfs also writes other programs' pending data on that file system, as
// `sync -f` does, which only makes the wait longer. It reports a writeback error of any file there
// since the run first wrote to it (Linux 5.8 and later; older kernels write all the same but may
// not tell), so a disk that failed is reported even when the failing file was not ours. Only a
// replacement is synced on its own, before its rename, so that a power cut never empties an old
// file.

namespace tobrik {
namespace {

// Closes a descriptor when it goes out of scope.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held so far and takes fd; returns 0 or the errno of a failed close.
    int reset(int fd = -1) {
        int err = 0;
        if (fd_ >= 0 && ::close(fd_) != 0)
            err = errno;
        fd_ = fd;
        return err;
    }

  private:
    int fd_;
};

int openRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do
        fd = ::open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The file that a write to path would land in, and why it cannot be written, if it cannot.
struct TargetState {
    QByteArray path;     // the target, with a symbolic link to an existing file resolved
    bool exists = false; // an entry is there (its permissions are then kept)
    struct stat st {};   // valid when exists
    int refusal = 0;     // errno that a write would fail with, or 0
};

// One lstat for the usual new target; a few more calls only when something is there.
TargetState inspectTarget(const QByteArray& target) {
    TargetState t;
    t.path = target;
    if (::lstat(target.constData(), &t.st) != 0) {
        // Nothing there is the usual case; a name the system refuses fails before any copying.
        if (errno != ENOENT)
            t.refusal = errno;
        return t;
    }
    if (S_ISLNK(t.st.st_mode)) {
        // Write through the link, as writing in place would. A link to nothing is not written
        // through (a typing slip in its target would put a file who knows where) nor replaced.
        const std::unique_ptr<char, decltype(&std::free)> resolved(
            ::realpath(target.constData(), nullptr), &std::free);
        struct stat st;
        if (!resolved || ::stat(resolved.get(), &st) != 0) {
            t.refusal = EEXIST;
            return t;
        }
        t.path = resolved.get();
        t.st = st;
    }
    t.exists = true;
    if (S_ISDIR(t.st.st_mode))
        t.refusal = EISDIR;
    else if (::faccessat(AT_FDCWD, t.path.constData(), W_OK, AT_EACCESS) != 0)
        t.refusal = errno;
    else if ((t.st.st_mode & 0222) == 0)
        t.refusal = EACCES; // read-only for everyone, the superuser included
    return t;
}

// Forced conditions for tests; null on the real system. Set only while no write runs.
const FileSystemSeam* g_seam = nullptr;

bool forced(bool FileSystemSeam::*condition) {
    return g_seam != nullptr && g_seam->*condition;
}

// How an unnamed file gets a name in a folder, learnt from the first write there that tried and
// kept for the writes that follow; a way that is refused is not tried again in that folder.
enum LinkWay : int {
    kEmptyPath, // linkat(AT_EMPTY_PATH) on the descriptor: needs no /proc
    kProcFd,    // linkat of /proc/self/fd/N: any user, where /proc is mounted
    kNoLink,    // neither: temporary files are named from the start
};

// The file a write goes to before it takes the target's name. Where the file system allows, it
// has no name at all until it is complete (O_TMPFILE), so that nothing is left behind even by a
// crash; a new target then needs one link and no rename.
struct TempFile {
    Fd fd;
    QByteArray path; // its name, or empty while it has none
    int error = 0;   // errno when it could not be created
};

// The target's folder as a prefix of names: empty for a name without a folder.
QByteArray folderPrefix(const QByteArray& target) {
    const qsizetype slash = target.lastIndexOf('/');
    return slash < 0 ? QByteArray() : target.left(slash + 1);
}

const char* folderName(const QByteArray& prefix) {
    return prefix.isEmpty() ? "." : prefix.constData();
}

// Our temporary files' names: ".tobrik-", 16 hexadecimal digits of the system's randomness, and
// ".part.tmp", always 33 characters. Nobody names a file so by accident, and the clean-up below
// touches no other name. The system's randomness, not a generator seeded once: two instances
// forked from one process must not draw the same names.
constexpr char kTempHead[] = ".tobrik-";
constexpr char kTempTail[] = ".part.tmp";
constexpr int kTempDigits = 16;

QByteArray randomName(const QByteArray& prefix) {
    return prefix + kTempHead +
           QByteArray::number(QRandomGenerator::system()->generate64(), 16)
               .rightJustified(kTempDigits, '0') +
           kTempTail;
}

bool isTemporaryName(const char* name) {
    constexpr std::size_t head = sizeof kTempHead - 1, tail = sizeof kTempTail - 1;
    if (std::strlen(name) != head + kTempDigits + tail ||
        std::strncmp(name, kTempHead, head) != 0 ||
        std::strcmp(name + head + kTempDigits, kTempTail) != 0)
        return false;
    return std::all_of(name + head, name + head + kTempDigits,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Our temporary files are locked by their writer from the moment they have a name until they have
// the target's (or are gone), so that the clean-up of another instance, or of another run of this
// one, can tell a file still being written from one left by a kill. flock, not fcntl's record
// locks: a record lock belongs to the process, so it never keeps out another run of the same
// process, and any close of the file drops it, the clean-up's own close included; the record
// locks that belong to the open file (F_OFD_SETLK) are Linux's, while flock is there on Linux, the
// BSDs and macOS alike, which the plain POSIX build is for. Linux carries flock to NFS and SMB
// servers as a lock of the whole file, and keeps it in the kernel on a FUSE file system whose
// daemon has no locks of its own. The writer takes it exclusive; the clean-up asks for a shared
// one, which needs only read access and is refused while the writer holds its own. Returns 0, or
// the errno of the refusal.
int lockNow(int fd, int how) {
    if (forced(&FileSystemSeam::noLocks))
        return ENOLCK;
    int done;
    do
        done = ::flock(fd, how | LOCK_NB);
    while (done != 0 && errno == EINTR);
    return done == 0 ? 0 : errno;
}

// Removes our temporary files that a killed run left in a folder. A file goes only when all of
// this holds: its name has exactly our shape; it is a regular file; nobody holds its lock (it is
// taken now, without waiting); and its status did not change for over an hour. The status-change
// time, not the modification time, which a copy sets back to its source's: no program can set the
// status-change time back, and every write, rename or change of mode moves it on. Nothing else is
// ever removed, and the file removed is the one found so: it is locked first, then looked at again
// under its name. Where the file system has no locks, nothing is removed.
void removeStaleTemporaries(DIR* dir) {
    const long long clockAhead = g_seam != nullptr ? g_seam->clockAhead : 0;
    const long long hourAgo = (long long)(::time(nullptr)) + clockAhead - 3600;
    const int folder = ::dirfd(dir);
    auto stale = [&](const struct stat& st) {
        return S_ISREG(st.st_mode) && (long long)(st.st_ctim.tv_sec) < hourAgo;
    };
    auto same = [](const struct stat& a, const struct stat& b) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    };
    while (const dirent* e = ::readdir(dir)) {
        struct stat found;
        if (!isTemporaryName(e->d_name) ||
            ::fstatat(folder, e->d_name, &found, AT_SYMLINK_NOFOLLOW) != 0 || !stale(found))
            continue;
        // Read-only and without blocking: a FIFO or a device that took its place since is
        // neither waited for nor removed.
        const Fd fd(
            ::openat(folder, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat held, named;
        if (!fd.valid() || lockNow(fd.get(), LOCK_SH) != 0 || ::fstat(fd.get(), &held) != 0 ||
            !stale(held) || !same(held, found) ||
            ::fstatat(folder, e->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !same(named, held))
            continue;
        ::unlinkat(folder, e->d_name, 0);
    }
}

// A folder as one batch's writes know it: what its file system refused once is not tried again
// there (FUSE and network file systems refuse each time, at the cost of a call per file).
struct FolderState {
    int linkWay = kEmptyPath;    // how an unnamed file gets a name here
    bool noUnnamedFiles = false; // O_TMPFILE
    bool noNoReplace = false;    // renameat2(RENAME_NOREPLACE)
    bool noLinks = false;        // link()
    bool named = false;          // a file got its name here: the folder is synced at the end
    int fileSystem = -1;         // in WriteBatch::State::fileSystems, or -1 while unknown
};

// A file system written to: held open from the first write into it, so that its sync at the end
// reports every writeback error since then.
struct FileSystem {
    dev_t device;
    Fd fd;
    QByteArray folder; // the first folder written into there, to name in a report
    // Its sync reaches the storage: new files wait for it instead of being synced one by one.
    bool syncReaches = false;
    bool written = false;
    int early = -1; // its place in the batch's early writeback, once it has one
};

// One sync of the early writeback, on its own thread.
int syncEarly(int fd) {
    if (g_seam != nullptr && g_seam->earlySync)
        g_seam->earlySync();
    if (forced(&FileSystemSeam::earlySyncFails)) {
        errno = EIO;
        return -1;
    }
    return os::syncFileSystem(fd);
}

} // namespace

// Why a source cannot be read that no errno names.
constexpr int kNotRegular = -1;

struct WriteBatch::State {
    // A write of its own, outside a run: its file is synced before it is named, which is
    // cheaper for one file than a sync of the whole file system.
    bool lone = false;
    QHash<QByteArray, FolderState> folders;
    std::deque<FileSystem> fileSystems;
    EarlyWriteback early{syncEarly};

    // The run's last look at a source: open for the copy that follows.
    QString sourcePath;
    Fd source;
    struct stat sourceStat {};
    int sourceError = 0; // why it cannot be read, or 0
    bool sourceLooked = false;
    // The run's last look at a target that was not there.
    QString targetPath;
    TargetState target;
    bool targetLooked = false;

    void dropSource() {
        source.reset();
        sourceLooked = false;
    }
    void forgetLooks() {
        dropSource();
        targetLooked = false;
    }
    // The looked-at source, if path is the one looked at; 0 or why it cannot be read.
    bool takeSource(const QString& path, Fd& fd, struct stat& st, int& error) {
        const bool match = sourceLooked && path == sourcePath;
        sourceLooked = false;
        if (!match) {
            source.reset();
            return false;
        }
        fd.reset(source.release());
        st = sourceStat;
        error = sourceError;
        return true;
    }
    bool lookedAtTarget(const QString& path) const { return targetLooked && path == targetPath; }
    // The target at path as the run's look found it, or as it is now.
    TargetState targetOf(const QString& path) {
        const bool match = lookedAtTarget(path);
        targetLooked = false;
        if (match)
            return std::move(target);
        const std::optional<QByteArray> name = pathToBytes(path);
        if (name)
            return inspectTarget(*name);
        TargetState none;
        none.refusal = EILSEQ;
        return none;
    }

    FolderState& entering(const QByteArray& prefix);
    int fileSystemOf(dev_t device, int fd, const QByteArray& prefix);
    void named(FolderState& folder, const QByteArray& prefix, bool dataLeft);
    int sync(QByteArray& failedFolder);
};

WriteBatch::State& stateOf(WriteBatch& batch) {
    return *batch.state_;
}

namespace {

// Whether the file open as fd still has the name path.
bool stillNamed(const QByteArray& path, int fd) {
    struct stat open, named;
    return ::fstat(fd, &open) == 0 && ::lstat(path.constData(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

int createNamedBeside(const QByteArray& prefix, mode_t mode, TempFile& temp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp.path = randomName(prefix);
        const int fd = openRetrying(temp.path.constData(), O_RDWR | O_CREAT | O_EXCL, mode);
        if (fd < 0) {
            temp.error = errno;
            if (temp.error != EEXIST)
                break;
            continue;
        }
        temp.fd.reset(fd);
        // Locked at once. A clean-up whose clock is over an hour ahead of the file system's (an
        // NFS server's, say) takes a new file for an old one, and may have locked it in the moment
        // before: the file is then gone from its name or about to go, and another is made. Where
        // the file system has no locks, no clean-up can take it.
        const int refused = lockNow(fd, LOCK_EX);
        if (refused == 0 ? stillNamed(temp.path, fd) : refused != EWOULDBLOCK && refused != EAGAIN)
            return temp.error = 0;
        temp.fd.reset();
        temp.error = EEXIST;
    }
    temp.path.clear();
    return temp.error;
}

void createTempBeside(const QByteArray& prefix, FolderState& folder, mode_t mode, TempFile& temp) {
    // Unnamed until complete, also when it replaces a file: a kill while it is written leaves
    // nothing behind. Read-write, so that its content can still move into a named file should
    // naming it be refused after all. Where it could never get a name, a named file from the start.
    if (folder.linkWay != kNoLink && !folder.noUnnamedFiles) {
        const int fd = forced(&FileSystemSeam::noUnnamedFiles)
                           ? (errno = EOPNOTSUPP, -1)
                           : os::openUnnamed(folderName(prefix), mode);
        if (fd >= 0) {
            temp.fd.reset(fd);
            return;
        }
        temp.error = errno;
        // Anything but "not supported here" (a missing folder, no access) is the answer.
        if (temp.error != EOPNOTSUPP && temp.error != EISDIR && temp.error != EINVAL &&
            temp.error != ENOSYS)
            return;
        folder.noUnnamedFiles = true;
    }
    createNamedBeside(prefix, mode, temp);
}

// A link that fails for one of these was refused by this system, not by the name asked for.
bool linkRefused(int err) {
    return err == ENOENT || err == EPERM || err == EACCES || err == EINVAL || err == ENOSYS ||
           err == EOPNOTSUPP;
}

int linkBy(int way, int fd, const QByteArray& name) {
    if (forced(&FileSystemSeam::noLinks))
        return EPERM;
    int done;
    if (way == kEmptyPath) {
        if (forced(&FileSystemSeam::noEmptyPathLink))
            return ENOENT;
        done = os::linkByDescriptor(fd, name.constData());
    } else {
        if (forced(&FileSystemSeam::noProc))
            return ENOENT;
        done = os::linkThroughProc(fd, name.constData());
    }
    return done == 0 ? 0 : errno;
}

// What linkUnnamed answers when no way of naming an unnamed file works here.
constexpr int kLinkRefused = -2;

// Gives an unnamed file in folder a name; 0, the errno of a failure that the name caused (EEXIST,
// ENOSPC, ...), or kLinkRefused.
int linkUnnamed(int fd, const QByteArray& name, FolderState& folder) {
    for (int way = folder.linkWay; way < kNoLink; ++way) {
        const int err = linkBy(way, fd, name);
        if (err == 0)
            folder.linkWay = way;
        if (err == 0 || !linkRefused(err))
            return err;
    }
    return kLinkRefused;
}

// Gives a complete named file the name of a new target without ever replacing a file that took
// that name meanwhile: renameat2(RENAME_NOREPLACE), or where a file system does not know it, a
// link and an unlink, or where links are refused too, an empty file of our own made exclusively
// at that name and then replaced. That claim already has the mode of the finished file (mode,
// under the same umask), so a kill before the rename leaves an empty file that a later
// replacement does not keep stricter than the copy would have been.
int nameNewTarget(const QByteArray& from, const QByteArray& to, mode_t mode, FolderState& folder) {
    int err = EINVAL;
    if (!folder.noNoReplace) {
        err = forced(&FileSystemSeam::noNoReplace)                         ? EINVAL
              : os::renameNoReplace(from.constData(), to.constData()) == 0 ? 0
                                                                           : errno;
        if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
            return err;
        folder.noNoReplace = true;
    }
    if (!folder.noLinks) {
        err = forced(&FileSystemSeam::noLinks)                ? EPERM
              : ::link(from.constData(), to.constData()) == 0 ? 0
                                                              : errno;
        if (err == 0)
            ::unlink(from.constData());
        if (err == 0 || !linkRefused(err))
            return err;
        folder.noLinks = true;
    }
    Fd claim(openRetrying(to.constData(), O_WRONLY | O_CREAT | O_EXCL, mode));
    if (!claim.valid())
        return errno;
    claim.reset();
    if (g_seam != nullptr && g_seam->claimed)
        g_seam->claimed();
    if (::rename(from.constData(), to.constData()) == 0)
        return 0;
    err = errno;
    ::unlink(to.constData());
    return err;
}

int writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= n;
    }
    return 0;
}

// Read/write loop: for files whose size the system does not know in advance (/proc and the
// like) and for file systems the kernel copy does not serve.
int copyByReading(int in, int out) {
    static constexpr size_t kChunk = 256 * 1024;
    QByteArray buffer(qsizetype(kChunk), Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), kChunk);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (int err = writeAll(out, buffer.constData(), n))
            return err;
    }
}

bool kernelCopyUnsupported(int err) {
    return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF ||
           err == ETXTBSY || err == EPERM;
}

// Copies the rest of in to out in the kernel: copy_file_range (which may share extents on file
// systems that can), then sendfile, then a read/write loop for what those cannot serve. With
// sizeIsEnd, source.st_size was read just now: once that much is copied the copy ends, without
// the call that would only find the end (for thousands of small files, one call in ten).
int copyContent(int in, int out, const struct stat& source, bool sizeIsEnd = false) {
    if (!S_ISREG(source.st_mode) || source.st_size == 0)
        return copyByReading(in, out);
    // As much as the kernel takes in one call: one call for any ordinary file.
    static constexpr size_t kMax = size_t(1) << 62;
    off_t copied = 0;
    if (source.st_size >= (1 << 20))
        os::adviseSequential(in); // read ahead further on a big file
    bool useCopyRange = true;
    for (;;) {
        ssize_t n;
        if (useCopyRange)
            n = os::copyRange(in, out, kMax);
        else
            n = os::sendFile(out, in, kMax);
        if (n == 0)
            return 0;
        if (n > 0) {
            copied += n;
            if (sizeIsEnd && copied >= source.st_size)
                return 0;
            continue;
        }
        const int err = errno;
        if (err == EINTR)
            continue;
        if (!kernelCopyUnsupported(err))
            return err;
        if (useCopyRange)
            useCopyRange = false; // the offsets have moved past what was copied; go on from there
        else
            return copyByReading(in, out);
    }
}

// Gives the new file what the user set on the one it replaces; failing to keep any of it does not
// fail the write. The owner first, since a change of owner clears what else was set; then the
// extended attributes, ACLs included; the mode last, which also sets an ACL's mask to match.
// Set-user-ID is not kept: the kernel drops it on any write too.
void keepMetadata(int fd, const TargetState& target) {
    struct stat own;
    if (::fstat(fd, &own) == 0 &&
        (own.st_uid != target.st.st_uid || own.st_gid != target.st.st_gid) &&
        ::fchown(fd, target.st.st_uid, target.st.st_gid) != 0 &&
        ::fchown(fd, uid_t(-1), target.st.st_gid) != 0) {
        // Not even the group may be given: the new file keeps the writer's own.
    }

    os::copyExtendedAttributes(target.path.constData(), fd);
    ::fchmod(fd, target.st.st_mode & 0777);
}

// One write's target and what it brings along.
struct Write {
    const TargetState& target;
    QByteArray prefix;   // the target's folder
    FolderState& folder; // as the batch knows it
    WriteBatch::State& batch;
    mode_t mode;                         // the new file's, before the umask
    const struct stat* source = nullptr; // the copied file, whose times the copy keeps
};

void syncing(const char* what, const QByteArray& prefix);

bool replacing(const Write& w) {
    return w.target.exists && w.target.st.st_size > 0;
}

// Whether the sync of the write's file system at the batch's end will bring the file onto the
// storage; not where that file system is not known.
bool syncReaches(const Write& w) {
    return w.folder.fileSystem >= 0 &&
           w.batch.fileSystems[std::size_t(w.folder.fileSystem)].syncReaches;
}

// Whether the write's data is synced before it is named; the rest wait for the run's end.
bool syncedOnItsOwn(const Write& w) {
    return w.batch.lone || replacing(w) || !syncReaches(w);
}

// Readies a complete temporary file to take the target's place: a replacement keeps what the
// user set on the old file, a copy gets its source's times, and a replacement's data reaches the
// disk before the rename, so a power cut right after leaves the old content or the new, never an
// empty file. An empty old file has nothing to lose, and a new target of a run is synced with the
// others at the run's end (or here, where that sync would not reach the storage); a lone write is
// synced here.
int ready(int fd, const Write& w) {
    if (w.target.exists)
        keepMetadata(fd, w.target);
    if (w.source != nullptr) {
        // Last, after every change of the content; failing to keep them does not fail the copy.
        const timespec times[2] = {w.source->st_atim, w.source->st_mtim};
        (void)::futimens(fd, times);
    }
    if (!syncedOnItsOwn(w))
        return 0;
    // Where a sync of the whole file system at the end would not reach the storage, each file is
    // synced here, and wholly: nothing later carries the times, mode and attributes just set.
    if (!w.batch.lone && !replacing(w))
        syncing("file", w.prefix);
    const int done = syncReaches(w) ? os::syncData(fd) : ::fsync(fd);
    return done == 0 ? 0 : errno;
}

void beforeNaming() {
    if (g_seam != nullptr && g_seam->beforeNaming)
        g_seam->beforeNaming();
}

// The content of an unnamed file that cannot be named here goes into a named temporary file
// instead, so no written work is lost; later writes then use named files from the start.
int moveIntoNamedFile(TempFile& temp, const Write& w) {
    struct stat st;
    if (::fstat(temp.fd.get(), &st) != 0)
        return errno;
    TempFile named;
    if (createNamedBeside(w.prefix, st.st_mode & 0777, named) != 0)
        return named.error;
    int error = ::lseek(temp.fd.get(), 0, SEEK_SET) == 0 ? 0 : errno;
    if (error == 0)
        error = copyContent(temp.fd.get(), named.fd.get(), st);
    if (error != 0) {
        ::unlink(named.path.constData());
        return error;
    }
    w.folder.linkWay = kNoLink;
    temp.fd.reset(named.fd.get());
    named.fd.release();
    temp.path = named.path;
    return 0;
}

// Completes a write into temp (error: how the writing went) and puts it in the target's place.
// On any failure the temporary file is gone and the target is as it was; returns the errno. A
// named temporary file stays locked until it has the target's name or is gone.
int complete(TempFile& temp, const Write& w, int error) {
    const TargetState& target = w.target;
    if (error == 0 && w.folder.fileSystem < 0) {
        // A folder the batch could not open (one we may write to but not read): its file system
        // is reached through the file instead.
        struct stat st;
        if (::fstat(temp.fd.get(), &st) == 0)
            w.folder.fileSystem = w.batch.fileSystemOf(st.st_dev, temp.fd.get(), w.prefix);
    }
    if (error == 0)
        error = ready(temp.fd.get(), w);
    bool hooked = false; // the seam's step before naming runs once
    if (temp.path.isEmpty()) {
        if (error == 0 && !target.exists) {
            // A new target: the complete file takes the target's name in one step. Should a file
            // of that name have appeared meanwhile, the link fails rather than replace it unasked.
            beforeNaming();
            hooked = true;
            error = linkUnnamed(temp.fd.get(), target.path, w.folder);
            if (error == 0)
                w.batch.named(w.folder, w.prefix, !syncedOnItsOwn(w));
        } else if (error == 0) {
            // A replacement: the complete file gets a hidden name only now, for the rename over
            // the target, and is locked before it has it.
            (void)lockNow(temp.fd.get(), LOCK_EX);
            error = EEXIST;
            for (int attempt = 0; error == EEXIST && attempt < 100; ++attempt) {
                temp.path = randomName(w.prefix);
                error = linkUnnamed(temp.fd.get(), temp.path, w.folder);
            }
            if (error != 0)
                temp.path.clear();
        }
        if (error == kLinkRefused) {
            error = moveIntoNamedFile(temp, w);
            if (error == 0)
                error = ready(temp.fd.get(), w);
        }
        if (temp.path.isEmpty()) {
            temp.fd.reset(); // named now, or it vanishes unnamed here
            return error;
        }
    }
    if (error == 0 && target.exists &&
        ::rename(temp.path.constData(), target.path.constData()) != 0)
        error = errno;
    if (error == 0 && !target.exists) {
        if (!hooked)
            beforeNaming();
        error = nameNewTarget(temp.path, target.path, w.mode, w.folder);
    }
    // Removed while still locked; the lock goes with the close.
    if (error != 0)
        ::unlink(temp.path.constData());
    const int closeError = temp.fd.reset();
    if (error != 0)
        return error;
    w.batch.named(w.folder, w.prefix, !syncedOnItsOwn(w));
    return closeError;
}

FileFailure failure(FileFailure::Action action, const QString& path, int err) {
    FileFailure f{action, path, SystemCode{err}, Refusal::None};
    if (err == kNotRegular) {
        f.code = {};
        f.refusal = Refusal::NotARegularFile;
    }
    return f;
}

FileFailure sourceFailure(const QString& path, int err) {
    return failure(FileFailure::Action::OpenSource, path, err);
}

FileFailure targetFailure(const QString& path, int err) {
    return failure(FileFailure::Action::CreateTarget, path, err);
}

// Opens a file to read from and learns what it is; 0, an errno or kNotRegular. Only regular files
// are read: a folder, a device, a FIFO or a socket is refused before a byte is read. The open
// does not block, so a FIFO without a writer cannot hold the program up; the flag stays, since
// reading a regular file never blocks on it.
int openSource(const QByteArray& name, Fd& fd, struct stat& st) {
    fd.reset(openRetrying(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid())
        return errno;
    if (::fstat(fd.get(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (!S_ISREG(st.st_mode))
        return kNotRegular;
    return 0;
}

int openSource(const QString& path, Fd& fd, struct stat& st) {
    const std::optional<QByteArray> name = pathToBytes(path);
    return name ? openSource(*name, fd, st) : EILSEQ;
}

// How a folder is named in a message: as the user wrote it, without the final slash.
QString shownFolder(const QByteArray& prefix) {
    if (prefix.isEmpty())
        return QStringLiteral(".");
    return pathFromBytes(prefix.size() > 1 ? prefix.chopped(1) : prefix);
}

void syncing(const char* what, const QByteArray& prefix) {
    if (g_seam != nullptr && g_seam->syncing)
        g_seam->syncing(what, shownFolder(prefix));
}

FileFailure cannotSave(const QByteArray& prefix, int err) {
    return failure(FileFailure::Action::SaveToDisk, shownFolder(prefix), err);
}

} // namespace

struct SourceFile::Native {
    Fd fd;
};

SourceFile::SourceFile(const QString& path) : path_(path), native_(std::make_unique<Native>()) {
    struct stat st;
    if (const int err = openSource(path, native_->fd, st))
        throw FileError(sourceFailure(path, err));
    size_ = std::int64_t(st.st_size);
}

SourceFile::~SourceFile() = default;

std::int64_t SourceFile::readAt(std::int64_t offset, void* out, std::size_t n) const noexcept {
    auto* to = static_cast<char*>(out);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got =
            ::pread(native_->fd.get(), to + done, n - done, off_t(offset) + off_t(done));
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            lastFailure_.store(errno, std::memory_order_relaxed);
            return -1;
        }
        done += std::size_t(got);
    }
    if (g_seam != nullptr && g_seam->read)
        g_seam->read(std::int64_t(done));
    return std::int64_t(done);
}

void SourceFile::throwReadError() const {
    throw FileError(sourceFailure(path_, lastFailure_.load(std::memory_order_relaxed)));
}

bool fileExists(const QString& path) {
    const std::optional<QByteArray> name = pathToBytes(path);
    struct stat st;
    return name && ::stat(name->constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

FileStamp fileStamp(const QString& path) {
    FileStamp s;
    const std::optional<QByteArray> name = pathToBytes(path);
    struct stat st;
    if (!name || ::stat(name->constData(), &st) != 0)
        return s;
    // The file (device and inode: a replacement is another inode), its size and modification
    // time, and its status-change time, which every rewrite in place moves on.
    s.exists = true;
    s.marks = {std::uint64_t(st.st_dev),          std::uint64_t(st.st_ino),
               std::uint64_t(st.st_size),         std::uint64_t(st.st_mtim.tv_sec),
               std::uint64_t(st.st_mtim.tv_nsec), std::uint64_t(st.st_ctim.tv_sec),
               std::uint64_t(st.st_ctim.tv_nsec)};
    return s;
}

bool folderExists(const QString& path) {
    const std::optional<QByteArray> name = pathToBytes(path);
    struct stat st;
    return name && ::stat(name->constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QStringList filesInFolder(const QString& folder) {
    QStringList files;
    const std::optional<QByteArray> name = pathToBytes(folder);
    DIR* dir = name ? ::opendir(name->constData()) : nullptr;
    if (!dir)
        return files;
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    while (const dirent* e = ::readdir(dir)) {
        struct stat st;
        if (e->d_name[0] != '.' && ::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0 &&
            S_ISREG(st.st_mode))
            files << prefix + pathFromBytes(e->d_name);
    }
    ::closedir(dir);
    return files;
}

WriteBatch::WriteBatch() : state_(std::make_unique<State>()) {}

WriteBatch::~WriteBatch() = default;

bool WriteBatch::sourceExists(const QString& path) {
    State& s = *state_;
    s.forgetLooks();
    const std::optional<QByteArray> name = pathToBytes(path);
    if (!name)
        return false;
    s.sourcePath = path;
    s.sourceLooked = true;
    s.sourceError = openSource(*name, s.source, s.sourceStat);
    if (s.sourceError == 0 || s.sourceError == kNotRegular)
        return true;
    if (s.sourceError == EISDIR)
        return false;
    // Not opened (no access, say): whether there is a file to report as missing.
    struct stat st;
    return ::stat(name->constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool WriteBatch::targetExists(const QString& path) {
    State& s = *state_;
    s.targetLooked = false;
    const std::optional<QByteArray> name = pathToBytes(path);
    if (!name)
        return false;
    TargetState target = inspectTarget(*name);
    const bool exists = target.exists && !S_ISDIR(target.st.st_mode);
    if (!exists) {
        s.targetPath = path;
        s.target = std::move(target);
        s.targetLooked = true;
    }
    return exists;
}

void WriteBatch::finish() {
    QByteArray folder;
    if (const int err = state_->sync(folder))
        throw FileError(cannotSave(folder, err));
}

FolderState& WriteBatch::State::entering(const QByteArray& prefix) {
    const auto known = folders.find(prefix);
    if (known != folders.end())
        return *known;
    FolderState& folder = folders[prefix];
    if (DIR* dir = ::opendir(folderName(prefix))) {
        struct stat st;
        if (::fstat(::dirfd(dir), &st) == 0)
            folder.fileSystem = fileSystemOf(st.st_dev, ::dirfd(dir), prefix);
        removeStaleTemporaries(dir);
        ::closedir(dir);
    }
    return folder;
}

int WriteBatch::State::fileSystemOf(dev_t device, int fd, const QByteArray& prefix) {
    for (std::size_t i = 0; i < fileSystems.size(); ++i)
        if (fileSystems[i].device == device)
            return int(i);
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return -1;
    FileSystem& added = fileSystems.emplace_back();
    added.device = device;
    added.fd.reset(own);
    added.folder = prefix;
    const long forcedType = g_seam != nullptr ? g_seam->fileSystemType : 0;
    added.syncReaches =
        os::syncReachesStorage(forcedType != 0 ? forcedType : os::fileSystemType(own));
    return int(fileSystems.size() - 1);
}

// dataLeft: the file's data is still to be written to the disk (it was not synced on its own).
void WriteBatch::State::named(FolderState& folder, const QByteArray& prefix, bool dataLeft) {
    folder.named = true;
    // A lone write synced its file already; only its folder is left.
    if (lone || folder.fileSystem < 0)
        return;
    FileSystem& fs = fileSystems[std::size_t(folder.fileSystem)];
    if (!fs.written)
        fs.folder = prefix; // a report names a folder that was written into
    fs.written = true;
    if (!dataLeft)
        return;
    if (fs.early < 0)
        fs.early = early.add(fs.fd.get());
    early.wrote();
}

// Every file system written to first, in one go; then the folders, whose entries that has
// mostly written already. Returns the first failure's errno with its folder.
int WriteBatch::State::sync(QByteArray& failedFolder) {
    int first = 0;
    auto note = [&](int err, const QByteArray& prefix) {
        if (err != 0 && first == 0) {
            first = err;
            failedFolder = prefix;
        }
    };
    // Where that sync does not reach the storage, each file was synced before it got its name.
    auto syncFileSystem = [&](FileSystem& fs) {
        fs.written = false;
        if (!fs.syncReaches)
            return;
        syncing("filesystem", fs.folder);
        note(forced(&FileSystemSeam::syncFails)     ? EIO
             : os::syncFileSystem(fs.fd.get()) == 0 ? 0
                                                    : errno,
             fs.folder);
    };
    const std::vector<int> earlyErrors = early.stop();
    for (FileSystem& fs : fileSystems) {
        if (fs.early >= 0)
            note(earlyErrors[std::size_t(fs.early)], fs.folder);
        if (fs.written)
            syncFileSystem(fs);
    }
    for (auto it = folders.begin(); it != folders.end(); ++it) {
        if (!it->named)
            continue;
        Fd fd(openRetrying(folderName(it.key()), O_RDONLY | O_DIRECTORY));
        if (!fd.valid()) {
            // A folder we may write to but not read: the sync of its file system holds its
            // entries too.
            if (lone && it->fileSystem >= 0)
                syncFileSystem(fileSystems[std::size_t(it->fileSystem)]);
            continue;
        }
        syncing("folder", it.key());
        note(forced(&FileSystemSeam::syncFails) ? EIO
             : ::fsync(fd.get()) == 0           ? 0
                                                : errno,
             it.key());
    }
    folders.clear();
    fileSystems.clear();
    forgetLooks();
    return first;
}

void writeFileReplacing(const QString& path, const QByteArray& data, WriteBatch* batch) {
    auto fail = [&](int err) { return FileError(targetFailure(path, err)); };
    std::optional<WriteBatch> own; // made only without a batch: a run calls this once an item
    WriteBatch::State& writes = stateOf(batch ? *batch : own.emplace());
    writes.lone = batch == nullptr;
    writes.dropSource(); // the scaler read the source itself
    const TargetState target = writes.targetOf(path);
    if (target.refusal != 0)
        throw fail(target.refusal);
    const QByteArray prefix = folderPrefix(target.path);
    const Write w{target, prefix, writes.entering(prefix), writes, 0666};
    TempFile temp;
    createTempBeside(prefix, w.folder, w.mode, temp);
    if (!temp.fd.valid())
        throw fail(temp.error);
    const int error = complete(temp, w, writeAll(temp.fd.get(), data.constData(), data.size()));
    if (error != 0)
        throw fail(error);
    if (!batch)
        own->finish();
}

std::optional<FileFailure> copyFileReplacing(const QString& source, const QString& target,
                                             WriteBatch* batch) {
    std::optional<WriteBatch> own; // made only without a batch: a run calls this once an item
    WriteBatch::State& writes = stateOf(batch ? *batch : own.emplace());
    writes.lone = batch == nullptr;
    Fd in;
    struct stat st;
    int err;
    const bool looked = writes.takeSource(source, in, st, err);
    if (!looked)
        err = openSource(source, in, st);
    if (err != 0)
        return sourceFailure(source, err);

    // The source's size is where it ends when it was looked at just now: here, or by the run's
    // look with nothing asked since (a question about the target may wait while the file grows).
    const bool sizeIsEnd = !looked || writes.lookedAtTarget(target);
    const TargetState to = writes.targetOf(target);
    if (to.exists && to.st.st_dev == st.st_dev && to.st.st_ino == st.st_ino)
        return FileFailure{FileFailure::Action::CreateTarget, target, {}, Refusal::SameFile};
    if (to.refusal != 0)
        return targetFailure(target, to.refusal);

    const QByteArray prefix = folderPrefix(to.path);
    const Write w{to, prefix, writes.entering(prefix), writes, st.st_mode & 0777, &st};
    TempFile temp;
    createTempBeside(prefix, w.folder, w.mode, temp);
    if (!temp.fd.valid())
        return targetFailure(target, temp.error);
    if (const int error = complete(temp, w, copyContent(in.get(), temp.fd.get(), st, sizeIsEnd)))
        return targetFailure(target, error);
    in.reset();
    if (!batch) {
        QByteArray folder;
        if (const int syncError = writes.sync(folder))
            return targetFailure(target, syncError);
    }
    return std::nullopt;
}

void setFileSystemSeam(const FileSystemSeam* seam) {
    g_seam = seam;
}

} // namespace tobrik
