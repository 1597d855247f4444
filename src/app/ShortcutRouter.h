// The window's keys: every key of a menu item belongs to the whole window and is taken before the
// focused control sees it, also the keys an edit box has bindings of its own for (Del, Ctrl+C,
// Ctrl+V, Ctrl+X, Ctrl+Del). A key runs its item as if the menus were opened down to it: a menu
// with an opening handler runs it first, and the item runs only if it is still enabled after
// that; a disabled item's key is swallowed. Qt's own shortcuts cannot do this (a disabled action
// lets the key through to the control), so the items carry their keys for display only.
#pragma once

#include <functional>
#include <QList>
#include <QObject>

class QAction;
class QKeyEvent;
class QMenu;
class QWidget;

namespace tobrik {

class ShortcutRouter : public QObject {
  public:
    // The menus whose items' keys count, in the order they are asked: a key found in an earlier
    // one wins.
    using Menus = std::function<QList<QMenu*>()>;
    // Runs what a menu runs as it opens; false when that failed, and the item is then not run.
    using Opening = std::function<bool(QMenu*)>;

    // Routes the keys of window, a top-level widget, from the moment it is made.
    ShortcutRouter(QWidget* window, Menus menus, Opening opening);
    ~ShortcutRouter() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool isOwnKeyEvent(QObject* watched) const;
    QAction* itemForKey(const QKeyEvent& event) const;
    void run(QAction* item);

    QWidget* window_;
    Menus menus_;
    Opening opening_;
};

} // namespace tobrik
