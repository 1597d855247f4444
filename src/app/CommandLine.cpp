#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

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

QList<QUrl> fileUrls(const QStringList& files) {
    QList<QUrl> urls;
    urls.reserve(files.size());
    for (const QString& f : files)
        urls << QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(f).absoluteFilePath()));
    return urls;
}

} // namespace tobrik
