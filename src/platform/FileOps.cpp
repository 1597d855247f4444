#include "FileOps.h"

#include "Error.h"
#include "PathBytes.h"

#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/limits.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// Plain POSIX calls on the encoded path: one copy of thousands of small files is a handful of
// system calls, with no Qt file-info caches or canonical paths in between, and no sync but where
// a power cut could otherwise cost the user an old file.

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
    void release() { fd_ = -1; }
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
        char resolved[PATH_MAX];
        struct stat st;
        if (::realpath(target.constData(), resolved) == nullptr || ::stat(resolved, &st) != 0) {
            t.refusal = EEXIST;
            return t;
        }
        t.path = resolved;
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

// How an unnamed file gets a name here, learnt from the first write that tried and kept for the
// writes that follow; a way that is refused is not tried again.
enum LinkWay : int {
    kEmptyPath, // linkat(AT_EMPTY_PATH) on the descriptor: needs no /proc
    kProcFd,    // linkat of /proc/self/fd/N: any user, where /proc is mounted
    kNoLink,    // neither: temporary files are named from the start
};
std::atomic<int> g_linkWay{kEmptyPath};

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

QByteArray randomName(const QByteArray& prefix) {
    return prefix + ".tobrik-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) +
           ".tmp";
}

// True for exactly the names randomName gives: ".tobrik-", 1 to 13 base-36 digits, ".tmp".
bool isTemporaryName(const char* name) {
    static constexpr char kHead[] = ".tobrik-";
    if (std::strncmp(name, kHead, sizeof kHead - 1) != 0)
        return false;
    const char* digits = name + sizeof kHead - 1;
    const char* p = digits;
    while ((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z'))
        ++p;
    return p > digits && p - digits <= 13 && std::strcmp(p, ".tmp") == 0;
}

// Removes our temporary files that a killed run left in a folder: a regular file of our name
// untouched for over an hour is nobody's work any more. Nothing else is touched.
void removeStaleTemporaries(const QByteArray& prefix) {
    DIR* dir = ::opendir(folderName(prefix));
    if (dir == nullptr)
        return;
    const time_t hourAgo = ::time(nullptr) - 3600;
    while (const dirent* e = ::readdir(dir)) {
        struct stat st;
        if (isTemporaryName(e->d_name) &&
            ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_mtim.tv_sec < hourAgo)
            ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
}

int createNamedBeside(const QByteArray& prefix, mode_t mode, TempFile& temp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp.path = randomName(prefix);
        const int fd = openRetrying(temp.path.constData(), O_RDWR | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            temp.fd.reset(fd);
            return temp.error = 0;
        }
        temp.error = errno;
        if (temp.error != EEXIST)
            break;
    }
    temp.path.clear();
    return temp.error;
}

void createTempBeside(const TargetState& target, mode_t mode, TempFile& temp) {
    const QByteArray prefix = folderPrefix(target.path);
    // Unnamed until complete, also when it replaces a file: a kill while it is written leaves
    // nothing behind. Read-write, so that its content can still move into a named file should
    // naming it be refused after all. Where it could never get a name, a named file from the start.
    if (g_linkWay.load(std::memory_order_relaxed) != kNoLink) {
        const int fd = forced(&FileSystemSeam::noUnnamedFiles)
                           ? (errno = EOPNOTSUPP, -1)
                           : openRetrying(folderName(prefix), O_TMPFILE | O_RDWR, mode);
        if (fd >= 0) {
            temp.fd.reset(fd);
            return;
        }
        temp.error = errno;
        // Anything but "not supported here" (a missing folder, no access) is the answer.
        if (temp.error != EOPNOTSUPP && temp.error != EISDIR && temp.error != EINVAL)
            return;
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
        done = ::linkat(fd, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH);
    } else {
        if (forced(&FileSystemSeam::noProc))
            return ENOENT;
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        done = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW);
    }
    return done == 0 ? 0 : errno;
}

// What linkUnnamed answers when no way of naming an unnamed file works here.
constexpr int kLinkRefused = -2;

// Gives an unnamed file a name; 0, the errno of a failure that the name caused (EEXIST, ENOSPC,
// ...), or kLinkRefused.
int linkUnnamed(int fd, const QByteArray& name) {
    for (int way = g_linkWay.load(std::memory_order_relaxed); way < kNoLink; ++way) {
        const int err = linkBy(way, fd, name);
        if (err == 0)
            g_linkWay.store(way, std::memory_order_relaxed);
        if (err == 0 || !linkRefused(err))
            return err;
    }
    return kLinkRefused;
}

// Gives a complete named file the name of a new target without ever replacing a file that took
// that name meanwhile: renameat2(RENAME_NOREPLACE), or where a file system does not know it, a
// link and an unlink, or where links are refused too, an empty file of our own made exclusively
// at that name and then replaced.
int nameNewTarget(const QByteArray& from, const QByteArray& to) {
    int err =
        forced(&FileSystemSeam::noNoReplace) ? EINVAL
        : ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0
            ? 0
            : errno;
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
        return err;
    err = forced(&FileSystemSeam::noLinks)                ? EPERM
          : ::link(from.constData(), to.constData()) == 0 ? 0
                                                          : errno;
    if (err == 0)
        ::unlink(from.constData());
    if (err == 0 || !linkRefused(err))
        return err;
    Fd claim(openRetrying(to.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600));
    if (!claim.valid())
        return errno;
    claim.reset();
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
// systems that can), then sendfile, then a read/write loop for what those cannot serve.
int copyContent(int in, int out, const struct stat& source) {
    if (!S_ISREG(source.st_mode) || source.st_size == 0)
        return copyByReading(in, out);
    // As much as the kernel takes in one call: one call for any ordinary file, one more for EOF.
    static constexpr size_t kMax = size_t(1) << 62;
    if (source.st_size >= (1 << 20))
        ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL); // read ahead further on a big file
    bool useCopyRange = true;
    for (;;) {
        ssize_t n;
        if (useCopyRange)
            n = ::copy_file_range(in, nullptr, out, nullptr, kMax, 0);
        else
            n = ::sendfile(out, in, nullptr, kMax);
        if (n == 0)
            return 0;
        if (n > 0)
            continue;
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
// Set-user-ID and file capabilities are not kept: the kernel drops them on any write too.
void keepMetadata(int fd, const TargetState& target) {
    struct stat own;
    if (::fstat(fd, &own) == 0 &&
        (own.st_uid != target.st.st_uid || own.st_gid != target.st.st_gid) &&
        ::fchown(fd, target.st.st_uid, target.st.st_gid) != 0 &&
        ::fchown(fd, uid_t(-1), target.st.st_gid) != 0) {
        // Not even the group may be given: the new file keeps the writer's own.
    }

    const char* from = target.path.constData();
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
        if (std::strcmp(name, "security.capability") == 0)
            continue;
        hasAcl = hasAcl || std::strcmp(name, kAcl) == 0;
        const ssize_t size = ::lgetxattr(from, name, nullptr, 0);
        if (size < 0 || size > XATTR_SIZE_MAX)
            continue;
        value.resize(size);
        const ssize_t got = ::lgetxattr(from, name, value.data(), size_t(size));
        if (got >= 0)
            (void)::fsetxattr(fd, name, value.constData(), size_t(got), 0);
    }
    // A default ACL of the folder gave the new file an ACL the old one did not have.
    if (!hasAcl && listed)
        (void)::fremovexattr(fd, kAcl);
    ::fchmod(fd, target.st.st_mode & 0777);
}

// Readies a complete temporary file to take the target's place: a replacement keeps what the
// user set on the old file, and its data reaches the disk before the rename, so a power cut right
// after leaves the old content or the new, never an empty file. An empty old file has nothing to
// lose, and a new target needs no sync here: the run syncs its folder once at the end.
int ready(int fd, const TargetState& target) {
    if (!target.exists)
        return 0;
    keepMetadata(fd, target);
    if (target.st.st_size > 0 && ::fdatasync(fd) != 0)
        return errno;
    return 0;
}

void beforeNaming() {
    if (g_seam != nullptr && g_seam->beforeNaming)
        g_seam->beforeNaming();
}

// The content of an unnamed file that cannot be named here goes into a named temporary file
// instead, so no written work is lost; later writes then use named files from the start.
int moveIntoNamedFile(TempFile& temp, const TargetState& target) {
    struct stat st;
    if (::fstat(temp.fd.get(), &st) != 0)
        return errno;
    TempFile named;
    if (createNamedBeside(folderPrefix(target.path), st.st_mode & 0777, named) != 0)
        return named.error;
    int error = ::lseek(temp.fd.get(), 0, SEEK_SET) == 0 ? 0 : errno;
    if (error == 0)
        error = copyContent(temp.fd.get(), named.fd.get(), st);
    if (error != 0) {
        ::unlink(named.path.constData());
        return error;
    }
    g_linkWay.store(kNoLink, std::memory_order_relaxed);
    temp.fd.reset(named.fd.get());
    named.fd.release();
    temp.path = named.path;
    return 0;
}

// Completes a write into temp (error: how the writing went) and puts it in the target's place.
// On any failure the temporary file is gone and the target is as it was; returns the errno.
int finish(TempFile& temp, const TargetState& target, int error, WriteBatch& batch) {
    const QByteArray folder = folderPrefix(target.path);
    if (error == 0)
        error = ready(temp.fd.get(), target);
    bool hooked = false; // the seam's step before naming runs once
    if (temp.path.isEmpty()) {
        if (error == 0 && !target.exists) {
            // A new target: the complete file takes the target's name in one step. Should a file
            // of that name have appeared meanwhile, the link fails rather than replace it unasked.
            beforeNaming();
            hooked = true;
            error = linkUnnamed(temp.fd.get(), target.path);
            if (error == 0)
                batch.named(folder);
        } else if (error == 0) {
            // A replacement: the complete file gets a hidden name only now, for the rename over
            // the target.
            error = EEXIST;
            for (int attempt = 0; error == EEXIST && attempt < 100; ++attempt) {
                temp.path = randomName(folder);
                error = linkUnnamed(temp.fd.get(), temp.path);
            }
            if (error != 0)
                temp.path.clear();
        }
        if (error == kLinkRefused) {
            error = moveIntoNamedFile(temp, target);
            if (error == 0)
                error = ready(temp.fd.get(), target);
        }
        if (temp.path.isEmpty()) {
            temp.fd.reset(); // named now, or it vanishes unnamed here
            return error;
        }
    }
    const int closeError = temp.fd.reset();
    if (error == 0)
        error = closeError;
    if (error == 0 && target.exists &&
        ::rename(temp.path.constData(), target.path.constData()) != 0)
        error = errno;
    if (error == 0 && !target.exists) {
        if (!hooked)
            beforeNaming();
        error = nameNewTarget(temp.path, target.path);
    }
    if (error != 0)
        ::unlink(temp.path.constData());
    else
        batch.named(folder);
    return error;
}

// Why a source cannot be read that no errno names.
constexpr int kNotRegular = -1;

QString reasonText(int err) {
    return err == kNotRegular ? QStringLiteral("Not a regular file") : systemErrorText(err);
}

// Opens a file to read from and learns what it is; 0, an errno or kNotRegular. Only regular files
// are read: a folder, a device, a FIFO or a socket is refused before a byte is read. The open
// does not block, so a FIFO without a writer cannot hold the program up.
int openSource(const QString& path, Fd& fd, struct stat& st) {
    const std::optional<QByteArray> name = pathToBytes(path);
    if (!name)
        return EILSEQ;
    fd.reset(openRetrying(name->constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid())
        return errno;
    if (::fstat(fd.get(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (!S_ISREG(st.st_mode))
        return kNotRegular;
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return 0;
}

} // namespace

std::int64_t MemorySource::readAt(std::int64_t offset, void* out, std::size_t n) const noexcept {
    if (offset < 0 || offset >= data_.size())
        return 0;
    const std::int64_t count = std::min<std::int64_t>(std::int64_t(n), data_.size() - offset);
    std::memcpy(out, data_.constData() + offset, std::size_t(count));
    return count;
}

SourceFile::SourceFile(const QString& path) : path_(path) {
    Fd fd;
    struct stat st;
    if (const int err = openSource(path, fd, st))
        throw cannotOpenError(path, reasonText(err));
    size_ = std::int64_t(st.st_size);
    fd_ = fd.get();
    fd.release();
}

SourceFile::~SourceFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::int64_t SourceFile::readAt(std::int64_t offset, void* out, std::size_t n) const noexcept {
    auto* to = static_cast<char*>(out);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd_, to + done, n - done, off_t(offset) + off_t(done));
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += std::size_t(got);
    }
    return std::int64_t(done);
}

Error SourceFile::readError(int err) const {
    return cannotOpenError(path_, systemErrorText(err));
}

bool fileExists(const QString& path) {
    const std::optional<QByteArray> name = pathToBytes(path);
    struct stat st;
    return name && ::stat(name->constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool folderExists(const QString& path) {
    const std::optional<QByteArray> name = pathToBytes(path);
    struct stat st;
    return name && ::stat(name->constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

void WriteBatch::entering(const QByteArray& folder) {
    if (!entered_.contains(folder)) {
        entered_.insert(folder);
        removeStaleTemporaries(folder);
    }
}

void WriteBatch::finish() {
    for (const QByteArray& folder : std::as_const(named_)) {
        Fd fd(openRetrying(folderName(folder), O_RDONLY | O_DIRECTORY));
        if (fd.valid())
            ::fsync(fd.get());
    }
    named_.clear();
    entered_.clear();
}

void writeFileReplacing(const QString& path, const QByteArray& data, WriteBatch* batch) {
    auto fail = [&](int err) { return cannotCreateError(path, systemErrorText(err)); };
    const std::optional<QByteArray> name = pathToBytes(path);
    if (!name)
        throw fail(EILSEQ);
    const TargetState target = inspectTarget(*name);
    if (target.refusal != 0)
        throw fail(target.refusal);
    WriteBatch own;
    WriteBatch& writes = batch ? *batch : own;
    writes.entering(folderPrefix(target.path));
    TempFile temp;
    createTempBeside(target, 0666, temp);
    if (!temp.fd.valid())
        throw fail(temp.error);
    const int error =
        finish(temp, target, writeAll(temp.fd.get(), data.constData(), data.size()), writes);
    if (error != 0)
        throw fail(error);
}

std::optional<QString> copyFileReplacing(const QString& source, const QString& target,
                                         WriteBatch* batch) {
    Fd in;
    struct stat st;
    if (const int err = openSource(source, in, st))
        return reasonText(err);

    const std::optional<QByteArray> name = pathToBytes(target);
    if (!name)
        return systemErrorText(EILSEQ);
    const TargetState to = inspectTarget(*name);
    if (to.exists && to.st.st_dev == st.st_dev && to.st.st_ino == st.st_ino)
        return QStringLiteral("Source and target are the same file");
    if (to.refusal != 0)
        return systemErrorText(to.refusal);

    WriteBatch own;
    WriteBatch& writes = batch ? *batch : own;
    writes.entering(folderPrefix(to.path));
    TempFile temp;
    createTempBeside(to, st.st_mode & 0777, temp);
    if (!temp.fd.valid())
        return systemErrorText(temp.error);
    if (const int error = finish(temp, to, copyContent(in.get(), temp.fd.get(), st), writes))
        return systemErrorText(error);
    return std::nullopt;
}

void setFileSystemSeam(const FileSystemSeam* seam) {
    g_seam = seam;
    g_linkWay.store(kEmptyPath, std::memory_order_relaxed);
}

} // namespace tobrik
