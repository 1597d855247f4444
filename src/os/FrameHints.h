// What the title bar and frame of a window offer, and a size, asked of an X11 window manager. Off
// X11 (on Wayland, on the offscreen platform, in a build without X11 support) nothing is asked
// and the calls do nothing.
#pragma once

class QSize;
class QWindow;

namespace tobrik {

enum class FrameKind {
    // The main window: window menu, minimize and maximize, and a frame with nothing to drag.
    // Window managers offer maximize only to a window they may resize, so resizing stays allowed;
    // the window undoes a size forced on it.
    MainWindow,
    // A modal box or the progress window: moved and closed, nothing else.
    ModalBox,
};

// Replaces the hints Qt wrote for the window. Call it once the native window exists and before
// it is mapped (from showEvent), since most window managers read the hints only when they map it.
void askFrameFunctions(QWindow* window, FrameKind kind);

// Asks for a new size of the window's client area and nothing else, so the window manager keeps
// the window where it is. (Qt sends its idea of the place along with a size, which a window
// manager that has just resized the frame itself may read against the frame: the window then
// moves by its title bar.) Returns false off X11, where the caller resizes through Qt.
bool askClientSize(QWindow* window, const QSize& size);

} // namespace tobrik
