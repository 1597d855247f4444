// The batch run on real files in a temporary folder, with the scripted desktop.
#include "batch/BatchRun.h"
#include "imaging/MemoryLimit.h"
#ifndef _WIN32
#include "os/unix/SystemExtras.h"
#endif
#include "platform/Error.h"
#include "platform/PathBytes.h"

#include "FakeDesktop.h"
#include "FileFailures.h"
#include "ForcedSystem.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tobrik {
namespace {

using test::Fault;
using test::get;
using test::put;
using test::reasonOf;

using test::FakeDesktop;
using Answer = Desktop::Answer;

const QString kDone = "Операция успешно завершена!";
const QString kFillIn = "Заполните все поля ввода!";

// Read-only for everyone: mode 0444, or Windows' read-only attribute.
constexpr QFile::Permissions kReadOnly =
    QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther;

QString missing(const QString& path) {
    return "Файл " + path + " не существует!";
}
QString question(const QString& target) {
    return "Файл уже существует. Заменить? \r" + target;
}
QString failed(int count, const QString& target, const QString& reason) {
    return "Не удалось скопировать файлов: " + QString::number(count) +
           ".\rПервый из них: " + target + "\r" + reason;
}

// Records the scaled images written, in the order they are written; copies through the real
// file copy. The scaling of one chosen source throws.
class RecordingTransfer : public FileTransfer {
  public:
    struct Call {
        QString source, target, width, height;
        ResizeMode mode;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> resized;
    int copies = 0;
    QString throwFor; // the source whose scaling throws
    // Each time the run's writes ended: how many copies and boxes there had been by then.
    std::vector<std::pair<int, std::size_t>> writesEndedAt;
    const FakeDesktop* desktop = nullptr;

    std::optional<QString> copy(const QString& source, const QString& target) override {
        ++copies;
        return FileTransfer::copy(source, target);
    }
    // Runs on the run's workers: it only hands its arguments on to write().
    std::optional<QByteArray> scaleWork(const QString& source, const ResizeSettings& s,
                                        const ScaleWork&) override {
        if (source == throwFor)
            throw Error("'" + s.width + "' is not a valid integer value");
        return QStringList{source, s.width, s.height, QString::number(int(s.mode))}
            .join(u'\n')
            .toUtf8();
    }
    void write(const QString& target, const QByteArray& data) override {
        const QStringList a = QString::fromUtf8(data).split(u'\n');
        resized.push_back({a[0], target, a[1], a[2], ResizeMode(a[3].toInt())});
    }
    void writesEnded() override {
        writesEndedAt.emplace_back(copies, desktop ? desktop->shown.size() : 0);
        FileTransfer::writesEnded();
    }
};

class BatchRunTest : public ::testing::Test {
  protected:
    QTemporaryDir tmp;
    FakeDesktop desktop;
    RecordingTransfer transfer;

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        // A '.' anywhere in a source path would supply the extension of dot-less names.
        ASSERT_FALSE(tmp.path().contains(u'.')) << "set TMPDIR to a folder without a '.'";
        ASSERT_TRUE(QDir(tmp.path()).mkdir("src"));
        ASSERT_TRUE(QDir(tmp.path()).mkdir("out"));
        transfer.desktop = &desktop;
    }
    // Also what QTemporaryDir cannot remove: names that are not UTF-8.
    void TearDown() override { test::removeTree(QFile::encodeName(tmp.path())); }

    QString at(const QString& name) const { return tmp.filePath(name); }
    // A source file whose content tells it apart from every other file.
    QString source(const QString& name) {
        const QString path = at("src/" + name);
        put(path, "content of " + name.toUtf8());
        return path;
    }
    static QStringList entries(const QString& folder) {
        return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    void run(const QStringList& sources, const QString& pattern) {
        BatchJob job;
        job.sources = sources;
        job.pattern = pattern;
        job.separator = u'/';
        RunBatch(job, desktop, transfer);
    }
    static BatchJob resizing(const QStringList& sources, const QString& pattern, ResizeMode mode,
                             const QString& width, const QString& height) {
        BatchJob job;
        job.sources = sources;
        job.pattern = pattern;
        job.resize = true;
        job.settings = {mode, width, height};
        job.separator = u'/';
        return job;
    }
    void runResizing(const QStringList& sources, const QString& pattern, ResizeMode mode,
                     const QString& width, const QString& height) {
        RunBatch(resizing(sources, pattern, mode, width, height), desktop, transfer);
    }
};

TEST_F(BatchRunTest, CopiesEveryFileUnderItsNewName) {
    const QByteArray big(1 << 20, 'z');
    const QString a = source("a.jpg"), b = source("beach.png"), c = source("README");
    put(b, big);
    run({a, b, c}, at("out/img_*.?"));
    EXPECT_TRUE(desktop.texts("warning").isEmpty());
#ifdef _WIN32
    // A source without an extension keeps the '?', which Windows refuses in a name.
    EXPECT_EQ(desktop.texts("information"),
              QStringList{failed(1, at("out/img_2.?"), reasonOf(Fault::BadName))});
    EXPECT_EQ(entries(at("out")), (QStringList{"img_0.jpg", "img_1.png"}));
#else
    EXPECT_EQ(desktop.texts("information"), QStringList{kDone});
    EXPECT_EQ(entries(at("out")), (QStringList{"img_0.jpg", "img_1.png", "img_2.?"}));
    EXPECT_EQ(get(at("out/img_2.?")), "content of README");
#endif
    EXPECT_EQ(get(at("out/img_0.jpg")), "content of a.jpg");
    EXPECT_EQ(get(at("out/img_1.png")), big);
    EXPECT_EQ(get(a), "content of a.jpg"); // sources are only read
    EXPECT_EQ(transfer.copies, 3);
}

TEST_F(BatchRunTest, RefusesAnIncompleteTargetOrList) {
    const QString a = source("a.jpg");
    const QList<std::pair<QStringList, QString>> refused = {
        {{}, at("out/img_*.?")}, // empty list
        {{a}, ""},               // empty pattern
        {{a}, at("out/")},       // folder without a mask
        {{a}, "/"},
    };
    for (const auto& [sources, pattern] : refused) {
        desktop.shown.clear();
        run(sources, pattern);
        EXPECT_EQ(desktop.texts("information"), QStringList{kFillIn}) << pattern.toStdString();
        EXPECT_EQ(desktop.shown.size(), 1u);
    }
    EXPECT_TRUE(entries(at("out")).isEmpty());
    EXPECT_EQ(transfer.copies, 0);
}

#ifndef _WIN32
// Windows takes both '/' and '\' for separators.
TEST_F(BatchRunTest, OtherSeparatorAtTheEndIsPartOfTheMask) {
    // With '/' as the separator a final backslash is an ordinary character of the name.
    const QString a = source("a.jpg");
    run({a}, at("out/x\\"));
    EXPECT_EQ(desktop.texts("information"), QStringList{kDone});
    EXPECT_EQ(get(at("out/x\\")), "content of a.jpg");
}
#endif

TEST_F(BatchRunTest, EachMissingResizeInputHasItsMessage) {
    struct Case {
        ResizeMode mode;
        QString width, height, message;
    };
    const QList<Case> cases = {
        {ResizeMode::ProportionalWidth, "", "100", "Введите ширину изображений!"},
        {ResizeMode::ProportionalHeight, "100", "", "Введите высоту изображений!"},
        {ResizeMode::Both, "", "100", "Введите ширину и высоту изображений!"},
        {ResizeMode::Both, "100", "", "Введите ширину и высоту изображений!"},
        {ResizeMode::Both, "", "", "Введите ширину и высоту изображений!"},
    };
    const QString a = source("a.jpg");
    for (const Case& c : cases) {
        for (const QStringList& sources : {QStringList{a}, QStringList{}}) {
            desktop.shown.clear();
            runResizing(sources, at("out/*.?"), c.mode, c.width, c.height);
            // Only the input's message: the list and the pattern are not looked at.
            EXPECT_EQ(desktop.texts("information"), QStringList{c.message});
            EXPECT_EQ(desktop.shown.size(), 1u);
        }
    }
    EXPECT_TRUE(transfer.resized.empty());
    EXPECT_TRUE(entries(at("out")).isEmpty());
}

TEST_F(BatchRunTest, ResizeInputsNeedOnlyBeThere) {
    // The unused size may be empty, and text that is not a number passes this check.
    const QString a = source("a.jpg");
    runResizing({a}, at("out/*.?"), ResizeMode::ProportionalWidth, "abc", "");
    runResizing({a}, at("out/*.?"), ResizeMode::ProportionalHeight, "", " ");
    EXPECT_EQ(desktop.texts("information"), (QStringList{kDone, kDone}));
    const std::vector<RecordingTransfer::Call> expected = {
        {a, at("out/0.jpg"), "abc", "", ResizeMode::ProportionalWidth},
        {a, at("out/0.jpg"), "", " ", ResizeMode::ProportionalHeight},
    };
    EXPECT_EQ(transfer.resized, expected);
    EXPECT_EQ(transfer.copies, 0);
}

TEST_F(BatchRunTest, SizesAreNotLookedAtWithoutResizing) {
    const QString a = source("a.jpg");
    BatchJob job;
    job.sources = {a};
    job.pattern = at("out/*.?");
    job.separator = u'/';
    job.settings = {ResizeMode::Both, "", ""};
    RunBatch(job, desktop, transfer);
    EXPECT_EQ(desktop.texts("information"), QStringList{kDone});
    EXPECT_EQ(get(at("out/0.jpg")), "content of a.jpg");
}

TEST_F(BatchRunTest, MissingSourceIsReportedAndKeepsItsNumber) {
    const QString a = source("a.txt"), c = source("c.txt");
    const QString gone = at("src/gone.txt");
    run({a, gone, c, at("src")}, at("out/f_*.?"));
    // A folder in the list is not a file either.
    EXPECT_EQ(desktop.texts("information"),
              (QStringList{missing(gone), missing(at("src")), kDone}));
    EXPECT_EQ(entries(at("out")), (QStringList{"f_0.txt", "f_2.txt"}));
    EXPECT_EQ(get(at("out/f_2.txt")), "content of c.txt");
}

TEST_F(BatchRunTest, AnswersToTheOverwriteQuestion) {
    // Five sources onto five existing targets; the answers decide which are replaced.
    QStringList sources;
    for (int i = 0; i < 5; ++i) {
        sources << source(QString("s%1.txt").arg(i));
        put(at(QString("out/t%1.txt").arg(i)), "old");
    }
    desktop.answers = {Answer::Yes, Answer::No, Answer::Cancel, Answer::Yes, Answer::No};
    run(sources, at("out/t*.?"));
    QStringList asked;
    for (int i = 0; i < 5; ++i)
        asked << question(at(QString("out/t%1.txt").arg(i)));
    EXPECT_EQ(desktop.texts("warning"), asked);
    EXPECT_EQ(get(at("out/t0.txt")), "content of s0.txt");
    EXPECT_EQ(get(at("out/t1.txt")), "old");
    EXPECT_EQ(get(at("out/t2.txt")), "old"); // closing the box is No
    EXPECT_EQ(get(at("out/t3.txt")), "content of s3.txt");
    EXPECT_EQ(get(at("out/t4.txt")), "old");
    EXPECT_EQ(desktop.texts("information"), QStringList{kDone});
}

TEST_F(BatchRunTest, IgnoreSkipsThisItemAndStopsTheQuestionsForThisRunOnly) {
    QStringList sources;
    for (int i = 0; i < 4; ++i)
        sources << source(QString("s%1.txt").arg(i));
    put(at("out/t0.txt"), "old");
    put(at("out/t1.txt"), "old");
    put(at("out/t3.txt"), "old");
    desktop.answers = {Answer::Ignore};
    run(sources, at("out/t*.?"));
    EXPECT_EQ(desktop.texts("warning"), QStringList{question(at("out/t0.txt"))});
    EXPECT_EQ(get(at("out/t0.txt")), "old");
    EXPECT_EQ(get(at("out/t1.txt")), "content of s1.txt");
    EXPECT_EQ(get(at("out/t2.txt")), "content of s2.txt");
    EXPECT_EQ(get(at("out/t3.txt")), "content of s3.txt");
    EXPECT_EQ(desktop.texts("information"), QStringList{kDone});

    // The next run asks again.
    desktop.shown.clear();
    desktop.answers = {Answer::No, Answer::No, Answer::No, Answer::No};
    run(sources, at("out/t*.?"));
    EXPECT_EQ(desktop.texts("warning").size(), 4);
    EXPECT_EQ(get(at("out/t0.txt")), "old");
}

TEST_F(BatchRunTest, TwoItemsOntoOneTargetAsk) {
    const QString a = source("a.txt"), b = source("b.txt");
    desktop.answers = {Answer::Yes};
    run({a, b}, at("out/same"));
    EXPECT_EQ(desktop.texts("warning"), QStringList{question(at("out/same"))});
    EXPECT_EQ(get(at("out/same")), "content of b.txt");
}

TEST_F(BatchRunTest, FailedCopiesAreReportedOnceAtTheEnd) {
    const QString a = source("a.txt"), b = source("b.txt"), c = source("c.txt");
    run({a, b, c}, at("nowhere/f_*.?"));
    EXPECT_EQ(desktop.texts("information"),
              QStringList{failed(3, at("nowhere/f_0.txt"), reasonOf(Fault::MissingFolder))});
    EXPECT_FALSE(QFileInfo::exists(at("nowhere")));
    EXPECT_EQ(transfer.copies, 3);
}

TEST_F(BatchRunTest, FailedCopyLeavesTheTargetAndTheRunGoesOn) {
    const QString a = source("a.txt"), b = source("b.txt"), c = source("c.txt");
    put(at("out/f_0.txt"), "read-only");
    ASSERT_TRUE(QFile::setPermissions(at("out/f_0.txt"), kReadOnly));
    ASSERT_TRUE(QDir(at("out")).mkdir("f_1.txt"));
    desktop.answers = {Answer::Yes, Answer::Yes};
    run({a, b, c}, at("out/f_*.?"));
    // A folder of the target's name is not a file, so nothing is asked about it.
    EXPECT_EQ(desktop.texts("warning"), QStringList{question(at("out/f_0.txt"))});
    EXPECT_EQ(desktop.texts("information"),
              QStringList{failed(2, at("out/f_0.txt"), reasonOf(Fault::NoAccess))});
    EXPECT_EQ(get(at("out/f_0.txt")), "read-only");
    EXPECT_TRUE(entries(at("out/f_1.txt")).isEmpty());
    EXPECT_EQ(get(at("out/f_2.txt")), "content of c.txt");
    EXPECT_EQ(entries(at("out")), (QStringList{"f_0.txt", "f_1.txt", "f_2.txt"}));
}

TEST_F(BatchRunTest, CopyOntoItselfNeverEmptiesTheFile) {
    const QString a = source("a.txt");
    desktop.answers = {Answer::Yes, Answer::Yes};
    // The same file by its own spelling and by another one.
    run({a, tmp.path() + "/src/./a.txt"}, at("src/?.?"));
    EXPECT_EQ(desktop.texts("warning"),
              (QStringList{question(at("src/a.txt")), question(at("src/a.txt"))}));
    EXPECT_EQ(
        desktop.texts("information"),
        QStringList{failed(2, at("src/a.txt"), "Исходный и конечный файл — один и тот же файл")});
    EXPECT_EQ(get(a), "content of a.txt");
    EXPECT_EQ(entries(at("src")), QStringList{"a.txt"});
}

TEST_F(BatchRunTest, ResizeReceivesEveryItemInsteadOfACopy) {
    const QString a = source("a.jpg"), b = source("b.bmp");
    put(at("out/1.bmp"), "old");
    desktop.answers = {Answer::Yes};
    runResizing({a, b}, at("out/*.?"), ResizeMode::Both, "640", "480");
    const std::vector<RecordingTransfer::Call> expected = {
        {a, at("out/0.jpg"), "640", "480", ResizeMode::Both},
        {b, at("out/1.bmp"), "640", "480", ResizeMode::Both},
    };
    EXPECT_EQ(transfer.resized, expected);
    EXPECT_EQ(desktop.texts("warning"), QStringList{question(at("out/1.bmp"))});
    EXPECT_EQ(transfer.copies, 0);
    EXPECT_EQ(desktop.texts("information"), QStringList{kDone});
}

TEST_F(BatchRunTest, ResizerErrorStopsTheRunAtThatItem) {
    const QString a = source("a.jpg"), b = source("b.jpg"), c = source("c.jpg");
    const QString gone = at("src/gone.jpg");
    transfer.throwFor = b;
    try {
        runResizing({a, gone, b, c}, at("out/*.?"), ResizeMode::Both, "x", "10");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "'x' is not a valid integer value");
    }
    ASSERT_EQ(transfer.resized.size(), 1u);
    EXPECT_EQ(transfer.resized[0].source, a);
    // The missing source's message came; no success message after the error.
    EXPECT_EQ(desktop.texts("information"), QStringList{missing(gone)});
    // What was written before the error is still made durable.
    EXPECT_EQ(transfer.writesEndedAt.size(), 1u);
}

// The folders are synced once, after the last write and before the run says it is done.
TEST_F(BatchRunTest, TheRunsWritesEndOnceBeforeItsClosingMessage) {
    const QString a = source("a.jpg"), b = source("b.jpg");
    run({a, b}, at("out/*.?"));
    EXPECT_EQ(entries(at("out")), (QStringList{"0.jpg", "1.jpg"}));
    using Ended = std::pair<int, std::size_t>;
    EXPECT_EQ(transfer.writesEndedAt, (std::vector<Ended>{{2, 0}}));
    EXPECT_EQ(desktop.texts("information"), QStringList{kDone});
}

TEST_F(BatchRunTest, ProgramsTransferScalesThroughTheResizer) {
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(at("src/pic.bmp"), "BMP"));
    const QString text = source("notes.txt");
    BatchJob job =
        resizing({at("src/pic.bmp"), text}, at("out/*.?"), ResizeMode::ProportionalWidth, "10", "");
    FileTransfer program;
    RunBatch(job, desktop, program);
    EXPECT_EQ(desktop.texts("information"), QStringList{kDone});
    // JPEG data under the bitmap's name; the text file is passed over.
    EXPECT_TRUE(get(at("out/0.bmp")).startsWith("\xFF\xD8"));
    EXPECT_EQ(QImage(at("out/0.bmp"), "JPEG").size(), QSize(10, 5));
    EXPECT_EQ(entries(at("out")), QStringList{"0.bmp"});

    job.settings.width = "abc";
    desktop.answers = {Answer::Yes};
    EXPECT_THROW(RunBatch(job, desktop, program), Error);
    EXPECT_EQ(QImage(at("out/0.bmp"), "JPEG").size(), QSize(10, 5));
}

TEST_F(BatchRunTest, UnusualNamesAndPatternsReachTheFileSystemUnchanged) {
    struct Named {
        QString source, target;
    };
#ifdef _WIN32
    // Windows refuses '"', '?' and control characters in names; these it takes.
    const QString folderName = "моя папка 'x' & (y)";
    const Named names[] = {
        {"-rf.txt", "-r копия '0'.txt"}, // no extension would leave a '?'
        {"with%PATH%.txt", "wi копия '1'.txt"}, {"semi;colon 'x'.txt", "se копия '2'.txt"},
        {"Фото.jpg", "Фо копия '3'.jpg"},       {"$(touch pwned).txt", "$( копия '4'.txt"},
        {"😀.txt", "😀. копия '5'.txt"},
    };
#else
    const QString folderName = "моя папка \"x\"";
    const Named names[] = {
        {"-rf", "-r копия '0'.?"},
        {"with\nnewline.txt", "wi копия '1'.txt"},
        {"quote\"d 'x'.txt", "qu копия '2'.txt"},
        {"Фото.jpg", "Фо копия '3'.jpg"},
        {"$(touch pwned).txt", "$( копия '4'.txt"},
        {"😀.txt", "😀. копия '5'.txt"},
    };
#endif
    QStringList sources;
    for (const Named& n : names)
        sources << source(n.source);
    ASSERT_TRUE(QDir(at("out")).mkdir(folderName));
    // A pattern that climbs out with '..' and back into a folder with spaces, quotes and Cyrillic.
    run(sources, at("src/../out/" + folderName + "/?? копия '*'.?"));
    EXPECT_EQ(desktop.texts("information"), QStringList{kDone});
    const QString folder = at("out/" + folderName);
    for (const Named& n : names)
        EXPECT_EQ(get(folder + "/" + n.target), "content of " + n.source.toUtf8())
            << n.target.toStdString();
    EXPECT_EQ(entries(folder).size(), std::size(names));
    EXPECT_FALSE(QFileInfo::exists(at("src/pwned")));
}

#ifdef _WIN32
// A name Windows refuses (with '"', '|', '<' or a newline) is each copy's failure, as the user
// sees it, and nothing is written.
TEST_F(BatchRunTest, ANameWindowsRefusesIsThatCopysFailure) {
    const QString a = source("a.txt");
    for (const QString& mask :
         {QString("q\"_*.txt"), QString("p|_*.txt"), QString("l<_*.txt"), QString("n\n_*.txt")}) {
        desktop.shown.clear();
        run({a, a}, at("out/") + mask);
        const QString first = at("out/") + QString(mask).replace("*", "0");
        EXPECT_EQ(desktop.texts("information"),
                  QStringList{failed(2, first, reasonOf(Fault::BadName))})
            << mask.toStdString();
    }
    EXPECT_TRUE(entries(at("out")).isEmpty());
}
#endif

#ifdef _WIN32
// A target that Windows reads as a device (NUL, CON, COM1) is that copy's failure: writing to NUL
// would "succeed" and keep nothing, so the run never says such a copy was made.
TEST_F(BatchRunTest, ADeviceNameAsTargetIsThatCopysFailureNeverASuccess) {
    const QString a = source("a.txt");
    for (const QString& name : {QString("NUL"), QString("con"), QString("COM1")}) {
        desktop.shown.clear();
        run({a}, at("out/") + name);
        EXPECT_EQ(desktop.texts("information"),
                  QStringList{failed(1, at("out/") + name, "Это не обычный файл")})
            << name.toStdString();
    }
    EXPECT_TRUE(entries(at("out")).isEmpty());
}
#endif

TEST_F(BatchRunTest, OverlongPatternFailsAsACopy) {
    const QString a = source("a.txt"), b = source("b.txt");
    const QString pattern = at("out/") + QString(1000, u'д') + "*";
    run({a, b}, pattern);
    EXPECT_EQ(desktop.texts("information"),
              QStringList{
                  failed(2, at("out/") + QString(1000, u'д') + "0", reasonOf(Fault::NameTooLong))});
    EXPECT_TRUE(entries(at("out")).isEmpty());
}

#ifndef _WIN32
// Names are UTF-16 on Windows: no name there is bytes that are not UTF-8.
TEST_F(BatchRunTest, ListedNameThatIsNotUtf8IsCopiedItselfNeverALookalike) {
    const QByteArray src = QFile::encodeName(at("src")) + '/', out = QFile::encodeName(at("out"));
    const QByteArray bad = "bad\xFF\xFEutf8.txt";
    test::putNamed(src + bad, "the listed file");
    // The name a lossy decoding makes of it: replacement characters for the bad bytes.
    test::putNamed(src + "bad\xEF\xBF\xBD\xEF\xBF\xBDutf8.txt", "another file");
    for (const QByteArray into : {"/with-lookalike/", "/alone/"}) {
        if (into == "/alone/") {
            ASSERT_EQ(::unlink((src + "bad\xEF\xBF\xBD\xEF\xBF\xBDutf8.txt").constData()), 0);
        }
        ASSERT_EQ(::mkdir((out + into).constData(), 0755), 0);
        desktop.shown.clear();
        // The target takes the source's name character for character: the same bytes.
        run({pathFromBytes(src + bad)}, pathFromBytes(out + into + "?????????.?"));
        EXPECT_EQ(desktop.texts("information"), QStringList{kDone}) << into.constData();
        EXPECT_EQ(test::getNamed(out + into + bad), "the listed file") << into.constData();
        EXPECT_EQ(test::namesIn(out + into), QList<QByteArray>{bad}) << into.constData();
    }
}
#endif

using test::ForcedSystem;

#ifndef _WIN32
// Whether new files in folder are synced one by one before their names: in the plain POSIX build,
// and on a file system whose whole sync does not reach the storage.
bool syncedFileByFile(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    const bool whole = fd >= 0 && os::syncReachesStorage(os::fileSystemType(fd));
    if (fd >= 0)
        ::close(fd);
    return os::plainPosix() || !whole;
}
#endif

// Every file the run wrote, new or replaced, copied or scaled, is synced before the closing
// message: the calls in the order they came, boxes included.
TEST_F(BatchRunTest, EveryWriteIsSyncedBeforeTheClosingMessage) {
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(at("src/pic.bmp"), "BMP"));
    const QString a = source("a.txt"), b = source("b.txt");
    put(at("out/1.txt"), "old");
    put(at("out/1.bmp"), "old");
    QStringList calls;
    FileSystemSeam seam;
    seam.beforeNaming = [&] { calls << "name"; };
    seam.syncing = [&](const char* what, const QString& folder) {
        calls << QString::fromUtf8(what) + " " + folder + " after " +
                     QString::number(transfer.copies) + " copies, " +
                     QString::number(desktop.shown.size()) + " boxes";
    };
    const ForcedSystem forced(seam);
    const QString out = at("out");
    desktop.answers = {Answer::Yes};
    run({a, b}, at("out/*.?"));
    // The replacement is named by its rename, the new copy by a link. With plain POSIX each new
    // file is synced before its name, there being no sync of a whole file system; so it is where
    // that sync does not reach the storage.
    const auto expected = [&](const QString& copies) {
#ifdef _WIN32
        // Windows flushes each file before its name, and has no sync of a folder; the
        // replacement is named by a rename of its own handle too.
        return QStringList{"file " + out + " after " + copies + ", 0 boxes", "name",
                           "file " + out + " after 2 copies, 1 boxes", "name"};
#else
        if (syncedFileByFile(out))
            return QStringList{"file " + out + " after " + copies + ", 0 boxes", "name",
                               "folder " + out + " after 2 copies, 1 boxes"};
        return QStringList{"name", "filesystem " + out + " after 2 copies, 1 boxes",
                           "folder " + out + " after 2 copies, 1 boxes"};
#endif
    };
    EXPECT_EQ(calls, expected("1 copies"));
    EXPECT_EQ(desktop.texts("information"), QStringList{kDone});
    EXPECT_EQ(desktop.shown.size(), 2u);

    calls.clear();
    desktop.shown.clear();
    desktop.answers = {Answer::Yes};
    FileTransfer program;
    RunBatch(resizing({at("src/pic.bmp"), at("src/pic.bmp")}, at("out/*.?"),
                      ResizeMode::ProportionalWidth, "10", ""),
             desktop, program);
    EXPECT_EQ(calls, expected("2 copies"));
    EXPECT_EQ(desktop.texts("information"), QStringList{kDone});
    EXPECT_EQ(QImage(at("out/0.bmp"), "JPEG").size(), QSize(10, 5));
    EXPECT_EQ(QImage(at("out/1.bmp"), "JPEG").size(), QSize(10, 5));
}

#ifdef _WIN32
// Windows flushes each file before its name: a flush that fails is that copy's failure, and the
// file never takes the target's name.
TEST_F(BatchRunTest, AFlushThatFailsIsThatCopysFailure) {
    const QString a = source("a.txt"), b = source("b.txt");
    put(at("out/f_0.txt"), "old");
    FileSystemSeam seam;
    seam.syncFails = true;
    const ForcedSystem forced(seam);
    desktop.answers = {Answer::Yes};
    run({a, b}, at("out/f_*.?"));
    EXPECT_EQ(desktop.texts("information"),
              QStringList{failed(2, at("out/f_0.txt"), reasonOf(Fault::DiskFails))});
    EXPECT_EQ(get(at("out/f_0.txt")), "old");
    EXPECT_EQ(entries(at("out")), QStringList{"f_0.txt"});
}
#else
// A sync that fails at the run's end is the run's error box, naming the folder and the reason;
// the report of failed copies still comes first, and the success message never.
TEST_F(BatchRunTest, ASyncThatFailsIsReportedInsteadOfSuccess) {
    const QString a = source("a.txt"), b = source("b.txt");
    put(at("out/f_0.txt"), "read-only");
    ASSERT_TRUE(QFile::setPermissions(at("out/f_0.txt"), kReadOnly));
    FileSystemSeam seam;
    seam.syncFails = true;
    const ForcedSystem forced(seam);
    const QString failure =
        "Не удалось сохранить файлы на диск в папке \"" + at("out") + "\". " + systemErrorText(EIO);
    const struct {
        QString pattern;
        QStringList information;
    } cases[] = {
        {at("out/f_*.?"), {failed(1, at("out/f_0.txt"), systemErrorText(EACCES))}},
        {at("out/g_*.?"), {}},
    };
    for (const auto& c : cases) {
        desktop.shown.clear();
        desktop.answers = {Answer::Yes};
        try {
            run({a, b}, c.pattern);
            ADD_FAILURE() << "no error for " << c.pattern.toStdString();
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), failure);
        }
        EXPECT_EQ(desktop.texts("information"), c.information) << c.pattern.toStdString();
    }
    // What was written stays.
    EXPECT_EQ(get(at("out/f_1.txt")), "content of b.txt");
    EXPECT_EQ(get(at("out/g_0.txt")), "content of a.txt");
}

// While the run goes on, the disk is already writing the first files; a disk error met then is
// reported at the run's end like one met by the last sync, which would not see it again.
TEST_F(BatchRunTest, AnErrorWhileTheRunGoesOnIsReportedAtItsEnd) {
    const QStringList sources{source("a.txt"), source("b.txt"), source("c.txt")};
    std::mutex mutex;
    std::condition_variable synced;
    bool early = false;
    int named = 0;
    FileSystemSeam seam;
    seam.earlySyncFails = true;
    seam.earlySync = [&] {
        const std::lock_guard lock(mutex);
        early = true;
        synced.notify_all();
    };
    // The second file waits until the first is being written to the disk.
    seam.beforeNaming = [&] {
        if (++named != 2 || syncedFileByFile(at("out")))
            return;
        std::unique_lock lock(mutex);
        EXPECT_TRUE(synced.wait_for(lock, std::chrono::seconds(30), [&] { return early; }))
            << "no sync while the run went on";
    };
    const ForcedSystem forced(seam);
    std::optional<QString> error;
    try {
        run(sources, at("out/?.?"));
    } catch (const Error& e) {
        error = e.message();
    }
    if (syncedFileByFile(at("out"))) {
        // No sync of a whole file system: each file was synced before its name.
        EXPECT_EQ(error, std::nullopt);
        EXPECT_EQ(desktop.texts("information"), QStringList{kDone});
        EXPECT_FALSE(early);
    } else {
        EXPECT_EQ(error, "Не удалось сохранить файлы на диск в папке \"" + at("out") + "\". " +
                             systemErrorText(EIO));
        EXPECT_EQ(desktop.texts("information"), QStringList{});
    }
    EXPECT_EQ(get(at("out/c.txt")), "content of c.txt");
}
#endif

// Scales for real only in name: a.jpg becomes "scaled a.jpg", written through the program's file
// helpers; the scaling of b.jpg fails as a width that is no number does, once the later items'
// work is under way where there are workers; every later item waits for memory that never comes
// until its work is stopped. Counts the scaling under way.
class FailingAfterAWriteTransfer : public FileTransfer {
  public:
    std::optional<QByteArray> scaleWork(const QString& source, const ResizeSettings& s,
                                        const ScaleWork& work) override {
        const Busy busy(*this);
        const QString name = QFileInfo(source).fileName();
        if (name == "a.jpg")
            return "scaled " + name.toUtf8();
        if (name == "b.jpg") {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return laterBegun >= waitForLater; });
            throw Error("'" + s.width + "' is not a valid integer value");
        }
        {
            const std::lock_guard lock(mutex);
            ++laterBegun;
            changed.notify_all();
        }
        const imaging::MemoryReservation never(full, 1, work.stop); // throws Stopped at the stop
        return QByteArray("never written");
    }

    std::atomic<int> underWay{0};
    int waitForLater = 0; // later items' work that b.jpg's waits for before it fails

  private:
    struct Busy {
        explicit Busy(FailingAfterAWriteTransfer& t) : t_(t) { ++t_.underWay; }
        ~Busy() { --t_.underWay; }
        FailingAfterAWriteTransfer& t_;
    };
    imaging::MemoryPool full{1};
    const imaging::MemoryReservation filled{full, 1};
    std::mutex mutex;
    std::condition_variable changed;
    int laterBegun = 0;
};

#ifndef _WIN32
// Windows has no sync at the run's end: each file is flushed before its name, and a flush that
// fails is that copy's failure (AFlushThatFailsIsThatCopysFailure).
// A sync that fails after an error ended the run is not lost: the one error box shows the run's
// error, then on a line of its own the sync's. The workers that scale ahead have stopped before
// that sync begins, and the file written before the error stays. With one worker, and with four
// whose later work is under way when the error comes.
TEST_F(BatchRunTest, ASyncThatFailsAfterAnErrorIsInTheSameBoxBelowIt) {
    const QStringList sources{source("a.jpg"), source("b.jpg"), source("c.jpg"), source("d.jpg")};
    const QString out = at("out");
    for (const int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        test::removeTree(QFile::encodeName(out));
        ASSERT_TRUE(QDir().mkdir(out));
        desktop.shown.clear();
        FailingAfterAWriteTransfer failing;
        failing.waitForLater = workers > 1 ? 2 : 0;
        std::vector<int> underWayAtSync;
        FileSystemSeam seam;
        seam.syncFails = true;
        seam.syncing = [&](const char* what, const QString&) {
            if (QByteArray(what) != "file") // a file's own sync, while the run goes on
                underWayAtSync.push_back(failing.underWay.load());
        };
        const ForcedSystem forced(seam);
        RunControl control;
        control.workers = workers;
        std::optional<QString> error;
        try {
            RunBatch(resizing(sources, at("out/?.?"), ResizeMode::Both, "x", "10"), desktop,
                     failing, &control);
        } catch (const Error& e) {
            error = e.message();
        }
        EXPECT_EQ(
            error.value_or("<no error>"),
            "'x' is not a valid integer value.\rНе удалось сохранить файлы на диск в папке \"" +
                out + "\". " + systemErrorText(EIO));
        EXPECT_EQ(errorBoxText(error.value_or("")).back(), u'.');
        EXPECT_TRUE(desktop.texts("information").isEmpty());
        ASSERT_FALSE(underWayAtSync.empty());
        EXPECT_EQ(underWayAtSync, std::vector<int>(underWayAtSync.size(), 0));
        EXPECT_EQ(get(at("out/a.jpg")), "scaled a.jpg");
        EXPECT_EQ(entries(out), QStringList{"a.jpg"});
    }
}

#endif

// When the sync succeeds, the error that ended the run is its box alone, as it was.
TEST_F(BatchRunTest, AnErrorThatEndsTheRunIsItsBoxAloneWhenTheSyncSucceeds) {
    const QStringList sources{source("a.jpg"), source("b.jpg"), source("c.jpg")};
    FailingAfterAWriteTransfer failing;
    RunControl control;
    control.workers = 1;
    try {
        RunBatch(resizing(sources, at("out/?.?"), ResizeMode::Both, "x", "10"), desktop, failing,
                 &control);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "'x' is not a valid integer value");
    }
    EXPECT_EQ(get(at("out/a.jpg")), "scaled a.jpg");
}

// The run looks at a source and a target once and copies what it found: a FIFO is refused without
// a wait, and a name taken between the look and the copy is never replaced.
TEST_F(BatchRunTest, WhatTheRunLookedAtIsWhatItCopies) {
    const QString a = source("a.txt");
#ifdef _WIN32
    // Windows' null device, which a reserved name is in any folder: no disk file either.
    const QString fifo = at("src/NUL");
#else
    const QString fifo = at("src/fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
#endif
    FileSystemSeam seam;
    seam.beforeNaming = [&] {
        if (!QFileInfo::exists(at("out/taken.txt")))
            put(at("out/taken.txt"), "someone else's");
    };
    const ForcedSystem forced(seam);
    run({fifo, a}, at("out/taken.?"));
    EXPECT_EQ(desktop.texts("information"),
              QStringList{failed(2, at("out/taken.?"), "Это не обычный файл")});
    EXPECT_TRUE(desktop.texts("warning").isEmpty());
    EXPECT_EQ(get(at("out/taken.txt")), "someone else's");
    EXPECT_EQ(entries(at("out")), QStringList{"taken.txt"});
}

} // namespace
} // namespace tobrik
