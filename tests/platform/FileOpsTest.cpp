// The file helpers on real files in a temporary folder.
#include "platform/FileOps.h"
#include "platform/Error.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tobrik {
namespace {

using test::get;
using test::put;

class FileOpsTest : public ::testing::Test {
  protected:
    QTemporaryDir tmp;

    QString at(const QString& name) const { return tmp.filePath(name); }

    // Masks with 07777 so only the permission, setuid, setgid and sticky bits stay and the
    // file-type bits go: a regular file at 0100640 gives 0640. It uses EXPECT rather than ASSERT
    // because a fatal gtest assertion can only sit in a function that returns void.
    static mode_t modeOf(const QString& path) {
        struct stat st;
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        return st.st_mode & 07777;
    }
    // The fatal assertion returns only from this helper, so the calling test goes on after a
    // failed chmod and fails later on the content or mode it checks.
    static void chmodTo(const QString& path, mode_t mode) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    }
    // Every entry of a folder, hidden ones included: no temporary file may stay behind.
    static QStringList entries(const QString& folder) {
        // Hidden and System also list dot files, fifos and links to nothing, so a leftover
        // temporary file of any kind shows up. Sorting by name lets the tests compare against
        // lists written in name order.
        return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    QStringList entries() const { return entries(tmp.path()); }

    // Random content makes a chunk that is skipped, repeated or misplaced change the bytes, which
    // a repeated fill byte would hide. bounded(256) gives values 0 to 255.
    static QByteArray randomBytes(qsizetype size) {
        QByteArray data(size, Qt::Uninitialized);
        auto* gen = QRandomGenerator::global();
        for (qsizetype i = 0; i < size; ++i)
            data[i] = char(gen->bounded(256));
        return data;
    }
};

// fileExists follows links: a link to a file counts, but a folder, a missing name, a link to
// nothing and an empty path do not.
TEST_F(FileOpsTest, FileExistsIsTrueForFilesOnly) {
    put(at("f"), "x");
    ASSERT_TRUE(QDir(tmp.path()).mkdir("d"));
    ASSERT_TRUE(QFile::link(at("f"), at("link")));
    // The link is made although "gone" never exists, which gives a link whose target is missing.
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
        // Near the end more is asked for than remains: at 262148, 65537 bytes are requested but
        // only 37852 are left. The buffer is exactly size() long, so readAt must stop at the end
        // of the file.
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
    // A read starting exactly at the end gives 0 bytes, not an error.
    EXPECT_EQ(file.readAt(data.size(), &byte, 1), 0);
    EXPECT_EQ(SourceFile(at("empty")).size(), 0);
}

TEST_F(FileOpsTest, ASourceThatIsNotARegularFileIsRefusedByNameAndReason) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("fifo")).constData(), 0600), 0);
    // /dev/null is reached through a link, so the refusal is based on what the link points to, a
    // device, and not on the link itself.
    ASSERT_TRUE(QFile::link("/dev/null", at("device")));
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {at("нет такого"), systemErrorText(ENOENT)},
        {tmp.path(), systemErrorText(EISDIR)},
        {at("fifo"), "Not a regular file"}, // no writer: opening must not wait for one
        {at("device"), "Not a regular file"},
    };
    for (const auto& c : cases) {
        try {
            SourceFile file(c.path);
            ADD_FAILURE() << "no error for " << c.path.toStdString();
        } catch (const Error& e) {
            // Every refusal uses one form: the quoted path, then the reason after ". ".
            EXPECT_EQ(e.message(), "Cannot open file \"" + c.path + "\". " + c.reason);
        }
    }
}

TEST_F(FileOpsTest, WriteCreatesAndReplaces) {
    writeFileReplacing(at("out.jpg"), "first content");
    EXPECT_EQ(get(at("out.jpg")), "first content");
    writeFileReplacing(at("out.jpg"), "2nd");
    EXPECT_EQ(get(at("out.jpg")), "2nd");
    // Only the target is listed, so the replacement left no temporary file after either write.
    EXPECT_EQ(entries(), QStringList{"out.jpg"});
}

// A kill while a replacement is being written (here the signal of the file-size limit, half-way
// through the data) leaves the old file as it was and nothing else.
TEST_F(FileOpsTest, AKillWhileReplacingLeavesNothingBehind) {
    put(at("photo.jpg"), "the user's photo");
    // The file-size limit and the kill are confined to the child, so the test process keeps
    // running and checks what is left on disk.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With a 4096-byte limit, writing past 4096 bytes raises SIGXFSZ, whose default action
        // ends the process. The 1 MiB payload (1 << 20 = 1048576 bytes) crosses the limit.
        // _exit(0) is reached only if that write returned normally, and the signal check below
        // then fails.
        const rlimit cap{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &cap);
        writeFileReplacing(at("photo.jpg"), QByteArray(1 << 20, 'x'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
    EXPECT_EQ(entries(), QStringList{"photo.jpg"});
    EXPECT_EQ(get(at("photo.jpg")), "the user's photo");
}

TEST_F(FileOpsTest, WriteOfAnEmptyArrayGivesAnEmptyFile) {
    put(at("out"), "old");
    // An empty array replaces the existing "old" with an empty file, and on a new name it still
    // creates the file.
    writeFileReplacing(at("out"), {});
    writeFileReplacing(at("new"), {});
    EXPECT_TRUE(QFileInfo::exists(at("new")));
    EXPECT_EQ(QFileInfo(at("new")).size(), 0);
    EXPECT_EQ(QFileInfo(at("out")).size(), 0);
}

TEST_F(FileOpsTest, WriteKeepsTheReplacedFilesPermissions) {
    put(at("out"), "old");
    // The target has its own mode here; after the replacement it must still be 0640, not the mode
    // a new file would get.
    chmodTo(at("out"), 0640);
    writeFileReplacing(at("out"), "new");
    EXPECT_EQ(modeOf(at("out")), mode_t(0640));
}

TEST_F(FileOpsTest, WriteGivesANewFileTheUsualPermissions) {
    // The usual creation mode 0666 with umask 022 gives 0644. The umask is set for the whole
    // process, so the old one is put back before the check.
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
    // The folder holding the real file has nothing else in it, so no temporary file stayed next to
    // the file the link points to.
    EXPECT_EQ(entries(at("real")), QStringList{"file"});
}

TEST_F(FileOpsTest, LinkToNothingIsNeitherWrittenThroughNorReplaced) {
    put(at("src"), "x");
    ASSERT_TRUE(QFile::link(at("gone"), at("dangling")));
    // copyFileReplacing returns no value on success and the reason text on failure. For a link to
    // nothing the reason is EEXIST, and no file "gone" is created through it.
    EXPECT_EQ(copyFileReplacing(at("src"), at("dangling")), systemErrorText(EEXIST));
    EXPECT_THROW(writeFileReplacing(at("dangling"), "x"), Error);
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
        } catch (const Error& e) {
            EXPECT_EQ(e.message(),
                      "Cannot create file \"" + c.path + "\". " + systemErrorText(c.errnum));
        }
    }
    EXPECT_EQ(get(at("readonly")), "keep me");
    EXPECT_EQ(entries(), (QStringList{"folder", "readonly"}));
    EXPECT_TRUE(entries(at("folder")).isEmpty());
}

TEST_F(FileOpsTest, CopyCopiesEveryByte) {
    // The sizes cover an empty file, a single byte, a power of two, and 3000001, which is odd and
    // so not a multiple of any block size above 1.
    for (qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(4096), qsizetype(3000001)}) {
        const QByteArray data = randomBytes(size);
        const QString name = QString::number(size);
        put(at("src" + name), data);
        EXPECT_EQ(copyFileReplacing(at("src" + name), at("dst" + name)), std::nullopt);
        EXPECT_EQ(get(at("dst" + name)), data) << size;
    }
}

TEST_F(FileOpsTest, CopyReplacesALongerTargetExactly) {
    put(at("src"), "short");
    // The target is longer than the source and has its own mode. After the copy it must be exactly
    // "short", with no tail of 'x' left, and still 0600.
    put(at("dst"), QByteArray(100000, 'x'));
    chmodTo(at("dst"), 0600);
    EXPECT_EQ(copyFileReplacing(at("src"), at("dst")), std::nullopt);
    EXPECT_EQ(get(at("dst")), "short");
    EXPECT_EQ(modeOf(at("dst")), mode_t(0600));
    EXPECT_EQ(entries(), (QStringList{"dst", "src"}));
}

TEST_F(FileOpsTest, CopyGivesANewTargetTheSourcesPermissions) {
    // A new target takes the source's mode filtered by the umask: 0775 with umask 022 gives 0755.
    const mode_t mask = ::umask(022);
    put(at("script"), "#!/bin/sh\n");
    chmodTo(at("script"), 0775);
    EXPECT_EQ(copyFileReplacing(at("script"), at("copy")), std::nullopt);
    ::umask(mask);
    EXPECT_EQ(modeOf(at("copy")), mode_t(0755));
}

TEST_F(FileOpsTest, CopyReadsFilesOfUnknownSize) {
    // Files under /proc report a size of 0 to stat but do have content, so the copy must read
    // until the end of the data and not stop at the reported size.
    EXPECT_EQ(copyFileReplacing("/proc/self/status", at("status")), std::nullopt);
    EXPECT_TRUE(get(at("status")).startsWith("Name:"));
}

TEST_F(FileOpsTest, CopyTakesAnyFileName) {
    // The names hold a leading dash, a newline, quotes, non-Latin letters, an emoji, outer spaces
    // and shell syntax. Each must be copied under exactly that name.
    const QStringList names = {"-rf",   "with\nnewline",    "quote\"d 'name'", "Фото отпуска.jpg",
                               "😀.txt", " lead and trail ", "$(echo x);`id`"};
    for (const QString& name : names) {
        put(at(name), name.toUtf8());
        const QString target = at("copy of " + name);
        EXPECT_EQ(copyFileReplacing(at(name), target), std::nullopt) << name.toStdString();
        EXPECT_EQ(get(target), name.toUtf8());
    }
    // Each name gives one source and one copy, and nothing else is in the folder.
    EXPECT_EQ(entries().size(), 2 * names.size());
}

TEST_F(FileOpsTest, CopyOntoItselfFailsByAnySpelling) {
    ASSERT_TRUE(QDir(tmp.path()).mkdir("sub"));
    const QByteArray data = randomBytes(10000);
    put(at("photo.jpg"), data);
    ASSERT_TRUE(QFile::link(at("photo.jpg"), at("sym.jpg")));
    // A hard link shares the file itself under another name, so comparing the spelled paths would
    // not find that it is the same file.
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
        // Each spelling is tried as the target and as the source. Both directions must give the
        // same refusal, and the file must keep its data.
        EXPECT_EQ(copyFileReplacing(p, target), QString("Source and target are the same file"))
            << target.toStdString();
        EXPECT_EQ(copyFileReplacing(target, p), QString("Source and target are the same file"))
            << target.toStdString();
    }
    EXPECT_EQ(get(p), data);
    EXPECT_EQ(entries(), (QStringList{"hard.jpg", "photo.jpg", "sub", "sym.jpg"}));
    // The symbolic link must still be a link, not a regular file written in its place.
    EXPECT_TRUE(QFileInfo(at("sym.jpg")).isSymLink());
}

TEST_F(FileOpsTest, CopyFailuresGiveTheReasonAndLeaveTheTargetAlone) {
    put(at("src"), "new content");
    put(at("readonly"), "keep me");
    chmodTo(at("readonly"), 0444);
    ASSERT_TRUE(QDir(tmp.path()).mkdir("folder"));
    EXPECT_EQ(copyFileReplacing(at("src"), at("readonly")), systemErrorText(EACCES));
    EXPECT_EQ(copyFileReplacing(at("src"), at("folder")), systemErrorText(EISDIR));
    EXPECT_EQ(copyFileReplacing(at("src"), at("missing/x")), systemErrorText(ENOENT));
    // 300 one-byte characters make one name longer than the usual 255-byte limit for a single
    // name.
    EXPECT_EQ(copyFileReplacing(at("src"), at(QString(300, u'n'))), systemErrorText(ENAMETOOLONG));
    EXPECT_EQ(copyFileReplacing(at("nothing"), at("x")), systemErrorText(ENOENT));
    EXPECT_EQ(copyFileReplacing(at("folder"), at("x")), systemErrorText(EISDIR));
    EXPECT_EQ(get(at("readonly")), "keep me");
    EXPECT_EQ(modeOf(at("readonly")), mode_t(0444));
    // The failed copies left no temporary file, either in the folder or inside "folder".
    EXPECT_EQ(entries(), (QStringList{"folder", "readonly", "src"}));
    EXPECT_TRUE(entries(at("folder")).isEmpty());
}

// Runs a copy in a child process as an ordinary user: as root (which CI is) the child drops to
// "nobody", for whom folder permissions hold. Returns the copy's result, or a text saying why the
// child could not run it.
std::optional<QString> copyAsOrdinaryUser(const QString& source, const QString& target) {
    // The child reports through the pipe: "S" for success, "E" followed by the reason for a
    // failure, or a text in angle brackets when it could not run the copy.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return QStringLiteral("<no pipe>");
    const pid_t child = ::fork();
    if (child < 0)
        return QStringLiteral("<no fork>");
    if (child == 0) {
        ::close(pipeFds[0]);
        QByteArray answer;
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            // Supplementary groups and the group are dropped before the user, because after setuid
            // the process may no longer change them. The final geteuid check confirms that root is
            // really gone.
            if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
                ::setuid(nobody->pw_uid) != 0 || ::geteuid() == 0)
                answer = "<could not drop to nobody>";
        }
        if (answer.isEmpty()) {
            const auto result = copyFileReplacing(source, target);
            answer = result ? "E" + result->toUtf8() : QByteArray("S");
        }
        const ssize_t written = ::write(pipeFds[1], answer.constData(), size_t(answer.size()));
        ::_exit(written == answer.size() ? 0 : 1);
    }
    ::close(pipeFds[1]);
    QByteArray answer;
    char chunk[256];
    for (ssize_t n; (n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        answer.append(chunk, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A signal, a non-zero exit or an empty answer means the child never gave a result.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.isEmpty())
        return QStringLiteral("<child failed>");
    if (answer == "S")
        return std::nullopt;
    if (answer.startsWith('E'))
        return QString::fromUtf8(answer.mid(1));
    // A text in angle brackets, such as the failure to drop to nobody, is returned as it stands,
    // so it can never equal a success or an expected reason.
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
    // The refused copy left nothing in the locked folder.
    EXPECT_TRUE(entries(at("locked")).isEmpty());
}

} // namespace
} // namespace tobrik
