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
