/*
 * Builds the tooltip text that tells what a run will do with one list entry, and wraps plain text
 * as tooltip markup. targetTip checks, in order, for an empty pattern, a pattern ending in the
 * separator, and, with resizing on, a source that imaging::kindByLastFour calls Other. It expands
 * the pattern only when none of these apply.
 */
#include "TargetTip.h"

#include "batch/ExpandTargetName.h"
#include "imaging/ImageKind.h"
#include "platform/Messages.h"

namespace tobrik {

QString targetTip(const QString& pattern, const QString& source, int n, bool resize,
                  QChar separator) {
    QString second;
    // The empty check must come first, because pattern.back() on an empty string is undefined.
    if (pattern.isEmpty())
        second = msg(Msg::TipNoFolder);
    else if (pattern.back() == separator)
        second = msg(Msg::TipNoMask);
    else if (resize && imaging::kindByLastFour(source) == imaging::ImageKind::Other)
        second = msg(Msg::TipNotAnImage);
    else
        second = msg(Msg::TipWillBeWritten,
                     ExpandTargetName(pattern, lastSeparatorPosition(pattern, separator), source, n,
                                      separator));
    return source + u'\n' + second;
}

QString tipMarkup(const QString& plain) {
    // The text is escaped before newlines become <br>, so the inserted tags are not escaped
    // themselves.
    return QStringLiteral("<p style='white-space:pre'>") +
           plain.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) + QStringLiteral("</p>");
}

} // namespace tobrik
