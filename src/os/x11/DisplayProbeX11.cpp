// The X11 half of the display probe.
#include "os/DisplayProbe.h"

#include <xcb/xcb.h>

namespace tobrik {

bool x11DisplayAnswers(const QByteArray& display) {
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    const bool answers = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    return answers;
}

} // namespace tobrik
