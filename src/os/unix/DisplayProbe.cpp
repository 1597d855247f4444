// Choosing the window system before Qt starts.
#include "os/DisplayProbe.h"

#include "platform/Messages.h"

#include <QList>

namespace tobrik {

namespace {

enum class Kind { X11, Wayland, Other };

// A platform entry is a plugin name with options after a colon ("xcb", "wayland-egl:...").
Kind kindOf(const QByteArray& entry) {
    const qsizetype colon = entry.indexOf(':');
    const QByteArray name = colon < 0 ? entry : entry.left(colon);
    if (name == "xcb")
        return Kind::X11;
    if (name.startsWith("wayland"))
        return Kind::Wayland;
    return Kind::Other;
}

// The problems of every display tried, in one line.
QByteArray joined(const QByteArrayList& problems) {
    QString line = problems.isEmpty() ? QString() : QString::fromUtf8(problems.first());
    for (qsizetype i = 1; i < problems.size(); ++i)
        line = msg(Msg::DisplayProblems, line, QString::fromUtf8(problems[i]));
    return line.toUtf8();
}

// Why that display cannot take the window; empty when it can.
QByteArray x11Problem(const DisplayEnvironment& env, const DisplayProbes& probes) {
    if (!probes.x11Answers)
        return msg(Msg::NoX11Support).toUtf8();
    if (env.display.isEmpty())
        return msg(Msg::DisplayNotSet).toUtf8();
    if (!probes.x11Answers(env.display))
        return msg(Msg::NoXServerAnswers, QString::fromLocal8Bit(env.display)).toUtf8();
    return {};
}

QByteArray waylandProblem(const DisplayEnvironment& env, const DisplayProbes& probes) {
    // A connection handed over by the parent (WAYLAND_SOCKET) is the parent's promise.
    if (!env.waylandSocket) {
        const QByteArray name = env.waylandDisplay.isEmpty() ? "wayland-0" : env.waylandDisplay;
        const QByteArray path = waylandSocketPath(env.waylandDisplay, env.runtimeDir);
        if (path.isEmpty())
            return msg(Msg::NoRuntimeFolder, QString::fromLocal8Bit(name)).toUtf8();
        if (!probes.waylandAnswers(path))
            return msg(Msg::NoCompositorAnswers, QString::fromLocal8Bit(name),
                       QString::fromLocal8Bit(path))
                .toUtf8();
    }
    if (!probes.waylandPlugin())
        return msg(Msg::NoWaylandPlugin).toUtf8();
    return {};
}

QByteArray problemOf(Kind kind, const DisplayEnvironment& env, const DisplayProbes& probes) {
    return kind == Kind::X11 ? x11Problem(env, probes) : waylandProblem(env, probes);
}

// No platform asked for: whichever display answers, X11 first as Qt prefers it unless the
// session says it is a Wayland one. A live compositor is used whatever a stale DISPLAY says.
DisplayChoice chooseUnasked(const DisplayEnvironment& env, const DisplayProbes& probes) {
    const bool wayland = !env.waylandDisplay.isEmpty() || env.waylandSocket;
    if (env.display.isEmpty() && !wayland)
        return {{}, msg(Msg::NoDisplayVariables).toUtf8()};
    QList<Kind> order;
    if (env.sessionType == "wayland")
        order = {Kind::Wayland, Kind::X11};
    else
        order = {Kind::X11, Kind::Wayland};
    QByteArrayList problems;
    for (Kind kind : std::as_const(order)) {
        if (kind == Kind::X11 ? env.display.isEmpty() : !wayland)
            continue;
        const QByteArray problem = problemOf(kind, env, probes);
        if (problem.isEmpty())
            return {kind == Kind::X11 ? "xcb" : "wayland", {}};
        problems << problem;
    }
    return {{}, joined(problems)};
}

} // namespace

DisplayEnvironment DisplayEnvironment::current() {
    DisplayEnvironment env;
    env.qpaPlatform = qgetenv("QT_QPA_PLATFORM");
    env.display = qgetenv("DISPLAY");
    env.waylandDisplay = qgetenv("WAYLAND_DISPLAY");
    env.waylandSocket = !qEnvironmentVariableIsEmpty("WAYLAND_SOCKET");
    env.runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    env.sessionType = qgetenv("XDG_SESSION_TYPE");
    return env;
}

DisplayProbes DisplayProbes::real() {
#ifdef TOBRIK_X11
    return {x11DisplayAnswers, waylandCompositorAnswers, tobrik::waylandPluginInstalled};
#else
    return {nullptr, waylandCompositorAnswers, tobrik::waylandPluginInstalled};
#endif
}

// xvfb-run's display is an X11 one, which a build without X11 never starts Qt on.
bool virtualDisplayHelps() {
#ifdef TOBRIK_X11
    return true;
#else
    return false;
#endif
}

DisplayChoice chooseDisplay(const DisplayEnvironment& env, const DisplayProbes& probes) {
    const QByteArrayList entries = env.qpaPlatform.split(';');
    QByteArrayList asked;
    for (const QByteArray& e : entries)
        if (!e.trimmed().isEmpty())
            asked << e.trimmed();
    if (asked.isEmpty())
        return chooseUnasked(env, probes);
    // Qt tries the entries in order; start it on the first that can take the window.
    QByteArrayList problems;
    for (qsizetype i = 0; i < asked.size(); ++i) {
        const Kind kind = kindOf(asked[i]);
        if (kind == Kind::Other) // offscreen, vnc, ...: Qt's own business
            return {i == 0 ? QByteArray() : asked.mid(i).join(';'), {}};
        QByteArray problem = problemOf(kind, env, probes);
        if (problem.isEmpty())
            return {asked.size() == 1 ? QByteArray() : asked[i], {}};
        // Setting DISPLAY would not help a build without X11.
        if (kind == Kind::X11 && env.display.isEmpty() && probes.x11Answers)
            problem = msg(Msg::NoDisplayVariable).toUtf8();
        problems << problem;
    }
    return {{}, joined(problems)};
}

} // namespace tobrik
