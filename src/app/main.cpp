// Tobrik: batch copying and renaming of files.
#include "CommandLine.h"
#include "TTobrik.h"

#include "os/DisplayProbe.h"
#include "os/System.h"
#include "platform/Messages.h"
#include "platform/QtDesktop.h"

#include <cstdlib>
#include <QApplication>
#include <QIcon>
#include <QTranslator>

namespace {

using tobrik::Msg;
using tobrik::msg;
using tobrik::StandardStream;
using tobrik::writeStandard;

// The end of the line that says no window can be shown: how to run without a desktop, where a
// virtual display can stand in for it.
QString headlessHint() {
    return tobrik::virtualDisplayHelps() ? msg(Msg::HeadlessHint) : QStringLiteral("\n");
}

void setIdentity() {
    QCoreApplication::setApplicationName(QStringLiteral("Tobrik"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOBRIK_VERSION));
}

// What Qt says before the window system has started is held back: when it cannot start, the
// user gets one line naming the cause and status 1, never Qt's abort and its advice.
QtMessageHandler qtHandler = nullptr;
struct HeldBack {
    QString formatted;
    QString text;
};
QList<HeldBack> heldBack;

void startupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        heldBack.append({qFormatLogMessage(type, context, text), text});
        return;
    }
    // What the platform said before Qt gave up names the cause; Qt's own last words advise to
    // reinstall, which never helps here.
    QString cause = heldBack.isEmpty() ? text.section(u'\n', 0, 0) : heldBack.first().text;
    cause.remove(QStringLiteral("Reinstalling the application may fix this problem."));
    writeStandard(StandardStream::Error,
                  msg(Msg::WindowSystemDidNotStart, cause.simplified()) + headlessHint());
    std::_Exit(1);
}

void replayHeldBack() {
    qInstallMessageHandler(qtHandler);
    for (const HeldBack& message : std::as_const(heldBack))
        qWarning().noquote() << message.formatted;
    heldBack.clear();
}

} // namespace

int main(int argc, char** argv) {
    qtHandler = qInstallMessageHandler(startupMessage);
    tobrik::CommandLine commandLine;
    {
        QCoreApplication core(argc, argv);
        setIdentity();
        // The help's own words ("Usage:", "Options:") in the desktop's language.
        const std::unique_ptr<QTranslator> toolkit = tobrik::toolkitTranslator();
        if (toolkit)
            QCoreApplication::installTranslator(toolkit.get());
        // argc and argv as QCoreApplication left them, read as bytes.
        commandLine = tobrik::parseCommandLine(tobrik::argumentsOf(argc, argv));
    }
    if (!commandLine.start) {
        replayHeldBack();
        writeStandard(StandardStream::Output, commandLine.out);
        writeStandard(StandardStream::Error, commandLine.err);
        return commandLine.exitCode;
    }
    const tobrik::DisplayChoice display =
        tobrik::chooseDisplay(tobrik::DisplayEnvironment::current(), tobrik::DisplayProbes::real());
    if (!display.problem.isEmpty()) {
        writeStandard(StandardStream::Error,
                      msg(Msg::CannotShowWindow, QString::fromUtf8(display.problem)) +
                          headlessHint());
        return 1;
    }

    // Qt is started on the display that answers; programs the desktop opens later choose their
    // own, so the variable is put back once Qt has read it.
    const bool platformWasSet = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    const QByteArray platformAsked = qgetenv("QT_QPA_PLATFORM");
    if (!display.platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", display.platform);
    QApplication app(argc, argv);
    if (platformWasSet)
        qputenv("QT_QPA_PLATFORM", platformAsked);
    else
        qunsetenv("QT_QPA_PLATFORM");
    replayHeldBack();
    setIdentity();
    // The file dialogs and the folder browser speak the desktop's language; the message boxes set
    // their own English captions and buttons.
    const std::unique_ptr<QTranslator> toolkit = tobrik::toolkitTranslator();
    if (toolkit)
        QCoreApplication::installTranslator(toolkit.get());
    QGuiApplication::setDesktopFileName(QStringLiteral(TOBRIK_APP_ID));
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
