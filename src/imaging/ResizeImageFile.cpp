#include "ResizeImageFile.h"

#include "BmpDecoder.h"
#include "ImageKind.h"
#include "JpegCodec.h"
#include "NewSize.h"
#include "platform/Error.h"
#include "platform/FileOps.h"
#include "Raster.h"
#include "Scale.h"

#include <new>
#include <vector>

namespace tobrik {

namespace imaging {

namespace {

// Reads the header; the pixels are decoded only when drawing. An empty file has no header to
// read: it has no size, and decoding it fails.
QSize jpegSize(const QByteArray& file, JpegHeader& header) {
    if (!file.isEmpty())
        header = readJpegHeader(file);
    return {header.width, header.height};
}

// Decodes every row at full size; the rows the new image keeps are sampled as they come.
void drawJpeg(const QByteArray& file, const JpegHeader& header, Raster& target) {
    RowScaler scaler(header.width, header.height, target);
    decodeJpeg(file, [&](int y, const std::uint8_t* samples) {
        scaler.row(y, [&](std::uint8_t* out) {
            sampleJpegRow(header, samples, scaler.columns().data(), int(scaler.columns().size()),
                          out);
        });
    });
}

// A direct-colour bitmap sampled straight from the file's bytes into the encoder, one target row
// at a time: neither the decoded source nor the new image is ever held whole.
class BmpRowSampler {
  public:
    BmpRowSampler(const QByteArray& file, const BmpLayout& layout, int width, int height)
        : file_(file), layout_(layout), columns_(nearestIndices(layout.width, width)),
          rows_(nearestIndices(layout.height, height)), row_(std::size_t(width) * 3) {}

    static const std::uint8_t* rowAt(void* context, int y) noexcept {
        auto* self = static_cast<BmpRowSampler*>(context);
        const int r = self->rows_[std::size_t(y)];
        if (r != self->sampled_) { // a repeated source row is sampled once
            sampleBmpRow(self->file_, self->layout_, r, self->columns_.data(),
                         int(self->columns_.size()), self->row_.data());
            self->sampled_ = r;
        }
        return self->row_.data();
    }

  private:
    const QByteArray& file_;
    const BmpLayout& layout_;
    std::vector<std::int32_t> columns_, rows_;
    std::vector<std::uint8_t> row_;
    int sampled_ = -1;
};

JpegStream encodeBmpRows(const QByteArray& file, const BmpLayout& layout, QSize size) {
    try {
        BmpRowSampler sampler(file, layout, size.width(), size.height());
        return encodeJpegRows(size.width(), size.height(), &BmpRowSampler::rowAt, &sampler);
    } catch (const std::bad_alloc&) { // the maps or the row of a new image the system cannot give
        throw outOfResourcesError();
    }
}

} // namespace
} // namespace imaging

std::optional<QByteArray> ScaleImageFile(const QString& source, const ResizeSettings& settings) {
    using namespace imaging;
    const ImageKind kind = kindByLastFour(source);
    if (kind == ImageKind::Other)
        return std::nullopt;

    // The source is read whole and closed before the target is touched: the target may be the
    // source itself.
    const QByteArray file = readWholeFile(source);
    JpegHeader jpeg;
    BmpLayout bmp;
    Raster decodedBmp; // a bitmap that is not sampled straight from its file
    QSize sourceSize;
    if (kind == ImageKind::Jpeg) {
        sourceSize = jpegSize(file, jpeg);
    } else {
        bmp = readBmpLayout(file);
        if (!bmp.directColour())
            decodedBmp = decodeBmp(file, bmp);
        sourceSize = {bmp.width, bmp.height};
    }

    const QSize size = newImageSize(sourceSize, settings, source);
    const bool hasPixels = Raster::holdsPixels(size.width(), size.height());
    if (hasPixels && (size.width() > kJpegMaxDimension || size.height() > kJpegMaxDimension)) {
        // No JPEG stream can hold it, so it is neither made nor drawn; a JPEG source is still
        // decoded, so that its own damage is what the user hears of first.
        if (kind == ImageKind::Jpeg) {
            Raster none;
            drawJpeg(file, jpeg, none);
        }
        throw jpegTooBigError();
    }
    if (kind == ImageKind::Bmp && bmp.directColour() && !bmp.empty()) {
        if (!hasPixels)
            return QByteArray();
        return encodeBmpRows(file, bmp, size).toByteArray();
    }

    Raster image(size.width(), size.height());
    if (kind == ImageKind::Jpeg) {
        drawJpeg(file, jpeg, image); // decoded even for an empty image: damage still shows
    } else if (bmp.empty()) {
        image.fill(0xFF); // nothing to draw over the white
    } else if (bmp.bits == 1) {
        scaleAnd(decodedBmp, image);
    } else {
        scaleNearest(decodedBmp, image);
    }
    if (image.empty())
        return QByteArray();
    return encodeJpeg(image).toByteArray();
}

void ResizeImageFile(const QString& source, const QString& target, const ResizeSettings& settings) {
    // Encoded in memory first: a failure leaves the old target, which may be the user's photo.
    if (const std::optional<QByteArray> stream = ScaleImageFile(source, settings))
        writeFileReplacing(target, *stream);
}

} // namespace tobrik
