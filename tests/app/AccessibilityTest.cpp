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

QAccessibleInterface* reader(QObject* control) {
    return QAccessible::queryAccessibleInterface(control);
}

TEST_F(WindowTest, EveryControlHasANameAndTheSurprisingOnesADescription) {
    struct Row {
        QWidget* control;
        QString name;
        QString descriptionHas; // "" = no description needed
    };
    const Row rows[] = {
        {w().ListBox, "Список файлов", "под каким именем"},
        {w().Dir, "Папка сохранения", "маска"},
        {w().Button1, "Обзор...", "маску"},
        {w().Button2, "Добавить файл...", {}},
        {w().Button3, "Переименовать", "Копирует"},
        {w().Button4, "Очистить", {}},
        {w().Previu, "Вкл.", "предпросмотра"},
        {w().Resizer, "Менять размер", "только изображения JPEG и BMP"},
        {w().ProW, "Пропорционально W", {}},
        {w().ProH, "Пропорционально H", {}},
        {w().Pro, "Непропорционально", {}},
        {w().EW, "Ширина", "пикселях"},
        {w().EH, "Высота", "пикселях"},
        {w().Button5, "Изменить размер", "только при включённом «Менять размер»"},
        {w().ImagePrev, "Предпросмотр", "щелчок открывает"},
    };
    for (const Row& r : rows) {
        QAccessibleInterface* a = reader(r.control);
        ASSERT_TRUE(a) << r.name.toStdString();
        EXPECT_EQ(a->text(QAccessible::Name), r.name);
        if (!r.descriptionHas.isEmpty()) {
            EXPECT_TRUE(a->text(QAccessible::Description).contains(r.descriptionHas))
                << r.name.toStdString();
        }
    }
}

} // namespace
} // namespace tobrik::test
