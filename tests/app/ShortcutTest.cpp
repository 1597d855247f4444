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
        c().Dir->setFocus();
        c().Dir->setText("/out/img_*.?");
        c().Dir->setCursorPosition(3);
    }
    void expectDirUntouched() { EXPECT_EQ(c().Dir->text(), "/out/img_*.?"); }
};

TEST_F(Shortcuts, EditKeysInTheTargetFieldActOnTheList) {
    fill({"/a", "/b", "/c", "/d"});
    typeIntoDir();

    select({1});
    press(c().Dir, Qt::Key_Delete);
    EXPECT_EQ(c().Files->texts(), (QStringList{"/a", "/c", "/d"}));
    expectDirUntouched();

    select({0});
    press(c().Dir, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(NameBuffer::program().names(), QStringList{"/a"});
    expectDirUntouched();

    select({2});
    press(c().Dir, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(c().Files->texts(), (QStringList{"/c"}));
    EXPECT_EQ(NameBuffer::program().names(), (QStringList{"/a", "/d"}));
    expectDirUntouched();

    press(c().Dir, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(c().Files->texts(), (QStringList{"/a", "/d", "/c"}));
    expectDirUntouched();

    press(c().Dir, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(c().Files->count(), 0);
    expectDirUntouched();
    EXPECT_EQ(c().Dir->cursorPosition(), 3);
}

TEST_F(Shortcuts, ADisabledItemSwallowsItsKey) {
    fill({"/a", "/b"});
    typeIntoDir();
    // Nothing selected, empty buffer: cut, copy, delete and paste are all disabled.
    for (auto [key, mods] : {std::pair{Qt::Key_Delete, Qt::KeyboardModifiers{}},
                             {Qt::Key_X, Qt::ControlModifier},
                             {Qt::Key_C, Qt::ControlModifier},
                             {Qt::Key_V, Qt::ControlModifier}}) {
        press(c().Dir, key, mods);
        expectDirUntouched();
        EXPECT_EQ(c().Files->texts(), (QStringList{"/a", "/b"}));
    }
    for (QAction* a : {c().N10, c().N11, c().N12, c().N13, c().N15, c().N16, c().N17, c().N18})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_TRUE(c().N21->isEnabled());
    // Typing and Backspace still edit the field.
    QTest::keyClick(c().Dir, Qt::Key_Backspace);
    QTest::keyClicks(c().Dir, "x");
    EXPECT_EQ(c().Dir->text(), "/oxt/img_*.?");
}

TEST_F(Shortcuts, KeysOnTheListGoThroughThePopUpItems) {
    fill({"/a", "/b", "/c"});
    select({0, 2});
    press(c().ListBox, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(NameBuffer::program().names(), (QStringList{"/a", "/c"}));
    c().Files->setCurrent(1);
    press(c().ListBox, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(c().Files->texts(), (QStringList{"/a", "/a", "/c", "/b", "/c"}));
    EXPECT_EQ(c().Files->current(), 1);
    EXPECT_TRUE(c().Files->selectedAt(0));
    for (int row = 1; row < 5; ++row)
        EXPECT_FALSE(c().Files->selectedAt(row)) << row;
}

// Every key a menu shows does what its item does, wherever the focus is: the routing is made from
// the items themselves, so no item can show a key that nothing answers.
TEST_F(Shortcuts, EveryKeyAMenuShowsRunsAnItemWithThatKey) {
    int keys = 0;
    for (QWidget* focus : std::initializer_list<QWidget*>{c().ListBox, c().Dir, c().EW}) {
        for (QAction* shown : w().findChildren<QAction*>()) {
            if (shown->shortcut().isEmpty() || shown == c().N7) // F10 ends it all (tested apart)
                continue;
            // Every item enabled: entries, one selected, a name in the buffer.
            c().Files->clear();
            fill({"/a", "/b"});
            select({0});
            c().N16->trigger();
            QList<QAction*> ran;
            std::vector<QMetaObject::Connection> spies;
            for (QAction* item : w().findChildren<QAction*>())
                spies.push_back(
                    QObject::connect(item, &QAction::triggered, [&ran, item] { ran << item; }));
            const QKeyCombination key = shown->shortcut()[0];
            focus->setFocus();
            QTest::keyClick(focus, key.key(), key.keyboardModifiers());
            for (const auto& spy : spies)
                QObject::disconnect(spy);
            ASSERT_EQ(ran.size(), 1) << shown->text().toStdString();
            EXPECT_EQ(ran[0]->shortcut(), shown->shortcut());
            ++keys;
        }
    }
    EXPECT_EQ(keys, 3 * 15); // fifteen items show a key besides F10
}

TEST_F(Shortcuts, TheRefreshRunsBeforeTheCommand) {
    fill({"/a", "/b"});
    // The items were left disabled by an earlier refresh; selecting by command does not refresh.
    w().ListBoxClick();
    ASSERT_FALSE(c().N13->isEnabled());
    select({0});
    press(c().Dir, Qt::Key_Delete);
    EXPECT_EQ(c().Files->texts(), QStringList{"/b"});
}

TEST_F(Shortcuts, CtrlSRefreshesAndPreviewsBeforeSorting) {
    fill({"/z/notes.txt", "/a/b.txt"});
    c().Previu->setChecked(true);
    bool sortedWhenAsked = true;
    QObject::connect(c().Files, &QAbstractItemModel::modelReset,
                     [&] { sortedWhenAsked = !desktop.texts("information").isEmpty(); });
    press(c().Dir, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(desktop.texts("information"),
              QStringList{"Предпросмотр доступен только для файлов JPEG и BMP!"});
    EXPECT_TRUE(sortedWhenAsked) << "the notice came before the list was sorted";
    EXPECT_TRUE(c().N21->isChecked());
    EXPECT_EQ(c().Files->texts(), (QStringList{"/a/b.txt", "/z/notes.txt"}));
}

TEST_F(Shortcuts, FileAndHelpKeysDoNotRefresh) {
    fill({"/a.txt"});
    c().Previu->setChecked(true);
    press(c().Dir, Qt::Key_H, Qt::ControlModifier);
    // Only the about box: no preview notice from a refresh.
    EXPECT_EQ(desktop.texts("information").size(), 1);
    EXPECT_TRUE(desktop.texts("information").first().contains("Tobrik Professional 2.0"));
}

TEST_F(Shortcuts, SelectingWithMouseOrKeyboardRefreshes) {
    fill({"/a", "/b", "/c"});
    w().ListBoxClick();
    ASSERT_FALSE(c().N18->isEnabled());
    const QRect first = c().ListBox->visualRect(c().Files->index(0));
    QTest::mouseClick(c().ListBox->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_TRUE(c().N18->isEnabled());
    EXPECT_TRUE(c().Files->selectedAt(0));
    // Ctrl+click on the selected entry deselects it; the refresh follows.
    QTest::mouseClick(c().ListBox->viewport(), Qt::LeftButton, Qt::ControlModifier, first.center());
    EXPECT_FALSE(c().N18->isEnabled());
    QTest::keyClick(c().ListBox, Qt::Key_Down);
    EXPECT_TRUE(c().Files->selectedAt(1));
    EXPECT_TRUE(c().N18->isEnabled());
}

TEST_F(Shortcuts, OpeningTheEditMenuRefreshesIt) {
    fill({"/a"});
    w().ListBoxClick();
    ASSERT_FALSE(c().N15->isEnabled());
    select({0});
    emit c().N14->aboutToShow();
    EXPECT_TRUE(c().N15->isEnabled());
    EXPECT_TRUE(c().N10->isEnabled());
    EXPECT_FALSE(c().N17->isEnabled());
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
    const Case cases[] = {{u'Ф', c().N1}, {u'П', c().N14}, {u'С', c().N2}};
    for (const Case& k : cases) {
        for (QWidget* focus : std::initializer_list<QWidget*>{c().ListBox, c().Dir}) {
            select({0});
            focus->setFocus();
            // (the key carries its text itself: QTest only spells out ASCII keys)
            const Qt::Key key = Qt::Key(k.letter.unicode());
            const QString text = k.letter.toLower();
            QTest::sendKeyEvent(QTest::Press, focus, key, text, Qt::AltModifier);
            QTest::sendKeyEvent(QTest::Release, focus, key, text, Qt::AltModifier);
            EXPECT_EQ(QApplication::activePopupWidget(), k.menu) << int(k.letter.unicode());
            if (k.menu == c().N14) {
                EXPECT_TRUE(c().N15->isEnabled()) << "the Edit menu refreshed as it opened";
            }
            if (QApplication::activePopupWidget())
                QApplication::activePopupWidget()->close();
            c().Files->selectionModel()->clearSelection();
        }
    }
}

// Alt pressed and released alone enters the menu bar; the arrow keys then move between the menus
// and open one.
TEST_F(Shortcuts, AltAloneEntersTheMenuBarForTheArrowKeys) {
    c().ListBox->setFocus();
    QTest::keyPress(c().ListBox, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(c().ListBox, Qt::Key_Alt, Qt::NoModifier);
    ASSERT_EQ(w().menuBar()->activeAction(), c().N1->menuAction());
    QTest::keyClick(w().menuBar(), Qt::Key_Right);
    EXPECT_EQ(w().menuBar()->activeAction(), c().N14->menuAction());
    QTest::keyClick(w().menuBar(), Qt::Key_Down);
    EXPECT_EQ(QApplication::activePopupWidget(), c().N14);
    QTest::keyClick(c().N14, Qt::Key_Escape);
    QTest::keyClick(w().menuBar(), Qt::Key_Escape);
    // The window's own shortcuts still work afterwards, and F10 still ends the program.
    press(c().ListBox, Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(desktop.texts("information").size(), 1);
    press(c().ListBox, Qt::Key_F10);
    EXPECT_FALSE(w().isVisible());
}

} // namespace
} // namespace tobrik::test
