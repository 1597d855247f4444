// The main window as a user meets it: controls, menus, start state, the basic list commands,
// help and about, and the error box.
#include "WindowFixture.h"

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
    const Row rows[] = {
        {w().ListBox, {217, 33, 642, 555}, {}},
        {w().Panel1, {0, 0, 859, 33}, {}},
        {w().Dir, {160, 4, 569, 21}, {}},
        {w().Button1, {736, 4, 57, 20}, "Обзор..."},
        {w().Panel2, {0, 33, 217, 555}, {}},
        {w().Button2, {48, 29, 121, 20}, "Добавить файл..."},
        {w().Button3, {48, 53, 121, 20}, "Переименовать"},
        {w().Button4, {48, 77, 121, 20}, "Очистить"},
        {w().Resizer, {16, 144, 193, 17}, "Менять размер"},
        {w().ProW, {16, 160, 145, 17}, "Пропорционально W"},
        {w().ProH, {16, 176, 145, 17}, "Пропорционально H"},
        {w().Pro, {16, 192, 145, 17}, "Непропорционально"},
        {w().EW, {88, 214, 121, 21}, {}},
        {w().EH, {88, 238, 121, 21}, {}},
        {w().Button5, {40, 261, 121, 20}, "Изменить размер"},
        {w().Previu, {168, 352, 45, 17}, "Вкл."},
        {w().ImagePrev, {0, 376, 217, 177}, {}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.widget->geometry(), r.geometry) << r.widget->metaObject()->className();
        if (auto* b = qobject_cast<QAbstractButton*>(r.widget)) {
            EXPECT_EQ(b->text(), r.caption);
        }
    }
    fill({"/a", "/b"});
    EXPECT_EQ(w().ListBox->visualRect(w().Files->index(1)).height(), 13) << "row height";
    const QStringList labels = {"Папка сохранения:",      "Работа с файлами",
                                "Работа с изображениями", "Width (ширина)",
                                "Height (высота)",        "Предпросмотр изображений"};
    const QLabel* labelWidgets[] = {w().Label1, w().Label2, w().Label4,
                                    w().Label5, w().Label6, w().Label3};
    for (int i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(labelWidgets[i]->text(), labels[i]);
        // The caption is never clipped by its box.
        EXPECT_GE(labelWidgets[i]->width(), labelWidgets[i]->sizeHint().width());
    }
}

TEST_F(WindowTest, StartsEmptyWithPresetSwitches) {
    EXPECT_EQ(w().Files->count(), 0);
    EXPECT_TRUE(w().Dir->text().isEmpty());
    EXPECT_FALSE(w().Resizer->isChecked());
    EXPECT_TRUE(w().Pro->isChecked());
    EXPECT_FALSE(w().ProW->isChecked());
    EXPECT_FALSE(w().ProH->isChecked());
    EXPECT_TRUE(w().EW->text().isEmpty());
    EXPECT_TRUE(w().EH->text().isEmpty());
    EXPECT_FALSE(w().Previu->isChecked());
    EXPECT_FALSE(w().N21->isChecked());
    EXPECT_TRUE(w().ImagePrev->picture().isNull());
    EXPECT_EQ(QApplication::focusWidget(), w().ListBox);
    EXPECT_EQ(NameBuffer::program().count(), 0);
    for (QAction* a : w().findChildren<QAction*>())
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
}

TEST_F(WindowTest, MenusCarryTheirCaptionsAndShortcuts) {
    struct Item {
        QAction* action;
        QString caption;
        QString key;
    };
    const Item items[] = {
        {w().N4, "Добавить...", "Ctrl+F"},
        {w().N9, "Выбрать папку...", "Ctrl+D"},
        {w().N5, "Переименовать", "Ctrl+R"},
        {w().N8, "Очистить", "Ctrl+Del"},
        {w().N7, "Выход", "F10"},
        {w().N15, "Вырезать", "Ctrl+X"},
        {w().N16, "Копировать", "Ctrl+C"},
        {w().N17, "Вставить", "Ctrl+V"},
        {w().N18, "Удалить", "Del"},
        {w().N21, "Сортировать", "Ctrl+S"},
        {w().N19, "Справка...", "F1"},
        {w().N3, "О программе...", "Ctrl+H"},
        {w().N10, "Вырезать", "Ctrl+X"},
        {w().N11, "Копировать", "Ctrl+C"},
        {w().N12, "Вставить", "Ctrl+V"},
        {w().N13, "Удалить", "Del"},
    };
    for (const Item& i : items) {
        EXPECT_EQ(i.action->text(), i.caption);
        EXPECT_EQ(i.action->shortcut().toString(QKeySequence::PortableText), i.key);
    }
    QStringList bar, keys;
    for (QAction* a : w().menuBar()->actions()) {
        bar << QString(a->text()).remove(u'&');
        keys << QKeySequence::mnemonic(a->text()).toString();
    }
    EXPECT_EQ(bar, (QStringList{"Файл", "Правка", "Справка"}));
    EXPECT_EQ(keys, (QStringList{"Alt+Ф", "Alt+П", "Alt+С"}));
    EXPECT_TRUE(w().N6->isSeparator());
    EXPECT_TRUE(w().N20->isSeparator());
    EXPECT_EQ(w().PopupMenu->actions(), (QList<QAction*>{w().N10, w().N11, w().N12, w().N13}));
}

TEST_F(WindowTest, TabWalksTheControlsInTheirOrderSkippingUncheckedRadios) {
    const QList<QWidget*> expected = {w().Dir,     w().Button1, w().Button2, w().Button3,
                                      w().Button4, w().Previu,  w().Resizer, w().EW,
                                      w().EH,      w().Pro,     w().Button5, w().ListBox};
    w().ListBox->setFocus();
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next)
            << "got " << QApplication::focusWidget()->metaObject()->className();
    }
    // With another radio button on, that one takes the place in the order.
    w().ProH->setChecked(true);
    w().Resizer->setFocus();
    QTest::keyClick(w().Resizer, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w().ProH);
    QTest::keyClick(w().ProH, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w().EW);
}

TEST_F(WindowTest, RadioButtonsFormOneGroup) {
    w().ProW->click();
    EXPECT_TRUE(w().ProW->isChecked());
    EXPECT_FALSE(w().Pro->isChecked());
    w().ProH->click();
    EXPECT_FALSE(w().ProW->isChecked());
    EXPECT_TRUE(w().ProH->isChecked());
}

TEST_F(WindowTest, MaximizedTheListTakesTheRestAndThePanelsKeepTheirParts) {
    w().showMaximized();
    QTest::qWait(0);
    const QSize client = w().centralWidget()->size();
    if (client == TTobrik::kClientSize)
        GTEST_SKIP() << "the platform did not maximize the window";
    EXPECT_EQ(w().Panel1->geometry(), QRect(0, 0, client.width(), 33));
    EXPECT_EQ(w().Panel2->geometry(), QRect(0, 33, 217, client.height() - 33));
    EXPECT_EQ(w().ListBox->geometry(), QRect(217, 33, client.width() - 217, client.height() - 33));
    EXPECT_EQ(w().Button5->geometry(), QRect(40, 261, 121, 20));
    w().showNormal();
    QTest::qWait(0);
    EXPECT_EQ(w().centralWidget()->size(), TTobrik::kClientSize);
}

TEST_F(WindowTest, AddFilesAppendsInTheDialogsOrderAndReopensAtTheFirstChoice) {
    desktop.fileChoices.push_back({});
    w().Button2->click();
    EXPECT_EQ(w().Files->count(), 0);

    const QStringList five = {"/p/e", "/p/b", "/p/a", "/p/d", "/p/c"};
    desktop.fileChoices.push_back(five);
    w().N4->trigger();
    EXPECT_EQ(w().Files->texts(), five);

    desktop.fileChoices.push_back(QStringList{"/p/a"});
    press(w().Dir, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(w().Files->texts(), five + QStringList{"/p/a"}); // duplicates are kept
    EXPECT_EQ(desktop.openFilesInitialPaths, (QStringList{"", "", "/p/e"}));
}

TEST_F(WindowTest, SortedModeFollowsTheCheckMark) {
    fill({"/c", "/A", "/b"});
    select({0, 1});
    w().N21->trigger();
    EXPECT_TRUE(w().N21->isChecked());
    EXPECT_EQ(w().Files->texts(), (QStringList{"/A", "/b", "/c"}));
    EXPECT_FALSE(w().Files->anySelected());
    desktop.fileChoices.push_back(QStringList{"/B2", "/0"});
    w().Button2->click();
    EXPECT_EQ(w().Files->texts(), (QStringList{"/0", "/A", "/b", "/B2", "/c"}));
    w().N21->trigger();
    EXPECT_FALSE(w().N21->isChecked());
    desktop.fileChoices.push_back(QStringList{"/a0"});
    w().Button2->click();
    EXPECT_EQ(w().Files->texts().last(), "/a0");
}

TEST_F(WindowTest, ClearKeepsTheBufferForALaterPaste) {
    fill({"/a", "/b"});
    select({1});
    w().N16->trigger(); // copy
    w().Button4->click();
    EXPECT_EQ(w().Files->count(), 0);
    w().Button4->click(); // clearing an empty list does nothing
    w().N17->trigger();
    EXPECT_EQ(w().Files->texts(), QStringList{"/b"});
}

TEST_F(WindowTest, OpeningAnEntryHandsItsPathToTheDesktopUnchanged) {
    w().ListBoxDblClick();
    EXPECT_TRUE(desktop.shown.empty()) << "an empty list opens nothing and says nothing";

    const QStringList odd = {"/tmp/a b/\"q\".jpg", "/tmp/$(rm -rf x).txt", "/tmp/-rf",
                             "/tmp/Фото 1.jpg"};
    fill(odd);
    for (int row = 0; row < odd.size(); ++row) {
        w().Files->setCurrent(row);
        w().ListBoxDblClick();
        EXPECT_EQ(desktop.shown.back(), (FakeDesktop::Shown{"shell", odd[row], {}}));
    }
    // The pane opens the current entry too, whatever it shows.
    w().ImagePrevClick();
    EXPECT_EQ(desktop.shown.back().text, odd.last());
}

TEST_F(WindowTest, DoubleClickOnAnEntrySelectsItThenOpensIt) {
    fill({"/x/one", "/x/two"});
    const QRect second = w().ListBox->visualRect(w().Files->index(1));
    QTest::mouseDClick(w().ListBox->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_TRUE(w().Files->selectedAt(1));
    ASSERT_FALSE(desktop.texts("shell").isEmpty());
    EXPECT_EQ(desktop.texts("shell").last(), "/x/two");
}

TEST_F(WindowTest, AboutShowsFiveLinesSeparatedByCarriageReturns) {
    press(w().ListBox, Qt::Key_H, Qt::ControlModifier);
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
    for (QCheckBox* box : {w().Resizer, w().Previu}) {
        const QPoint nearRightEdge(box->width() - 2, box->height() / 2);
        QTest::mouseClick(box, Qt::LeftButton, {}, nearRightEdge);
        EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
        QTest::mouseClick(box, Qt::LeftButton, {}, nearRightEdge);
        EXPECT_FALSE(box->isChecked()) << box->text().toStdString();
    }
    for (QRadioButton* radio : {w().ProW, w().ProH, w().Pro}) {
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(radio->width() - 2, 2));
        EXPECT_TRUE(radio->isChecked()) << radio->text().toStdString();
    }
    EXPECT_EQ(w().Resizer->width(), 193);
    EXPECT_EQ(w().ProW->width(), 145);
}

// Home and End go to the first and last entry; with Shift they select from the entry the
// keyboard selection started at.
TEST_F(WindowTest, HomeAndEndGoToAndSelectToTheFirstAndLastEntry) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int current;
        QList<int> selected;
    };
    const Case cases[] = {
        {Qt::Key_Home, Qt::NoModifier, 0, {0}},
        {Qt::Key_End, Qt::NoModifier, 4, {4}},
        {Qt::Key_Home, Qt::ShiftModifier, 0, {0, 1, 2}},
        {Qt::Key_End, Qt::ShiftModifier, 4, {2, 3, 4}},
    };
    fill({"/a", "/b", "/c", "/d", "/e"});
    for (const Case& c : cases) {
        w().Files->setCurrent(1);
        press(w().ListBox, Qt::Key_Down); // entry 2 selected by the keyboard, as a user would
        ASSERT_EQ(w().Files->selectedPositions(), QList<int>{2});
        press(w().ListBox, c.key, c.mods);
        EXPECT_EQ(w().Files->current(), c.current) << c.key << " " << c.mods;
        EXPECT_EQ(w().Files->selectedPositions(), c.selected) << c.key << " " << c.mods;
    }
}

// Each place where "ReadMe.txt" may stand, on its own and together with the others, in prepared
// folders: a current folder, a program folder bin/ and the data folder share/tobrik/ beside it.
TEST(HelpFile, IsLookedForInTheCurrentFolderThenBesideTheProgramThenInItsDataFolder) {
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
        QTemporaryDir root;
        const QString dirs[] = {root.filePath("work"), root.filePath("prefix/bin"),
                                root.filePath("prefix/share/tobrik")};
        for (const QString& d : dirs)
            ASSERT_TRUE(QDir().mkpath(d));
        for (Place p : c.files)
            put(QDir(dirs[p]).filePath("ReadMe.txt"), "help");
        const QString expected =
            QDir(dirs[c.expected == Nowhere ? Current : c.expected]).filePath("ReadMe.txt");
        EXPECT_EQ(TTobrik::helpFilePath(dirs[Current], dirs[Program]), expected) << c.name;
    }
}

TEST(HelpFile, AFolderNamedReadMeIsPassedOver) {
    QTemporaryDir root;
    ASSERT_TRUE(QDir().mkpath(root.filePath("work/ReadMe.txt")));
    ASSERT_TRUE(QDir().mkpath(root.filePath("bin")));
    put(root.filePath("bin/ReadMe.txt"), "help");
    EXPECT_EQ(TTobrik::helpFilePath(root.filePath("work"), root.filePath("bin")),
              root.filePath("bin/ReadMe.txt"));
}

TEST_F(WindowTest, HelpOpensTheReadMeOfTheProcesssCurrentFolder) {
    QTemporaryDir dir;
    put(dir.filePath("ReadMe.txt"), "help");
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    press(w().ListBox, Qt::Key_F1);
    w().N19->trigger();
    QDir::setCurrent(before);
    EXPECT_EQ(desktop.texts("shell"), QStringList(2, dir.filePath("ReadMe.txt")));
}

TEST_F(WindowTest, F10ClosesTheWindowWithoutAQuestion) {
    fill({"/a", "/b"});
    press(w().Dir, Qt::Key_F10);
    EXPECT_FALSE(w().isVisible());
    EXPECT_TRUE(desktop.shown.empty());
}

TEST(ErrorBox, AddsAFullStopOnlyAfterCharactersThatSortAfterIt) {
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
    WindowRealFiles() { useRecordingTransfer = false; }
};

TEST_F(WindowRealFiles, AnErrorInACommandShowsTheErrorBoxAndTheWindowGoesOn) {
    QTemporaryDir dir;
    const QString photo = dir.filePath("photo.jpg");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(photo, "JPEG"));
    fill({photo});
    w().Dir->setText(dir.filePath("out_*.jpg"));
    w().Resizer->setChecked(true);
    w().EW->setText("abc");
    w().EH->setText("10");
    press(w().Dir, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(desktop.texts("error"), QStringList{"'abc' is not a valid integer value."});
    EXPECT_TRUE(desktop.texts("information").isEmpty()) << "no success after an error";
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out_0.jpg")));

    w().EW->setText("4");
    press(w().Dir, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(desktop.texts("information"), QStringList{"Операция успешно завершена!"});
    EXPECT_EQ(QImage(dir.filePath("out_0.jpg")).size(), QSize(4, 10));
}

} // namespace
} // namespace tobrik::test

namespace tobrik::test {
namespace {

TEST_F(WindowTest, SortingKeepsTheCurrentPositionAndTheFirstVisibleRow) {
    QStringList many;
    for (int i = 0; i < 300; ++i)
        many << QStringLiteral("/f/%1").arg(299 - i, 3, 10, QLatin1Char('0'));
    fill(many);
    w().Files->setCurrent(150);
    w().ListBox->scrollTo(w().Files->index(120), QAbstractItemView::PositionAtTop);
    const int firstVisible = w().ListBox->rowAt(0);
    ASSERT_GT(firstVisible, 0);
    press(w().ListBox, Qt::Key_S, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(w().Files->textAt(0), "/f/000");
    EXPECT_EQ(w().Files->current(), 150);
    EXPECT_EQ(w().ListBox->rowAt(0), firstVisible);
}

} // namespace
} // namespace tobrik::test
