// The display probe: which window system the program starts Qt on, or the one line that says
// why it cannot, for each way the display variables can be set; and the Wayland socket probe
// against real sockets.
#include "os/DisplayProbe.h"

#include "BuildConfig.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tobrik::test {
namespace {

// One row of the table: the environment, what each fake probe answers and whether Qt's Wayland
// plugin is there, then the expected platform and problem.
struct DisplayCase {
    const char* what;
    DisplayEnvironment env;
    bool x11Answers;
    bool waylandAnswers;
    bool waylandPlugin;
    QByteArray platform; // what Qt is started with ("" = left as asked)
    QByteArray problem;  // "" = a window can be shown
};

// Patterns the table pins down: where QT_QPA_PLATFORM names one platform the choice leaves the
// platform empty and only reports a problem; from a list the first that answers is chosen; with
// both displays live X11 wins unless the session type is wayland; a missing compositor is reported
// before a missing plugin; the problems of several tried platforms become one sentence, in the
// order tried.
TEST(DisplayProbe, StartsQtOnTheDisplayThatAnswersOrNamesWhyNone) {
    // clang-format off
    const DisplayCase cases[] = {
        // what; environment; X11 answers, compositor answers, Qt's Wayland plugin; platform; problem
        {"nothing set", {}, true, true, true,
         {}, "дисплей не найден (не задан ни DISPLAY, ни WAYLAND_DISPLAY)"},
        {"X11 only", {.display = ":1"}, true, false, true,
         "xcb", {}},
        {"X11 not answering", {.display = ":4711"}, false, false, true,
         {}, "не удаётся открыть дисплей :4711 (там не отвечает X-сервер)"},
        {"live Wayland, stale DISPLAY", {.display = ":9", .waylandDisplay = "w-1", .runtimeDir = "/r"},
         false, true, true,
         "wayland", {}},
        {"live Wayland, no DISPLAY", {.waylandDisplay = "w-1", .runtimeDir = "/r"}, false, true, true,
         "wayland", {}},
        {"both live: X11 as Qt prefers", {.display = ":1", .waylandDisplay = "w-1", .runtimeDir = "/r"},
         true, true, true,
         "xcb", {}},
        {"both live in a Wayland session",
         {.display = ":1", .waylandDisplay = "w-1", .runtimeDir = "/r", .sessionType = "wayland"},
         true, true, true,
         "wayland", {}},
        {"Wayland session, compositor gone",
         {.display = ":1", .waylandDisplay = "w-1", .runtimeDir = "/r", .sessionType = "wayland"},
         true, false, true,
         "xcb", {}},
        {"no compositor", {.waylandDisplay = "nowhere", .runtimeDir = "/r"}, true, false, true,
         {}, "нет композитора Wayland по WAYLAND_DISPLAY=nowhere (/r/nowhere)"},
        {"no compositor, no runtime folder", {.waylandDisplay = "nowhere"}, true, true, true,
         {}, "нет композитора Wayland по WAYLAND_DISPLAY=nowhere (XDG_RUNTIME_DIR не задан)"},
        {"absolute socket without a runtime folder", {.waylandDisplay = "/s/w-2"}, false, true, true,
         "wayland", {}},
        {"neither answers", {.display = ":4711", .waylandDisplay = "w-1", .runtimeDir = "/r"},
         false, false, true,
         {}, "не удаётся открыть дисплей :4711 (там не отвечает X-сервер), а также нет композитора Wayland по "
             "WAYLAND_DISPLAY=w-1 (/r/w-1)"},
        {"compositor without Qt's plugin, no X", {.waylandDisplay = "w-1", .runtimeDir = "/r"},
         false, true, false,
         {}, "модуль Wayland для Qt не установлен (пакет Debian qt6-wayland)"},
        {"neither a compositor nor Qt's plugin: the compositor is what is missing",
         {.waylandDisplay = "nowhere", .runtimeDir = "/r"}, false, false, false,
         {}, "нет композитора Wayland по WAYLAND_DISPLAY=nowhere (/r/nowhere)"},
        {"compositor without Qt's plugin, X answers",
         {.display = ":1", .waylandDisplay = "w-1", .runtimeDir = "/r", .sessionType = "wayland"},
         true, true, false,
         "xcb", {}},
        {"socket handed over", {.waylandSocket = true}, false, false, true,
         "wayland", {}},
        {"asked xcb without DISPLAY", {.qpaPlatform = "xcb", .waylandDisplay = "w-1", .runtimeDir = "/r"},
         true, true, true,
         {}, "дисплей не найден (DISPLAY не задан)"},
        {"asked xcb, answering", {.qpaPlatform = "xcb", .display = ":1"}, true, false, true,
         {}, {}},
        {"asked wayland, stale DISPLAY",
         {.qpaPlatform = "wayland", .display = ":9", .waylandDisplay = "w-1", .runtimeDir = "/r"},
         false, true, true,
         {}, {}},
        {"asked wayland, no WAYLAND_DISPLAY: libwayland's wayland-0",
         {.qpaPlatform = "wayland", .runtimeDir = "/r"}, true, false, true,
         {}, "нет композитора Wayland по WAYLAND_DISPLAY=wayland-0 (/r/wayland-0)"},
        {"asked wayland-egl without the plugin",
         {.qpaPlatform = "wayland-egl", .waylandDisplay = "w", .runtimeDir = "/r"},
         true, true, false,
         {}, "модуль Wayland для Qt не установлен (пакет Debian qt6-wayland)"},
        {"a list: the first that answers",
         {.qpaPlatform = "wayland;xcb", .display = ":1", .waylandDisplay = "w-1", .runtimeDir = "/r"},
         true, false, true,
         "xcb", {}},
        {"a list, none answers", {.qpaPlatform = "wayland;xcb", .runtimeDir = "/r"}, true, false, true,
         {}, "нет композитора Wayland по WAYLAND_DISPLAY=wayland-0 (/r/wayland-0), а также дисплей "
             "не найден (DISPLAY не задан)"},
        {"offscreen is Qt's business", {.qpaPlatform = "offscreen"}, false, false, false,
         {}, {}},
        {"a list ending in offscreen", {.qpaPlatform = "xcb;offscreen:x=1"}, false, false, false,
         "offscreen:x=1", {}},
    };
    // clang-format on
    for (const DisplayCase& c : cases) {
        // Every question put to the fake probes is recorded, so the loops below can check each was
        // about this environment's own display or socket.
        QByteArrayList x11Asked, waylandAsked;
        // The three callables are, in order, the X11 probe, the Wayland socket probe and the
        // plugin check; they read the current case by reference.
        const DisplayProbes probes{[&](const QByteArray& d) {
                                       x11Asked << d;
                                       return c.x11Answers;
                                   },
                                   [&](const QByteArray& p) {
                                       waylandAsked << p;
                                       return c.waylandAnswers;
                                   },
                                   [&] { return c.waylandPlugin; }};
        const DisplayChoice choice = chooseDisplay(c.env, probes);
        EXPECT_EQ(choice.platform, c.platform) << c.what;
        EXPECT_EQ(choice.problem, c.problem) << c.what;
        // An X11 question must name env.display and a Wayland question the path waylandSocketPath
        // derives, e.g. "w-1" under "/r" gives "/r/w-1". A case where a probe is never asked
        // passes its loop without checks.
        for (const QByteArray& d : std::as_const(x11Asked))
            EXPECT_EQ(d, c.env.display) << c.what;
        for (const QByteArray& p : std::as_const(waylandAsked))
            EXPECT_EQ(p, waylandSocketPath(c.env.waylandDisplay, c.env.runtimeDir)) << c.what;
    }
}

// A listening Unix socket, as a compositor keeps one.
struct Listener {
    // Stays -1 when socket, bind or listen fails; the test asserts fd >= 0 before relying on it.
    int fd = -1;
    explicit Listener(const QByteArray& path) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // qstrncpy stops at the size of sun_path and always ends the text with a zero byte.
        qstrncpy(a.sun_path, path.constData(), sizeof a.sun_path);
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    // Closing stops the listening but leaves the socket file on disk, which is what the check
    // after the block relies on.
    ~Listener() {
        if (fd >= 0)
            ::close(fd);
    }
};

// The path rules: a relative name joins the runtime folder, an absolute one stands alone, a
// relative one with no runtime folder gives an empty path, and an empty name falls back to
// "wayland-0".
TEST(DisplayProbe, WaylandSocketAnswersOnlyWhileSomethingListens) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray runtime = QFile::encodeName(dir.path());
    EXPECT_EQ(waylandSocketPath("w-1", runtime), runtime + "/w-1");
    EXPECT_EQ(waylandSocketPath("/abs/w-1", {}), "/abs/w-1");
    EXPECT_EQ(waylandSocketPath("w-1", {}), QByteArray());
    EXPECT_EQ(waylandSocketPath({}, runtime), runtime + "/wayland-0");

    const QByteArray path = runtime + "/w-1";
    EXPECT_FALSE(waylandCompositorAnswers(path)) << "no socket yet";
    {
        Listener compositor(path);
        ASSERT_GE(compositor.fd, 0);
        EXPECT_TRUE(waylandCompositorAnswers(path));
    }
    // The socket file is still there, but nothing accepts on it, so it must not count as a
    // compositor.
    EXPECT_FALSE(waylandCompositorAnswers(path))
        << "a socket left behind by a compositor that ended";
    EXPECT_FALSE(waylandCompositorAnswers(runtime)) << "a folder";
    EXPECT_FALSE(waylandCompositorAnswers(QByteArray(200, 'x'))) << "longer than a socket address";
    EXPECT_FALSE(waylandCompositorAnswers({}));
}

// A build without X11 support never starts Qt on X11, whatever DISPLAY says.
TEST(DisplayProbe, WithoutX11SupportOnlyWaylandIsChosen) {
    // A null X11 probe is how a build without X11 is shown; the Wayland probe and the plugin check
    // always answer yes, so every refusal here comes from the missing X11.
    const DisplayProbes noX11{nullptr, [](const QByteArray&) { return true; }, [] { return true; }};
    const DisplayChoice x11Only = chooseDisplay({.display = ":1"}, noX11);
    EXPECT_EQ(x11Only.platform, QByteArray());
    EXPECT_EQ(x11Only.problem, "эта сборка не поддерживает X11");
    const DisplayChoice both =
        chooseDisplay({.display = ":1", .waylandDisplay = "w-1", .runtimeDir = "/r"}, noX11);
    EXPECT_EQ(both.platform, "wayland");
    EXPECT_EQ(both.problem, QByteArray());
    EXPECT_EQ(chooseDisplay({.qpaPlatform = "xcb", .display = ":1"}, noX11).problem,
              "эта сборка не поддерживает X11");
    // Setting DISPLAY would not help.
    EXPECT_EQ(chooseDisplay({.qpaPlatform = "xcb"}, noX11).problem,
              "эта сборка не поддерживает X11");
    // For a list the refusals come in list order: X11's first, then Wayland's, which names the
    // missing runtime folder because none is set.
    EXPECT_EQ(
        chooseDisplay({.qpaPlatform = "xcb;wayland", .waylandDisplay = "w-1"}, noX11).problem,
        "эта сборка не поддерживает X11, а также нет композитора Wayland по WAYLAND_DISPLAY=w-1 "
        "(XDG_RUNTIME_DIR не задан)");
}

// The tests' idea of their build is the build's: the probe linked into them asks X11 exactly when
// BuildConfig.h says X11 is built, and only then suggests a virtual X display.
TEST(DisplayProbe, TheRealProbesAreThoseOfTheBuild) {
    // bool() on each probe tells whether the build supplied it at all, and that must match the
    // flags BuildConfig.h gives for X11 and Wayland.
    const DisplayProbes real = DisplayProbes::real();
    EXPECT_EQ(bool(real.x11Answers), build::x11);
    EXPECT_EQ(virtualDisplayHelps(), build::x11);
    EXPECT_EQ(bool(real.waylandAnswers), build::wayland);
    EXPECT_EQ(bool(real.waylandPlugin), build::wayland);
}

#ifdef TOBRIK_X11
// Both a display no server is expected on and a name that is not a display must give a plain "no".
TEST(DisplayProbe, X11DisplayWithoutAServerDoesNotAnswer) {
    EXPECT_FALSE(x11DisplayAnswers(":4711"));
    EXPECT_FALSE(x11DisplayAnswers("not a display name"));
}
#endif

} // namespace
} // namespace tobrik::test
