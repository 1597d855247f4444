// What a run will make of an entry, told before the run in the list's and the target field's
// tooltips.
#pragma once

#include <QChar>
#include <QDir>
#include <QString>

namespace tobrik {

// The entry's full path on the first line; on the second, the target path that the pattern gives
// entry number n, or why the run writes nothing for it: no pattern, a pattern the run refuses
// (one that ends in the separator), or, with resizing on, a file the resizer passes over.
QString targetTip(const QString& pattern, const QString& source, int n, bool resize,
                  QChar separator = QDir::separator());

// plain as tooltip markup that shows it exactly: angle brackets in a path stay text, and the
// lines are never wrapped, so a path is not broken at its separators.
QString tipMarkup(const QString& plain);

} // namespace tobrik
