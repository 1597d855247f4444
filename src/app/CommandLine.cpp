/*
 * Turns the program's arguments into what happens at start. A parse error, --help or --version
 * give text to print and no start; otherwise the FILE arguments are kept. argumentsOf builds the
 * list from argv's raw bytes, and fileUrls makes absolute file URLs from the FILE texts.
 */
#include "CommandLine.h"

#include "os/System.h"
#include "platform/Messages.h"
#include "platform/PathBytes.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

namespace tobrik {

CommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(msg(Msg::CommandLineDescription));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), msg(Msg::FileArgumentDescription),
                                 QStringLiteral("[FILE...]"));

    CommandLine result;
    // A parse failure, such as an unknown option, gives exit code 2 and the error followed by the
    // usage text on standard error.
    if (!parser.parse(arguments)) {
        result.start = false;
        result.exitCode = 2;
        result.err = parser.errorText() + u'\n' + parser.helpText();
    } else if (parser.isSet(QStringLiteral("help"))) {
        result.start = false;
        result.out = parser.helpText();
    } else if (parser.isSet(QStringLiteral("version"))) {
        result.start = false;
        result.out = QCoreApplication::applicationName() + u' ' +
                     QCoreApplication::applicationVersion() + u'\n';
    } else {
        result.files = parser.positionalArguments();
    }
    return result;
}

QStringList argumentsOf(int argc, const char* const* argv) {
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments << pathFromBytes(argv[i]);
    return arguments;
}

QList<QUrl> fileUrls(const QStringList& files) {
    const QString folder = currentFolder();
    // When currentFolder gives an empty text, Qt's current path stands in.
    const QString here = folder.isEmpty() ? QDir::currentPath() : folder;
    QList<QUrl> urls;
    urls.reserve(files.size());
    for (const QString& f : files) {
        // Qt takes ":name" for one of its resources; on the command line it is a file name.
        const bool absolute = QDir::isAbsolutePath(f) && !f.startsWith(u':');
        // cleanPath removes "." and ".." parts and doubled slashes: "a/../b.jpg" run in /x becomes
        // /x/b.jpg.
        urls << fileUrl(QDir::cleanPath(absolute ? f : here + u'/' + f));
    }
    return urls;
}

} // namespace tobrik
