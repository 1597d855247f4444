/*
 * Tries three paths in order and returns the first that is an existing file, cleaned so the share
 * folder's ".." is folded away.
 */
#include "HelpFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tobrik {

QString helpFilePath() {
    return helpFilePath(QDir::currentPath(), QCoreApplication::applicationDirPath());
}

QString helpFilePath(const QString& currentDir, const QString& programDir) {
    const QString name = QStringLiteral("ReadMe.txt");
    for (const QString& candidate :
         {QDir(currentDir).absoluteFilePath(name), QDir(programDir).absoluteFilePath(name),
          QDir(programDir).absoluteFilePath(QStringLiteral("../share/tobrik/") + name)}) {
        // isFile rejects a folder named ReadMe.txt.
        if (QFileInfo(candidate).isFile())
            return QDir::cleanPath(candidate);
    }
    return QDir(currentDir).absoluteFilePath(name);
}

} // namespace tobrik
