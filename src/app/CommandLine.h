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

// arguments[0] is the program's name. Needs a QCoreApplication for the usage line.
CommandLine parseCommandLine(const QStringList& arguments);

// The program's arguments as texts that keep every byte (see pathFromBytes):
// QCoreApplication::arguments() turns bytes that are not UTF-8 into replacement characters, and a
// FILE argument would then name another file.
QStringList argumentsOf(int argc, const char* const* argv);

// The FILE arguments as file URLs carrying their exact bytes, relative ones resolved against the
// current folder. A text that no file name can hold gives an empty URL, which is passed over.
QList<QUrl> fileUrls(const QStringList& files);

} // namespace tobrik
