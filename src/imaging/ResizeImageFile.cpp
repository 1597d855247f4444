#include "ResizeImageFile.h"

#include "BmpDecoder.h"
#include "ImageKind.h"
#include "JpegCodec.h"
#include "NewSize.h"
#include "platform/FileOps.h"
#include "Raster.h"
#include "Scale.h"

namespace tobrik {

namespace imaging {

ImageKind kindByLastFour(const QString& path) {
    const QString tail = path.right(4).toLower();
    if (tail == u".jpg" || tail == u"jpeg")
        return ImageKind::Jpeg;
    if (tail == u".bmp")
        return ImageKind::Bmp;
    return ImageKind::Other;
}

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

void drawBmpRows(const QByteArray& file, const BmpLayout& layout, Raster& target) {
    RowScaler scaler(layout.width, layout.height, target);
    for (int r = 0; r < layout.height && scaler.wants(r); ++r)
        scaler.row(r, [&](std::uint8_t* out) {
            sampleBmpRow(file, layout, r, scaler.columns().data(), int(scaler.columns().size()),
                         out);
        });
}

} // namespace
} // namespace imaging

void ResizeImageFile(const QString& source, const QString& target, const ResizeSettings& settings) {
    using namespace imaging;
    const ImageKind kind = kindByLastFour(source);
    if (kind == ImageKind::Other)
        return;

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
    Raster image(size.width(), size.height());
    if (kind == ImageKind::Jpeg) {
        drawJpeg(file, jpeg, image); // decoded even for an empty image: damage still shows
    } else if (bmp.empty()) {
        image.fill(0xFF); // nothing to draw over the white
    } else if (bmp.directColour()) {
        drawBmpRows(file, bmp, image);
    } else if (bmp.bits == 1) {
        scaleAnd(decodedBmp, image);
    } else {
        scaleNearest(decodedBmp, image);
    }

    // Encoded in memory first: a failure leaves the old target, which may be the user's photo.
    if (image.empty()) {
        writeFileReplacing(target, QByteArray());
        return;
    }
    const JpegStream stream = encodeJpeg(image);
    writeFileReplacing(target, stream.bytes());
}

} // namespace tobrik
