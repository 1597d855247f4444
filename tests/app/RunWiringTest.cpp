// The batch commands reach the run the same way from every control that raises them.
#include "WindowFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

namespace tobrik::test {
namespace {

class RunWiring : public WindowTest {
  protected:
    QTemporaryDir tmp;
    QString src(const QString& name) { return tmp.filePath(name); }

    void prepareRun() {
        for (const char* name : {"a.jpg", "b.txt"}) {
            QFile f(src(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        fill({src("a.jpg"), src("missing.png"), src("b.txt")});
        w().Dir->setText(tmp.filePath("img_*.?"));
    }
};

TEST_F(RunWiring, ButtonMenuItemAndCtrlRStartTheSameRun) {
    prepareRun();
    const QStringList expected = {src("a.jpg") + " -> " + tmp.filePath("img_0.jpg"),
                                  src("b.txt") + " -> " + tmp.filePath("img_2.txt")};
    const QStringList messages = {"Файл " + src("missing.png") + " не существует!",
                                  "Операция успешно завершена!"};
    w().Button3->click();
    EXPECT_EQ(transfer.copies, expected);
    EXPECT_EQ(desktop.texts("information"), messages);

    transfer.copies.clear();
    desktop.shown.clear();
    w().N5->trigger();
    EXPECT_EQ(transfer.copies, expected);
    EXPECT_EQ(desktop.texts("information"), messages);

    transfer.copies.clear();
    desktop.shown.clear();
    press(w().Dir, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(transfer.copies, expected);
    EXPECT_EQ(desktop.texts("information"), messages);
}

TEST_F(RunWiring, CtrlDFillsTheTargetFieldFromFolderAndMask) {
    w().Dir->setText("old");
    desktop.folderChoices.push_back({});
    press(w().ListBox, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(w().Dir->text(), "old");

    desktop.folderChoices.push_back(QStringLiteral("/home/u/out"));
    desktop.promptReplies.push_back(QStringLiteral("img_*.?"));
    press(w().Dir, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(w().Dir->text(), QStringLiteral("/home/u/out") + QDir::separator() + "img_*.?");

    desktop.folderChoices.push_back(QStringLiteral("/tmp"));
    w().Button1->click(); // prompt cancelled: the folder and a separator stay
    EXPECT_EQ(w().Dir->text(), QStringLiteral("/tmp") + QDir::separator());
    w().N9->trigger();
    EXPECT_EQ(w().Dir->text(), QStringLiteral("/tmp") + QDir::separator()) << "browser cancelled";
}

TEST_F(RunWiring, ResizeOnlyRewritesTheTargetFieldThenRuns) {
    prepareRun();
    w().Button5->click();
    EXPECT_EQ(w().Dir->text(), tmp.filePath("img_*.?")) << "resizing off: nothing happens";
    EXPECT_TRUE(desktop.shown.empty());

    w().Resizer->setChecked(true);
    w().ProW->setChecked(true);
    w().Button5->click();
    EXPECT_EQ(w().Dir->text(), tmp.path() + "/" + QString(51, u'?') + ".?");
    EXPECT_EQ(desktop.texts("information"), QStringList{"Введите ширину изображений!"});
}

} // namespace
} // namespace tobrik::test

namespace tobrik::test {
namespace {

class ResizeOnly : public WindowTest {
  protected:
    ResizeOnly() { useRecordingTransfer = false; }
    QTemporaryDir tmp;

    QString picture(const QString& name, const char* format) {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const QString path = tmp.filePath("src/" + name);
        EXPECT_TRUE(image.save(path, format)) << name.toStdString();
        return path;
    }
};

// The sources' own names come back in the target folder, cut after 51 characters before the
// extension, as JPEG data whatever the name says.
TEST_F(ResizeOnly, WritesScaledImagesUnderTheSourcesOwnNames) {
    ASSERT_TRUE(QDir(tmp.path()).mkpath("src"));
    ASSERT_TRUE(QDir(tmp.path()).mkpath("out"));
    const QString l46(46, u'a'), l47(47, u'b'), l51(51, u'c'), l56(56, u'd');
    fill({picture(l46 + ".jpg", "JPEG"), picture(l47 + ".jpg", "JPEG"),
          picture(l51 + ".jpg", "JPEG"), picture(l56 + ".jpg", "JPEG"),
          picture("page.BMP", "BMP")});
    QFile text(tmp.filePath("src/readme.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.close();
    fill({text.fileName()});

    w().Dir->setText(tmp.filePath("out/old_mask_*.?"));
    w().Resizer->setChecked(true);
    w().ProW->setChecked(true);
    w().EW->setText("4");
    w().Button5->click();

    EXPECT_EQ(w().Dir->text(), tmp.filePath("out/") + QString(51, u'?') + ".?");
    EXPECT_EQ(desktop.texts("information"), QStringList{"Операция успешно завершена!"});
    QStringList written = QDir(tmp.filePath("out")).entryList(QDir::Files, QDir::Name);
    QStringList expected = {l46 + ".jpg", l47 + ".jpg.jpg", l51 + ".jpg", l56.left(51) + ".jpg",
                            "page.BMP"};
    expected.sort();
    EXPECT_EQ(written, expected);
    for (const QString& name : written) {
        QFile f(tmp.filePath("out/" + name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.read(2) == QByteArray("\xFF\xD8", 2)) << name.toStdString();
        EXPECT_EQ(QImage(f.fileName(), "JPEG").size(), QSize(4, 3)) << name.toStdString();
    }
}

} // namespace
} // namespace tobrik::test
