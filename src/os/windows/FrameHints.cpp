// Windows: the window manager takes no hints beyond what Qt gives it, and Qt sizes the window.
#include "os/FrameHints.h"

namespace tobrik {

void askFrameFunctions(QWindow*, FrameKind) {}

bool askClientSize(QWindow*, const QSize&) {
    return false;
}

} // namespace tobrik
