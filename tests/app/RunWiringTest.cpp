// The batch commands reach the run the same way from every control that raises them.
#include "WindowFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

namespace tobrik::test {
namespace {

// The run here goes through the fixture's recording `transfer` and `desktop`, so a test reads the
// copies and boxes from them instead of from disk.
class RunWiring : public WindowTest {
  protected:
    QTemporaryDir tmp;
    // Paths as the user's system writes them: with '\' on Windows.
    QString src(const QString& name) { return QDir::toNativeSeparators(tmp.filePath(name)); }

    // Makes a.jpg and b.txt as empty files but never creates missing.png, so each run meets one
    // missing entry and raises a notice in the middle of the run.
    void prepareRun() {
        for (const char* name : {"a.jpg", "b.txt"}) {
            QFile f(src(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        fill({src("a.jpg"), src("missing.png"), src("b.txt")});
        // In the mask, `*` becomes the entry's row in the list and `?` its extension.
        c().Dir->setText(src("img_*.?"));
    }
};

TEST_F(RunWiring, ButtonMenuItemAndCtrlRStartTheSameRun) {
    prepareRun();
    // Row 0 gives img_0.jpg and row 2 gives img_2.txt; row 1 is missing, so it is skipped and its
    // number is not given to the next entry.
    const QStringList expected = {src("a.jpg") + " -> " + src("img_0.jpg"),
                                  src("b.txt") + " -> " + src("img_2.txt")};
    const QStringList messages = {"Файл " + src("missing.png") + " не существует!",
                                  "Операция успешно завершена!"};
    c().Button3->click();
    EXPECT_EQ(transfer.copies, expected);
    EXPECT_EQ(desktop.texts("information"), messages);

    // Clearing both records means each route is judged on its own output, not on what the previous
    // run left behind.
    transfer.copies.clear();
    desktop.shown.clear();
    c().N5->trigger();
    EXPECT_EQ(transfer.copies, expected);
    EXPECT_EQ(desktop.texts("information"), messages);

    transfer.copies.clear();
    desktop.shown.clear();
    press(c().Dir, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(transfer.copies, expected);
    EXPECT_EQ(desktop.texts("information"), messages);
}

// Each press takes the next queued folder choice and prompt reply; an empty folder choice acts as
// a cancelled browser and leaves the field untouched.
TEST_F(RunWiring, CtrlDFillsTheTargetFieldFromFolderAndMask) {
    c().Dir->setText("old");
    desktop.folderChoices.push_back({});
    // The shortcut is pressed once with the list focused and once with the field focused, so it
    // does not depend on which widget has focus.
    press(c().ListBox, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(c().Dir->text(), "old");

    desktop.folderChoices.push_back(QStringLiteral("/home/u/out"));
    desktop.promptReplies.push_back(QStringLiteral("img_*.?"));
    press(c().Dir, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(c().Dir->text(), QStringLiteral("/home/u/out") + QDir::separator() + "img_*.?");

    desktop.folderChoices.push_back(QStringLiteral("/tmp"));
    // No prompt reply is queued, so the prompt counts as cancelled.
    c().Button1->click(); // prompt cancelled: the folder and a separator stay
    EXPECT_EQ(c().Dir->text(), QStringLiteral("/tmp") + QDir::separator());
    // Nothing is left in `folderChoices`, so this browser counts as cancelled.
    c().N9->trigger();
    EXPECT_EQ(c().Dir->text(), QStringLiteral("/tmp") + QDir::separator()) << "browser cancelled";
}

// The field shows the folder and its separator while the mask is asked for.
TEST_F(RunWiring, TheTargetFieldShowsTheFolderWhileTheMaskIsAsked) {
    c().Dir->setText("old");
    QString shownDuringPrompt;
    // Records the field's text at the moment the prompt box appears, before any reply is applied.
    desktop.whileShown = [&](const FakeDesktop::Shown& box) {
        if (box.kind == "prompt")
            shownDuringPrompt = c().Dir->text();
    };
    desktop.folderChoices.push_back(QStringLiteral("/home/u/out"));
    desktop.promptReplies.push_back(QStringLiteral("img_*.?"));
    c().Button1->click();
    EXPECT_EQ(shownDuringPrompt, QStringLiteral("/home/u/out") + QDir::separator());
    EXPECT_EQ(c().Dir->text(), QStringLiteral("/home/u/out") + QDir::separator() + "img_*.?");
}

// Clicks on the window while a run works are dropped and leave the keyboard focus where it was
// when the run began, so a Space afterwards does not toggle what was clicked.
TEST_F(RunWiring, ClicksDuringARunLeaveTheFocusWhereItWas) {
    prepareRun(); // its missing file brings up a notice while the run works
    for (QWidget* started : std::initializer_list<QWidget*>{c().ListBox, c().EW}) {
        // Only the missing-file notice triggers the clicks; the final "Операция…" box does not, so
        // the clicks land while the run is still at work.
        desktop.whileShown = [&](const FakeDesktop::Shown& box) {
            if (box.kind != "information" || box.text.startsWith("Операция"))
                return;
            QTest::mouseClick(c().Resizer, Qt::LeftButton);
            QTest::mouseClick(c().Dir, Qt::LeftButton);
        };
        started->setFocus();
        QTest::keyClick(started, Qt::Key_R, Qt::ControlModifier);
        desktop.whileShown = nullptr;
        ASSERT_EQ(transfer.copies.size(), 2) << "the run went through";
        transfer.copies.clear();
        EXPECT_EQ(QApplication::focusWidget(), started);
        EXPECT_FALSE(c().Resizer->isChecked());
        // Space goes to whatever has focus; had the dropped click moved focus to Resizer, this
        // would check it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_FALSE(c().Resizer->isChecked());
        EXPECT_EQ(c().Dir->text(), src("img_*.?"));
    }
}

// With ProW on but no width entered, the field is rewritten to 51 `?` plus ".?" before the width
// check refuses the run.
TEST_F(RunWiring, ResizeOnlyRewritesTheTargetFieldThenRuns) {
    prepareRun();
    c().Button5->click();
    EXPECT_EQ(c().Dir->text(), src("img_*.?")) << "resizing off: nothing happens";
    EXPECT_TRUE(desktop.shown.empty());

    c().Resizer->setChecked(true);
    c().ProW->setChecked(true);
    c().Button5->click();
    EXPECT_EQ(c().Dir->text(), src(QString(51, u'?') + ".?"));
    EXPECT_EQ(desktop.texts("information"), QStringList{"Введите ширину изображений!"});
}

} // namespace
} // namespace tobrik::test

namespace tobrik::test {
namespace {

class ResizeOnly : public WindowTest {
  protected:
    // Turning off the recording transfer makes the run write real files, which the test reads
    // back.
    ResizeOnly() { useRecordingTransfer = false; }
    QTemporaryDir tmp;

    QString picture(const QString& name, const char* format) {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const QString path = QDir::toNativeSeparators(tmp.filePath("src/" + name));
        EXPECT_TRUE(image.save(path, format)) << name.toStdString();
        return path;
    }
};

// The sources' own names come back in the target folder, cut after 51 characters before the
// extension, as JPEG data whatever the name says.
TEST_F(ResizeOnly, WritesScaledImagesUnderTheSourcesOwnNames) {
    // `src` must exist before `picture` saves into it; these lines run before the `fill` arguments
    // are evaluated.
    ASSERT_TRUE(QDir(tmp.path()).mkpath("src"));
    ASSERT_TRUE(QDir(tmp.path()).mkpath("out"));
    // The lengths sit around the 51-character cut; for example, 56 'd' comes back as 51 'd' +
    // ".jpg".
    const QString l46(46, u'a'), l47(47, u'b'), l51(51, u'c'), l56(56, u'd');
    fill({picture(l46 + ".jpg", "JPEG"), picture(l47 + ".jpg", "JPEG"),
          picture(l51 + ".jpg", "JPEG"), picture(l56 + ".jpg", "JPEG"),
          picture("page.BMP", "BMP")});
    QFile text(tmp.filePath("src/readme.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.close();
    // readme.txt is added to the list, yet the expected results show no file and no notice for it.
    fill({QDir::toNativeSeparators(text.fileName())});

    c().Dir->setText(QDir::toNativeSeparators(tmp.filePath("out/old_mask_*.?")));
    c().Resizer->setChecked(true);
    c().ProW->setChecked(true);
    c().EW->setText("4");
    c().Button5->click();

    // The folder of the old mask stays and only its name part is replaced.
    EXPECT_EQ(c().Dir->text(),
              QDir::toNativeSeparators(tmp.filePath("out/") + QString(51, u'?') + ".?"));
    EXPECT_EQ(desktop.texts("information"), QStringList{"Операция успешно завершена!"});
    QStringList written = QDir(tmp.filePath("out")).entryList(QDir::Files, QDir::Name);
    QStringList expected = {l46 + ".jpg", l47 + ".jpg.jpg", l51 + ".jpg", l56.left(51) + ".jpg",
                            "page.BMP"};
    // `entryList` with `QDir::Name` returns names sorted, so the expected list is sorted to match.
    expected.sort();
    EXPECT_EQ(written, expected);
    for (const QString& name : written) {
        QFile f(tmp.filePath("out/" + name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // FF D8 is the JPEG start-of-image marker; page.BMP must carry it too.
        EXPECT_TRUE(f.read(2) == QByteArray("\xFF\xD8", 2)) << name.toStdString();
        // A width of 4 scales the 8×6 source in proportion: 6 × 4 / 8 = 3.
        EXPECT_EQ(QImage(f.fileName(), "JPEG").size(), QSize(4, 3)) << name.toStdString();
    }
}

} // namespace
} // namespace tobrik::test
