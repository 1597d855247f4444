// A build without X11 support: no window manager is asked anything, and Qt sizes the window.
#include "os/DisplayProbe.h"
#include "os/FrameHints.h"

namespace tobrik {

void askFrameFunctions(QWindow*, FrameKind) {}

bool askClientSize(QWindow*, const QSize&) {
    return false;
}

} // namespace tobrik
