// The main window's size policy: one fixed size while it is not maximized, with minimize and
// maximize still offered. Equal minimum and maximum sizes would also take the maximize button
// away, so the frame is given nothing to drag (the window manager's hints, on X11) and the normal
// size is only a minimum: the window never gets smaller, and any other size forced on it while it
// is not maximized is undone.
#pragma once

#include <functional>
#include <QObject>
#include <QSize>

class QMainWindow;

namespace tobrik {

class FixedSizeWindow : public QObject {
  public:
    // Keeps window at its normal size (what normalSize answers: the whole window) from now on.
    FixedSizeWindow(QMainWindow* window, std::function<QSize()> normalSize);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void keep();

    QMainWindow* window_;
    std::function<QSize()> normalSize_;
};

} // namespace tobrik
