// The preview pane in the window: when it loads, what it refuses, and the picture it keeps.
#include "WindowFixture.h"

#include "app/PreviewPane.h"
#include "imaging/Preview.h"
#include "platform/Error.h"

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>

namespace tobrik::test {
namespace {

class Preview : public WindowTest {
  protected:
    QTemporaryDir tmp;

    QString image(const QString& name, QSize size, const char* format) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        const QString path = tmp.filePath(name);
        EXPECT_TRUE(picture.save(path, format));
        return path;
    }
    // Makes entry `row` current as a user's click would, running the refresh and the preview,
    // and waits until the picture it asked for has landed or failed.
    void clickEntry(int row) {
        clickOnly(row);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w().previewLoading(); }));
    }
    // The click alone: the load it starts goes on while the window does other things.
    void clickOnly(int row) {
        const QRect r = c().ListBox->visualRect(c().Files->index(row));
        QTest::mouseClick(c().ListBox->viewport(), Qt::LeftButton, {}, r.center());
    }
    QSize shown() const { return c().ImagePrev->pictureRect().size(); }
};

TEST_F(Preview, ShowsJpegAndBmpEntriesFittedAtTheTopLeft) {
    fill({image("wide.JPG", {400, 100}, "JPEG"), image("tall.bmp", {100, 400}, "BMP"),
          image("small.jpeg", {50, 25}, "JPEG"), image("near.Bmp", {300, 280}, "BMP")});
    c().Previu->setChecked(true);
    const QSize expected[] = {{217, 54}, {44, 177}, {217, 108}, {189, 177}};
    for (int row = 0; row < 4; ++row) {
        clickEntry(row);
        EXPECT_EQ(shown(), expected[row]) << row;
        EXPECT_EQ(c().ImagePrev->pictureRect().topLeft(), QPoint(0, 0));
    }
    EXPECT_TRUE(desktop.shown.empty());
}

TEST_F(Preview, RefusalsTellWhyAndKeepTheLastPicture) {
    const QString photo = image("photo.jpg", {400, 100}, "JPEG");
    const QString gone = tmp.filePath("gone.jpg");
    const QString fakeJpeg = tmp.filePath("notjpeg");
    QFile f(fakeJpeg);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString broken = tmp.filePath("broken.bmp");
    QFile b(broken);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write("XX not a bitmap at all, long enough to hold a header.........");
    b.close();
    fill({photo, tmp.filePath("a.png"), gone, fakeJpeg, broken});
    c().Previu->setChecked(true);
    clickEntry(0);
    ASSERT_EQ(shown(), QSize(217, 54));

    clickEntry(1);
    clickEntry(2);
    EXPECT_EQ(
        desktop.texts("information"),
        (QStringList{"Предпросмотр доступен только для файлов JPEG и BMP!", "Файл не доступен!"}));
    clickEntry(3); // ends in "jpeg" without a dot: passes the first test, has no extension
    clickEntry(4);
    EXPECT_EQ(desktop.texts("error"),
              (QStringList{"Unknown picture file extension (.)", "Bitmap image is not valid."}));
    EXPECT_EQ(shown(), QSize(217, 54)) << "every refusal keeps the last picture";

    // Switching the preview off or clearing the list keeps it too, and shows nothing more.
    desktop.shown.clear();
    c().Previu->setChecked(false);
    clickEntry(1);
    c().Button4->click();
    EXPECT_EQ(shown(), QSize(217, 54));
    EXPECT_TRUE(desktop.shown.empty());
}

// Loads that the test holds: each records its entry and waits on the loader's thread until the
// test releases it with a picture of one colour or a failure; on release it notes whether its
// stop had been asked for.
class HeldLoads {
  public:
    struct Release {
        QColor colour;   // the picture's, when there is no failure
        QString failure; // the error it fails with, or empty
    };

    PreviewLoader::Load load() {
        return [this](const QString& path, qreal, const imaging::StopRequest& stop) {
            std::unique_lock lock(mutex_);
            started_ << path;
            changed_.notify_all();
            changed_.wait(lock, [&] { return releases_.count(path) != 0; });
            const Release release = releases_[path];
            releases_.erase(path);
            if (stop.requested())
                stopped_ << path;
            if (!release.failure.isEmpty())
                throw Error(release.failure);
            QImage picture(20, 10, QImage::Format_RGB32);
            picture.fill(release.colour);
            return PreviewPicture{picture, previewFitSize(picture.size())};
        };
    }
    void release(const QString& path, const Release& how) {
        std::lock_guard lock(mutex_);
        releases_[path] = how;
        changed_.notify_all();
    }
    QStringList started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    QStringList stopped() {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    QStringList started_, stopped_;
    std::map<QString, Release> releases_;
};

class HeldPreview : public Preview {
  protected:
    void SetUp() override {
        Preview::SetUp();
        w().setPreviewLoad(held.load());
        // The steps before loading look for the files; what they hold is the held loads' part.
        QStringList entries;
        for (const char* name : {"a.jpg", "b.jpg", "c.bmp", "notes.txt"}) {
            QFile f(tmp.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            entries << f.fileName();
        }
        fill(entries);
        c().Previu->setChecked(true);
    }
    void TearDown() override {
        for (const QString& path : held.started()) // nothing may stay held at the end
            held.release(path, {Qt::black, {}});
    }
    QString entry(int row) const { return c().Files->textAt(row); }
    bool started(int count) {
        return QTest::qWaitFor([&] { return held.started().size() == count; });
    }
    QColor drawnColour() const {
        const QImage drawn = c().ImagePrev->drawnPicture();
        return drawn.isNull() ? QColor() : drawn.pixelColor(0, 0);
    }

    HeldLoads held;
};

// A newer click stops the load under way, and its outcome never shows, picture or failure;
// the window answers all the while; the newest picture lands, and its own failure is shown.
TEST_F(HeldPreview, OnlyTheNewestLoadLands) {
    clickOnly(0);
    ASSERT_TRUE(started(1));
    // The window answers while the load is held: a shortcut's command runs at once.
    EXPECT_TRUE(w().previewLoading());
    clickOnly(1);
    held.release(entry(0), {Qt::red, {}});
    ASSERT_TRUE(started(2)) << "the newer load starts once the older one has given up";
    QCoreApplication::sendPostedEvents(); // what the older load reported, if anything
    EXPECT_EQ(held.stopped(), QStringList{entry(0)});
    EXPECT_TRUE(c().ImagePrev->picture().isNull()) << "the outdated picture landed";

    // An outdated failure shows nothing either.
    clickOnly(2);
    held.release(entry(1), {{}, "Bitmap image is not valid."});
    ASSERT_TRUE(started(3));
    held.release(entry(2), {Qt::blue, {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w().previewLoading(); }));
    EXPECT_EQ(drawnColour(), QColor(Qt::blue));
    EXPECT_EQ(c().ImagePrev->pictureRect(), QRect(0, 0, 217, 108));
    EXPECT_TRUE(desktop.shown.empty());

    // The current entry's failure is the toolkit's error box, and the picture stays.
    clickOnly(0);
    ASSERT_TRUE(started(4));
    held.release(entry(0), {{}, "JPEG error #115"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.shown.empty(); }));
    EXPECT_EQ(desktop.texts("error"), QStringList{"JPEG error #115."});
    EXPECT_EQ(drawnColour(), QColor(Qt::blue));
    EXPECT_EQ(held.stopped(), (QStringList{entry(0), entry(1)})) << "the current load was stopped";
}

// A preview that fails while a run works waits for the run's end: the run's boxes come first.
TEST_F(HeldPreview, AFailureDuringARunIsShownAfterIt) {
    clickOnly(0);
    ASSERT_TRUE(started(1));
    c().Dir->setText(tmp.filePath("out_*.?"));
    QStringList errorsDuringTheRun{"(not asked)"};
    desktop.whileShown = [&](const test::FakeDesktop::Shown& box) {
        if (box.kind != "information")
            return;
        held.release(entry(0), {{}, "Bitmap image is not valid."});
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w().previewLoading(); }));
        errorsDuringTheRun = desktop.texts("error");
    };
    c().Button3->click();
    EXPECT_EQ(errorsDuringTheRun, QStringList{});
    EXPECT_EQ(desktop.texts("information"), QStringList{"Операция успешно завершена!"});
    EXPECT_EQ(desktop.texts("error"), QStringList{"Bitmap image is not valid."});
}

// The steps before loading stay where they were, in order: a notice for the newest step comes
// at once and stops the load under way, whose picture then never lands; a shortcut's command
// does not wait for a picture.
TEST_F(HeldPreview, NoticesComeAtOnceAndSupersedeTheLoad) {
    clickOnly(2);
    ASSERT_TRUE(started(1));
    clickOnly(3); // notes.txt
    EXPECT_EQ(desktop.texts("information"),
              QStringList{"Предпросмотр доступен только для файлов JPEG и BMP!"});
    EXPECT_FALSE(w().previewLoading());
    held.release(entry(2), {Qt::green, {}});
    clickOnly(0);
    ASSERT_TRUE(started(2));
    EXPECT_EQ(held.stopped(), QStringList{entry(2)});
    EXPECT_TRUE(c().ImagePrev->picture().isNull());

    // Del while the picture of entry 0 is held: the refresh starts another load of it, and the
    // selected entries (0 and 1) are deleted at once.
    const QString first = entry(0);
    select({1});
    press(c().Dir, Qt::Key_Delete);
    EXPECT_EQ(c().Files->count(), 2);
    EXPECT_EQ(held.started().size(), 2) << "the second load waits for the first to give up";
    held.release(first, {Qt::red, {}});
    ASSERT_TRUE(started(3));
    EXPECT_EQ(held.started().last(), first);
    held.release(first, {Qt::yellow, {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w().previewLoading(); }));
    EXPECT_EQ(drawnColour(), QColor(Qt::yellow));
    EXPECT_TRUE(desktop.texts("error").isEmpty());
}

// At the screen's scale factor (this test runs again at 1.5 and 2): the pane fits the picture
// in the window's pixels and draws the picture decoded at the screen's pixels, not enlarged.
TEST_F(Preview, APictureIsDrawnAtTheScreensPixels) {
    const QString photo = image("photo.jpg", {1000, 800}, "JPEG");
    fill({photo});
    c().Previu->setChecked(true);
    clickEntry(0);
    const qreal ratio = c().ImagePrev->devicePixelRatioF();
    std::printf("[ scale    ] %g\n", ratio);
    EXPECT_EQ(c().ImagePrev->pictureRect(), QRect(0, 0, 217, 173));
    const QImage drawn = c().ImagePrev->drawnPicture();
    EXPECT_EQ(drawn.size(), previewDeviceSize({217, 173}, ratio));
    EXPECT_EQ(drawn.devicePixelRatio(), ratio);
    const QImage decoded = loadPreviewPicture(photo, ratio).image;
    EXPECT_EQ(drawn.convertToFormat(QImage::Format_RGB32),
              decoded.convertToFormat(QImage::Format_RGB32));
}

TEST_F(Preview, ClickingThePaneOpensTheCurrentEntry) {
    c().ImagePrev->clicked();
    EXPECT_TRUE(desktop.shown.empty());
    fill({tmp.filePath("x.txt"), tmp.filePath("y.txt")});
    c().Files->setCurrent(1);
    QTest::mouseClick(c().ImagePrev, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(desktop.texts("shell"), QStringList{tmp.filePath("y.txt")});
}

} // namespace
} // namespace tobrik::test
