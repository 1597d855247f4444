// The main window as a user meets it: controls, menus, start state, the basic list commands,
// help and about, and the error box.
#include "WindowFixture.h"

#include "app/HelpFile.h"
#include "app/PreviewPane.h"
#include "platform/Error.h"
#include "TestFiles.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

namespace tobrik::test {
namespace {

TEST_F(WindowTest, ControlsStandAtTheirPlacesWithTheirCaptions) {
    EXPECT_EQ(w().windowTitle(), "Tobrik");
    EXPECT_EQ(w().centralWidget()->size(), QSize(859, 588));
    struct Row {
        QWidget* widget;
        QRect geometry;
        QString caption;
    };
    // Geometries are relative to each widget's parent. The list and panels fill the 859×588
    // client: 33 + 555 down and 217 + 642 across.
    const Row rows[] = {
        {c().ListBox, {217, 33, 642, 555}, {}},
        {c().Panel1, {0, 0, 859, 33}, {}},
        {c().Dir, {160, 4, 569, 21}, {}},
        {c().Button1, {736, 4, 57, 20}, "Обзор..."},
        {c().Panel2, {0, 33, 217, 555}, {}},
        {c().Button2, {48, 29, 121, 20}, "Добавить файл..."},
        {c().Button3, {48, 53, 121, 20}, "Переименовать"},
        {c().Button4, {48, 77, 121, 20}, "Очистить"},
        {c().Resizer, {16, 144, 193, 17}, "Менять размер"},
        {c().ProW, {16, 160, 145, 17}, "Пропорционально W"},
        {c().ProH, {16, 176, 145, 17}, "Пропорционально H"},
        {c().Pro, {16, 192, 145, 17}, "Непропорционально"},
        {c().EW, {88, 214, 121, 21}, {}},
        {c().EH, {88, 238, 121, 21}, {}},
        {c().Button5, {40, 261, 121, 20}, "Изменить размер"},
        {c().Previu, {168, 352, 45, 17}, "Вкл."},
        {c().ImagePrev, {0, 376, 217, 177}, {}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.widget->geometry(), r.geometry) << r.widget->metaObject()->className();
        // Only buttons and check boxes have a caption compared; the empty captions of the other
        // rows are not checked.
        if (auto* b = qobject_cast<QAbstractButton*>(r.widget)) {
            EXPECT_EQ(b->text(), r.caption);
        }
    }
    fill({"/a", "/b"});
    // Each list row is 13 px high. The tooltip test relies on this when it places a point below
    // the last row.
    EXPECT_EQ(c().ListBox->visualRect(c().Files->index(1)).height(), 13) << "row height";
    const QStringList labels = {"Папка сохранения:",      "Работа с файлами",
                                "Работа с изображениями", "Width (ширина)",
                                "Height (высота)",        "Предпросмотр изображений"};
    // The order pairs by index with the captions above, so Label3 takes the sixth caption, not the
    // third.
    const QLabel* labelWidgets[] = {c().Label1, c().Label2, c().Label4,
                                    c().Label5, c().Label6, c().Label3};
    for (int i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(labelWidgets[i]->text(), labels[i]);
        // The caption is never clipped by its box.
        EXPECT_GE(labelWidgets[i]->width(), labelWidgets[i]->sizeHint().width());
    }
}

TEST_F(WindowTest, StartsEmptyWithPresetSwitches) {
    EXPECT_EQ(c().Files->count(), 0);
    EXPECT_TRUE(c().Dir->text().isEmpty());
    EXPECT_FALSE(c().Resizer->isChecked());
    EXPECT_TRUE(c().Pro->isChecked());
    EXPECT_FALSE(c().ProW->isChecked());
    EXPECT_FALSE(c().ProH->isChecked());
    EXPECT_TRUE(c().EW->text().isEmpty());
    EXPECT_TRUE(c().EH->text().isEmpty());
    EXPECT_FALSE(c().Previu->isChecked());
    EXPECT_FALSE(c().N21->isChecked());
    EXPECT_TRUE(c().ImagePrev->picture().isNull());
    // At start the focus is on the list, so keys typed first go to it.
    EXPECT_EQ(QApplication::focusWidget(), c().ListBox);
    EXPECT_EQ(NameBuffer::program().count(), 0);
    // Even the edit items are enabled here, although the shortcut tests show a refresh with an
    // empty list and buffer disabling them.
    for (QAction* a : w().findChildren<QAction*>())
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
}

TEST_F(WindowTest, MenusCarryTheirCaptionsAndShortcuts) {
    struct Item {
        QAction* action;
        QString caption;
        QString key;
    };
    // The Edit menu items N15–N18 and the pop-up items N10–N13 share captions and keys. Keys are
    // compared in PortableText form, so "Ctrl+Del" reads the same on every platform.
    const Item items[] = {
        {c().N4, "Добавить...", "Ctrl+F"},
        {c().N9, "Выбрать папку...", "Ctrl+D"},
        {c().N5, "Переименовать", "Ctrl+R"},
        {c().N8, "Очистить", "Ctrl+Del"},
        {c().N7, "Выход", "F10"},
        {c().N15, "Вырезать", "Ctrl+X"},
        {c().N16, "Копировать", "Ctrl+C"},
        {c().N17, "Вставить", "Ctrl+V"},
        {c().N18, "Удалить", "Del"},
        {c().N21, "Сортировать", "Ctrl+S"},
        {c().N19, "Справка...", "F1"},
        {c().N3, "О программе...", "Ctrl+H"},
        {c().N10, "Вырезать", "Ctrl+X"},
        {c().N11, "Копировать", "Ctrl+C"},
        {c().N12, "Вставить", "Ctrl+V"},
        {c().N13, "Удалить", "Del"},
    };
    for (const Item& i : items) {
        EXPECT_EQ(i.action->text(), i.caption);
        EXPECT_EQ(i.action->shortcut().toString(QKeySequence::PortableText), i.key);
    }
    QStringList bar, keys;
    for (QAction* a : w().menuBar()->actions()) {
        bar << QString(a->text()).remove(u'&');
        // QKeySequence::mnemonic reads the Alt key from the caption's access mark; the `&` is
        // stripped from the caption itself for the `bar` comparison.
        keys << QKeySequence::mnemonic(a->text()).toString();
    }
    EXPECT_EQ(bar, (QStringList{"Файл", "Правка", "Справка"}));
    EXPECT_EQ(keys, (QStringList{"Alt+Ф", "Alt+П", "Alt+С"}));
    EXPECT_TRUE(c().N6->isSeparator());
    EXPECT_TRUE(c().N20->isSeparator());
    // The pop-up holds exactly these four items in this order, with no separator.
    EXPECT_EQ(c().PopupMenu->actions(), (QList<QAction*>{c().N10, c().N11, c().N12, c().N13}));
}

// Tab reaches only the checked button of the radio group. At start Pro is checked, so it comes
// between EH and Button5. After Button5 the focus wraps back to the list.
TEST_F(WindowTest, TabWalksTheControlsInTheirOrderSkippingUncheckedRadios) {
    const QList<QWidget*> expected = {c().Dir,     c().Button1, c().Button2, c().Button3,
                                      c().Button4, c().Previu,  c().Resizer, c().EW,
                                      c().EH,      c().Pro,     c().Button5, c().ListBox};
    c().ListBox->setFocus();
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next)
            << "got " << QApplication::focusWidget()->metaObject()->className();
    }
    // With another radio button on, that one takes the place in the order.
    c().ProH->setChecked(true);
    // When ProH is checked, it is reached at its own place right after Resizer, and Pro drops out
    // of the chain.
    c().Resizer->setFocus();
    QTest::keyClick(c().Resizer, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), c().ProH);
    QTest::keyClick(c().ProH, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), c().EW);
}

TEST_F(WindowTest, RadioButtonsFormOneGroup) {
    // click() toggles the button as a user would, so the exclusive group unchecks the others.
    c().ProW->click();
    EXPECT_TRUE(c().ProW->isChecked());
    EXPECT_FALSE(c().Pro->isChecked());
    c().ProH->click();
    EXPECT_FALSE(c().ProW->isChecked());
    EXPECT_TRUE(c().ProH->isChecked());
}

TEST_F(WindowTest, MaximizedTheListTakesTheRestAndThePanelsKeepTheirParts) {
    w().showMaximized();
    // Let the pending resize events run before the sizes are read.
    QTest::qWait(0);
    const QSize client = w().centralWidget()->size();
    // The offscreen platform may leave the size unchanged, in which case there is nothing to
    // check.
    if (client == TTobrik::kClientSize)
        GTEST_SKIP() << "the platform did not maximize the window";
    // Panel1 keeps its 33 px height and stretches across; Panel2 keeps its 217 px width and
    // stretches down; the list takes the rest. Button5 keeps its place on the panel.
    EXPECT_EQ(c().Panel1->geometry(), QRect(0, 0, client.width(), 33));
    EXPECT_EQ(c().Panel2->geometry(), QRect(0, 33, 217, client.height() - 33));
    EXPECT_EQ(c().ListBox->geometry(), QRect(217, 33, client.width() - 217, client.height() - 33));
    EXPECT_EQ(c().Button5->geometry(), QRect(40, 261, 121, 20));
    w().showNormal();
    QTest::qWait(0);
    // Restoring returns exactly the designed client size.
    EXPECT_EQ(w().centralWidget()->size(), TTobrik::kClientSize);
}

TEST_F(WindowTest, AddFilesAppendsInTheDialogsOrderAndReopensAtTheFirstChoice) {
    // Each dialog pops the next queued answer; an empty answer acts as a cancel and adds nothing.
    desktop.fileChoices.push_back({});
    c().Button2->click();
    EXPECT_EQ(c().Files->count(), 0);

    const QStringList five = {"/p/e", "/p/b", "/p/a", "/p/d", "/p/c"};
    desktop.fileChoices.push_back(five);
    c().N4->trigger();
    EXPECT_EQ(c().Files->texts(), five);

    desktop.fileChoices.push_back(QStringList{"/p/a"});
    press(c().Dir, Qt::Key_F, Qt::ControlModifier);
    // Entries are appended as the dialog returned them, unsorted and with duplicates.
    EXPECT_EQ(c().Files->texts(), five + QStringList{"/p/a"}); // duplicates are kept
    // The first two dialogs open with no path: the first had no earlier choice and the second
    // followed a cancel. The third opens at "/p/e", the first file of the previous choice.
    EXPECT_EQ(desktop.openFilesInitialPaths, (QStringList{"", "", "/p/e"}));
}

// The order ignores letter case: "/A" sorts between "/0" and "/b", and "/b" sorts before "/B2" as
// its prefix. Sorting also drops the selection.
TEST_F(WindowTest, SortedModeFollowsTheCheckMark) {
    fill({"/c", "/A", "/b"});
    select({0, 1});
    c().N21->trigger();
    EXPECT_TRUE(c().N21->isChecked());
    EXPECT_EQ(c().Files->texts(), (QStringList{"/A", "/b", "/c"}));
    EXPECT_FALSE(c().Files->anySelected());
    desktop.fileChoices.push_back(QStringList{"/B2", "/0"});
    c().Button2->click();
    // While the mark is on, newly added files are merged into the sorted order rather than
    // appended.
    EXPECT_EQ(c().Files->texts(), (QStringList{"/0", "/A", "/b", "/B2", "/c"}));
    c().N21->trigger();
    EXPECT_FALSE(c().N21->isChecked());
    desktop.fileChoices.push_back(QStringList{"/a0"});
    c().Button2->click();
    // With the mark off, a new file goes to the end again.
    EXPECT_EQ(c().Files->texts().last(), "/a0");
}

TEST_F(WindowTest, ClearKeepsTheBufferForALaterPaste) {
    fill({"/a", "/b"});
    select({1});
    // Copy first, so the buffer holds "/b" when the list is cleared.
    c().N16->trigger(); // copy
    c().Button4->click();
    EXPECT_EQ(c().Files->count(), 0);
    c().Button4->click(); // clearing an empty list does nothing
    c().N17->trigger();
    EXPECT_EQ(c().Files->texts(), QStringList{"/b"});
}

TEST_F(WindowTest, OpeningAnEntryHandsItsPathToTheDesktopUnchanged) {
    // A double-click on an empty list must not call the desktop at all.
    w().ListBoxDblClick();
    EXPECT_TRUE(desktop.shown.empty()) << "an empty list opens nothing and says nothing";

    // The paths hold quotes, spaces, shell syntax, a leading dash and Cyrillic; each must reach
    // the desktop as exactly this text.
    const QStringList odd = {"/tmp/a b/\"q\".jpg", "/tmp/$(rm -rf x).txt", "/tmp/-rf",
                             "/tmp/Фото 1.jpg"};
    fill(odd);
    for (int row = 0; row < odd.size(); ++row) {
        c().Files->setCurrent(row);
        w().ListBoxDblClick();
        EXPECT_EQ(desktop.shown.back(), (FakeDesktop::Shown{"shell", odd[row], {}}));
    }
    // The pane opens the current entry too, whatever it shows.
    w().ImagePrevClick();
    EXPECT_EQ(desktop.shown.back().text, odd.last());
}

TEST_F(WindowTest, DoubleClickOnAnEntrySelectsItThenOpensIt) {
    fill({"/x/one", "/x/two"});
    const QRect second = c().ListBox->visualRect(c().Files->index(1));
    // One real double-click on the second row's centre both selects the row and opens it.
    QTest::mouseDClick(c().ListBox->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_TRUE(c().Files->selectedAt(1));
    ASSERT_FALSE(desktop.texts("shell").isEmpty());
    EXPECT_EQ(desktop.texts("shell").last(), "/x/two");
}

TEST_F(WindowTest, AboutShowsFiveLinesSeparatedByCarriageReturns) {
    press(c().ListBox, Qt::Key_H, Qt::ControlModifier);
    ASSERT_EQ(desktop.texts("information").size(), 1);
    const QString text = desktop.texts("information").first();
    EXPECT_FALSE(text.contains(u'\n'));
    const QStringList lines = text.split(u'\r');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QString(17, u' ') + "Tobrik Professional 2.0");
    EXPECT_TRUE(lines[1].startsWith(QString(20, u' ')) && lines[1][20] != u' ');
    EXPECT_TRUE(lines[2].startsWith(QString(17, u' ')) && lines[2][17] != u' ');
    EXPECT_EQ(lines[3], "Программа пакетного переименования файлов.");
    EXPECT_EQ(lines[4], QString(33, u' ') + "21.12.09");
}

// A click anywhere inside a check box's or radio button's place toggles it, also right of its
// caption.
TEST_F(WindowTest, CheckBoxesAndRadioButtonsAnswerClicksInTheirWholePlace) {
    // The click lands 2 px inside the right edge, to the right of the caption. Together with the
    // width checks below, this shows the whole designed box answers clicks.
    for (QCheckBox* box : {c().Resizer, c().Previu}) {
        const QPoint nearRightEdge(box->width() - 2, box->height() / 2);
        QTest::mouseClick(box, Qt::LeftButton, {}, nearRightEdge);
        EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
        QTest::mouseClick(box, Qt::LeftButton, {}, nearRightEdge);
        EXPECT_FALSE(box->isChecked()) << box->text().toStdString();
    }
    for (QRadioButton* radio : {c().ProW, c().ProH, c().Pro}) {
        // A radio button can only be turned on by a click, so each one is checked once, at its
        // top-right corner.
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(radio->width() - 2, 2));
        EXPECT_TRUE(radio->isChecked()) << radio->text().toStdString();
    }
    EXPECT_EQ(c().Resizer->width(), 193);
    EXPECT_EQ(c().ProW->width(), 145);
}

// Home and End make the first or last entry current and the only one selected, and the start of
// the next Shift selection, also when it is current already; with Shift they select from that
// start. Each start is reached as a user reaches it.
class HomeAndEnd : public WindowTest {
  protected:
    // Six entries, "/f0" to "/f5", with the keyboard focus on the list so the key() calls reach
    // it.
    void SetUp() override {
        WindowTest::SetUp();
        fill({"/f0", "/f1", "/f2", "/f3", "/f4", "/f5"});
        c().ListBox->setFocus();
    }

  public:
    void click(int row, Qt::KeyboardModifiers mods = {}) {
        const QRect r = c().ListBox->visualRect(c().Files->index(row));
        QTest::mouseClick(c().ListBox->viewport(), Qt::LeftButton, mods, r.center());
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(c().ListBox, k, mods); }
};

TEST_F(HomeAndEnd, FromEachStart) {
    struct Start {
        const char* name;
        std::function<void(HomeAndEnd&)> reach;
        int current;
        QList<int> selected;
    };
    const Start starts[] = {
        {"first clicked", [](HomeAndEnd& t) { t.click(0); }, 0, {0}},
        {"last clicked", [](HomeAndEnd& t) { t.click(5); }, 5, {5}},
        {"all by Shift+End: last current",
         [](HomeAndEnd& t) {
             t.click(0);
             t.key(Qt::Key_End, Qt::ShiftModifier);
         },
         5,
         {0, 1, 2, 3, 4, 5}},
        {"all by Shift+Home: first current",
         [](HomeAndEnd& t) {
             t.click(5);
             t.key(Qt::Key_Home, Qt::ShiftModifier);
         },
         0,
         {0, 1, 2, 3, 4, 5}},
        {"middle by the keyboard",
         [](HomeAndEnd& t) {
             t.click(2);
             t.key(Qt::Key_Down);
         },
         3,
         {3}},
        {"two by Ctrl+click",
         [](HomeAndEnd& t) {
             t.click(2);
             t.click(4, Qt::ControlModifier);
         },
         4,
         {2, 4}},
    };
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* name;
    };
    const Key keys[] = {{Qt::Key_Home, {}, "Home"},
                        {Qt::Key_End, {}, "End"},
                        {Qt::Key_Home, Qt::ShiftModifier, "Shift+Home"},
                        {Qt::Key_End, Qt::ShiftModifier, "Shift+End"}};
    // What each key gives from each start, in the order of keys above: {current, selected}.
    const std::vector<std::pair<int, QList<int>>> expected[] = {
        {{0, {0}}, {5, {5}}, {0, {0}}, {5, {0, 1, 2, 3, 4, 5}}},
        {{0, {0}}, {5, {5}}, {0, {0, 1, 2, 3, 4, 5}}, {5, {5}}},
        {{0, {0}}, {5, {5}}, {0, {0}}, {5, {0, 1, 2, 3, 4, 5}}},
        {{0, {0}}, {5, {5}}, {0, {0, 1, 2, 3, 4, 5}}, {5, {5}}},
        {{0, {0}}, {5, {5}}, {0, {0, 1, 2, 3}}, {5, {3, 4, 5}}},
        // A Ctrl+click's entry stays selected beside a Shift selection, as with Shift+arrows.
        {{0, {0}}, {5, {5}}, {0, {0, 1, 2, 3, 4}}, {5, {2, 4, 5}}},
    };
    // Each start and key pair begins afresh, because each `reach` starts with a plain click that
    // replaces the previous selection. Take the keyboard start: click 2 then Down makes row 3
    // current and the anchor, so Shift+Home gives 0–3 and Shift+End gives 3–5. From the Ctrl+click
    // start the anchor is 4: Shift+End keeps 2 and adds 4–5.
    for (size_t s = 0; s < std::size(starts); ++s) {
        for (size_t k = 0; k < std::size(keys); ++k) {
            // Names the key and start in failure messages, since one test covers all 24 pairs.
            const std::string what = std::string(keys[k].name) + " from " + starts[s].name;
            starts[s].reach(*this);
            // Asserts the start was really reached, so a failure is not blamed on the key.
            ASSERT_EQ(c().Files->current(), starts[s].current) << starts[s].name;
            ASSERT_EQ(c().Files->selectedPositions(), starts[s].selected) << starts[s].name;
            key(keys[k].key, keys[k].mods);
            EXPECT_EQ(c().Files->current(), expected[s][k].first) << what;
            EXPECT_EQ(c().Files->selectedPositions(), expected[s][k].second) << what;
        }
    }
}

// Shift+End selects everything, plain End narrows the selection to the last entry, and Del then
// removes "/f5" alone.
TEST_F(HomeAndEnd, EndThenDelDeletesOnlyTheLastEntry) {
    click(0);
    key(Qt::Key_End, Qt::ShiftModifier);
    key(Qt::Key_End);
    key(Qt::Key_Delete);
    EXPECT_EQ(c().Files->texts(), (QStringList{"/f0", "/f1", "/f2", "/f3", "/f4"}));
}

// The start moves with Home and End, for Shift with the arrows and with a click too.
TEST_F(HomeAndEnd, TheNextShiftSelectionStartsThere) {
    // Click 1 and Shift+End select 1–5. End then makes 5 the only selection and the anchor, so
    // Shift+Up gives {4, 5}. Home moves the anchor to 0, so Shift+click on 2 gives 0–2 and
    // Shift+End gives all six.
    click(1);
    key(Qt::Key_End, Qt::ShiftModifier);
    key(Qt::Key_End);
    key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(c().Files->selectedPositions(), (QList<int>{4, 5}));
    key(Qt::Key_Home);
    click(2, Qt::ShiftModifier);
    EXPECT_EQ(c().Files->selectedPositions(), (QList<int>{0, 1, 2}));
    key(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(c().Files->selectedPositions(), (QList<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(HomeAndEnd, ALoneEntryIsSelected) {
    c().Files->clear();
    fill({"/only"});
    // The only entry is current already, yet End and Home still select it, including after the
    // selection was cleared.
    key(Qt::Key_End);
    EXPECT_EQ(c().Files->selectedPositions(), QList<int>{0});
    c().Files->selectionModel()->clearSelection();
    key(Qt::Key_Home);
    EXPECT_EQ(c().Files->selectedPositions(), QList<int>{0});
}

// Each place where "ReadMe.txt" may stand, on its own and together with the others, in prepared
// folders: a current folder, a program folder bin/ and the data folder share/tobrik/ beside it.
TEST(HelpFile, IsLookedForInTheCurrentFolderThenBesideTheProgramThenInItsDataFolder) {
    // Current, Program and Data double as indices into `dirs`; Nowhere appears only as an expected
    // result.
    enum Place { Current, Program, Data, Nowhere };
    struct Case {
        std::vector<Place> files; // where a ReadMe.txt file is prepared
        Place expected;
        const char* name;
    };
    const Case cases[] = {
        {{Current}, Current, "current folder only"},
        {{Program}, Program, "beside the program only"},
        {{Data}, Data, "data folder only"},
        {{Current, Program, Data}, Current, "the current folder comes first"},
        {{Program, Data}, Program, "beside the program before the data folder"},
        {{Current, Data}, Current, "the current folder before the data folder"},
        {{}, Nowhere, "nowhere: the name in the current folder"},
    };
    for (const Case& c : cases) {
        // A fresh temporary folder per case, so files prepared for one case cannot reach the next.
        QTemporaryDir root;
        // The data folder lies beside the program's bin folder under a shared prefix, so only the
        // current and program folders are passed to helpFilePath.
        const QString dirs[] = {root.filePath("work"), root.filePath("prefix/bin"),
                                root.filePath("prefix/share/tobrik")};
        for (const QString& d : dirs)
            ASSERT_TRUE(QDir().mkpath(d));
        for (Place p : c.files)
            put(QDir(dirs[p]).filePath("ReadMe.txt"), "help");
        const QString expected =
            QDir(dirs[c.expected == Nowhere ? Current : c.expected]).filePath("ReadMe.txt");
        EXPECT_EQ(helpFilePath(dirs[Current], dirs[Program]), expected) << c.name;
    }
}

TEST(HelpFile, AFolderNamedReadMeIsPassedOver) {
    QTemporaryDir root;
    // In the current folder, ReadMe.txt is a directory, so the search goes on to the program
    // folder's file.
    ASSERT_TRUE(QDir().mkpath(root.filePath("work/ReadMe.txt")));
    ASSERT_TRUE(QDir().mkpath(root.filePath("bin")));
    put(root.filePath("bin/ReadMe.txt"), "help");
    EXPECT_EQ(helpFilePath(root.filePath("work"), root.filePath("bin")),
              root.filePath("bin/ReadMe.txt"));
}

TEST_F(WindowTest, HelpOpensTheReadMeOfTheProcesssCurrentFolder) {
    QTemporaryDir dir;
    put(dir.filePath("ReadMe.txt"), "help");
    const QString before = QDir::currentPath();
    // Help reads the process's current folder, so the test changes it and restores it before
    // asserting, so that later tests run in the original folder.
    QDir::setCurrent(dir.path());
    press(c().ListBox, Qt::Key_F1);
    c().N19->trigger();
    QDir::setCurrent(before);
    // F1 and the menu item each open the file once, giving two identical shell entries.
    EXPECT_EQ(desktop.texts("shell"), QStringList(2, dir.filePath("ReadMe.txt")));
}

TEST_F(WindowTest, F10ClosesTheWindowWithoutAQuestion) {
    fill({"/a", "/b"});
    // Even with entries in the list, F10 closes at once and shows no question.
    press(c().Dir, Qt::Key_F10);
    EXPECT_FALSE(w().isVisible());
    EXPECT_TRUE(desktop.shown.empty());
}

TEST(ErrorBox, AddsAFullStopOnlyAfterCharactersThatSortAfterIt) {
    // The cutoff is the full stop's code 0x2E. Closing bracket (0x29), "!" (0x21) and "-" (0x2D)
    // get no stop, while "/" (0x2F), digits, letters and Cyrillic get one. A text already ending
    // in "." is unchanged, and an empty text stays empty.
    const std::pair<QString, QString> cases[] = {
        {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
        {"JPEG error #53", "JPEG error #53."},
        {"Cannot open file \"/x\". No such file or directory",
         "Cannot open file \"/x\". No such file or directory."},
        {"List index out of bounds (5)", "List index out of bounds (5)"},
        {"Done.", "Done."},
        {"Stop!", "Stop!"},
        {"Ошибка", "Ошибка."},
        {"path/", "path/."},
        {"a-", "a-"},
        {"", ""},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(errorBoxText(message), shown) << message.toStdString();
}

class WindowRealFiles : public WindowTest {
  protected:
    // Set in the constructor because SetUp, which runs afterwards, reads the flag when it builds
    // the window.
    WindowRealFiles() { useRecordingTransfer = false; }
};

TEST_F(WindowRealFiles, AnErrorInACommandShowsTheErrorBoxAndTheWindowGoesOn) {
    QTemporaryDir dir;
    const QString photo = dir.filePath("photo.jpg");
    // An 8×8 JPEG on disk, so the run has a real image to scale.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(photo, "JPEG"));
    fill({photo});
    c().Dir->setText(dir.filePath("out_*.jpg"));
    c().Resizer->setChecked(true);
    c().EW->setText("abc");
    c().EH->setText("10");
    // Ctrl+R starts the run. The width "abc" is rejected, so the error box is shown with its added
    // full stop and nothing is written.
    press(c().Dir, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(desktop.texts("error"), QStringList{"'abc' is not a valid integer value."});
    EXPECT_TRUE(desktop.texts("information").isEmpty()) << "no success after an error";
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out_0.jpg")));

    c().EW->setText("4");
    press(c().Dir, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(desktop.texts("information"), QStringList{"Операция успешно завершена!"});
    // With non-proportional scaling preset at start, the output takes exactly the width 4 and
    // height 10 given.
    EXPECT_EQ(QImage(dir.filePath("out_0.jpg")).size(), QSize(4, 10));
}

} // namespace
} // namespace tobrik::test

namespace tobrik::test {
namespace {

TEST_F(WindowTest, SortingKeepsTheCurrentPositionAndTheFirstVisibleRow) {
    QStringList many;
    // Three hundred names in reverse order, zero-padded to three digits: "/f/299" first and
    // "/f/000" last.
    for (int i = 0; i < 300; ++i)
        many << QStringLiteral("/f/%1").arg(299 - i, 3, 10, QLatin1Char('0'));
    fill(many);
    c().Files->setCurrent(150);
    c().ListBox->scrollTo(c().Files->index(120), QAbstractItemView::PositionAtTop);
    const int firstVisible = c().ListBox->rowAt(0);
    // Asserts the scroll took effect, so the later check of the top row means something.
    ASSERT_GT(firstVisible, 0);
    press(c().ListBox, Qt::Key_S, Qt::ControlModifier);
    // Let any deferred scroll and layout work run before the top row is read.
    QApplication::processEvents();
    EXPECT_EQ(c().Files->textAt(0), "/f/000");
    // The current position stays at 150 after sorting, although a different entry now stands
    // there.
    EXPECT_EQ(c().Files->current(), 150);
    EXPECT_EQ(c().ListBox->rowAt(0), firstVisible);
}

} // namespace
} // namespace tobrik::test
