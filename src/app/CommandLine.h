// The program's command line: tobrik [FILE...], with --help and --version. Reading it needs no
// display, so help, version and mistakes are answered before any window system is touched.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace tobrik {

struct CommandLine {
    bool start = true; // false: print out and err, then end with exitCode
    int exitCode = 0;  // 0 for --help and --version, 2 for a mistake
    QString out;       // for standard output
    QString err;       // for standard error
    QStringList files; // the FILE arguments, in the order given
};

// arguments[0] is the program's name, as QCoreApplication::arguments() gives it. Needs a
// QCoreApplication for the usage line.
CommandLine parseCommandLine(const QStringList& arguments);

// The FILE arguments as file URLs, relative ones resolved against the current folder.
QList<QUrl> fileUrls(const QStringList& files);

} // namespace tobrik
