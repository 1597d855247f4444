#include "FileOps.h"

#include "Error.h"
#include "PathBytes.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

// Plain POSIX calls on the encoded path: one copy of thousands of small files is a handful of
// system calls, with no Qt file-info caches, canonical paths or fsync in between.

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

QByteArray randomName(const QByteArray& prefix) {
    return prefix + ".tobrik-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) +
           ".tmp";
}

void createTempBeside(const TargetState& target, mode_t mode, TempFile& temp) {
    const QByteArray prefix = folderPrefix(target.path);
    // Unnamed until complete, also when it replaces a file: a kill while it is written leaves
    // nothing behind. A named file is the way only where the file system has no O_TMPFILE.
    int fd = openRetrying(prefix.isEmpty() ? "." : prefix.constData(), O_TMPFILE | O_WRONLY, mode);
    if (fd >= 0) {
        temp.fd.reset(fd);
        return;
    }
    temp.error = errno;
    // Anything but "not supported here" (a missing folder, no access) is the answer.
    if (temp.error != EOPNOTSUPP && temp.error != EISDIR && temp.error != EINVAL)
        return;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp.path = randomName(prefix);
        fd = openRetrying(temp.path.constData(), O_WRONLY | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            temp.fd.reset(fd);
            temp.error = 0;
            return;
        }
        temp.error = errno;
        if (temp.error != EEXIST)
            return;
    }
}

// Gives an unnamed temporary file a name; 0 or the errno.
int linkUnnamed(int fd, const QByteArray& name) {
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0
               ? 0
               : errno;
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

// Completes a write into temp (error: how the writing went) and puts it in the target's place.
// On any failure the temporary file is gone and the target is as it was; returns the errno.
int finish(TempFile& temp, const TargetState& target, int error) {
    // The replaced file's permissions stay; failing to keep them does not fail the write.
    if (error == 0 && target.exists)
        ::fchmod(temp.fd.get(), target.st.st_mode & 0777);
    if (temp.path.isEmpty() && !target.exists) {
        // A new target: the complete file takes the target's name in one step. Should a file of
        // that name have appeared meanwhile, the link fails rather than replace it unasked.
        if (error == 0)
            error = linkUnnamed(temp.fd.get(), target.path);
        temp.fd.reset(); // an unnamed file that was not linked vanishes here
        return error;
    }
    if (temp.path.isEmpty()) {
        // A replacement: the complete file gets a hidden name only now, for the rename over the
        // target; it vanishes unnamed if that fails.
        int linked = EEXIST;
        for (int attempt = 0; error == 0 && linked == EEXIST && attempt < 100; ++attempt) {
            temp.path = randomName(folderPrefix(target.path));
            linked = linkUnnamed(temp.fd.get(), temp.path);
        }
        if (error == 0)
            error = linked;
        if (error != 0) {
            temp.path.clear();
            temp.fd.reset();
            return error;
        }
    }
    const int closeError = temp.fd.reset();
    if (error == 0)
        error = closeError;
    if (error == 0 && ::rename(temp.path.constData(), target.path.constData()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temp.path.constData());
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

void writeFileReplacing(const QString& path, const QByteArray& data) {
    auto fail = [&](int err) { return cannotCreateError(path, systemErrorText(err)); };
    const std::optional<QByteArray> name = pathToBytes(path);
    if (!name)
        throw fail(EILSEQ);
    const TargetState target = inspectTarget(*name);
    if (target.refusal != 0)
        throw fail(target.refusal);
    TempFile temp;
    createTempBeside(target, 0666, temp);
    if (!temp.fd.valid())
        throw fail(temp.error);
    const int error = finish(temp, target, writeAll(temp.fd.get(), data.constData(), data.size()));
    if (error != 0)
        throw fail(error);
}

std::optional<QString> copyFileReplacing(const QString& source, const QString& target) {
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

    TempFile temp;
    createTempBeside(to, st.st_mode & 0777, temp);
    if (!temp.fd.valid())
        return systemErrorText(temp.error);
    if (const int error = finish(temp, to, copyContent(in.get(), temp.fd.get(), st)))
        return systemErrorText(error);
    return std::nullopt;
}

} // namespace tobrik
