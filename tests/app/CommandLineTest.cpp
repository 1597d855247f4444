// The command line: what each form of it starts with or prints, and how the real program ends
// without a display.
#include "app/CommandLine.h"

#include "BuildConfig.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace tobrik::test {
namespace {

struct Line {
    QStringList args;
    bool start;
    int exitCode;
    QStringList files;
    QString outHas; // standard output contains this ("" = is empty)
    QString errHas; // standard error contains this ("" = is empty)
};

TEST(CommandLine, EachFormStartsWithItsFilesOrPrintsAndEnds) {
    QCoreApplication::setApplicationName(QStringLiteral("Tobrik"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0"));
    const Line lines[] = {
        {{}, true, 0, {}, {}, {}},
        {{"b.jpg", "/x/a.bmp", "b.jpg"}, true, 0, {"b.jpg", "/x/a.bmp", "b.jpg"}, {}, {}},
        {{"--", "-odd.jpg", "--help"}, true, 0, {"-odd.jpg", "--help"}, {}, {}},
        {{"--help"}, false, 0, {}, "[FILE...]", {}},
        {{"-h", "a.jpg"}, false, 0, {}, "Usage:", {}},
        {{"--version"}, false, 0, {}, "Tobrik 2.0\n", {}},
        {{"-v"}, false, 0, {}, "Tobrik 2.0\n", {}},
        {{"--bogus"}, false, 2, {}, {}, "Unknown option 'bogus'."},
        {{"a.jpg", "-x"}, false, 2, {}, {}, "Usage:"},
    };
    for (const Line& l : lines) {
        const CommandLine c = parseCommandLine(QStringList{"tobrik"} + l.args);
        const QString what = l.args.join(u' ');
        EXPECT_EQ(c.start, l.start) << what.toStdString();
        EXPECT_EQ(c.exitCode, l.exitCode) << what.toStdString();
        EXPECT_EQ(c.files, l.files) << what.toStdString();
        if (l.outHas.isEmpty())
            EXPECT_TRUE(c.out.isEmpty()) << what.toStdString();
        else
            EXPECT_TRUE(c.out.contains(l.outHas)) << what.toStdString() << c.out.toStdString();
        if (l.errHas.isEmpty())
            EXPECT_TRUE(c.err.isEmpty()) << what.toStdString();
        else
            EXPECT_TRUE(c.err.contains(l.errHas)) << what.toStdString() << c.err.toStdString();
    }
}

TEST(CommandLine, FileArgumentsBecomeFullPathsInTheirOrder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const QList<QUrl> urls = fileUrls({"b.jpg", "sub/../a.bmp", "/abs/c.txt", ":d.jpg"});
    const QString here = QDir::currentPath();
    QDir::setCurrent(before);
    const QList<QUrl> expected = {QUrl::fromLocalFile(here + "/b.jpg"),
                                  QUrl::fromLocalFile(here + "/a.bmp"),
                                  QUrl::fromLocalFile("/abs/c.txt")};
    ASSERT_EQ(urls.size(), 4);
    EXPECT_EQ(urls.mid(0, 3), expected);
    // Qt would take ":d.jpg" for one of its resources; here it is a file in the current folder.
    EXPECT_EQ(urls[3].toLocalFile(), here + "/:d.jpg");
}

#ifdef _WIN32
// Windows' own absolute names: a drive's path and a share's.
TEST(CommandLine, WindowsNamesOfDrivesAndSharesStayAsTheyAre) {
    const QList<QUrl> urls = fileUrls({"D:\\photos\\..\\Фото.jpg", "\\\\server\\share\\a b.jpg"});
    EXPECT_EQ(urls, (QList<QUrl>{QUrl::fromLocalFile("D:/Фото.jpg"),
                                 QUrl::fromLocalFile("//server/share/a b.jpg")}));
    EXPECT_EQ(urls[1].toLocalFile(), "//server/share/a b.jpg");
}
#endif

// What the real program writes to standard error: the same in every build, or one text for the
// build with X11 and another for the build without it.
struct Said {
    Said(const char* every = "") : withX11(every), withoutX11(every) {}
    Said(const char* x11, const char* noX11) : withX11(x11), withoutX11(noX11) {}
    QString here() const { return build::x11 ? withX11 : withoutX11; }
    QString withX11;
    QString withoutX11;
};

// The real program, with the display variables set as each row says.
struct ProgramRun {
    QStringList args;
    QStringList env; // NAME=value added to an environment without any display; -NAME removes
    int exitCode;
    QString outHas;
    Said errHas; // standard error contains this ("" = is empty)
    // Windows' desktop is always there: a row that looks for a display, or for a platform Qt has
    // no plugin for, would start the window.
    bool onWindows = true;
};

TEST(CommandLine, RealProgramAnswersWithoutADisplayAndNeverAborts) {
    // A build without X11 never tries an X server: it says so wherever X11 would be asked, and
    // suggests no virtual X display (xvfb-run), which it could not use.
    const char* noX11 = "эта сборка не поддерживает X11";
    const ProgramRun runs[] = {
        {{"--help"}, {}, 0, "Usage:", {}},
        {{"--version"}, {}, 0, "Tobrik 2.0", {}},
        {{"--bogus"}, {}, 2, {}, "Unknown option 'bogus'."},
        {{"a.jpg"},
         {},
         1,
         {},
         "дисплей не найден (не задан ни DISPLAY, ни WAYLAND_DISPLAY)",
         false},
        {{},
         {"QT_QPA_PLATFORM=xcb"},
         1,
         {},
         {"дисплей не найден (DISPLAY не задан)", noX11},
         false},
        {{},
         {"QT_QPA_PLATFORM=xcb", "DISPLAY=:4711"},
         1,
         {},
         {"не удаётся открыть дисплей :4711 (там не отвечает X-сервер)", noX11},
         false},
        {{},
         {"DISPLAY=:4711"},
         1,
         {},
         {"не удаётся открыть дисплей :4711 (там не отвечает X-сервер)", noX11},
         false},
        {{},
         {"WAYLAND_DISPLAY=tobrik-test-nowhere"},
         1,
         {},
         "нет композитора Wayland по WAYLAND_DISPLAY=tobrik-test-nowhere (",
         false},
        {{},
         {"WAYLAND_DISPLAY=tobrik-test-nowhere", "-XDG_RUNTIME_DIR"},
         1,
         {},
         "нет композитора Wayland по WAYLAND_DISPLAY=tobrik-test-nowhere (XDG_RUNTIME_DIR не "
         "задан)",
         false},
        {{},
         {"QT_QPA_PLATFORM=wayland", "DISPLAY=:4711", "WAYLAND_DISPLAY=tobrik-test-nowhere"},
         1,
         {},
         "нет композитора Wayland по WAYLAND_DISPLAY=tobrik-test-nowhere",
         false},
        {{},
         {"DISPLAY=:4711", "WAYLAND_DISPLAY=tobrik-test-nowhere", "-XDG_RUNTIME_DIR", "-LANG"},
         1,
         {},
         {"не удаётся открыть дисплей :4711 (там не отвечает X-сервер), а также нет композитора "
          "Wayland",
          "эта сборка не поддерживает X11, а также нет композитора Wayland по "
          "WAYLAND_DISPLAY=tobrik-test-nowhere (XDG_RUNTIME_DIR не задан)"},
         false},
        // A platform Qt has no plugin for: Qt's own complaint, in one line. Not on Windows: Qt
        // starts its own platform there instead, on the desktop that is always there, and the
        // window opens (under wine too, once wine has an X server).
        {{},
         {"QT_QPA_PLATFORM=tobrik-no-such-platform"},
         1,
         {},
         "оконная система не запустилась (Could not find the Qt platform plugin",
         false},
    };
    // The program's environment is the test's own: nothing of the caller's session leaks in.
    QProcessEnvironment base;
    base.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    base.insert(QStringLiteral("HOME"), QDir::homePath());
    base.insert(QStringLiteral("XDG_RUNTIME_DIR"), qEnvironmentVariable("XDG_RUNTIME_DIR"));
    base.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    for (const ProgramRun& r : runs) {
        if (build::windows && !r.onWindows)
            continue;
        QProcessEnvironment env = base;
        for (const QString& e : r.env) {
            if (e.startsWith(u'-'))
                env.remove(e.mid(1));
            else
                env.insert(e.section(u'=', 0, 0), e.section(u'=', 1));
        }
        QProcess tobrik;
        tobrik.setProcessEnvironment(env);
        tobrik.start(QStringLiteral(TOBRIK_EXE), r.args);
        ASSERT_TRUE(tobrik.waitForFinished(30000));
        // To a pipe the program writes UTF-8 (here the locale's encoding), whatever the code page.
        const QString out = QString::fromUtf8(tobrik.readAllStandardOutput());
        const QString err = QString::fromUtf8(tobrik.readAllStandardError());
        const std::string what = (r.env + r.args).join(u' ').toStdString() + "\n" +
                                 out.toStdString() + err.toStdString();
        EXPECT_EQ(tobrik.exitStatus(), QProcess::NormalExit) << what;
        EXPECT_EQ(tobrik.exitCode(), r.exitCode) << what;
        if (r.outHas.isEmpty())
            EXPECT_TRUE(out.isEmpty()) << what;
        else
            EXPECT_TRUE(out.contains(r.outHas)) << what;
        const QString errHas = r.errHas.here();
        if (errHas.isEmpty()) {
            EXPECT_TRUE(err.isEmpty()) << what;
        } else {
            EXPECT_TRUE(err.contains(errHas)) << what;
        }
        if (r.exitCode == 1) {
            EXPECT_TRUE(err.startsWith("tobrik: ")) << what;
            EXPECT_EQ(err.count(u'\n'), 1) << "one line: " << what;
            if (build::x11) {
                EXPECT_TRUE(err.endsWith("xvfb-run tobrik [FILE...]\n")) << what;
            } else {
                // Windows always has its desktop, and a build without X11 cannot use a virtual X
                // display: the line ends with its cause.
                EXPECT_FALSE(err.contains("xvfb-run")) << what;
                EXPECT_TRUE(err.endsWith(")\n") || err.endsWith(QString(noX11) + "\n")) << what;
            }
            EXPECT_FALSE(err.contains("Reinstalling")) << what;
        }
    }
}

#ifdef _WIN32
// tobrik.exe is a window program: Windows opens no console window beside it (its header names
// the GUI subsystem), and its --help above still reaches whoever reads its output.
TEST(CommandLine, TheWindowsProgramOpensNoConsole) {
    QFile exe(QStringLiteral(TOBRIK_EXE));
    ASSERT_TRUE(exe.open(QIODevice::ReadOnly));
    const QByteArray head = exe.read(4096);
    ASSERT_GE(head.size(), 0x40);
    const auto at = [&](qsizetype offset, int bytes) {
        std::uint32_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | std::uint8_t(head.at(offset + i));
        return value;
    };
    const qsizetype pe = at(0x3C, 4);
    ASSERT_LE(pe + 24 + 70, head.size());
    ASSERT_EQ(head.mid(pe, 4), QByteArray("PE\0\0", 4));
    constexpr std::uint32_t kWindowsGui = 2;
    EXPECT_EQ(at(pe + 24 + 68, 2), kWindowsGui); // the optional header's Subsystem
}
#endif

} // namespace
} // namespace tobrik::test
