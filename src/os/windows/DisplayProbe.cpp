// Windows: the desktop is always there, and Qt's own platform plugin starts on it; neither X11
// nor Wayland is ever asked.
#include "os/DisplayProbe.h"

namespace tobrik {

DisplayEnvironment DisplayEnvironment::current() {
    DisplayEnvironment env;
    env.qpaPlatform = qgetenv("QT_QPA_PLATFORM");
    return env;
}

DisplayProbes DisplayProbes::real() {
    return {nullptr, [](const QByteArray&) { return false; }, [] { return false; }};
}

DisplayChoice chooseDisplay(const DisplayEnvironment&, const DisplayProbes&) {
    return {};
}

bool virtualDisplayHelps() {
    return false;
}

bool x11DisplayAnswers(const QByteArray&) {
    return false;
}

QByteArray waylandSocketPath(const QByteArray&, const QByteArray&) {
    return {};
}

bool waylandCompositorAnswers(const QByteArray&) {
    return false;
}

bool waylandPluginInstalled() {
    return false;
}

} // namespace tobrik
