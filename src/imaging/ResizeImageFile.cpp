#include "ResizeImageFile.h"

#include "BmpDecoder.h"
#include "ImageKind.h"
#include "JpegCodec.h"
#include "MemoryLimit.h"
#include "NewSize.h"
#include "platform/Error.h"
#include "platform/FileOps.h"
#include "Raster.h"

#include <new>

namespace tobrik {

namespace imaging {
namespace {

bool tooBigForJpeg(QSize size) {
    return size.width() > kJpegMaxDimension || size.height() > kJpegMaxDimension;
}

// The header is read now; the pixels are decoded only when drawing, so damage in them shows
// after the size rules. An empty file has no header to read: it has no size, and decoding it
// fails.
QByteArray scaleJpegFile(const SourceFile& file, const QString& source,
                         const ResizeSettings& settings, MemoryBudget& budget) {
    JpegHeader header;
    if (file.size() != 0)
        header = readJpegHeader(file);
    const QSize size = newImageSize({header.width, header.height}, settings, source);
    if (!Raster::holdsPixels(size.width(), size.height())) {
        decodeJpegAll(file, header, budget); // damage still shows
        return QByteArray();
    }
    if (tooBigForJpeg(size)) {
        // No JPEG stream can hold it; the source's own damage is what the user hears of first.
        decodeJpegAll(file, header, budget);
        throw jpegTooBigError();
    }
    return scaleJpeg(file, header, size.width(), size.height(), budget).toByteArray();
}

QByteArray scaleBmpFile(const SourceFile& file, const QString& source,
                        const ResizeSettings& settings, MemoryBudget& budget) {
    const BmpLayout layout = readBmpLayout(file);
    const QSize size = newImageSize({layout.width, layout.height}, settings, source);
    if (!Raster::holdsPixels(size.width(), size.height()))
        return QByteArray();
    if (tooBigForJpeg(size))
        throw jpegTooBigError();
    BmpScaler scaler(file, layout, size.width(), size.height(), budget);
    try {
        // The stream is copied once when it is handed over: half of what is left for each.
        return encodeJpegRows(size.width(), size.height(), &BmpScaler::rowFor, &scaler,
                              std::size_t(budget.left() / 2))
            .toByteArray();
    } catch (...) {
        scaler.rethrow(); // why the rows stopped, when they did
        throw;
    }
}

} // namespace
} // namespace imaging

std::uint64_t imagingMemoryLimit() {
    return imaging::memoryLimit();
}

std::optional<QByteArray> ScaleImageFile(const QString& source, const ResizeSettings& settings,
                                         std::uint64_t memoryLimit) {
    using namespace imaging;
    const ImageKind kind = kindByLastFour(source);
    if (kind == ImageKind::Other)
        return std::nullopt;
    MemoryBudget budget(memoryLimit);
    try {
        // Read as a stream and closed when this returns, before the target is touched: the
        // target may be the source itself.
        const SourceFile file(source);
        if (kind == ImageKind::Jpeg)
            return scaleJpegFile(file, source, settings, budget);
        return scaleBmpFile(file, source, settings, budget);
    } catch (const std::bad_alloc&) { // within the limit, but the system has not got it
        throw outOfResourcesError();
    }
}

void ResizeImageFile(const QString& source, const QString& target, const ResizeSettings& settings,
                     std::uint64_t memoryLimit) {
    // Encoded in memory first: a failure leaves the old target, which may be the user's photo.
    if (const std::optional<QByteArray> stream = ScaleImageFile(source, settings, memoryLimit))
        writeFileReplacing(target, *stream);
}

} // namespace tobrik
