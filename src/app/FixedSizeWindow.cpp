/*
 * Watches the main window through an event filter and applies keep() from the constructor, after
 * every state change, and, queued, after a resize away from the normal size while not maximized or
 * full screen. keep() resets the minimum and, for a normal window, asks for the normal client size
 * and resizes directly when that request is refused.
 */
#include "FixedSizeWindow.h"

#include "os/FrameHints.h"

#include <QMainWindow>
#include <QMetaObject>
#include <QResizeEvent>

namespace tobrik {

FixedSizeWindow::FixedSizeWindow(QMainWindow* window, std::function<QSize()> normalSize)
    : QObject(window), window_(window), normalSize_(std::move(normalSize)) {
    window_->installEventFilter(this);
    keep();
}

void FixedSizeWindow::keep() {
    const Qt::WindowStates state = window_->windowState();
    // A maximized window gets no minimum, so the normal size does not constrain it.
    window_->setMinimumSize(state & Qt::WindowMaximized ? QSize(0, 0) : normalSize_());
    window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (!(state & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) &&
        window_->size() != normalSize_() && !askClientSize(window_->windowHandle(), normalSize_()))
        window_->resize(normalSize_());
}

bool FixedSizeWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show:
        // The native window exists now and is not mapped yet; the hints replace the ones Qt wrote.
        askFrameFunctions(window_->windowHandle(), FrameKind::MainWindow);
        break;
    case QEvent::Resize:
        // Queued, so keep() runs after this resize event has been delivered rather than within it.
        if (!(window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) &&
            static_cast<QResizeEvent*>(event)->size() != normalSize_())
            QMetaObject::invokeMethod(
                this, [this] { keep(); }, Qt::QueuedConnection);
        break;
    case QEvent::WindowStateChange:
        keep();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tobrik
