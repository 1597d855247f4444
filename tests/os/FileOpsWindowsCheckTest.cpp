// What a Windows user meets that the file helpers' own table leaves out: a second run that cleans
// the folder while a copy of an old photo is about to take its name, what the user set on a file
// that is replaced, the names Windows keeps for its devices, and a target that another program
// holds open.
#include "ForcedSystem.h"
#include "os/FileOps.h"
#include "platform/Error.h"
#include "TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <gtest/gtest.h>
#include <windows.h>

namespace tobrik {
namespace {

using test::get;
using test::put;

class FileOpsWindowsCheckTest : public ::testing::Test {
  protected:
    QTemporaryDir tmp;

    QString at(const QString& name) const { return tmp.filePath(name); }
    std::wstring native(const QString& name) const {
        return QDir::toNativeSeparators(at(name)).toStdWString();
    }
    // Every entry of the folder, hidden ones included.
    QStringList entries() const {
        return QDir(tmp.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    }
    void dateBack(const QString& name, const QDateTime& when) {
        QFile f(at(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
};

// A copy takes its source's modification time before it is named. A second Tobrik writing into
// the same folder clears it of temporary files untouched for an hour before its first write
// there; a copy of a photo taken years ago must not look like such a file to it.
TEST_F(FileOpsWindowsCheckTest, ACopyOfAnOldFileSurvivesASecondRunStartingInTheSameFolder) {
    put(at("holiday.jpg"), "the photo of 2001");
    dateBack("holiday.jpg", QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC));
    bool secondRunStarted = false;
    FileSystemSeam seam;
    seam.beforeNaming = [&] {
        if (secondRunStarted)
            return;
        secondRunStarted = true;
        WriteBatch secondRun;
        writeFileReplacing(at("other.jpg"), "the second run's file", &secondRun);
        secondRun.finish();
    };
    const test::ForcedSystem forced(seam);
    WriteBatch firstRun;
    EXPECT_EQ(copyFileReplacing(at("holiday.jpg"), at("copy.jpg"), &firstRun), std::nullopt);
    firstRun.finish();
    ASSERT_TRUE(secondRunStarted);
    EXPECT_EQ(get(at("copy.jpg")), "the photo of 2001");
    EXPECT_EQ(get(at("other.jpg")), "the second run's file");
    EXPECT_EQ(entries(), (QStringList{"copy.jpg", "holiday.jpg", "other.jpg"}));
}

// The hidden and system marks are what a user sets in a file's properties; a replacement keeps
// them, copied or scaled.
TEST_F(FileOpsWindowsCheckTest, AReplacementKeepsTheHiddenAndSystemMarks) {
    constexpr DWORD kMarks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    put(at("src.txt"), "new content");
    for (const QString& name : {QStringLiteral("copied.txt"), QStringLiteral("scaled.jpg")}) {
        put(at(name), "old");
        ASSERT_TRUE(::SetFileAttributesW(native(name).c_str(), kMarks));
        ASSERT_EQ(::GetFileAttributesW(native(name).c_str()) & kMarks, kMarks);
    }
    EXPECT_EQ(copyFileReplacing(at("src.txt"), at("copied.txt")), std::nullopt);
    writeFileReplacing(at("scaled.jpg"), "new content");
    for (const QString& name : {QStringLiteral("copied.txt"), QStringLiteral("scaled.jpg")}) {
        EXPECT_EQ(get(at(name)), "new content");
        EXPECT_EQ(::GetFileAttributesW(native(name).c_str()) & kMarks, kMarks)
            << name.toStdString();
    }
}

// CON, NUL and the others name devices in every folder. A target of such a name cannot be
// written; the reason the user reads must not say that the disk failed.
TEST_F(FileOpsWindowsCheckTest, ADeviceNameIsRefusedWithoutBlamingTheDisk) {
    put(at("src.txt"), "x");
    for (const QString& name :
         {QStringLiteral("CON"), QStringLiteral("nul.txt"), QStringLiteral("AUX")}) {
        const std::optional<QString> reason = copyFileReplacing(at("src.txt"), at(name));
        ASSERT_TRUE(reason.has_value()) << name.toStdString();
        EXPECT_NE(*reason, systemErrorText(EIO)) << name.toStdString();
        try {
            writeFileReplacing(at(name), "y");
            ADD_FAILURE() << name.toStdString() << " was written";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), cannotCreateError(at(name), *reason).message())
                << name.toStdString();
        }
    }
    EXPECT_EQ(entries(), QStringList{"src.txt"});
}

// Another program (an image viewer, an editor) has the old file open and lets others only read
// it: the replacement fails, the old file stays as it was, and nothing else is left in the folder.
TEST_F(FileOpsWindowsCheckTest, ATargetHeldOpenByAnotherProgramIsKeptAndNothingIsLeftBehind) {
    put(at("src.txt"), "new");
    put(at("held.txt"), "held old");
    const HANDLE other = ::CreateFileW(native("held.txt").c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_NE(copyFileReplacing(at("src.txt"), at("held.txt")), std::nullopt);
    EXPECT_THROW(writeFileReplacing(at("held.txt"), "new"), Error);
    ::CloseHandle(other);
    EXPECT_EQ(get(at("held.txt")), "held old");
    EXPECT_EQ(entries(), (QStringList{"held.txt", "src.txt"}));
}

} // namespace
} // namespace tobrik
