// Which window system the program can show its window on, decided before Qt starts: Qt aborts
// with a long message when its platform cannot start, while the program owes its user one line
// that names the cause. X11 and Wayland are probed each in their own file.
#pragma once

#include <functional>
#include <QByteArray>

namespace tobrik {

// The variables that decide where Qt puts the window.
struct DisplayEnvironment {
    QByteArray qpaPlatform{};    // QT_QPA_PLATFORM: a platform, or several separated by ';'
    QByteArray display{};        // DISPLAY
    QByteArray waylandDisplay{}; // WAYLAND_DISPLAY
    bool waylandSocket = false;  // WAYLAND_SOCKET: a connection handed over by a parent
    QByteArray runtimeDir{};     // XDG_RUNTIME_DIR
    QByteArray sessionType{};    // XDG_SESSION_TYPE

    static DisplayEnvironment current();
};

// How a display is asked whether it answers; the real probes below, or a test's stand-ins.
struct DisplayProbes {
    // Empty in a build without X11 support (TOBRIK_X11=OFF): X11 is then never chosen.
    std::function<bool(const QByteArray& display)> x11Answers;
    std::function<bool(const QByteArray& socketPath)> waylandAnswers;
    std::function<bool()> waylandPlugin;

    static DisplayProbes real();
};

struct DisplayChoice {
    // What QT_QPA_PLATFORM must say while Qt starts (the display that answers, so that Qt never
    // tries a dead one first); empty to leave it as it is.
    QByteArray platform;
    // Why no window can be shown, as one line without a full stop; empty when one can.
    QByteArray problem;
};

DisplayChoice chooseDisplay(const DisplayEnvironment& env, const DisplayProbes& probes);

// Whether a virtual display (xvfb-run) stands in where no desktop is: on X11 and Wayland
// systems, in a build with X11 support; Windows always has its desktop.
bool virtualDisplayHelps();

// Whether an X server accepts a connection at that display name (built with X11 support only).
bool x11DisplayAnswers(const QByteArray& display);

// where libwayland would look for the compositor's socket (WAYLAND_DISPLAY
// as an absolute path, or inside XDG_RUNTIME_DIR); empty when it has nowhere to look.
QByteArray waylandSocketPath(const QByteArray& waylandDisplay, const QByteArray& runtimeDir);
// Whether something accepts connections on that socket. Only the socket is tried, so that the
// Wayland client library never prints its own complaints before Qt starts.
bool waylandCompositorAnswers(const QByteArray& socketPath);
// Whether Qt's Wayland platform plugin (Debian package qt6-wayland) is installed.
bool waylandPluginInstalled();

} // namespace tobrik
