// The file helpers on Windows: the same promises as on POSIX systems (never half-written, never
// replacing a name taken meanwhile, on the disk before the closing message, dates kept), through
// the wide calls on UTF-16 names.
#include "FailureSentences.h"
#include "FileFailures.h"
#include "ForcedSystem.h"
#include "os/FileOps.h"
#include "platform/Error.h"
#include "QtPrinters.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdlib>
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

namespace tobrik {

void PrintTo(const FileFailure& f, std::ostream* os) {
    *os << "{action " << int(f.action) << ", \"" << f.path.toStdString() << "\", code "
        << f.code.value << ", refusal " << int(f.refusal) << '}';
}

namespace {

using test::Fault;
using test::get;
using test::put;
using test::reasonOf;

// Started again as a child by AProcessThatDiesWhileWritingLeavesNothingBehind: it writes the file
// the variable names and ends at once where the complete file is about to reach the disk, before
// it has its name, as a crash or a kill would end it.
const bool g_childWrite = [] {
    const QString target = qEnvironmentVariable("TOBRIK_TEST_DIE_WRITING");
    if (target.isEmpty())
        return false;
    static FileSystemSeam seam;
    seam.syncing = [](const char*, const QString&) { std::_Exit(3); };
    seam.beforeNaming = [] { std::_Exit(3); };
    setFileSystemSeam(&seam);
    try {
        writeFileReplacing(target, "the new content, never complete");
    } catch (...) {
        std::_Exit(5);
    }
    // Either hook ends it before the file has its name: an end here tells the test otherwise.
    std::_Exit(4);
}();

class FileOpsWindowsTest : public ::testing::Test {
  protected:
    QTemporaryDir tmp;

    QString at(const QString& name) const { return tmp.filePath(name); }
    // Every entry of a folder, hidden ones included: no temporary file may stay behind.
    static QStringList entries(const QString& folder) {
        return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    QStringList entries() const { return entries(tmp.path()); }
};

TEST_F(FileOpsWindowsTest, FilesAndFoldersAreToldApart) {
    put(at("f"), "x");
    ASSERT_TRUE(QDir(tmp.path()).mkdir("d"));
    EXPECT_TRUE(fileExists(at("f")));
    EXPECT_TRUE(fileExists(QDir::toNativeSeparators(at("f"))));
    EXPECT_FALSE(fileExists(at("d")));
    EXPECT_FALSE(fileExists(at("missing")));
    EXPECT_FALSE(fileExists(QString()));
    EXPECT_TRUE(folderExists(at("d")));
    EXPECT_FALSE(folderExists(at("f")));
}

TEST_F(FileOpsWindowsTest, ASourceFileReadsEveryByteAndNothingPastItsEnd) {
    QByteArray data(300000, Qt::Uninitialized);
    for (char& c : data)
        c = char(QRandomGenerator::global()->bounded(256));
    put(at("data"), data);
    const SourceFile file(at("data"));
    ASSERT_EQ(file.size(), data.size());
    QByteArray read(data.size(), '\0');
    for (std::int64_t offset = 0; offset < file.size();) {
        const std::int64_t got = file.readAt(offset, read.data() + offset, 65537);
        ASSERT_GT(got, 0) << offset;
        offset += got;
    }
    EXPECT_EQ(read, data);
    char byte;
    EXPECT_EQ(file.readAt(data.size(), &byte, 1), 0);
}

// A folder, a device and a pipe nobody serves are refused at once, without a wait.
TEST_F(FileOpsWindowsTest, ASourceThatIsNotADiskFileIsRefusedByNameAndReason) {
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {at("нет такого"), reasonOf(Fault::MissingFile)},
        {tmp.path(), reasonOf(Fault::AFolder)},
        {QStringLiteral("\\\\.\\NUL"), "Это не обычный файл"},
        {QStringLiteral("\\\\.\\pipe\\tobrik-nobody-serves-this"), reasonOf(Fault::MissingFile)},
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

// A source stays open to its owner while it is read: shared for writing and deleting.
TEST_F(FileOpsWindowsTest, AnOpenSourceIsNeverLockedAgainstItsOwner) {
    put(at("src.txt"), "being read");
    const SourceFile file(at("src.txt"));
    QFile owner(at("src.txt"));
    ASSERT_TRUE(owner.open(QIODevice::ReadWrite));
    EXPECT_EQ(owner.write("x"), 1);
    owner.close();
    EXPECT_TRUE(QFile::rename(at("src.txt"), at("moved.txt")));
}

TEST_F(FileOpsWindowsTest, NamesAreUtf16UnitForUnit) {
    const QStringList names = {"Фото.jpg", "😀.txt", "a b 'c'.txt", "ü\u0301.txt"};
    for (const QString& name : names) {
        writeFileReplacing(at(name), name.toUtf8());
        EXPECT_EQ(get(at(name)), name.toUtf8()) << name.toStdString();
        EXPECT_EQ(copyReason(at(name), at("copy of " + name)), std::nullopt);
        EXPECT_EQ(get(at("copy of " + name)), name.toUtf8());
    }
    EXPECT_EQ(entries().size(), 2 * names.size());
    // Backslashes, as the behaviour writes them there, name the same files.
    EXPECT_EQ(copyReason(QDir::toNativeSeparators(at("Фото.jpg")),
                         QDir::toNativeSeparators(at("Фото 2.jpg"))),
              std::nullopt);
    EXPECT_EQ(get(at("Фото 2.jpg")), "Фото.jpg");
}

TEST_F(FileOpsWindowsTest, APathPastTheOldLengthLimitIsWrittenAndCopied) {
    QString folder = tmp.path();
    while (folder.size() < 300)
        folder += "/" + QString(40, u'd');
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFileReplacing(folder + "/long.txt", "far down");
    EXPECT_EQ(get(folder + "/long.txt"), "far down");
    EXPECT_EQ(copyReason(folder + "/long.txt", folder + "/copy.txt"), std::nullopt);
    EXPECT_EQ(get(folder + "/copy.txt"), "far down");
    EXPECT_EQ(entries(folder), (QStringList{"copy.txt", "long.txt"}));
}

// Windows drops the dots and blanks that end a name; a long path must get the same name as a short
// one, never a name such as "dot0." that Explorer can neither open nor delete.
TEST_F(FileOpsWindowsTest, ALongPathNamesItsFileAsAShortOneWould) {
    QString longFolder = tmp.path() + "/long";
    while (longFolder.size() < 300)
        longFolder += "/" + QString(40, u'd');
    const QString shortFolder = tmp.path() + "/short";
    ASSERT_TRUE(QDir().mkpath(longFolder));
    ASSERT_TRUE(QDir().mkpath(shortFolder));
    put(at("src.txt"), "copied");
    for (const QString& folder : {shortFolder, longFolder}) {
        writeFileReplacing(folder + "/dot0.", "written");
        writeFileReplacing(folder + "/blank0 ", "written");
        writeFileReplacing(folder + "/both0. . ", "written");
        EXPECT_EQ(copyReason(at("src.txt"), folder + "/copy0.."), std::nullopt);
        EXPECT_EQ(get(folder + "/dot0"), "written");
        EXPECT_EQ(get(folder + "/copy0"), "copied");
        EXPECT_EQ(entries(folder), (QStringList{"blank0", "both0", "copy0", "dot0"}))
            << folder.size();
    }
}

// A relative path is taken from the current folder, new or replaced, written or copied.
TEST_F(FileOpsWindowsTest, ARelativePathIsWrittenInTheCurrentFolder) {
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    put(at("old.txt"), "old");
    writeFileReplacing("new.txt", "written");
    writeFileReplacing("old.txt", "rewritten");
    const std::optional<QString> copied = copyReason("new.txt", "sub\\..\\copy.txt");
    const std::optional<QString> replaced = copyReason("new.txt", "old.txt");
    ASSERT_TRUE(QDir::setCurrent(before));
    EXPECT_EQ(copied, std::nullopt);
    EXPECT_EQ(replaced, std::nullopt);
    EXPECT_EQ(get(at("copy.txt")), "written");
    EXPECT_EQ(get(at("old.txt")), "written");
    EXPECT_EQ(entries(), (QStringList{"copy.txt", "new.txt", "old.txt"}));
}

// What every write promises, each condition forced where it cannot be had for real: the target
// ends as it should, nothing else is left in the folder, and the caller hears of each failure.
TEST_F(FileOpsWindowsTest, EveryConditionLeavesTheTargetWholeAndNothingBehind) {
    const struct Row {
        const char* what;
        bool targetExists;
        bool flushFails;
        bool nameTakenMeanwhile;
        std::optional<QString> failure; // of the copy; nothing for success
        QByteArray targetAfter;
    } rows[] = {
        {"new target", false, false, false, std::nullopt, "the source"},
        {"replacement", true, false, false, std::nullopt, "the source"},
        {"new target whose flush fails", false, true, false, reasonOf(Fault::DiskFails), ""},
        {"replacement whose flush fails", true, true, false, reasonOf(Fault::DiskFails), "old"},
        {"new target whose name is taken meanwhile", false, false, true, reasonOf(Fault::NameTaken),
         "someone else's"},
    };
    put(at("src.txt"), "the source");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QDir(at("out")).removeRecursively();
        ASSERT_TRUE(QDir(tmp.path()).mkdir("out"));
        const QString target = at("out/t.txt");
        if (row.targetExists)
            put(target, "old");
        FileSystemSeam seam;
        seam.syncFails = row.flushFails;
        if (row.nameTakenMeanwhile)
            seam.beforeNaming = [&] { put(target, "someone else's"); };
        const test::ForcedSystem forced(seam);
        for (const bool write : {false, true}) {
            SCOPED_TRACE(write ? "written" : "copied");
            if (QFileInfo::exists(target) && !row.targetExists) {
                ASSERT_TRUE(QFile::remove(target));
            }
            if (row.targetExists)
                put(target, "old");
            std::optional<QString> failure;
            if (write) {
                try {
                    writeFileReplacing(target, "the source");
                } catch (const FileError& thrown) {
                    const Error e = fileError(thrown.failure());
                    failure = e.message();
                }
                if (row.failure) {
                    EXPECT_EQ(failure, "Cannot create file \"" + target + "\". " + *row.failure);
                } else {
                    EXPECT_EQ(failure, std::nullopt);
                }
            } else {
                EXPECT_EQ(copyReason(at("src.txt"), target), row.failure);
            }
            const bool targetLeft = !row.targetAfter.isEmpty();
            EXPECT_EQ(QFileInfo::exists(target), targetLeft);
            if (targetLeft) {
                EXPECT_EQ(get(target), row.targetAfter);
            }
            EXPECT_EQ(entries(at("out")), targetLeft ? QStringList{"t.txt"} : QStringList{});
        }
    }
}

// Each new file reaches the disk before it has its name, since Windows has no sync of a whole
// volume that the run's end could do instead.
TEST_F(FileOpsWindowsTest, ANewFileIsFlushedBeforeItIsNamed) {
    put(at("src.txt"), "x");
    QStringList calls;
    FileSystemSeam seam;
    seam.syncing = [&](const char* what, const QString& folder) {
        calls << QString::fromUtf8(what) + " " + folder;
    };
    seam.beforeNaming = [&] { calls << "name"; };
    const test::ForcedSystem forced(seam);
    WriteBatch batch;
    EXPECT_EQ(copyReason(at("src.txt"), at("a.txt"), &batch), std::nullopt);
    writeFileReplacing(at("b.txt"), "y", &batch);
    batch.finish();
    EXPECT_EQ(calls, (QStringList{"file " + tmp.path(), "name", "file " + tmp.path(), "name"}));
}

TEST_F(FileOpsWindowsTest, ACopyKeepsItsSourcesModificationTime) {
    put(at("src.txt"), "dated");
    const QDateTime when(QDate(2001, 2, 3), QTime(4, 5, 6, 700), Qt::UTC);
    {
        QFile f(at("src.txt"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    put(at("old.txt"), "old");
    for (const QString& target : {at("new.txt"), at("old.txt")}) {
        EXPECT_EQ(copyReason(at("src.txt"), target), std::nullopt);
        EXPECT_EQ(QFileInfo(target).lastModified().toUTC(), when) << target.toStdString();
        EXPECT_EQ(get(target), "dated");
    }
}

// A replacement keeps what the user set in the old file's properties (hidden, system), copied or
// scaled; a new file is never left hidden, and a file without marks gets none.
TEST_F(FileOpsWindowsTest, AReplacementKeepsTheOldFilesAttributes) {
    constexpr DWORD kMarks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const auto marks = [&](const QString& name) {
        return ::GetFileAttributesW(QDir::toNativeSeparators(at(name)).toStdWString().c_str()) &
               kMarks;
    };
    put(at("src.txt"), "new");
    const struct {
        QString name;
        DWORD marksBefore; // none: a new file
        bool copied;
    } cases[] = {
        {"shown.txt", 0, false},
        {"shown copy.txt", 0, true},
        {"fresh.txt", kMarks, false},
        {"fresh copy.txt", kMarks, true},
        {"marked.jpg", kMarks, false},
        {"marked copy.txt", kMarks, true},
        {"hidden.jpg", FILE_ATTRIBUTE_HIDDEN, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const bool isNew = c.name.startsWith("fresh");
        if (!isNew) {
            put(at(c.name), "old");
            ASSERT_TRUE(
                ::SetFileAttributesW(QDir::toNativeSeparators(at(c.name)).toStdWString().c_str(),
                                     c.marksBefore == 0 ? FILE_ATTRIBUTE_NORMAL : c.marksBefore));
            ASSERT_EQ(marks(c.name), c.marksBefore);
        }
        if (c.copied) {
            EXPECT_EQ(copyReason(at("src.txt"), at(c.name)), std::nullopt);
        } else {
            writeFileReplacing(at(c.name), "new");
        }
        EXPECT_EQ(get(at(c.name)), "new");
        EXPECT_EQ(marks(c.name), isNew ? 0u : c.marksBefore);
    }
    EXPECT_EQ(entries().size(), qsizetype(std::size(cases)) + 1);
}

TEST_F(FileOpsWindowsTest, TargetsThatCannotBeWrittenAreRefusedAndKept) {
    put(at("src.txt"), "x");
    put(at("ro.txt"), "keep me");
    ASSERT_TRUE(QFile::setPermissions(at("ro.txt"), QFile::ReadOwner | QFile::ReadUser));
    ASSERT_TRUE(QDir(tmp.path()).mkdir("folder.txt"));
    EXPECT_EQ(copyReason(at("src.txt"), at("ro.txt")), reasonOf(Fault::NoAccess));
    EXPECT_EQ(copyReason(at("src.txt"), at("folder.txt")), reasonOf(Fault::AFolder));
    EXPECT_EQ(copyReason(at("src.txt"), at("nowhere/x.txt")), reasonOf(Fault::MissingFolder));
    EXPECT_EQ(get(at("ro.txt")), "keep me");
    ASSERT_TRUE(QFile::setPermissions(at("ro.txt"), QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(entries(), (QStringList{"folder.txt", "ro.txt", "src.txt"}));
}

// Who may read or change the file stays as the user set it on the old file: its own access list
// (one that takes nothing from its folder) is kept by a replacement, copied or scaled. Wine keeps
// no list that is set (it shows one made from the Unix mode), so the check skips there.
TEST_F(FileOpsWindowsTest, AReplacementKeepsTheOldFilesAccessList) {
    // The text form of a file's access list.
    const auto accessList = [&](const QString& name) -> std::string {
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (::GetNamedSecurityInfoW(QDir::toNativeSeparators(at(name)).toStdWString().c_str(),
                                    SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &dacl, nullptr, &sd) != ERROR_SUCCESS)
            return "unreadable";
        LPWSTR text = nullptr;
        std::string result = "no text";
        if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
                sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
            result = QString::fromWCharArray(text).toStdString();
            ::LocalFree(text);
        }
        ::LocalFree(sd);
        return result;
    };
    // A list of its own: everyone may read the file, the administrators do all.
    const std::string ownList = "D:P(A;;FR;;;WD)(A;;FA;;;BA)";
    put(at("src.txt"), "new");
    for (const QString& name : {QStringLiteral("copied.txt"), QStringLiteral("scaled.jpg")}) {
        SCOPED_TRACE(name.toStdString());
        put(at(name), "old");
        PSECURITY_DESCRIPTOR sd = nullptr;
        ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            QString::fromStdString(ownList).toStdWString().c_str(), SDDL_REVISION_1, &sd, nullptr));
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        ASSERT_TRUE(::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
        std::wstring path = QDir::toNativeSeparators(at(name)).toStdWString();
        const DWORD set =
            ::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, dacl, nullptr);
        ::LocalFree(sd);
        ASSERT_EQ(set, DWORD(ERROR_SUCCESS));
        if (accessList(name) != ownList)
            GTEST_SKIP() << "the system keeps no access list that is set: " << accessList(name);
        if (name == "copied.txt") {
            EXPECT_EQ(copyReason(at("src.txt"), at(name)), std::nullopt);
        } else {
            writeFileReplacing(at(name), "new");
        }
        EXPECT_EQ(get(at(name)), "new");
        EXPECT_EQ(accessList(name), ownList);
    }
}

// CON, NUL and the others name devices in every folder (with an extension too, before Windows
// 11). Such a target is refused as no file of the disk, before anything is opened or written:
// writing to NUL would "succeed" and lose the copy, and the console or a serial port would take
// the bytes. The run reports the failure and claims no copy.
TEST_F(FileOpsWindowsTest, ADeviceNameIsRefusedAsATargetAndNothingIsWritten) {
    put(at("src.txt"), "x");
    for (const QString& name : {QStringLiteral("CON"), QStringLiteral("nul.txt"),
                                QStringLiteral("AUX"), QStringLiteral("com1")}) {
        SCOPED_TRACE(name.toStdString());
        const std::optional<FileFailure> copied = copyFileReplacing(at("src.txt"), at(name));
        // Windows 11 reads nul.txt as a file's name: a copy made is then a file of the bytes.
        if (name == "nul.txt" && !copied) {
            EXPECT_EQ(get(at(name)), "x");
            ASSERT_TRUE(QFile::remove(at(name)));
            continue;
        }
        ASSERT_TRUE(copied.has_value());
        EXPECT_EQ(*copied,
                  (FileFailure{
                      FileFailure::Action::CreateTarget, at(name), {}, Refusal::NotARegularFile}));
        EXPECT_EQ(fileError(*copied).message(),
                  "Cannot create file \"" + at(name) + "\". Это не обычный файл");
        try {
            writeFileReplacing(at(name), "y");
            ADD_FAILURE() << "written";
        } catch (const FileError& thrown) {
            EXPECT_EQ(thrown.failure(), *copied);
        }
    }
    EXPECT_EQ(entries(), QStringList{"src.txt"});
}

// Another program (an image viewer, an editor) has the old file open and lets others only read
// it: the replacement fails with the system's word for a file in use, the old file stays as it
// was, and nothing else is left in the folder (no temporary file of ours nor of the system's).
TEST_F(FileOpsWindowsTest, ATargetHeldOpenByAnotherProgramIsKeptAndNothingIsLeftBehind) {
    put(at("src.txt"), "new");
    put(at("held.txt"), "held old");
    const HANDLE other = ::CreateFileW(
        QDir::toNativeSeparators(at("held.txt")).toStdWString().c_str(),
        GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    const std::optional<FileFailure> copied = copyFileReplacing(at("src.txt"), at("held.txt"));
    std::optional<FileFailure> written;
    try {
        writeFileReplacing(at("held.txt"), "new");
    } catch (const FileError& thrown) {
        written = thrown.failure();
    }
    ::CloseHandle(other);
    const FileFailure inUse{FileFailure::Action::CreateTarget, at("held.txt"),
                            SystemCode{ERROR_SHARING_VIOLATION}, Refusal::None};
    EXPECT_EQ(copied, inUse);
    EXPECT_EQ(written, inUse);
    EXPECT_EQ(get(at("held.txt")), "held old");
    EXPECT_EQ(entries(), (QStringList{"held.txt", "src.txt"}));
}

// A new copy of a read-only source is read-only, as on POSIX systems, where it gets the source's
// mode; a later copy onto it is then refused as onto any read-only file, and it stays as it was.
TEST_F(FileOpsWindowsTest, ACopyOfAReadOnlySourceIsReadOnlyAndKeptAfterwards) {
    put(at("ro.txt"), "first");
    ASSERT_TRUE(QFile::setPermissions(at("ro.txt"), QFile::ReadOwner | QFile::ReadUser));
    put(at("other.txt"), "second");
    const auto attributes = [&](const QString& path) {
        return ::GetFileAttributesW(QDir::toNativeSeparators(path).toStdWString().c_str());
    };
    EXPECT_EQ(copyReason(at("ro.txt"), at("copy.txt")), std::nullopt);
    EXPECT_EQ(get(at("copy.txt")), "first");
    EXPECT_NE(attributes(at("copy.txt")) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(attributes(at("copy.txt")) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(copyReason(at("other.txt"), at("copy.txt")), reasonOf(Fault::NoAccess));
    EXPECT_EQ(get(at("copy.txt")), "first");
    // A writable source gives a writable copy.
    EXPECT_EQ(copyReason(at("other.txt"), at("copy 2.txt")), std::nullopt);
    EXPECT_EQ(attributes(at("copy 2.txt")) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(entries(), (QStringList{"copy 2.txt", "copy.txt", "other.txt", "ro.txt"}));
    for (const char* name : {"ro.txt", "copy.txt"})
        ASSERT_TRUE(QFile::setPermissions(at(name), QFile::ReadOwner | QFile::WriteOwner));
}

// By any spelling of its path, the separator Windows' own included.
TEST_F(FileOpsWindowsTest, AFileIsNeverCopiedOntoItself) {
    put(at("a.txt"), "content");
    for (const QString& other : {at("a.txt"), tmp.path() + "/./a.txt",
                                 QDir::toNativeSeparators(at("a.txt")), tmp.path() + "/A.TXT"}) {
        EXPECT_EQ(copyReason(at("a.txt"), other), "Исходный и конечный файл — один и тот же файл")
            << other.toStdString();
    }
    EXPECT_EQ(get(at("a.txt")), "content");
    EXPECT_EQ(entries(), QStringList{"a.txt"});
}

TEST_F(FileOpsWindowsTest, AStampTellsARewriteInPlaceAndAReplacement) {
    const QDateTime written(QDate(2001, 2, 3), QTime(4, 5, 6, 700), Qt::UTC);
    // Writes content in place, then sets the modification time back, as rsync -t would.
    const auto rewrite = [&](const QByteArray& content) {
        QFile f(at("f.txt"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write(content), content.size());
        ASSERT_TRUE(f.flush());
        ASSERT_TRUE(f.setFileTime(written, QFileDevice::FileModificationTime));
    };
    put(at("f.txt"), "first");
    rewrite("first");
    const FileStamp first = fileStamp(at("f.txt"));
    ASSERT_TRUE(first.exists);
    EXPECT_EQ(fileStamp(at("f.txt")), first);
    // The same size and modification time, rewritten in place: the change time tells.
    rewrite("FIRST");
    ASSERT_EQ(QFileInfo(at("f.txt")).lastModified().toUTC(), written);
    const FileStamp rewritten = fileStamp(at("f.txt"));
    EXPECT_TRUE(rewritten.exists);
    EXPECT_NE(rewritten, first);
    // Another file in its place: the identity tells.
    writeFileReplacing(at("f.txt"), "other");
    const FileStamp replaced = fileStamp(at("f.txt"));
    EXPECT_TRUE(replaced.exists);
    EXPECT_NE(replaced, rewritten);
    EXPECT_NE(replaced, first);
    EXPECT_FALSE(fileStamp(at("missing")).exists);
}

// The failures a user meets read as the same sentences as on POSIX systems, with Windows' words.
TEST_F(FileOpsWindowsTest, EachKindOfFailureLeavesAsDataAndReadsAsOneSentence) {
    ASSERT_TRUE(QDir(tmp.path()).mkdir("table"));
    test::expectFailureSentences(at("table"), QStringLiteral("\\\\.\\NUL"));
}

// The reason is Windows' own words for its code, as one line without a full stop of its own:
// a file another program holds open without sharing it reads as a sharing violation (not as a
// bare "Permission denied"), a missing folder as a path not found. Windows and wine word them
// differently; either is the system's.
TEST_F(FileOpsWindowsTest, TheReasonIsWindowsOwnWordsForItsCode) {
    put(at("held.txt"), "held");
    const HANDLE held =
        ::CreateFileW(QDir::toNativeSeparators(at("held.txt")).toStdWString().c_str(),
                      GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::optional<FileFailure> sharing = copyFileReplacing(at("held.txt"), at("copy.txt"));
    ::CloseHandle(held);
    ASSERT_TRUE(sharing.has_value());
    EXPECT_EQ(sharing->action, FileFailure::Action::OpenSource);
    EXPECT_EQ(sharing->code.value, int(ERROR_SHARING_VIOLATION));
    const QString shared = failureReason(*sharing);
    EXPECT_TRUE(shared == "The process cannot access the file because it is being used by "
                          "another process" ||
                shared == "Sharing violation")
        << shared.toStdString();
    EXPECT_EQ(errorBoxText(fileError(*sharing).message()),
              "Cannot open file \"" + at("held.txt") + "\". " + shared + ".");

    const std::optional<FileFailure> nowhere = copyFileReplacing(at("held.txt"), at("no/x.txt"));
    ASSERT_TRUE(nowhere.has_value());
    EXPECT_EQ(nowhere->code.value, int(ERROR_PATH_NOT_FOUND));
    const QString notFound = failureReason(*nowhere);
    EXPECT_TRUE(notFound == "The system cannot find the path specified" ||
                notFound == "Path not found")
        << notFound.toStdString();
    EXPECT_EQ(errorBoxText(fileError(*nowhere).message()),
              "Cannot create file \"" + at("no/x.txt") + "\". " + notFound + ".");
    // A code the system has no words for reads as the code.
    EXPECT_EQ(systemCodeText(SystemCode{0x2000abcd}), "0x2000abcd");
    EXPECT_EQ(entries(), QStringList{"held.txt"});
}

// A second run writing into the same folder clears it of our temporary files left by a kill
// before its first write there. A copy takes its source's modification time before it is named,
// so a copy of a photo taken years ago looks old by that time; it is never taken while its writer
// lives, also when the clean-up is run hours later (the clock ahead), where nothing but the
// writer's hold on its file tells.
TEST_F(FileOpsWindowsTest, AFileBeingWrittenSurvivesASecondRunStartingInTheSameFolder) {
    put(at("holiday.jpg"), "the photo of 2001");
    {
        QFile f(at("holiday.jpg"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC),
                                  QFileDevice::FileModificationTime));
    }
    put(at("old copy.jpg"), "an old copy");
    for (const long long clockAhead : {0LL, 3LL * 3600}) {
        for (const QString& target : {at("copy.jpg"), at("old copy.jpg")}) {
            SCOPED_TRACE(target.toStdString() + " " + std::to_string(clockAhead));
            bool secondRunStarted = false; // its own write comes here too
            FileSystemSeam seam;
            seam.clockAhead = clockAhead;
            // Just before the complete file, of its final times, takes the target's name.
            seam.beforeNaming = [&] {
                if (secondRunStarted)
                    return;
                secondRunStarted = true;
                WriteBatch second;
                writeFileReplacing(at("other.jpg"), "the second run's file", &second);
                second.finish();
            };
            const test::ForcedSystem forced(seam);
            WriteBatch first;
            EXPECT_EQ(copyReason(at("holiday.jpg"), target, &first), std::nullopt);
            first.finish();
            EXPECT_TRUE(secondRunStarted);
            EXPECT_EQ(get(target), "the photo of 2001");
            EXPECT_EQ(get(at("other.jpg")), "the second run's file");
            ASSERT_TRUE(QFile::remove(at("other.jpg")));
        }
    }
    EXPECT_EQ(entries(), (QStringList{"copy.jpg", "holiday.jpg", "old copy.jpg"}));
}

// What the clean-up removes: a file of exactly our temporary name that nobody holds open, once
// untouched for over an hour; never a file of another name, a folder, or one another program has
// open.
TEST_F(FileOpsWindowsTest, TheCleanUpRemovesOnlyOurStaleTemporaryFilesNobodyHolds) {
    const QStringList leftovers = {".tobrik-1x2y3z.tmp", ".tobrik-0.tmp"};
    const QStringList kept = {"tobrik-1x2y3z.tmp", ".tobrik-1x2y3z.tmp.jpg", ".tobrik-.tmp",
                              ".tobrik-held.tmp", ".tobrik-photo.jpg"};
    for (const QString& name : leftovers + kept)
        put(at(name), "left");
    ASSERT_TRUE(QDir(tmp.path()).mkdir(".tobrik-folder.tmp"));
    const HANDLE held = ::CreateFileW(
        QDir::toNativeSeparators(at(".tobrik-held.tmp")).toStdWString().c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto run = [&](long long clockAhead) {
        FileSystemSeam seam;
        seam.clockAhead = clockAhead;
        const test::ForcedSystem forced(seam);
        WriteBatch batch;
        writeFileReplacing(at("new.jpg"), "new", &batch);
        batch.finish();
    };
    // Just left: not yet stale.
    run(0);
    QStringList all = leftovers + kept + QStringList{".tobrik-folder.tmp", "new.jpg"};
    all.sort();
    QStringList shown = entries();
    EXPECT_EQ(shown, all);
    // Two hours later.
    run(2 * 3600);
    ::CloseHandle(held);
    all = kept + QStringList{".tobrik-folder.tmp", "new.jpg"};
    all.sort();
    shown = entries();
    EXPECT_EQ(shown, all);
}

// A process that ends while writing, as a crash or a kill ends it, leaves the old file as it was
// and nothing else: the system deletes the unfinished file with its last handle.
TEST_F(FileOpsWindowsTest, AProcessThatDiesWhileWritingLeavesNothingBehind) {
    ASSERT_FALSE(g_childWrite);
    put(at("photo.jpg"), "the user's photo");
    for (const QString& target : {at("photo.jpg"), at("new.jpg")}) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TOBRIK_TEST_DIE_WRITING", target);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_list_tests"});
        ASSERT_TRUE(child.waitForFinished(60000)) << target.toStdString();
        EXPECT_EQ(child.exitCode(), 3) << target.toStdString();
        EXPECT_EQ(get(at("photo.jpg")), "the user's photo");
        EXPECT_EQ(entries(), QStringList{"photo.jpg"}) << target.toStdString();
    }
}

} // namespace
} // namespace tobrik
