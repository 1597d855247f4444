#include "TargetTip.h"

#include "batch/ExpandTargetName.h"
#include "imaging/ImageKind.h"

namespace tobrik {

QString targetTip(const QString& pattern, const QString& source, int n, bool resize,
                  QChar separator) {
    const QString none = QStringLiteral("Не будет записан: ");
    QString second;
    if (pattern.isEmpty())
        second = none + QStringLiteral("папка сохранения не задана.");
    else if (pattern.back() == separator)
        second = none + QStringLiteral("после папки не задана маска имени.");
    else if (resize && imaging::kindByLastFour(source) == imaging::ImageKind::Other)
        second = none + QStringLiteral("с изменением размера записываются только JPEG и BMP.");
    else
        second = QStringLiteral("Будет записан: ") +
                 ExpandTargetName(pattern, lastSeparatorPosition(pattern, separator), source, n,
                                  separator);
    return source + u'\n' + second;
}

QString tipMarkup(const QString& plain) {
    return QStringLiteral("<p style='white-space:pre'>") +
           plain.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) + QStringLiteral("</p>");
}

} // namespace tobrik
