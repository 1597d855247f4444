// The preview pane in the window: when it loads, what it refuses, and the picture it keeps.
#include "WindowFixture.h"

#include "app/PreviewPane.h"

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
    // Makes entry `row` current as a user's click would, running the refresh and the preview.
    void clickEntry(int row) {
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
