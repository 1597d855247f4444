// The target-pattern language: '?' takes the source's character at the same place (lined up at
// the last separator of pattern and source) or, as the last character, the source's extension;
// '*' takes the item's number.
#pragma once

#include <QChar>
#include <QDir>
#include <QString>

namespace tobrik {

// Position (1-based, in characters) of the last separator of pattern, or 0 when it has none.
int lastSeparatorPosition(const QString& pattern, QChar separator = QDir::separator());

// The target path of item number n (0-based) for the source path. p is
// lastSeparatorPosition(pattern). Positions count characters (code points), not bytes.
QString ExpandTargetName(const QString& pattern, int p, const QString& source, int n,
                         QChar separator = QDir::separator());

} // namespace tobrik
