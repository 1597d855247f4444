#include "CommandLine.h"

#include "platform/PathBytes.h"

#include <cstdlib>
#include <memory>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <unistd.h>

namespace tobrik {

CommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Copies a list of files into one folder under new names."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Files to start with in the list, in this order."),
                                 QStringLiteral("[FILE...]"));

    CommandLine result;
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
    // The current folder's own bytes: QDir::currentPath() would lose those that are not UTF-8.
    const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    const QString here = cwd ? pathFromBytes(cwd.get()) : QDir::currentPath();
    QList<QUrl> urls;
    urls.reserve(files.size());
    for (const QString& f : files)
        urls << fileUrl(QDir::cleanPath(f.startsWith(u'/') ? f : here + u'/' + f));
    return urls;
}

} // namespace tobrik
