#include "TargetTip.h"

#include "batch/ExpandTargetName.h"
#include "imaging/ImageKind.h"
#include "platform/Messages.h"

namespace tobrik {

QString targetTip(const QString& pattern, const QString& source, int n, bool resize,
                  QChar separator) {
    QString second;
    if (pattern.isEmpty())
        second = ru::tipNoFolder();
    else if (pattern.back() == separator)
        second = ru::tipNoMask();
    else if (resize && imaging::kindByLastFour(source) == imaging::ImageKind::Other)
        second = ru::tipNotAnImage();
    else
        second = ru::tipWillBeWritten(ExpandTargetName(
            pattern, lastSeparatorPosition(pattern, separator), source, n, separator));
    return source + u'\n' + second;
}

QString tipMarkup(const QString& plain) {
    return QStringLiteral("<p style='white-space:pre'>") +
           plain.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) + QStringLiteral("</p>");
}

} // namespace tobrik
