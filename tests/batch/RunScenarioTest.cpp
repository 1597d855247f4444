// The run's scenarios on real images, each run with one worker and with four: the boxes come in
// the same order with the same texts, and every file in the folder is byte for byte the same.
#include "batch/BatchRun.h"
#include "platform/Error.h"

#include "FakeDesktop.h"
#include "TestFiles.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QTemporaryDir>

#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <mutex>

namespace tobrik {
namespace {

using Answer = Desktop::Answer;
using Files = std::map<QString, QByteArray>;

const ResizeSettings kToWidth16{ResizeMode::ProportionalWidth, QStringLiteral("16"), {}};

// The real transfer, except that a write waits until every scaling begun so far has ended, so
// work done ahead is ready (and may be stale) by the time the run writes.
class SettlingTransfer : public FileTransfer {
  public:
    std::optional<QByteArray> scaleWork(const QString& source, const ResizeSettings& s,
                                        const ScaleWork& work) override {
        {
            std::lock_guard lock(mutex_);
            ++begun_;
        }
        struct End {
            SettlingTransfer& t;
            ~End() {
                std::lock_guard lock(t.mutex_);
                ++t.ended_;
                t.changed_.notify_all();
            }
        } end{*this};
        return FileTransfer::scaleWork(source, s, work);
    }
    void write(const QString& target, const QByteArray& data) override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return ended_ == begun_; });
        lock.unlock();
        FileTransfer::write(target, data);
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int begun_ = 0, ended_ = 0;
};

// The pictures and files every scenario starts from, under src/; out/ is empty.
Files fixture() {
    Files files;
    for (int i = 0; i < 6; ++i) {
        QImage image(40 + 8 * i, 30, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x * 6, y * 8 + i * 30, (x * y + i * 50) % 256));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 95);
        files[QString("src/p%1.jpg").arg(i)] = jpeg;
    }
    files["src/broken.jpg"] = "not a picture at all";
    files["src/broken2.jpg"] = QByteArray("\xFF\xD8\xFF\xE0 cut short", 14);
    files["src/a.txt"] = "text a";
    files["src/b.txt"] = "text b";
    return files;
}

void writeAll(const QString& root, const Files& files) {
    QDir(root).mkpath("src");
    QDir(root).mkpath("out");
    for (const auto& [name, data] : files)
        test::put(root + "/" + name, data);
}

Files readAll(const QString& root) {
    Files files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path.mid(root.size() + 1)] = test::get(path);
    }
    return files;
}

// What the resizer makes of data kept in a file of the given name, or its error's text.
QByteArray scaledOf(const QByteArray& data, const QString& name = "x.jpg") {
    QTemporaryDir scratch;
    test::put(scratch.filePath(name), data);
    try {
        return ScaleImageFile(scratch.filePath(name), kToWidth16).value_or("<passed over>");
    } catch (const Error& e) {
        return e.message().toUtf8();
    }
}

struct Scenario {
    const char* name;
    bool resize;
    QStringList sources;  // under src/
    QString pattern;      // under the folder
    QStringList existing; // files written with "old" before the run
    std::vector<Answer> answers;
    int cancelBefore = -1; // the item that does not begin, or -1
    QStringList boxes;     // "information|...", "warning|...", "error|..."; %1 the folder
    std::map<QString, QString> writes;     // file -> "old", "copy:<file>", "scaled:<file>",
                                           // "scaled2:<file>" (scaled twice)
    std::map<QString, QString> links = {}; // symbolic link (hard on Windows) -> the fixture's
                                           // file it points at, made before the run
    bool closing = false;                  // the stop comes from the window closing
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

QString done() {
    return "information|Операция успешно завершена!";
}
QString stopped(int written, int count) {
    return QStringLiteral("information|Операция остановлена. Записано файлов: %1 из %2, остальные "
                          "не записаны.")
        .arg(written)
        .arg(count);
}
QString asked(const QString& target) {
    return "warning|Файл уже существует. Заменить? \r%1/" + target;
}

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> all = {
        {"EveryItemScaled",
         true,
         {"p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg", "a.txt"},
         "out/*.?",
         {},
         {},
         -1,
         {done()},
         {{"out/0.jpg", "scaled:src/p0.jpg"},
          {"out/1.jpg", "scaled:src/p1.jpg"},
          {"out/2.jpg", "scaled:src/p2.jpg"},
          {"out/3.jpg", "scaled:src/p3.jpg"},
          {"out/4.jpg", "scaled:src/p4.jpg"},
          {"out/5.jpg", "scaled:src/p5.jpg"}}},
        {"EachAnswerOfTheQuestion",
         true,
         {"p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg"},
         "out/*.?",
         {"out/0.jpg", "out/1.jpg", "out/2.jpg", "out/3.jpg", "out/5.jpg"},
         {Answer::Yes, Answer::No, Answer::Cancel, Answer::Ignore},
         -1,
         {asked("out/0.jpg"), asked("out/1.jpg"), asked("out/2.jpg"), asked("out/3.jpg"), done()},
         {{"out/0.jpg", "scaled:src/p0.jpg"},
          {"out/1.jpg", "old"},
          {"out/2.jpg", "old"},
          {"out/3.jpg", "old"},
          {"out/4.jpg", "scaled:src/p4.jpg"},
          {"out/5.jpg", "scaled:src/p5.jpg"}}},
        {"MissingSourceIsReportedAndPassed",
         true,
         {"p0.jpg", "gone.jpg", "p2.jpg"},
         "out/*.?",
         {},
         {},
         -1,
         {"information|Файл %1/src/gone.jpg не существует!", done()},
         {{"out/0.jpg", "scaled:src/p0.jpg"}, {"out/2.jpg", "scaled:src/p2.jpg"}}},
        {"ErrorAtItemTwoStopsTheRun",
         true,
         {"p0.jpg", "p1.jpg", "broken.jpg", "broken2.jpg", "p4.jpg", "p5.jpg"},
         "out/*.?",
         {},
         {},
         -1,
         {"error|scaled:src/broken.jpg"},
         {{"out/0.jpg", "scaled:src/p0.jpg"}, {"out/1.jpg", "scaled:src/p1.jpg"}}},
        {"ErrorAtTheFirstItemAfterAMissingOne",
         true,
         {"gone.jpg", "broken2.jpg", "p2.jpg", "broken.jpg"},
         "out/*.?",
         {},
         {},
         -1,
         {"information|Файл %1/src/gone.jpg не существует!", "error|scaled:src/broken2.jpg"},
         {}},
        {"TwoItemsOntoOneTarget",
         true,
         {"p0.jpg", "p1.jpg", "p2.jpg"},
         "out/same.jpg",
         {},
         {Answer::Yes, Answer::No},
         -1,
         {asked("out/same.jpg"), asked("out/same.jpg"), done()},
         {{"out/same.jpg", "scaled:src/p1.jpg"}}},
        {"TargetIsALaterItemsSource",
         true,
         {"p0.jpg", "p1.jpg", "p2.jpg"},
         "src/p1.jpg",
         {},
         {Answer::Yes, Answer::Yes, Answer::No},
         -1,
         {asked("src/p1.jpg"), asked("src/p1.jpg"), asked("src/p1.jpg"), done()},
         {{"src/p1.jpg", "scaled2:src/p0.jpg"}}},
        {"TargetIsALaterItemsSourceAfterIgnore",
         true,
         {"p3.jpg", "p4.jpg", "p0.jpg", "p4.jpg"},
         "src/p4.jpg",
         {},
         {Answer::Ignore},
         -1,
         {asked("src/p4.jpg"), done()},
         // Onto p4: p3 asked about and passed over (Ignore), then unasked p4 <- scaled p4,
         // p4 <- scaled p0, p4 <- scaled p4: the last reads what the one before wrote.
         {{"src/p4.jpg", "scaled2:src/p0.jpg"}}},
        {"CancelBeforeItemThree",
         true,
         {"p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg"},
         "out/*.?",
         {},
         {},
         3,
         {stopped(2, 6)},
         // Cancel comes while item 2 works: it stops there, its target is not written
         {{"out/0.jpg", "scaled:src/p0.jpg"}, {"out/1.jpg", "scaled:src/p1.jpg"}}},
        {"CancelBeforeTheFirstItem",
         true,
         {"p0.jpg", "p1.jpg"},
         "out/*.?",
         {},
         {},
         0,
         {stopped(0, 2)},
         {}},
        {"CopiesAndCancelWithAFailedCopy",
         false,
         {"a.txt", "b.txt", "p0.jpg", "a.txt"},
         "out/?.?",
         {},
         {Answer::Yes},
         2,
         // The summary and the report of failed copies, in one box.
         {asked("out/b.txt"), stopped(1, 4) + "\rНе удалось скопировать файлов: 1.\rПервый из "
                                              "них: %1/out/b.txt\rИсходный и конечный файл — "
                                              "один и тот же файл"},
         {{"out/a.txt", "copy:src/a.txt"}},
         {{"out/b.txt", "src/b.txt"}}}, // the copy's target is its own source
        // Stopped because the window closes: what failed is still reported, the summary is not.
        {"CopiesStoppedByClosingWithAFailedCopy",
         false,
         {"a.txt", "b.txt", "p0.jpg", "a.txt"},
         "out/?.?",
         {},
         {Answer::Yes},
         2,
         {asked("out/b.txt"), "information|Не удалось скопировать файлов: 1.\rПервый из них: "
                              "%1/out/b.txt\rИсходный и конечный файл — один и тот же файл"},
         {{"out/a.txt", "copy:src/a.txt"}},
         {{"out/b.txt", "src/b.txt"}},
         true},
    };
    return all;
}

struct Outcome {
    QStringList boxes;
    Files files;
};

Outcome runScenario(const Scenario& s, int workers) {
    QTemporaryDir tmp;
    const QString root = tmp.path();
    writeAll(root, fixture());
    for (const QString& name : s.existing)
        test::put(root + "/" + name, "old");
    for (const auto& [link, target] : s.links) {
#ifdef _WIN32
        // QFile::link makes only a shortcut there; a hard link is the same file under two names.
        std::error_code error;
        std::filesystem::create_hard_link((root + "/" + target).toStdWString(),
                                          (root + "/" + link).toStdWString(), error);
        EXPECT_FALSE(error) << link.toStdString() << ": " << error.message();
#else
        EXPECT_TRUE(QFile::link(root + "/" + target, root + "/" + link)) << link.toStdString();
#endif
    }

    BatchJob job;
    for (const QString& name : s.sources)
        job.sources << root + "/src/" + name;
    job.pattern = root + "/" + s.pattern;
    job.resize = s.resize;
    job.settings = kToWidth16;
    job.separator = u'/';
    test::FakeDesktop desktop;
    desktop.answers.assign(s.answers.begin(), s.answers.end());
    RunControl control;
    control.workers = workers;
    QList<int> begun;
    control.itemStarts = [&](int n, int count, const QString& source) {
        EXPECT_EQ(count, job.sources.size());
        EXPECT_EQ(source, job.sources[n]);
        begun << n;
        if (n + 1 == s.cancelBefore) {
            control.closing = s.closing;
            control.cancel.request_stop(); // pressed while item n works
        }
    };
    if (s.cancelBefore == 0) {
        control.closing = s.closing;
        control.cancel.request_stop();
    }
    bool ended = false;
    control.itemsEnded = [&] { ended = true; };
    SettlingTransfer transfer;

    Outcome out;
    try {
        RunBatch(job, desktop, transfer, &control);
        EXPECT_TRUE(ended);
    } catch (const Error& e) {
        desktop.shown.push_back({"error", e.message(), {}});
    }
    for (const auto& box : desktop.shown)
        out.boxes << box.kind + "|" + QString(box.text).replace(root, "%1");
    out.files = readAll(root);
    if (s.cancelBefore >= 0) {
        QList<int> expected;
        for (int n = 0; n < s.cancelBefore; ++n)
            expected << n;
        EXPECT_EQ(begun, expected) << "no item begins after Cancel";
    }
    return out;
}

Files expectedFiles(const Scenario& s) {
    Files files = fixture();
    for (const QString& name : s.existing)
        files[name] = "old";
    const Files original = fixture();
    for (const auto& [link, target] : s.links)
        files[link] = original.at(target); // read through the link
    for (const auto& [name, what] : s.writes) {
        const QString how = what.section(u':', 0, 0);
        const QByteArray from =
            original.count(what.section(u':', 1)) ? original.at(what.section(u':', 1)) : "";
        if (how == "old")
            files[name] = "old";
        else if (how == "copy")
            files[name] = from;
        else if (how == "scaled")
            files[name] = scaledOf(from);
        else if (how == "scaled2")
            files[name] = scaledOf(scaledOf(from));
    }
    return files;
}

QStringList expectedBoxes(const Scenario& s) {
    QStringList boxes;
    for (const QString& box : s.boxes) {
        if (box.startsWith("error|scaled:")) // the resizer's own text for that file
            boxes << "error|" + QString::fromUtf8(scaledOf(fixture().at(box.mid(13))));
        else
            boxes << box;
    }
    return boxes;
}

class RunScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(RunScenario, SameBoxesAndFilesWithOneWorkerAndWithFour) {
    const Scenario& s = GetParam();
    const Outcome one = runScenario(s, 1);
    const Outcome four = runScenario(s, 4);
    const QStringList boxes = expectedBoxes(s);
    const Files files = expectedFiles(s);
    EXPECT_EQ(one.boxes, boxes);
    EXPECT_EQ(four.boxes, boxes);
    EXPECT_TRUE(one.files == files) << "one worker";
    EXPECT_TRUE(four.files == files) << "four workers";
    for (const auto& [name, data] : files) {
        EXPECT_EQ(four.files.count(name) ? four.files.at(name) : "<missing>", data)
            << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RunScenario, ::testing::ValuesIn(scenarios()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tobrik
