#include "Preview.h"

#include "BmpDecoder.h"
#include "ImageKind.h"
#include "JpegCodec.h"
#include "platform/Error.h"
#include "platform/FileOps.h"

#include <cstdint>
#include <QDir>

namespace tobrik {

namespace {

// The text after the last '.' of the file name (not of the folders), empty when it has none.
QString extensionOf(const QString& path) {
    const qsizetype nameStart =
        std::max(path.lastIndexOf(u'/'), path.lastIndexOf(QDir::separator())) + 1;
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot >= nameStart ? path.mid(dot + 1) : QString();
}

} // namespace

std::optional<QImage> loadPreview(const QString& path, Desktop& desktop) {
    if (imaging::kindByLastFour(path) == imaging::ImageKind::Other) {
        desktop.information(QStringLiteral("Предпросмотр доступен только для файлов JPEG и BMP!"));
        return std::nullopt;
    }
    if (!fileExists(path)) {
        desktop.information(QStringLiteral("Файл не доступен!"));
        return std::nullopt;
    }
    // The decoder is chosen by the extension itself, which the test above only approximates.
    const QString extension = extensionOf(path);
    const QString lower = extension.toLower();
    if (lower == u"bmp")
        return imaging::decodeBmpImage(readWholeFile(path));
    if (lower == u"jpg" || lower == u"jpeg")
        return imaging::decodeJpegImage(readWholeFile(path));
    throw Error(QStringLiteral("Unknown picture file extension (.%1)").arg(extension));
}

QSize previewFitSize(QSize picture, QSize pane) {
    const std::int64_t w = picture.width(), h = picture.height();
    if (w <= 0 || h <= 0)
        return {0, 0};
    const std::int64_t paneW = pane.width(), paneH = pane.height();
    std::int64_t fitW, fitH;
    if (w > h) {
        fitW = paneW;
        fitH = paneW * h / w;
        if (fitH > paneH) {
            fitH = paneH;
            fitW = paneH * w / h;
        }
    } else {
        fitH = paneH;
        fitW = paneH * w / h;
        if (fitW > paneW) {
            fitW = paneW;
            fitH = paneW * h / w;
        }
    }
    return {int(fitW), int(fitH)};
}

} // namespace tobrik
