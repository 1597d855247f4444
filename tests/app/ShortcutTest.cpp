// Window-wide shortcuts: they beat the focused control, refresh the edit commands first, and a
// disabled item swallows its key.
#include "WindowFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

namespace tobrik::test {
namespace {

class Shortcuts : public WindowTest {
  protected:
    // Dir holds text with the cursor inside, so any key that reached it would change it.
    void typeIntoDir() {
        w().Dir->setFocus();
        w().Dir->setText("/out/img_*.?");
        w().Dir->setCursorPosition(3);
    }
    void expectDirUntouched() { EXPECT_EQ(w().Dir->text(), "/out/img_*.?"); }
};

TEST_F(Shortcuts, EditKeysInTheTargetFieldActOnTheList) {
    fill({"/a", "/b", "/c", "/d"});
    typeIntoDir();

    select({1});
    press(w().Dir, Qt::Key_Delete);
    EXPECT_EQ(w().Files->texts(), (QStringList{"/a", "/c", "/d"}));
    expectDirUntouched();

    select({0});
    press(w().Dir, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(NameBuffer::program().names(), QStringList{"/a"});
    expectDirUntouched();

    select({2});
    press(w().Dir, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(w().Files->texts(), (QStringList{"/c"}));
    EXPECT_EQ(NameBuffer::program().names(), (QStringList{"/a", "/d"}));
    expectDirUntouched();

    press(w().Dir, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w().Files->texts(), (QStringList{"/a", "/d", "/c"}));
    expectDirUntouched();

    press(w().Dir, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(w().Files->count(), 0);
    expectDirUntouched();
    EXPECT_EQ(w().Dir->cursorPosition(), 3);
}

TEST_F(Shortcuts, ADisabledItemSwallowsItsKey) {
    fill({"/a", "/b"});
    typeIntoDir();
    // Nothing selected, empty buffer: cut, copy, delete and paste are all disabled.
    for (auto [key, mods] : {std::pair{Qt::Key_Delete, Qt::KeyboardModifiers{}},
                             {Qt::Key_X, Qt::ControlModifier},
                             {Qt::Key_C, Qt::ControlModifier},
                             {Qt::Key_V, Qt::ControlModifier}}) {
        press(w().Dir, key, mods);
        expectDirUntouched();
        EXPECT_EQ(w().Files->texts(), (QStringList{"/a", "/b"}));
    }
    for (QAction* a : {w().N10, w().N11, w().N12, w().N13, w().N15, w().N16, w().N17, w().N18})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_TRUE(w().N21->isEnabled());
    // Typing and Backspace still edit the field.
    QTest::keyClick(w().Dir, Qt::Key_Backspace);
    QTest::keyClicks(w().Dir, "x");
    EXPECT_EQ(w().Dir->text(), "/oxt/img_*.?");
}

TEST_F(Shortcuts, KeysOnTheListGoThroughThePopUpItems) {
    fill({"/a", "/b", "/c"});
    select({0, 2});
    press(w().ListBox, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(NameBuffer::program().names(), (QStringList{"/a", "/c"}));
    w().Files->setCurrent(1);
    press(w().ListBox, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w().Files->texts(), (QStringList{"/a", "/a", "/c", "/b", "/c"}));
    EXPECT_EQ(w().Files->current(), 1);
    EXPECT_TRUE(w().Files->selectedAt(0));
    for (int row = 1; row < 5; ++row)
        EXPECT_FALSE(w().Files->selectedAt(row)) << row;
}

TEST_F(Shortcuts, TheRefreshRunsBeforeTheCommand) {
    fill({"/a", "/b"});
    // The items were left disabled by an earlier refresh; selecting by command does not refresh.
    w().ListBoxClick();
    ASSERT_FALSE(w().N13->isEnabled());
    select({0});
    press(w().Dir, Qt::Key_Delete);
    EXPECT_EQ(w().Files->texts(), QStringList{"/b"});
}

TEST_F(Shortcuts, CtrlSRefreshesAndPreviewsBeforeSorting) {
    fill({"/z/notes.txt", "/a/b.txt"});
    w().Previu->setChecked(true);
    bool sortedWhenAsked = true;
    QObject::connect(w().Files, &QAbstractItemModel::modelReset,
                     [&] { sortedWhenAsked = !desktop.texts("information").isEmpty(); });
    press(w().Dir, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(desktop.texts("information"),
              QStringList{"Предпросмотр доступен только для файлов JPEG и BMP!"});
    EXPECT_TRUE(sortedWhenAsked) << "the notice came before the list was sorted";
    EXPECT_TRUE(w().N21->isChecked());
    EXPECT_EQ(w().Files->texts(), (QStringList{"/a/b.txt", "/z/notes.txt"}));
}

TEST_F(Shortcuts, FileAndHelpKeysDoNotRefresh) {
    fill({"/a.txt"});
    w().Previu->setChecked(true);
    press(w().Dir, Qt::Key_H, Qt::ControlModifier);
    // Only the about box: no preview notice from a refresh.
    EXPECT_EQ(desktop.texts("information").size(), 1);
    EXPECT_TRUE(desktop.texts("information").first().contains("Tobrik Professional 2.0"));
}

TEST_F(Shortcuts, SelectingWithMouseOrKeyboardRefreshes) {
    fill({"/a", "/b", "/c"});
    w().ListBoxClick();
    ASSERT_FALSE(w().N18->isEnabled());
    const QRect first = w().ListBox->visualRect(w().Files->index(0));
    QTest::mouseClick(w().ListBox->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_TRUE(w().N18->isEnabled());
    EXPECT_TRUE(w().Files->selectedAt(0));
    // Ctrl+click on the selected entry deselects it; the refresh follows.
    QTest::mouseClick(w().ListBox->viewport(), Qt::LeftButton, Qt::ControlModifier, first.center());
    EXPECT_FALSE(w().N18->isEnabled());
    QTest::keyClick(w().ListBox, Qt::Key_Down);
    EXPECT_TRUE(w().Files->selectedAt(1));
    EXPECT_TRUE(w().N18->isEnabled());
}

TEST_F(Shortcuts, OpeningTheEditMenuRefreshesIt) {
    fill({"/a"});
    w().ListBoxClick();
    ASSERT_FALSE(w().N15->isEnabled());
    select({0});
    emit w().N14->aboutToShow();
    EXPECT_TRUE(w().N15->isEnabled());
    EXPECT_TRUE(w().N10->isEnabled());
    EXPECT_FALSE(w().N17->isEnabled());
}

// Alt with a menu's access key opens that menu, wherever the focus is; the Edit menu refreshes
// as it opens. The keys are the captions' first letters (no mark in the captions themselves).
TEST_F(Shortcuts, AltWithAMenusAccessKeyOpensIt) {
    struct Case {
        QChar letter;
        QMenu* menu;
    };
    fill({"/a"});
    w().ListBoxClick();
    const Case cases[] = {{u'Ф', w().N1}, {u'П', w().N14}, {u'С', w().N2}};
    for (const Case& c : cases) {
        for (QWidget* focus : std::initializer_list<QWidget*>{w().ListBox, w().Dir}) {
            select({0});
            focus->setFocus();
            // (the key carries its text itself: QTest only spells out ASCII keys)
            const Qt::Key key = Qt::Key(c.letter.unicode());
            const QString text = c.letter.toLower();
            QTest::sendKeyEvent(QTest::Press, focus, key, text, Qt::AltModifier);
            QTest::sendKeyEvent(QTest::Release, focus, key, text, Qt::AltModifier);
            EXPECT_EQ(QApplication::activePopupWidget(), c.menu) << int(c.letter.unicode());
            if (c.menu == w().N14) {
                EXPECT_TRUE(w().N15->isEnabled()) << "the Edit menu refreshed as it opened";
            }
            if (QApplication::activePopupWidget())
                QApplication::activePopupWidget()->close();
            w().Files->selectionModel()->clearSelection();
        }
    }
}

// Alt pressed and released alone enters the menu bar; the arrow keys then move between the menus
// and open one.
TEST_F(Shortcuts, AltAloneEntersTheMenuBarForTheArrowKeys) {
    w().ListBox->setFocus();
    QTest::keyPress(w().ListBox, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(w().ListBox, Qt::Key_Alt, Qt::NoModifier);
    ASSERT_EQ(w().menuBar()->activeAction(), w().N1->menuAction());
    QTest::keyClick(w().menuBar(), Qt::Key_Right);
    EXPECT_EQ(w().menuBar()->activeAction(), w().N14->menuAction());
    QTest::keyClick(w().menuBar(), Qt::Key_Down);
    EXPECT_EQ(QApplication::activePopupWidget(), w().N14);
    QTest::keyClick(w().N14, Qt::Key_Escape);
    QTest::keyClick(w().menuBar(), Qt::Key_Escape);
    // The window's own shortcuts still work afterwards, and F10 still ends the program.
    press(w().ListBox, Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(desktop.texts("information").size(), 1);
    press(w().ListBox, Qt::Key_F10);
    EXPECT_FALSE(w().isVisible());
}

} // namespace
} // namespace tobrik::test
