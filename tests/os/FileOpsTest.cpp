// The file helpers on real files in a temporary folder.
#include "os/FileOps.h"
#include "FailureSentences.h"
#include "FileFailures.h"
#include "ForcedSystem.h"
#include "os/unix/SystemExtras.h"
#include "platform/Error.h"
#include "QtPrinters.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <iostream>
#include <latch>
#include <optional>
#include <pwd.h>
#include <sched.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace tobrik {
namespace {

using test::get;
using test::put;

class FileOpsTest : public ::testing::Test {
  protected:
    QTemporaryDir tmp;

    QString at(const QString& name) const { return tmp.filePath(name); }

    static mode_t modeOf(const QString& path) {
        struct stat st;
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        return st.st_mode & 07777;
    }
    static void chmodTo(const QString& path, mode_t mode) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    }
    // Every entry of a folder, hidden ones included: no temporary file may stay behind.
    static QStringList entries(const QString& folder) {
        return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    QStringList entries() const { return entries(tmp.path()); }

    static QByteArray randomBytes(qsizetype size) {
        QByteArray data(size, Qt::Uninitialized);
        auto* gen = QRandomGenerator::global();
        for (qsizetype i = 0; i < size; ++i)
            data[i] = char(gen->bounded(256));
        return data;
    }
};

TEST_F(FileOpsTest, FileExistsIsTrueForFilesOnly) {
    put(at("f"), "x");
    ASSERT_TRUE(QDir(tmp.path()).mkdir("d"));
    ASSERT_TRUE(QFile::link(at("f"), at("link")));
    ASSERT_TRUE(QFile::link(at("gone"), at("dangling")));
    EXPECT_TRUE(fileExists(at("f")));
    EXPECT_TRUE(fileExists(at("link")));
    EXPECT_FALSE(fileExists(at("d")));
    EXPECT_FALSE(fileExists(at("missing")));
    EXPECT_FALSE(fileExists(at("dangling")));
    EXPECT_FALSE(fileExists(QString()));
}

// The whole file, read through readAt in uneven pieces.
QByteArray readThrough(const ByteSource& source) {
    QByteArray out(qsizetype(source.size()), Qt::Uninitialized);
    for (std::int64_t at = 0; at < source.size();) {
        const std::int64_t got = source.readAt(at, out.data() + at, 65537);
        if (got <= 0)
            return "<read failed>";
        at += got;
    }
    return out;
}

TEST_F(FileOpsTest, ASourceFileReadsEveryByteAndNothingPastItsEnd) {
    const QByteArray data = randomBytes(300000);
    put(at("data"), data);
    put(at("empty"), {});
    const SourceFile file(at("data"));
    EXPECT_EQ(file.size(), data.size());
    EXPECT_EQ(readThrough(file), data);
    char byte;
    EXPECT_EQ(file.readAt(data.size(), &byte, 1), 0);
    EXPECT_EQ(SourceFile(at("empty")).size(), 0);
}

TEST_F(FileOpsTest, ASourceThatIsNotARegularFileIsRefusedByNameAndReason) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/null", at("device")));
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {at("нет такого"), systemErrorText(ENOENT)},
        {tmp.path(), systemErrorText(EISDIR)},
        {at("fifo"), "Это не обычный файл"}, // no writer: opening must not wait for one
        {at("device"), "Это не обычный файл"},
    };
    for (const auto& c : cases) {
        try {
            SourceFile file(c.path);
            ADD_FAILURE() << "no error for " << c.path.toStdString();
        } catch (const FileError& thrown) {
            const Error e = fileError(thrown.failure());
            EXPECT_EQ(e.message(), "Cannot open file \"" + c.path + "\". " + c.reason);
        }
    }
}

TEST_F(FileOpsTest, WriteCreatesAndReplaces) {
    writeFileReplacing(at("out.jpg"), "first content");
    EXPECT_EQ(get(at("out.jpg")), "first content");
    writeFileReplacing(at("out.jpg"), "2nd");
    EXPECT_EQ(get(at("out.jpg")), "2nd");
    EXPECT_EQ(entries(), QStringList{"out.jpg"});
}

// A kill while a replacement is being written (here the signal of the file-size limit, half-way
// through the data) leaves the old file as it was and nothing else. With plain POSIX the unfinished
// file has a hidden name of ours, which the next run into the folder removes once it is stale.
TEST_F(FileOpsTest, AKillWhileReplacingLeavesNothingBehind) {
    put(at("photo.jpg"), "the user's photo");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit cap{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &cap);
        writeFileReplacing(at("photo.jpg"), QByteArray(1 << 20, 'x'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
    EXPECT_EQ(get(at("photo.jpg")), "the user's photo");
    QStringList left = entries();
    left.removeOne("photo.jpg");
    if (os::plainPosix()) {
        ASSERT_EQ(left.size(), 1);
        EXPECT_TRUE(
            QRegularExpression(R"(^\.tobrik-[0-9a-f]{16}\.part\.tmp$)").match(left[0]).hasMatch())
            << left[0].toStdString();
    } else {
        EXPECT_EQ(left, QStringList());
    }
}

TEST_F(FileOpsTest, WriteOfAnEmptyArrayGivesAnEmptyFile) {
    put(at("out"), "old");
    writeFileReplacing(at("out"), {});
    writeFileReplacing(at("new"), {});
    EXPECT_TRUE(QFileInfo::exists(at("new")));
    EXPECT_EQ(QFileInfo(at("new")).size(), 0);
    EXPECT_EQ(QFileInfo(at("out")).size(), 0);
}

TEST_F(FileOpsTest, WriteKeepsTheReplacedFilesPermissions) {
    put(at("out"), "old");
    chmodTo(at("out"), 0640);
    writeFileReplacing(at("out"), "new");
    EXPECT_EQ(modeOf(at("out")), mode_t(0640));
}

TEST_F(FileOpsTest, WriteGivesANewFileTheUsualPermissions) {
    const mode_t mask = ::umask(022);
    writeFileReplacing(at("out"), "new");
    ::umask(mask);
    EXPECT_EQ(modeOf(at("out")), mode_t(0644));
}

TEST_F(FileOpsTest, WriteThroughALinkReplacesTheLinkedFile) {
    ASSERT_TRUE(QDir(tmp.path()).mkdir("real"));
    put(at("real/file"), "old");
    ASSERT_TRUE(QFile::link(at("real/file"), at("link")));
    writeFileReplacing(at("link"), "new");
    EXPECT_EQ(QFileInfo(at("link")).symLinkTarget(), at("real/file"));
    EXPECT_EQ(get(at("real/file")), "new");
    EXPECT_EQ(entries(at("real")), QStringList{"file"});
}

TEST_F(FileOpsTest, LinkToNothingIsNeitherWrittenThroughNorReplaced) {
    put(at("src"), "x");
    ASSERT_TRUE(QFile::link(at("gone"), at("dangling")));
    EXPECT_EQ(copyReason(at("src"), at("dangling")), systemErrorText(EEXIST));
    EXPECT_THROW(writeFileReplacing(at("dangling"), "x"), FileError);
    EXPECT_EQ(QFileInfo(at("dangling")).symLinkTarget(), at("gone"));
    EXPECT_EQ(entries(), (QStringList{"dangling", "src"}));
}

TEST_F(FileOpsTest, WriteFailuresNameTheFileAndLeaveNothingBehind) {
    struct Case {
        QString path;
        int errnum;
    };
    ASSERT_TRUE(QDir(tmp.path()).mkdir("folder"));
    put(at("readonly"), "keep me");
    chmodTo(at("readonly"), 0444);
    const QList<Case> cases = {
        {at("missing/out.jpg"), ENOENT},
        {at("folder"), EISDIR},
        {at("readonly"), EACCES},
        {at("readonly/x"), ENOTDIR},
    };
    for (const Case& c : cases) {
        try {
            writeFileReplacing(c.path, "data");
            ADD_FAILURE() << "no error for " << c.path.toStdString();
        } catch (const FileError& thrown) {
            const Error e = fileError(thrown.failure());
            EXPECT_EQ(e.message(),
                      "Cannot create file \"" + c.path + "\". " + systemErrorText(c.errnum));
        }
    }
    EXPECT_EQ(get(at("readonly")), "keep me");
    EXPECT_EQ(entries(), (QStringList{"folder", "readonly"}));
    EXPECT_TRUE(entries(at("folder")).isEmpty());
}

TEST_F(FileOpsTest, CopyCopiesEveryByte) {
    for (qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(4096), qsizetype(3000001)}) {
        const QByteArray data = randomBytes(size);
        const QString name = QString::number(size);
        put(at("src" + name), data);
        EXPECT_EQ(copyReason(at("src" + name), at("dst" + name)), std::nullopt);
        EXPECT_EQ(get(at("dst" + name)), data) << size;
    }
}

TEST_F(FileOpsTest, CopyReplacesALongerTargetExactly) {
    put(at("src"), "short");
    put(at("dst"), QByteArray(100000, 'x'));
    chmodTo(at("dst"), 0600);
    EXPECT_EQ(copyReason(at("src"), at("dst")), std::nullopt);
    EXPECT_EQ(get(at("dst")), "short");
    EXPECT_EQ(modeOf(at("dst")), mode_t(0600));
    EXPECT_EQ(entries(), (QStringList{"dst", "src"}));
}

TEST_F(FileOpsTest, CopyGivesANewTargetTheSourcesPermissions) {
    const mode_t mask = ::umask(022);
    put(at("script"), "#!/bin/sh\n");
    chmodTo(at("script"), 0775);
    EXPECT_EQ(copyReason(at("script"), at("copy")), std::nullopt);
    ::umask(mask);
    EXPECT_EQ(modeOf(at("copy")), mode_t(0755));
}

// A new copy of a read-only source is read-only; a later copy onto it is then refused as onto any
// read-only file, and it stays as it was (FileOpsWindowsTest holds the same on Windows).
TEST_F(FileOpsTest, ACopyOfAReadOnlySourceIsReadOnlyAndKeptAfterwards) {
    put(at("ro"), "first");
    chmodTo(at("ro"), 0444);
    put(at("other"), "second");
    EXPECT_EQ(copyReason(at("ro"), at("copy")), std::nullopt);
    EXPECT_EQ(get(at("copy")), "first");
    EXPECT_EQ(modeOf(at("copy")), mode_t(0444));
    EXPECT_EQ(copyReason(at("other"), at("copy")), systemErrorText(EACCES));
    EXPECT_EQ(get(at("copy")), "first");
    EXPECT_EQ(entries(), (QStringList{"copy", "other", "ro"}));
}

TEST_F(FileOpsTest, CopyReadsFilesOfUnknownSize) {
    EXPECT_EQ(copyReason("/proc/self/status", at("status")), std::nullopt);
    EXPECT_TRUE(get(at("status")).startsWith("Name:"));
}

TEST_F(FileOpsTest, CopyTakesAnyFileName) {
    const QStringList names = {"-rf",   "with\nnewline",    "quote\"d 'name'", "Фото отпуска.jpg",
                               "😀.txt", " lead and trail ", "$(echo x);`id`"};
    for (const QString& name : names) {
        put(at(name), name.toUtf8());
        const QString target = at("copy of " + name);
        EXPECT_EQ(copyReason(at(name), target), std::nullopt) << name.toStdString();
        EXPECT_EQ(get(target), name.toUtf8());
    }
    EXPECT_EQ(entries().size(), 2 * names.size());
}

TEST_F(FileOpsTest, CopyOntoItselfFailsByAnySpelling) {
    ASSERT_TRUE(QDir(tmp.path()).mkdir("sub"));
    const QByteArray data = randomBytes(10000);
    put(at("photo.jpg"), data);
    ASSERT_TRUE(QFile::link(at("photo.jpg"), at("sym.jpg")));
    ASSERT_EQ(::link(QFile::encodeName(at("photo.jpg")).constData(),
                     QFile::encodeName(at("hard.jpg")).constData()),
              0);
    const QString p = at("photo.jpg");
    const QStringList spellings = {
        p,
        tmp.path() + "/./photo.jpg",
        tmp.path() + "//photo.jpg",
        tmp.path() + "/sub/../photo.jpg",
        at("sym.jpg"),
        at("hard.jpg"),
    };
    for (const QString& target : spellings) {
        EXPECT_EQ(copyReason(p, target), QString("Исходный и конечный файл — один и тот же файл"))
            << target.toStdString();
        EXPECT_EQ(copyReason(target, p), QString("Исходный и конечный файл — один и тот же файл"))
            << target.toStdString();
    }
    EXPECT_EQ(get(p), data);
    EXPECT_EQ(entries(), (QStringList{"hard.jpg", "photo.jpg", "sub", "sym.jpg"}));
    EXPECT_TRUE(QFileInfo(at("sym.jpg")).isSymLink());
}

TEST_F(FileOpsTest, CopyFailuresGiveTheReasonAndLeaveTheTargetAlone) {
    put(at("src"), "new content");
    put(at("readonly"), "keep me");
    chmodTo(at("readonly"), 0444);
    ASSERT_TRUE(QDir(tmp.path()).mkdir("folder"));
    EXPECT_EQ(copyReason(at("src"), at("readonly")), systemErrorText(EACCES));
    EXPECT_EQ(copyReason(at("src"), at("folder")), systemErrorText(EISDIR));
    EXPECT_EQ(copyReason(at("src"), at("missing/x")), systemErrorText(ENOENT));
    EXPECT_EQ(copyReason(at("src"), at(QString(300, u'n'))), systemErrorText(ENAMETOOLONG));
    EXPECT_EQ(copyReason(at("nothing"), at("x")), systemErrorText(ENOENT));
    EXPECT_EQ(copyReason(at("folder"), at("x")), systemErrorText(EISDIR));
    EXPECT_EQ(get(at("readonly")), "keep me");
    EXPECT_EQ(modeOf(at("readonly")), mode_t(0444));
    EXPECT_EQ(entries(), (QStringList{"folder", "readonly", "src"}));
    EXPECT_TRUE(entries(at("folder")).isEmpty());
}

// Runs body in a child process and returns what it returned, with "the child did not finish"
// added where it did not end well.
template <typename Body> QByteArray inChild(Body body) {
    int fds[2];
    if (::pipe(fds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child < 0)
        return "no fork";
    if (child == 0) {
        ::close(fds[0]);
        const QByteArray failures = body();
        const ssize_t written = ::write(fds[1], failures.constData(), size_t(failures.size()));
        ::_exit(written == failures.size() ? 0 : 1);
    }
    ::close(fds[1]);
    QByteArray report;
    char chunk[512];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, n);
    ::close(fds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report += "the child did not finish";
    return report;
}

// Runs a copy in a child process as an ordinary user: as root (which CI is) the child drops to
// "nobody", for whom folder permissions hold. Returns the copy's result, or a text saying why the
// child could not run it.
std::optional<QString> copyAsOrdinaryUser(const QString& source, const QString& target) {
    const QByteArray answer = inChild([&]() -> QByteArray {
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
                ::setuid(nobody->pw_uid) != 0 || ::geteuid() == 0)
                return "<could not drop to nobody>";
        }
        const auto result = copyReason(source, target);
        return result ? "E" + result->toUtf8() : QByteArray("S");
    });
    if (answer == "S")
        return std::nullopt;
    if (answer.startsWith('E'))
        return QString::fromUtf8(answer.mid(1));
    return QString::fromUtf8(answer);
}

TEST_F(FileOpsTest, CopyIntoAFolderWithoutWriteAccessFails) {
    // The ordinary user must reach the folders and read the source.
    chmodTo(tmp.path(), 0755);
    ASSERT_TRUE(QDir(tmp.path()).mkdir("locked"));
    ASSERT_TRUE(QDir(tmp.path()).mkdir("open"));
    put(at("src"), "x");
    chmodTo(at("src"), 0644);
    chmodTo(at("locked"), 0555);
    chmodTo(at("open"), 0777);
    // The same user can copy where the folder lets them, so the refusal below is the folder's.
    EXPECT_EQ(copyAsOrdinaryUser(at("src"), at("open/x")), std::nullopt);
    EXPECT_EQ(get(at("open/x")), "x");
    EXPECT_EQ(copyAsOrdinaryUser(at("src"), at("locked/x")), systemErrorText(EACCES));
    chmodTo(at("locked"), 0755);
    EXPECT_TRUE(entries(at("locked")).isEmpty());
}

using test::ForcedSystem;

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

// Access and modification time, to the nanosecond, as "seconds.nanoseconds seconds.nanoseconds".
std::string timesOf(const QString& path) {
    struct stat st;
    if (::stat(encoded(path).constData(), &st) != 0)
        return "<no file>";
    auto text = [](const timespec& t) {
        return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
    };
    return text(st.st_atim) + " " + text(st.st_mtim);
}
std::string mtimeOf(const QString& path) {
    const std::string both = timesOf(path);
    return both.substr(both.find(' ') + 1);
}

// A new copy, a replacement, and a new name that another program takes just before ours gets
// it: what the files show under each condition. The folder must hold exactly the targets; a file
// that appeared keeps its bytes, and the write that would have replaced it fails as any failed
// creation does.
TEST_F(FileOpsTest, EveryWayOfNamingPutsTheFileInPlaceAndNeverReplacesAFileThatAppeared) {
    using S = FileSystemSeam;
    const struct {
        const char* condition;
        std::initializer_list<bool S::*> forced;
    } cases[] = {
        {"this system", {}},
        {"no O_TMPFILE", {&S::noUnnamedFiles}},
        {"links refused", {&S::noLinks}},
        {"no /proc", {&S::noProc}},
        {"no /proc, no link by descriptor", {&S::noProc, &S::noEmptyPathLink}},
        {"no O_TMPFILE, no RENAME_NOREPLACE", {&S::noUnnamedFiles, &S::noNoReplace}},
        {"no O_TMPFILE, no RENAME_NOREPLACE, no links",
         {&S::noUnnamedFiles, &S::noNoReplace, &S::noLinks}},
    };
    const QByteArray data = randomBytes(70000);
    put(at("source"), data);
    const timespec sourceTimes[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, encoded(at("source")).constData(), sourceTimes, 0), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        const QString dir = at(QString::fromUtf8(c.condition).replace(u'/', u'_'));
        ASSERT_TRUE(QDir().mkdir(dir));
        put(dir + "/old", "old content");
        chmodTo(dir + "/old", 0640);
        put(dir + "/old copy", "old content");
        FileSystemSeam seam;
        for (bool S::*flag : c.forced)
            seam.*flag = true;
        const ForcedSystem forced(seam);
        // Each write starts from knowing nothing of the system, as the first of a program does.
        setFileSystemSeam(&seam);
        EXPECT_EQ(copyReason(at("source"), dir + "/new"), std::nullopt);
        setFileSystemSeam(&seam);
        EXPECT_NO_THROW(writeFileReplacing(dir + "/old", "scaled"));
        setFileSystemSeam(&seam);
        EXPECT_EQ(copyReason(at("source"), dir + "/old copy"), std::nullopt);

        const QString taken = dir + "/taken";
        seam.beforeNaming = [&] { put(taken, "someone else's"); };
        setFileSystemSeam(&seam);
        EXPECT_EQ(copyReason(at("source"), taken), systemErrorText(EEXIST));
        ASSERT_TRUE(QFile::remove(taken));
        setFileSystemSeam(&seam);
        try {
            writeFileReplacing(taken, "scaled");
            ADD_FAILURE() << "a file that appeared was replaced";
        } catch (const FileError& thrown) {
            const Error e = fileError(thrown.failure());
            EXPECT_EQ(e.message(),
                      "Cannot create file \"" + taken + "\". " + systemErrorText(EEXIST));
        }

        EXPECT_EQ(get(dir + "/new"), data);
        EXPECT_EQ(get(dir + "/old"), "scaled");
        EXPECT_EQ(modeOf(dir + "/old"), mode_t(0640));
        EXPECT_EQ(get(dir + "/old copy"), data);
        EXPECT_EQ(get(taken), "someone else's");
        EXPECT_EQ(entries(dir), (QStringList{"new", "old", "old copy", "taken"}));
        // Copies keep their source's modification time, however they got their names (reading
        // them here may have moved their access times).
        EXPECT_EQ(mtimeOf(dir + "/new"), mtimeOf(at("source")));
        EXPECT_EQ(mtimeOf(dir + "/old copy"), mtimeOf(at("source")));
    }
}

// A chroot or a container without /proc, for real: the child covers /proc with an empty file
// system in a mount namespace of its own, which only root may make.
TEST_F(FileOpsTest, WritesWorkWithoutProc) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can cover /proc in a mount namespace of its own";
    const QString dir = tmp.path();
    put(at("source"), "source bytes");
    put(at("old"), "old content");
    put(at("old2"), "old content");
    const QByteArray report = inChild([&]() -> QByteArray {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
            return "SKIP this system refuses a mount namespace: " + QByteArray(strerror(errno));
        QByteArray failures;
        auto check = [&](bool ok, const char* what) {
            if (!ok)
                failures += QByteArray(what) + '\n';
        };
        check(::access("/proc/self/fd", F_OK) != 0, "/proc is still there");
        // As this kernel allows: the unnamed file gets its name by its descriptor.
        setFileSystemSeam(nullptr);
        check(!copyReason(dir + "/source", dir + "/new"), "new copy failed");
        check(!copyReason(dir + "/source", dir + "/old"), "replacing copy failed");
        // As older kernels answer a user: only /proc could name it, and /proc is gone.
        FileSystemSeam olderKernel;
        olderKernel.noEmptyPathLink = true;
        setFileSystemSeam(&olderKernel);
        check(!copyReason(dir + "/source", dir + "/new2"), "new copy by /proc failed");
        setFileSystemSeam(&olderKernel);
        try {
            writeFileReplacing(dir + "/old2", "scaled");
        } catch (const FileError& thrown) {
            const Error e = fileError(thrown.failure());
            failures += e.message().toUtf8() + '\n';
        }
        setFileSystemSeam(nullptr);
        return failures;
    });
    if (report.startsWith("SKIP "))
        GTEST_SKIP() << report.mid(5).toStdString();
    EXPECT_EQ(report.toStdString(), "");
    EXPECT_EQ(get(at("new")), "source bytes");
    EXPECT_EQ(get(at("old")), "source bytes");
    EXPECT_EQ(get(at("new2")), "source bytes");
    EXPECT_EQ(get(at("old2")), "scaled");
    EXPECT_EQ(entries(), (QStringList{"new", "new2", "old", "old2", "source"}));
}

// Runs a program found on PATH with arguments, no shell in between; its exit status, or -1.
int runProgram(const QList<QByteArray>& args) {
    std::vector<char*> argv;
    for (const QByteArray& a : args)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    ::posix_spawn_file_actions_init(&quiet);
    ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned = ::posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

QByteArray xattrOf(const QString& path, const char* name) {
    QByteArray value(4096, '\0');
    const ssize_t n =
        ::getxattr(encoded(path).constData(), name, value.data(), size_t(value.size()));
    return n < 0 ? QByteArray("<none>") : value.left(n);
}

// A replaced file keeps what the user set on the old one, whichever write replaces it. Plain POSIX
// has no extended attributes: there, mode and owner are kept.
TEST_F(FileOpsTest, AReplacementKeepsOwnerModeExtendedAttributesAndAcl) {
    const bool attributes = !os::plainPosix();
    put(at("probe"), "");
    if (::setxattr(encoded(at("probe")).constData(), "user.x", "1", 1, 0) != 0 && errno == ENOTSUP)
        GTEST_SKIP() << "the file system of " << tmp.path().toStdString()
                     << " keeps no extended attributes";
    if (runProgram({"setfacl", "--version"}) != 0)
        GTEST_SKIP() << "setfacl is missing (Debian package acl)";
    const bool root = ::geteuid() == 0;
    put(at("source"), "new bytes");
    const QStringList names = {"copied", "written"};
    for (const QString& name : names) {
        put(at(name), "old bytes");
        chmodTo(at(name), 0604);
        if (root) {
            ASSERT_EQ(::chown(encoded(at(name)).constData(), 4242, 4343), 0);
        }
        ASSERT_EQ(::setxattr(encoded(at(name)).constData(), "user.x", "kept", 4, 0), 0);
        ASSERT_EQ(runProgram({"setfacl", "-m", "u:" + QByteArray::number(::geteuid() + 1) + ":rw",
                              encoded(at(name))}),
                  0);
    }
    const QByteArray acl = xattrOf(at("copied"), "system.posix_acl_access");
    ASSERT_NE(acl, "<none>");
    // The mode shows the ACL's mask in its group bits.
    const mode_t mode = modeOf(at("copied"));
    EXPECT_EQ(mode, mode_t(0664));

    EXPECT_EQ(copyReason(at("source"), at("copied")), std::nullopt);
    writeFileReplacing(at("written"), "new bytes");
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        struct stat st;
        ASSERT_EQ(::stat(encoded(at(name)).constData(), &st), 0);
        EXPECT_EQ(get(at(name)), "new bytes");
        EXPECT_EQ(st.st_mode & 07777, mode);
        if (root) {
            EXPECT_EQ(st.st_uid, uid_t(4242));
            EXPECT_EQ(st.st_gid, gid_t(4343));
        }
        EXPECT_EQ(xattrOf(at(name), "user.x"), attributes ? "kept" : "<none>");
        if (attributes) {
            EXPECT_EQ(xattrOf(at(name), "system.posix_acl_access"), acl);
        }
    }
}

// The folder's default ACL is for new files: a replaced file that had no ACL gets none. (Plain
// POSIX knows no ACLs, and the folder's default then applies to every file written there.)
TEST_F(FileOpsTest, AReplacementOfAFileWithoutAclGetsNoneFromTheFolder) {
    if (runProgram({"setfacl", "--version"}) != 0)
        GTEST_SKIP() << "setfacl is missing (Debian package acl)";
    ASSERT_TRUE(QDir(tmp.path()).mkdir("shared"));
    put(at("shared/plain"), "old bytes");
    chmodTo(at("shared/plain"), 0600);
    if (runProgram({"setfacl", "-d", "-m", "u:4242:rw", encoded(at("shared"))}) != 0)
        GTEST_SKIP() << "the file system of " << tmp.path().toStdString() << " keeps no ACLs";
    writeFileReplacing(at("shared/plain"), "new bytes");
    writeFileReplacing(at("shared/fresh"), "new bytes");
    if (!os::plainPosix()) {
        EXPECT_EQ(xattrOf(at("shared/plain"), "system.posix_acl_access"), "<none>");
        EXPECT_EQ(modeOf(at("shared/plain")), mode_t(0600));
    }
    EXPECT_NE(xattrOf(at("shared/fresh"), "system.posix_acl_access"), "<none>");
}

// A replacement gives the one name a new file: other hard links keep the old content.
TEST_F(FileOpsTest, AReplacementReplacesOneNameOfSeveralHardLinks) {
    put(at("source"), "new bytes");
    put(at("name"), "old bytes");
    ASSERT_EQ(::link(encoded(at("name")).constData(), encoded(at("other name")).constData()), 0);
    EXPECT_EQ(copyReason(at("source"), at("name")), std::nullopt);
    EXPECT_EQ(get(at("name")), "new bytes");
    EXPECT_EQ(get(at("other name")), "old bytes");
}

// Sets a file's times to now plus hours (negative: the past), of the link itself for a symbolic
// link. Its status-change time becomes now.
void ageBy(const QString& path, int hours) {
    const timespec times[2] = {{::time(nullptr) + hours * 3600, 0},
                               {::time(nullptr) + hours * 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, encoded(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Holds an exclusive lock on a file from another process, as the writer of a second instance
// holds one on its temporary file, for as long as it lives.
class LockedElsewhere {
  public:
    explicit LockedElsewhere(const QString& path) {
        const QByteArray name = encoded(path);
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(name.constData(), O_RDWR);
            const char answer = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'L' : 'F';
            char gone;
            // Until the parent closes its end.
            if (::write(ready[1], &answer, 1) == 1 && ::read(release[0], &gone, 1) != 0)
                ::_exit(1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char answer = 0;
        locked_ = child_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'L';
        ::close(ready[0]);
    }
    LockedElsewhere(const LockedElsewhere&) = delete;
    LockedElsewhere& operator=(const LockedElsewhere&) = delete;
    ~LockedElsewhere() {
        ::close(release_);
        if (child_ > 0)
            ::waitpid(child_, nullptr, 0);
    }
    bool locked() const { return locked_; }

  private:
    pid_t child_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

QString ours(char digit) {
    return ".tobrik-" + QString(15, u'0') + QChar(digit) + ".part.tmp";
}

// The clean-up before a run's first write into a folder, and what becomes of each thing it finds
// there. Only a leftover of ours goes: our exact name, a regular file, a lock it can take at once,
// and no change of its status for over an hour (a modification time set back, as every copy sets
// its source's, does not count). Nothing goes where the file system has no locks, and nothing in a
// folder the run does not write into; a folder is cleaned once a batch.
TEST_F(FileOpsTest, TheCleanUpRemovesOnlyItsOwnStaleLeftovers) {
    enum Kind { File, Folder, Link, Fifo, LockedByAnotherInstance, TimesSetBack, LeftByAKill };
    const struct {
        const char* what;
        QString name;
        Kind kind;
        bool goesTwoHoursLater;
    } cases[] = {
        {"a user's look-alike", ".tobrik-notes.tmp", File, false},
        {"the name of an earlier shape", ".tobrik-3w5e11264sgsf.tmp", File, false},
        {"capital digits", ".tobrik-0123456789ABCDEF.part.tmp", File, false},
        {"15 digits", ".tobrik-0123456789abcde.part.tmp", File, false},
        {"17 digits", ".tobrik-0123456789abcdef0.part.tmp", File, false},
        {"no tag", ".tobrik-0123456789abcdef.tmp", File, false},
        {"a name that goes on", ".tobrik-0123456789abcdef.part.tmp.bak", File, false},
        {"not hidden", "tobrik-0123456789abcdef.part.tmp", File, false},
        {"an ordinary file", "photo.jpg", File, false},
        {"our name on a folder", ours('1'), Folder, false},
        {"our name on a symbolic link", ours('2'), Link, false},
        {"our name on a FIFO", ours('3'), Fifo, false},
        {"another instance's, still being written", ours('4'), LockedByAnotherInstance, false},
        {"a stale leftover of ours", ours('5'), File, true},
        {"ours, its modification time set back", ours('6'), TimesSetBack, true},
        {"left by a writer that was killed", {}, LeftByAKill, true},
    };
    ASSERT_TRUE(QDir(tmp.path()).mkdir("out"));
    ASSERT_TRUE(QDir(tmp.path()).mkdir("elsewhere"));
    put(at("source"), "bytes");
    put(at("elsewhere/" + ours('7')), "stale");
    std::optional<LockedElsewhere> locked;
    QStringList kept, gone;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString name = c.name;
        const QString path = at("out/" + name);
        switch (c.kind) {
        case File:
            put(path, "x");
            break;
        case Folder:
            ASSERT_TRUE(QDir().mkdir(path));
            break;
        case Link:
            ASSERT_TRUE(QFile::link("photo.jpg", path));
            break;
        case Fifo:
            ASSERT_EQ(::mkfifo(encoded(path).constData(), 0600), 0);
            break;
        case LockedByAnotherInstance:
            put(path, "half written");
            locked.emplace(path);
            ASSERT_TRUE(locked->locked());
            break;
        case TimesSetBack:
            put(path, "x");
            ageBy(path, -2);
            break;
        case LeftByAKill: {
            // A writer with named temporary files, as on FUSE, killed while it writes.
            const QStringList before = entries(at("out"));
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                FileSystemSeam named;
                named.noUnnamedFiles = true;
                setFileSystemSeam(&named);
                const rlimit cap{4096, 4096};
                ::setrlimit(RLIMIT_FSIZE, &cap);
                writeFileReplacing(at("out/killed.jpg"), QByteArray(1 << 20, 'x'));
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
            QStringList left = entries(at("out"));
            for (const QString& e : before)
                left.removeOne(e);
            ASSERT_EQ(left.size(), 1);
            name = left[0];
            EXPECT_TRUE(
                QRegularExpression(R"(^\.tobrik-[0-9a-f]{16}\.part\.tmp$)").match(name).hasMatch())
                << name.toStdString();
            break;
        }
        }
        (c.goesTwoHoursLater ? gone : kept) << name;
    }
    auto sorted = [](QStringList names) {
        names.sort();
        return names;
    };
    const QStringList everything = sorted(kept + gone);

    // A run now: nothing there changed its status an hour ago.
    EXPECT_EQ(copyReason(at("source"), at("out/a")), std::nullopt);
    EXPECT_EQ(entries(at("out")), sorted(everything + QStringList{"a"}));

    FileSystemSeam later;
    later.clockAhead = 2 * 3600;
    later.noLocks = true;
    {
        // Two hours later on a file system without locks: nothing can be told to be nobody's.
        const ForcedSystem forced(later);
        EXPECT_EQ(copyReason(at("source"), at("out/b")), std::nullopt);
    }
    EXPECT_EQ(entries(at("out")), sorted(everything + QStringList{"a", "b"}));

    later.noLocks = false;
    const ForcedSystem forced(later);
    WriteBatch run;
    EXPECT_EQ(copyReason(at("source"), at("out/c"), &run), std::nullopt);
    EXPECT_EQ(entries(at("out")), sorted(kept + QStringList{"a", "b", "c"}));
    EXPECT_EQ(get(at("out/" + ours('4'))), "half written");
    EXPECT_EQ(entries(at("elsewhere")), QStringList{ours('7')});

    // Once a batch: a leftover that shows up later waits for the next batch.
    put(at("out/" + ours('8')), "stale");
    EXPECT_EQ(copyReason(at("source"), at("out/d"), &run), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(at("out/" + ours('8'))));
    run.finish();
    writeFileReplacing(at("out/e"), "bytes", &run);
    run.finish();
    EXPECT_FALSE(QFileInfo::exists(at("out/" + ours('8'))));
    EXPECT_EQ(entries(at("out")), sorted(kept + QStringList{"a", "b", "c", "d", "e"}));
}

constexpr long kFuse = 0x65735546; // statfs's type of every FUSE file system

// A FUSE file system for as long as it lives: bindfs shows the folder under at over, where bindfs
// is installed and this process may mount (root, or a user with /dev/fuse and fusermount3).
class FuseMount {
  public:
    FuseMount(const QString& under, const QString& over) : over_(encoded(over)) {
        if (!QDir().mkpath(under) || !QDir().mkpath(over)) {
            why_ = "the folders cannot be made";
            return;
        }
        if (runProgram({"bindfs", encoded(under), over_}) != 0) {
            why_ = "bindfs (Debian package bindfs) is missing or cannot mount here (/dev/fuse)";
            return;
        }
        struct statfs fs;
        mounted_ = true;
        if (::statfs(over_.constData(), &fs) != 0 || fs.f_type != kFuse) {
            why_ = "bindfs mounted no FUSE file system";
            unmount();
        }
    }
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;
    ~FuseMount() { unmount(); }
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

  private:
    void unmount() {
        if (mounted_ && runProgram({"fusermount3", "-u", over_}) != 0 &&
            runProgram({"fusermount", "-u", over_}) != 0 && runProgram({"umount", over_}) != 0) {
            ADD_FAILURE() << "the FUSE mount at " << over_.constData() << " is busy";
            // Detached all the same, so that nothing is left mounted.
            if (runProgram({"fusermount", "-u", "-z", over_}) != 0)
                (void)runProgram({"umount", "-l", over_});
        }
        mounted_ = false;
    }

    QByteArray over_;
    bool mounted_ = false;
    std::string why_;
};

// Where a sync of the whole file system does not reach the storage, each new file is synced
// before it takes its name, and neither the early sync while a run goes on nor the sync of the
// whole file system at its end stands in for it. Decided by the type the file system reports:
// forced here for each type, and on a real FUSE mount where one can be had. A replacement is
// synced before its rename everywhere, so it shows no step of its own here.
TEST_F(FileOpsTest, EachNewFileIsSyncedBeforeItsNameWhereAWholeFileSystemSyncFallsShort) {
    const struct {
        const char* what;
        long type;      // forced; 0: as the file system says
        bool syncWhole; // the sync of the whole file system is trusted there
        bool realFuse = false;
    } cases[] = {
        {"FUSE", kFuse, false},      // syncfs never reaches the daemon
        {"NFS", 0x6969, false},      // the server decides
        {"SMB2", 0xFE534D42, false}, // the same
        {"CIFS", 0xFF534D42, false}, // the same
        {"9p", 0x01021997, false},   // the same
        {"Ceph", 0x00C36400, false}, // the same
        {"vfat", 0x4d44, false},     // no flush of the disk's cache
        {"a type nobody knows", 0x1234abcd, false},
        {"ext4", 0xEF53, true},                // a journal commit
        {"XFS", 0x58465342, true},             // a log force
        {"Btrfs", 0x9123683E, true},           // a transaction commit
        {"F2FS", 0xF2F52010, true},            // a checkpoint
        {"overlayfs", 0x794C7630, true},       // its upper layer's sync
        {"tmpfs", 0x01021994, true},           // memory only
        {"ramfs", 0x858458F6, true},           // the same
        {"a real FUSE mount", 0, false, true}, // where bindfs can make one
    };
    put(at("source"), "copied bytes");
    std::optional<FuseMount> fuse;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString dir = at(c.what);
        if (c.realFuse) {
            fuse.emplace(at("fuse under"), dir);
            if (!fuse->mounted()) {
                std::cout << "No real FUSE mount, the forced type stands in for it: " << fuse->why()
                          << "\n";
                RecordProperty("real_fuse", fuse->why());
                continue;
            }
        } else {
            ASSERT_TRUE(QDir().mkdir(dir));
        }
        put(dir + "/old", "old content");
        QStringList steps;
        int early = 0;
        FileSystemSeam seam;
        seam.fileSystemType = c.type;
        seam.beforeNaming = [&] { steps << "name"; };
        seam.syncing = [&](const char* what, const QString&) { steps << what; };
        seam.earlySync = [&] { ++early; }; // on the writeback's thread, joined by finish()
        const ForcedSystem forced(seam);
        WriteBatch run;
        EXPECT_EQ(copyReason(at("source"), dir + "/a", &run), std::nullopt);
        writeFileReplacing(dir + "/b", "written bytes", &run);
        EXPECT_EQ(copyReason(at("source"), dir + "/old", &run), std::nullopt);
        run.finish();
        if (c.syncWhole && !os::plainPosix()) {
            EXPECT_EQ(steps, (QStringList{"name", "name", "filesystem", "folder"}));
        } else {
            EXPECT_EQ(steps, (QStringList{"file", "name", "file", "name", "folder"}));
            EXPECT_EQ(early, 0);
        }
        EXPECT_EQ(get(dir + "/a"), "copied bytes");
        EXPECT_EQ(get(dir + "/b"), "written bytes");
        EXPECT_EQ(get(dir + "/old"), "copied bytes");
        EXPECT_EQ(entries(dir), (QStringList{"a", "b", "old"}));
    }
}

// Runs body(0) and body(1) in two child processes that begin at the same moment, and returns what
// each returned, with "the child did not finish" added where one did not end well.
template <typename Body> std::vector<QByteArray> inTwoChildrenAtOnce(Body body) {
    int start[2];
    if (::pipe(start) != 0)
        return {"no pipe", "no pipe"};
    std::vector<int> reports;
    std::vector<pid_t> children;
    for (int n = 0; n < 2; ++n) {
        int report[2];
        if (::pipe(report) != 0)
            break;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(start[1]);
            ::close(report[0]);
            char none;
            if (::read(start[0], &none, 1) != 0) // the end of the file, once both are there
                ::_exit(1);
            const QByteArray failures = body(n);
            const ssize_t written =
                ::write(report[1], failures.constData(), size_t(failures.size()));
            ::_exit(written == failures.size() ? 0 : 1);
        }
        ::close(report[1]);
        if (child < 0) {
            ::close(report[0]);
            break;
        }
        children.push_back(child);
        reports.push_back(report[0]);
    }
    ::close(start[0]);
    ::close(start[1]); // both begin
    std::vector<QByteArray> answers(2, "no child");
    for (std::size_t n = 0; n < children.size(); ++n) {
        QByteArray& answer = answers[n];
        answer.clear();
        char chunk[512];
        for (ssize_t got; (got = ::read(reports[n], chunk, sizeof chunk)) > 0;)
            answer.append(chunk, got);
        ::close(reports[n]);
        int status = 0;
        if (::waitpid(children[n], &status, 0) != children[n] || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            answer += "the child did not finish";
    }
    return answers;
}

// Runs body(0) and body(1) on two threads that begin at the same moment, and returns what each
// returned.
template <typename Body> std::vector<QByteArray> inTwoThreadsAtOnce(Body body) {
    std::vector<QByteArray> answers(2);
    std::latch start(2);
    std::vector<std::thread> threads;
    for (int n = 0; n < 2; ++n) {
        threads.emplace_back([&, n] {
            start.arrive_and_wait();
            answers[std::size_t(n)] = body(n);
        });
    }
    for (std::thread& t : threads)
        t.join();
    return answers;
}

// Two instances write into one folder at the same time, new files and then replacements of them,
// each write a batch of its own and so beginning with a clean-up of the folder, and each clean-up
// seeing every file of the other as two hours old: only the writer's lock keeps its temporary file
// from the other's clean-up. Nothing is lost, every file is complete and nothing is left behind:
// in this folder as this system writes it, with named temporary files only (as on FUSE and NFS),
// the same from two threads of one process, and on a real FUSE mount where one can be had.
TEST_F(FileOpsTest, TwoInstancesWritingIntoOneFolderAtOnceLoseNothing) {
    const QByteArray first = randomBytes(48 * 1024), second = randomBytes(40 * 1024);
    put(at("first"), first);
    put(at("second"), second);
    const struct {
        const char* what;
        int files; // each instance's
        bool named;
        bool realFuse = false;
        bool threads = false; // two runs of one process, not two processes
    } cases[] = {
        {"this system", 100, false},
        {"named temporary files", 100, true},
        {"named temporary files, two threads", 100, true, false, true},
        {"a real FUSE mount", 40, false, true}, // each call a trip through the daemon
    };
    std::optional<FuseMount> fuse;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dir = at(c.what);
        if (c.realFuse) {
            fuse.emplace(at("fuse under"), dir);
            if (!fuse->mounted()) {
                std::cout << "No real FUSE mount, named temporary files stand in for it: "
                          << fuse->why() << "\n";
                RecordProperty("real_fuse", fuse->why());
                continue;
            }
        } else {
            ASSERT_TRUE(QDir().mkdir(dir));
        }
        FileSystemSeam seam;
        seam.noUnnamedFiles = c.named;
        seam.clockAhead = 2 * 3600;
        const ForcedSystem forced(seam); // the children's too
        const auto writer = [&](int n) {
            QByteArray failures;
            const QString prefix = dir + (n == 0 ? "/a" : "/b");
            for (const QString& source : {at("first"), at("second")}) {
                for (int i = 0; i < c.files; ++i) {
                    const QString target = prefix + QString::number(i);
                    WriteBatch own;
                    if (i % 5 == 0) {
                        try {
                            writeFileReplacing(target, get(source), &own);
                        } catch (const FileError& thrown) {
                            const Error e = fileError(thrown.failure());
                            failures += e.message().toUtf8() + '\n';
                        }
                    } else if (const auto failed = copyReason(source, target, &own)) {
                        failures += target.toUtf8() + ": " + failed->toUtf8() + '\n';
                    }
                }
            }
            return failures;
        };
        const std::vector<QByteArray> reports =
            c.threads ? inTwoThreadsAtOnce(writer) : inTwoChildrenAtOnce(writer);
        EXPECT_EQ(reports[0].toStdString(), "");
        EXPECT_EQ(reports[1].toStdString(), "");
        QStringList targets;
        for (const char* prefix : {"a", "b"}) {
            for (int i = 0; i < c.files; ++i) {
                targets << prefix + QString::number(i);
                EXPECT_EQ(get(dir + "/" + targets.back()), second) << targets.back().toStdString();
            }
        }
        targets.sort();
        EXPECT_EQ(entries(dir), targets);
    }
}

// What a folder's file system refuses is learnt for that folder alone. After a write into a
// folder where an unnamed file could not be given a name (its content moved into a named
// temporary file), a write into another folder of the same batch still gets an unnamed file:
// nothing of ours shows there before the file has its name. The first folder goes on with named
// files from the start.
TEST_F(FileOpsTest, ARefusalIsLearntForItsFolderAlone) {
    ASSERT_TRUE(QDir(tmp.path()).mkdir("odd"));
    ASSERT_TRUE(QDir(tmp.path()).mkdir("usual"));
    put(at("source"), "bytes");
    FileSystemSeam seam;
    seam.noLinks = true;
    const ForcedSystem forced(seam);
    WriteBatch run;
    EXPECT_EQ(copyReason(at("source"), at("odd/a"), &run), std::nullopt);
    seam.noLinks = false; // links work again: only the odd folder learnt otherwise
    QStringList beforeItsName;
    seam.beforeNaming = [&] { beforeItsName = entries(at("usual")); };
    EXPECT_EQ(copyReason(at("source"), at("usual/b"), &run), std::nullopt);
    if (os::plainPosix()) {
        ASSERT_EQ(beforeItsName.size(), 1); // named temporary files everywhere
        EXPECT_TRUE(beforeItsName[0].startsWith(".tobrik-"));
    } else {
        EXPECT_EQ(beforeItsName, QStringList());
    }
    seam.beforeNaming = [&] { beforeItsName = entries(at("odd")); };
    EXPECT_EQ(copyReason(at("source"), at("odd/c"), &run), std::nullopt);
    ASSERT_EQ(beforeItsName.size(), 2);
    EXPECT_TRUE(beforeItsName[0].startsWith(".tobrik-")) << beforeItsName[0].toStdString();
    run.finish();
    EXPECT_EQ(entries(at("odd")), (QStringList{"a", "c"}));
    EXPECT_EQ(entries(at("usual")), QStringList{"b"});
    EXPECT_EQ(get(at("usual/b")), "bytes");
}

// A copy is a copy: a new target and a replaced one get the source's access and modification
// times to the nanosecond, in a run and alone; a written file keeps its own.
TEST_F(FileOpsTest, CopiesKeepTheSourcesTimesAndWritesTheirOwn) {
    put(at("source"), "photo bytes");
    const timespec times[2] = {{1111111111, 222222222}, {1333333333, 444444444}};
    ASSERT_EQ(::utimensat(AT_FDCWD, encoded(at("source")).constData(), times, 0), 0);
    ASSERT_EQ(mtimeOf(at("source")), "1333333333.444444444");
    put(at("replaced alone"), "old");
    put(at("replaced in a run"), "old");
    WriteBatch run;
    for (const char* name : {"new alone", "replaced alone", "new in a run", "replaced in a run"}) {
        // The source's times as the copy finds them: a mount may count its reading as access.
        const std::string before = timesOf(at("source"));
        EXPECT_EQ(
            copyReason(at("source"), at(name), QByteArray(name).endsWith("run") ? &run : nullptr),
            std::nullopt);
        EXPECT_EQ(timesOf(at(name)), before) << name;
        EXPECT_EQ(mtimeOf(at(name)), mtimeOf(at("source"))) << name;
        EXPECT_EQ(get(at(name)), "photo bytes") << name;
    }
    run.finish();
    writeFileReplacing(at("scaled"), "jpeg bytes");
    struct stat st;
    ASSERT_EQ(::stat(encoded(at("scaled")).constData(), &st), 0);
    EXPECT_GT(st.st_mtim.tv_sec, times[1].tv_sec);
}

// A question about the target may wait for the user while the source still grows: the copy
// then has every byte there is when it is made, not only those there were at the run's look.
TEST_F(FileOpsTest, ASourceThatGrowsWhileTheRunAsksIsCopiedWhole) {
    put(at("source"), "first part");
    put(at("target"), "old");
    WriteBatch run;
    ASSERT_TRUE(run.sourceExists(at("source")));
    ASSERT_TRUE(run.targetExists(at("target")));
    QFile grow(at("source"));
    ASSERT_TRUE(grow.open(QIODevice::Append));
    ASSERT_EQ(grow.write(", and the rest"), 14);
    grow.close();
    EXPECT_EQ(copyReason(at("source"), at("target"), &run), std::nullopt);
    run.finish();
    EXPECT_EQ(get(at("target")), "first part, and the rest");
    EXPECT_EQ(entries(), (QStringList{"source", "target"}));
}

// Where a new name must be claimed before the file is complete, the claim already has the
// finished copy's mode: a kill right then leaves an empty file no stricter than the copy.
TEST_F(FileOpsTest, AClaimedNameHasTheCopysMode) {
    const mode_t mask = ::umask(022);
    put(at("script"), "#!/bin/sh\n");
    chmodTo(at("script"), 0754);
    FileSystemSeam seam;
    seam.noUnnamedFiles = seam.noNoReplace = seam.noLinks = true;
    std::vector<std::pair<mode_t, qint64>> claims;
    seam.claimed = [&] { claims.emplace_back(modeOf(at("copy")), QFileInfo(at("copy")).size()); };
    {
        const ForcedSystem forced(seam);
        EXPECT_EQ(copyReason(at("script"), at("copy")), std::nullopt);
        writeFileReplacing(at("written"), "bytes");
    }
    ::umask(mask);
    // The write's claim is of another name, so only its final mode shows here.
    ASSERT_EQ(claims.size(), 2u);
    EXPECT_EQ(claims[0], std::make_pair(mode_t(0754), qint64(0)));
    EXPECT_EQ(modeOf(at("copy")), mode_t(0754));
    EXPECT_EQ(get(at("copy")), "#!/bin/sh\n");
    EXPECT_EQ(modeOf(at("written")), mode_t(0644));
    EXPECT_EQ(entries(), (QStringList{"copy", "script", "written"}));
}

// Each kind of failure leaves the file helpers as data and reads as the same sentence on every
// system (FailureSentences.h); a failed sync names the folder and the system's code.
TEST_F(FileOpsTest, EachKindOfFailureLeavesAsDataAndReadsAsOneSentence) {
    ASSERT_TRUE(QDir(tmp.path()).mkdir("table"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("fifo")).constData(), 0600), 0);
    test::expectFailureSentences(at("table"), at("fifo"));

    ASSERT_TRUE(QDir(tmp.path()).mkdir("out"));
    put(at("source"), "bytes");
    FileSystemSeam seam;
    seam.syncFails = true;
    const ForcedSystem forced(seam);
    WriteBatch run;
    EXPECT_EQ(copyReason(at("source"), at("out/a"), &run), std::nullopt);
    const std::optional<FileFailure> sync = test::failureOf([&] { run.finish(); });
    ASSERT_TRUE(sync.has_value());
    EXPECT_EQ(sync->action, FileFailure::Action::SaveToDisk);
    EXPECT_EQ(sync->path, at("out"));
    EXPECT_EQ(sync->code.value, EIO);
    EXPECT_EQ(sync->refusal, Refusal::None);
}

// A disk that fails when the written files are synced: the failure names the folder and the
// system's reason, for a run's batch and for a lone write; the files stay.
TEST_F(FileOpsTest, ASyncThatFailsIsReportedWithTheFolder) {
    ASSERT_TRUE(QDir(tmp.path()).mkdir("out"));
    put(at("source"), "bytes");
    FileSystemSeam seam;
    seam.syncFails = true;
    const ForcedSystem forced(seam);
    const QString failure =
        "Не удалось сохранить файлы на диск в папке \"" + at("out") + "\". " + systemErrorText(EIO);

    WriteBatch run;
    EXPECT_EQ(copyReason(at("source"), at("out/a"), &run), std::nullopt);
    writeFileReplacing(at("out/b"), "scaled", &run);
    try {
        run.finish();
        ADD_FAILURE() << "no error";
    } catch (const FileError& thrown) {
        const Error e = fileError(thrown.failure());
        EXPECT_EQ(e.message(), failure);
    }
    try {
        writeFileReplacing(at("out/c"), "scaled");
        ADD_FAILURE() << "no error";
    } catch (const FileError& thrown) {
        const Error e = fileError(thrown.failure());
        EXPECT_EQ(e.message(), failure);
    }
    EXPECT_EQ(copyReason(at("source"), at("out/d")), systemErrorText(EIO));
    EXPECT_EQ(entries(at("out")), (QStringList{"a", "b", "c", "d"}));
    // A batch with nothing written has nothing to sync.
    EXPECT_NO_THROW(run.finish());
}

// What the run looked at is what it copies: a FIFO found as the source is refused without a
// wait, and a target found missing is never replaced should its name be taken meanwhile.
TEST_F(FileOpsTest, LookedAtFilesAreCopiedAsFound) {
    ASSERT_EQ(::mkfifo(encoded(at("fifo")).constData(), 0600), 0);
    put(at("source"), "bytes");
    WriteBatch run;
    EXPECT_TRUE(run.sourceExists(at("fifo")));
    EXPECT_FALSE(run.targetExists(at("from fifo")));
    EXPECT_EQ(copyReason(at("fifo"), at("from fifo"), &run), QString("Это не обычный файл"));

    FileSystemSeam seam;
    seam.beforeNaming = [&] { put(at("taken"), "someone else's"); };
    const ForcedSystem forced(seam);
    EXPECT_TRUE(run.sourceExists(at("source")));
    EXPECT_FALSE(run.targetExists(at("taken")));
    EXPECT_EQ(copyReason(at("source"), at("taken"), &run), systemErrorText(EEXIST));
    EXPECT_EQ(get(at("taken")), "someone else's");

    // The looks answer as fileExists does.
    ASSERT_TRUE(QDir(tmp.path()).mkdir("folder"));
    ASSERT_TRUE(QFile::link(at("gone"), at("dangling")));
    for (const char* name : {"source", "fifo", "folder", "dangling", "missing"}) {
        EXPECT_EQ(run.sourceExists(at(name)), fileExists(at(name))) << name;
        EXPECT_EQ(run.targetExists(at(name)), fileExists(at(name))) << name;
    }
    run.finish();
    EXPECT_EQ(entries(), (QStringList{"dangling", "fifo", "folder", "source", "taken"}));
}

} // namespace
} // namespace tobrik
