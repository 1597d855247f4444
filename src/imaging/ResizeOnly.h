// The resize-only command: scale the listed images into the target folder under their own names.
#pragma once

#include <QChar>
#include <QDir>
#include <QString>

namespace tobrik {

// 51 '?', '.', '?': reproduces a source file name of up to 50 characters.
inline const QString kOwnNameMask = QString(51, u'?') + QStringLiteral(".?");

// The target pattern's folder part (up to and including its last separator) followed by the
// own-name mask.
QString resizeOnlyPattern(const QString& pattern, QChar separator = QDir::separator());

} // namespace tobrik
