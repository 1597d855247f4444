// What a screen reader hears: every control's name and, where its effect is not obvious, its
// description, read through Qt's accessibility interface.
#include "app/PreviewPane.h"
#include "WindowFixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace tobrik::test {
namespace {

// Returns the interface a screen reader would query for the control, or null when Qt has none for
// it.
QAccessibleInterface* reader(QObject* control) {
    return QAccessible::queryAccessibleInterface(control);
}

// Each name must match exactly, while a description is only checked to contain a telling fragment,
// so its wording can change around that fragment.
TEST_F(WindowTest, EveryControlHasANameAndTheSurprisingOnesADescription) {
    struct Row {
        QWidget* control;
        QString name;
        QString descriptionHas; // "" = no description needed
    };
    const Row rows[] = {
        {c().ListBox, "Список файлов", "под каким именем"},
        {c().Dir, "Папка сохранения", "маска"},
        {c().Button1, "Обзор...", "маску"},
        {c().Button2, "Добавить файл...", {}},
        {c().Button3, "Переименовать", "Копирует"},
        {c().Button4, "Очистить", {}},
        {c().Previu, "Вкл.", "предпросмотра"},
        {c().Resizer, "Менять размер", "только изображения JPEG и BMP"},
        {c().ProW, "Пропорционально W", {}},
        {c().ProH, "Пропорционально H", {}},
        {c().Pro, "Непропорционально", {}},
        {c().EW, "Ширина", "пикселях"},
        {c().EH, "Высота", "пикселях"},
        {c().Button5, "Изменить размер", "только при включённом «Менять размер»"},
        {c().ImagePrev, "Предпросмотр", "щелчок открывает"},
    };
    // The rows are checked in turn; a control without an interface stops the test at once, naming
    // that control.
    for (const Row& r : rows) {
        QAccessibleInterface* a = reader(r.control);
        ASSERT_TRUE(a) << r.name.toStdString();
        EXPECT_EQ(a->text(QAccessible::Name), r.name);
        // An empty fragment skips the description check and does not require the description to be
        // empty.
        if (!r.descriptionHas.isEmpty()) {
            EXPECT_TRUE(a->text(QAccessible::Description).contains(r.descriptionHas))
                << r.name.toStdString();
        }
    }
}

// Each box must be labelled by exactly one other control: a missing label or a second one makes
// the list differ from the one-caption list.
TEST_F(WindowTest, BoxesAreLabelledByTheCaptionsBesideThem) {
    const std::pair<QWidget*, QString> rows[] = {{c().Dir, "Папка сохранения:"},
                                                 {c().EW, "Width (ширина)"},
                                                 {c().EH, "Height (высота)"},
                                                 {c().Previu, "Предпросмотр изображений"}};
    for (const auto& [box, caption] : rows) {
        QStringList labels;
        // Each relation pairs the related interface with its relation flags; only the label's name
        // is kept.
        for (const auto& [other, relation] : reader(box)->relations(QAccessible::Label))
            labels << other->text(QAccessible::Name);
        EXPECT_EQ(labels, QStringList{caption}) << caption.toStdString();
    }
}

TEST_F(WindowTest, ListIsOneColumnOfPathsWithoutAHeader) {
    // Three entries with the second selected, so the checks below can tell selected cells from
    // unselected ones.
    fill({"/photos/a.jpg", "/photos/b.png", "/photos/c.bmp"});
    select({1});
    QAccessibleInterface* list = reader(c().ListBox);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    QAccessibleTableInterface* table = list->tableInterface();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->columnCount(), 1);
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_TRUE(table->columnDescription(0).isEmpty());
    // Three children for three rows means the table exposes no header cells besides the entries.
    ASSERT_EQ(list->childCount(), 3) << "no header cells besides the entries";
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* entry = list->child(i);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->role(), QAccessible::ListItem);
        EXPECT_EQ(entry->text(QAccessible::Name), c().Files->textAt(i));
        EXPECT_EQ(entry->state().selected, i == 1);
        EXPECT_EQ(list->indexOfChild(entry), i);
        EXPECT_EQ(table->cellAt(i, 0), entry);
    }
    EXPECT_EQ(table->selectedRows(), QList<int>{1});
    // Hit-testing the centre of the third entry's rectangle must return that entry, so the
    // reported geometry agrees with childAt.
    EXPECT_EQ(
        list->childAt(list->child(2)->rect().center().x(), list->child(2)->rect().center().y()),
        list->child(2));

    // After clearing, the same interface reports no children, and asking for the first one gives
    // null rather than a leftover entry.
    c().Button4->click(); // "Очистить"
    EXPECT_EQ(list->childCount(), 0);
    EXPECT_EQ(list->child(0), nullptr);
}

} // namespace
} // namespace tobrik::test
