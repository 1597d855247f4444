// Where the help command finds the user's guide "ReadMe.txt": the current folder first, as the
// program always looked, then beside the program (the build tree) and in its installed data
// folder. With none there, the name in the current folder, so the desktop's own answer to a
// missing file is what the user sees.
#pragma once

#include <QString>

namespace tobrik {

QString helpFilePath();
QString helpFilePath(const QString& currentDir, const QString& programDir);

} // namespace tobrik
