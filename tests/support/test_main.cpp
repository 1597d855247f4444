// Test entry: GoogleTest inside a Qt application object. Window tests run on Qt's offscreen
// platform so no display is needed.
#include <gtest/gtest.h>
#include <QTemporaryDir>

#ifdef TOBRIK_TEST_GUI
#include <QApplication>
using App = QApplication;
#else
#include <QCoreApplication>
using App = QCoreApplication;
#endif

int main(int argc, char** argv) {
    // Tests own their environment, so that they pass the same from a desktop session, a root
    // shell without a session or `env -i`: a private runtime folder (0700, as a session's; Qt and
    // the Wayland client library refuse to work without one), and a UTF-8 locale (file names
    // are UTF-8; C.UTF-8 is on every system). A test of a desktop's language names its own.
#ifndef TOBRIK_TEST_LANG
#define TOBRIK_TEST_LANG "C.UTF-8"
#endif
    QTemporaryDir runtime;
    if (!runtime.isValid())
        return 2;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qunsetenv("LC_ALL");
    qunsetenv("LANGUAGE");
    qunsetenv("LC_MESSAGES");
    qputenv("LANG", TOBRIK_TEST_LANG);
#ifdef TOBRIK_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    App app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
