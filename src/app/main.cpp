// Tobrik: batch copying and renaming of files.
#include "TTobrik.h"

#include "platform/QtDesktop.h"

#include <cstdio>
#include <QApplication>

namespace {

// Qt aborts with a long message when there is no display; say plainly what to do instead.
bool displayAvailable() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char** argv) {
    if (!displayAvailable()) {
        std::fputs("tobrik: no display found; start it from a desktop session, or without one "
                   "under a virtual display: xvfb-run tobrik\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tobrik"));
    // The window was laid out for a small sans of 11 pixels with Arial's widths; Liberation Sans
    // has those widths, and any other sans stands in where it is missing.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    QApplication::setFont(font);

    tobrik::QtDesktop desktop;
    tobrik::TTobrik window(desktop);
    desktop.setOwner(&window);
    window.show();
    return app.exec();
}
