// Tobrik: batch copying and renaming of files.
#include "CommandLine.h"
#include "TTobrik.h"

#include "platform/QtDesktop.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <QApplication>
#include <QIcon>
#include <xcb/xcb.h>

namespace {

constexpr const char* kHeadlessHint =
    "; to run it without a desktop, give it a virtual display: xvfb-run tobrik [FILE...]\n";

void setIdentity() {
    QCoreApplication::setApplicationName(QStringLiteral("Tobrik"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOBRIK_VERSION));
}

// Why no window can be shown, or nothing when the window system answers (or when a platform
// other than X11 or Wayland is asked for, such as offscreen). Qt would abort with a long
// message instead.
std::optional<QByteArray> displayProblem() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool x11 = platform.isEmpty() || platform.startsWith("xcb");
    if (!x11 && !platform.startsWith("wayland"))
        return std::nullopt;
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QByteArray("no display found (DISPLAY is not set)");
    if (x11 && !display.isEmpty()) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const bool failed = xcb_connection_has_error(c) != 0;
        xcb_disconnect(c);
        if (failed)
            return "cannot open display " + display;
    }
    return std::nullopt;
}

// Anything else that stops the window system from starting ends the same way: one line and
// status 1, never Qt's abort. What Qt says on the way is held back until it has started.
QtMessageHandler qtHandler = nullptr;
QStringList heldBack;
void startupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        heldBack << qFormatLogMessage(type, context, text);
        return;
    }
    std::fprintf(stderr, "tobrik: the window system did not start (%s)%s",
                 qPrintable(text.section(u'\n', 0, 0)), kHeadlessHint);
    std::_Exit(1);
}

} // namespace

int main(int argc, char** argv) {
    tobrik::CommandLine commandLine;
    {
        QCoreApplication core(argc, argv);
        setIdentity();
        // argc and argv as QCoreApplication left them, read as bytes.
        commandLine = tobrik::parseCommandLine(tobrik::argumentsOf(argc, argv));
    }
    if (!commandLine.start) {
        std::fputs(qPrintable(commandLine.out), stdout);
        std::fputs(qPrintable(commandLine.err), stderr);
        return commandLine.exitCode;
    }
    if (const auto problem = displayProblem()) {
        std::fprintf(stderr, "tobrik: %s%s", problem->constData(), kHeadlessHint);
        return 1;
    }

    qtHandler = qInstallMessageHandler(startupMessage);
    QApplication app(argc, argv);
    qInstallMessageHandler(qtHandler);
    for (const QString& message : std::as_const(heldBack))
        qWarning().noquote() << message;
    setIdentity();
    QGuiApplication::setDesktopFileName(QStringLiteral("local.tobrik.Tobrik"));
    QIcon builtIn;
    for (int size : {16, 32, 48, 64, 128, 256})
        builtIn.addFile(QStringLiteral(":/icons/%1/tobrik.png").arg(size));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tobrik"), builtIn));
    // The window was laid out for a small sans of 11 pixels with Arial's widths; Liberation Sans
    // has those widths, and any other sans stands in where it is missing.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    QApplication::setFont(font);

    tobrik::QtDesktop desktop;
    tobrik::TTobrik window(desktop);
    desktop.setOwner(&window);
    window.addLocalFiles(tobrik::fileUrls(commandLine.files));
    window.show();
    return app.exec();
}
