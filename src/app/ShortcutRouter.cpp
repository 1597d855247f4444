#include "ShortcutRouter.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>

namespace tobrik {

ShortcutRouter::ShortcutRouter(QWidget* window, Menus menus, Opening opening)
    : QObject(window), window_(window), menus_(std::move(menus)), opening_(std::move(opening)) {
    // The application's filter sees a key before the focused control and its own shortcuts.
    qApp->installEventFilter(this);
}

ShortcutRouter::~ShortcutRouter() {
    qApp->removeEventFilter(this);
}

bool ShortcutRouter::isOwnKeyEvent(QObject* watched) const {
    auto* w = qobject_cast<QWidget*>(watched);
    return w && w->window() == window_ && !QApplication::activeModalWidget() &&
           !QApplication::activePopupWidget();
}

QAction* ShortcutRouter::itemForKey(const QKeyEvent& event) const {
    const QKeyCombination pressed(event.modifiers() & ~Qt::KeypadModifier, Qt::Key(event.key()));
    for (QMenu* menu : menus_())
        for (QAction* item : menu->actions())
            if (!item->shortcut().isEmpty() && item->shortcut()[0] == pressed)
                return item;
    return nullptr;
}

void ShortcutRouter::run(QAction* item) {
    for (QMenu* menu : menus_())
        if (menu->actions().contains(item) && !opening_(menu))
            return;
    if (item->isEnabled())
        item->trigger();
}

bool ShortcutRouter::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        isOwnKeyEvent(watched)) {
        if (QAction* item = itemForKey(*static_cast<QKeyEvent*>(event))) {
            // The override claims the key from the focused control's own bindings; it then comes
            // back as a key press, which runs the item and never reaches the control.
            if (event->type() == QEvent::ShortcutOverride)
                event->accept();
            else
                run(item);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tobrik
