#include "Preview.h"

#include "BmpDecoder.h"
#include "ImageKind.h"
#include "JpegCodec.h"
#include "MemoryLimit.h"
#include "os/FileOps.h"
#include "platform/Error.h"
#include "platform/FileErrors.h"
#include "platform/Messages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <QDir>
#include <QImageIOHandler>
#include <QTransform>

namespace tobrik {

namespace {

// The text after the last '.' of the file name (not of the folders), empty when it has none.
QString extensionOf(const QString& path) {
    const qsizetype nameStart =
        std::max(path.lastIndexOf(u'/'), path.lastIndexOf(QDir::separator())) + 1;
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot >= nameStart ? path.mid(dot + 1) : QString();
}

// The device pixels the pane draws a picture at, or its own size when that is no larger: what
// is decoded, and then smoothed to this size. A picture so thin that the fit truncates a side to
// no pixel at all still replaces the old one, drawn at that size (so nothing shows), as one pixel.
QSize decodedSize(QSize picture, qreal devicePixelRatio) {
    const QSize device =
        previewDeviceSize(previewFitSize(picture), devicePixelRatio).expandedTo(QSize(1, 1));
    return picture.width() <= device.width() && picture.height() <= device.height() ? picture
                                                                                    : device;
}

// A JPEG of at most this many blocks (16 megapixels of grey, 11 of colour) is always decoded
// for the preview, however short its file.
constexpr std::uint64_t kPreviewFreeBlocks = std::uint64_t(1) << 18;

std::uint64_t pixelBytes(QSize size, std::uint64_t perPixel) {
    return imaging::Cost()
        .add(std::uint64_t(std::max(size.width(), 0)) * std::uint64_t(std::max(size.height(), 0)),
             perPixel)
        .total();
}

// The preview's memory, reserved from the program's pool without waiting: a preview that does
// not fit beside a run's images fails at once rather than stand in line behind them.
class PreviewMemory {
  public:
    explicit PreviewMemory(std::uint64_t limit)
        : limit_(std::min(limit, imaging::MemoryPool::program().capacity())) {}
    imaging::MemoryBudget reserve(std::uint64_t bytes) {
        if (bytes > limit_)
            throw outOfResourcesError();
        reservation_ = imaging::MemoryReservation(imaging::MemoryPool::program(), bytes, {}, false);
        return imaging::MemoryBudget(bytes, limit_);
    }

  private:
    const std::uint64_t limit_;
    imaging::MemoryReservation reservation_;
};

// Brings a picture decoded at least as large as wanted down to it, smoothly: it is for the eye.
QImage smoothTo(QImage image, QSize wanted, imaging::MemoryBudget& budget) {
    if (image.size() == wanted)
        return image;
    budget.take(std::uint64_t(wanted.width()) * std::uint64_t(wanted.height()), 4);
    QImage out = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (out.isNull())
        throw outOfResourcesError();
    return out;
}

// A bitmap sampled from its file at no more than twice the size it is drawn at, then smoothed:
// only the rows sampled are read, whatever size the header declares. A run-length bitmap is
// sampled at the size it is drawn at, and its stream expanded only at those rows and columns.
QImage loadBmp(const SourceFile& file, PreviewMemory& memory, qreal devicePixelRatio,
               const imaging::StopRequest& stop, QSize* whole) {
    using namespace imaging;
    const BmpLayout layout = readBmpLayout(file);
    if (layout.empty())
        return {};
    const QSize full(layout.width, layout.height);
    *whole = full;
    const QSize wanted = decodedSize(full, devicePixelRatio);
    const QSize sampled =
        wanted == full || layout.runLength() ? wanted : (wanted * 2).boundedTo(full);
    MemoryBudget budget = memory.reserve(
        Cost()
            .add(BmpScaler::bytesFor(layout, sampled.width(), sampled.height(), TwoColours::Sample))
            .add(pixelBytes(sampled, 3))
            .add(pixelBytes(wanted, 4))
            .total());
    BmpScaler scaler(file, layout, sampled.width(), sampled.height(), budget, stop,
                     TwoColours::Sample);
    budget.take(std::uint64_t(sampled.width()) * std::uint64_t(sampled.height()), 3);
    QImage image(sampled, QImage::Format_RGB888);
    if (image.isNull())
        throw outOfResourcesError();
    for (int y = 0; y < sampled.height(); ++y)
        std::memcpy(image.scanLine(y), scaler.row(y), std::size_t(sampled.width()) * 3);
    return smoothTo(std::move(image), wanted, budget);
}

// How EXIF's orientation turns the stored picture upright, as Qt's image readers name it.
QImageIOHandler::Transformations uprightTurn(int orientation) {
    using T = QImageIOHandler::Transformation;
    constexpr T turns[] = {T::TransformationNone,     T::TransformationNone,
                           T::TransformationMirror,   T::TransformationRotate180,
                           T::TransformationFlip,     T::TransformationFlipAndRotate90,
                           T::TransformationRotate90, T::TransformationMirrorAndRotate90,
                           T::TransformationRotate270};
    return orientation >= 1 && orientation <= 8 ? turns[orientation] : T::TransformationNone;
}

// Mirrors or flips first, then turns: the order EXIF's orientations are defined in.
QImage turned(QImage image, QImageIOHandler::Transformations turn, imaging::MemoryBudget& budget) {
    using T = QImageIOHandler::Transformation;
    if (turn == T::TransformationNone)
        return image;
    budget.take(std::uint64_t(image.width()) * std::uint64_t(image.height()), 4);
    QImage out = std::move(image).mirrored(turn.testFlag(T::TransformationMirror),
                                           turn.testFlag(T::TransformationFlip));
    if (turn.testFlag(T::TransformationRotate90)) // 270: turned over, then a quarter more
        out = out.transformed(QTransform().rotate(90));
    if (out.isNull())
        throw outOfResourcesError();
    return out;
}

// A JPEG decoded by libjpeg at the smallest reduced size that covers the device pixels the
// pane draws it at, then turned upright as its EXIF orientation says: the pane fits the upright
// picture.
QImage loadJpeg(const SourceFile& file, PreviewMemory& memory, std::uint64_t limit,
                qreal devicePixelRatio, const imaging::StopRequest& stop, QSize* whole) {
    using namespace imaging;
    const JpegHeader header = readJpegHeader(file);
    checkJpegArea(header, MemoryBudget(limit));
    // Decoding even at an eighth of the size visits every block the header declares, and a
    // multi-scan stream holds all their coefficients. A stream needs at least a bit of coded
    // data for each block; one that has far fewer before its end of image ends long before its
    // image, and a large such image is refused rather than made up from nothing. Only the scans'
    // data count: a short stream padded with anything after its end, or with long segments, is
    // as short, and so is one whose scans coding every block's first value are short when
    // another scan is long. Zeros inside such a scan are coded data like any other (a flat
    // picture is coded so): what a file that holds them costs is bounded by the scans read and
    // by the stop a newer preview makes.
    if (header.blocks > kPreviewFreeBlocks &&
        (std::uint64_t(file.size()) < header.blocks / 8 ||
         jpegScanBytes(file) < header.blocks / 8 || !jpegFirstScansCoverTheirBlocks(file)))
        throw jpegCutShortError();
    stop.check();
    const QImageIOHandler::Transformations turn = uprightTurn(header.orientation);
    const bool sideways = turn.testFlag(QImageIOHandler::TransformationRotate90);
    const QSize stored(header.width, header.height);
    *whole = sideways ? stored.transposed() : stored;
    const QSize upright = decodedSize(*whole, devicePixelRatio);
    const QSize wanted = sideways ? upright.transposed() : upright;
    // Decoded, smoothed to the size shown, turned.
    MemoryBudget budget = memory.reserve(
        Cost().add(jpegReducedBytes(header, wanted)).add(pixelBytes(wanted, 4), 2).total());
    return turned(smoothTo(decodeJpegPreview(file, header, wanted, budget, stop, kPreviewMaxScans),
                           wanted, budget),
                  turn, budget);
}

} // namespace

std::optional<QString> previewNotice(const QString& path) {
    if (imaging::kindByLastFour(path) == imaging::ImageKind::Other)
        return msg(Msg::PreviewOnlyImages);
    if (!fileExists(path))
        return msg(Msg::PreviewUnavailable);
    return std::nullopt;
}

std::optional<QString> previewNameError(const QString& path) {
    // The decoder is chosen by the extension itself, which the test of the last four characters
    // only approximates.
    const QString extension = extensionOf(path);
    const QString lower = extension.toLower();
    if (lower != u"bmp" && lower != u"jpg" && lower != u"jpeg")
        return msg(Msg::UnknownPictureExtension, extension);
    return std::nullopt;
}

PreviewPicture loadPreviewPicture(const QString& path, qreal devicePixelRatio,
                                  const imaging::StopRequest& stop, std::uint64_t memoryLimit) {
    if (const std::optional<QString> error = previewNameError(path))
        throw Error(*error);
    const bool bmp = extensionOf(path).toLower() == u"bmp";
    PreviewMemory memory(memoryLimit);
    try {
        const SourceFile file(path);
        PreviewPicture out;
        QSize full; // upright, as the pane fits it
        out.image = bmp ? loadBmp(file, memory, devicePixelRatio, stop, &full)
                        : loadJpeg(file, memory, memoryLimit, devicePixelRatio, stop, &full);
        out.shown = out.image.isNull() ? QSize(0, 0) : previewFitSize(full);
        return out;
    } catch (const FileError& e) {
        throw fileError(e.failure());
    } catch (const std::bad_alloc&) {
        throw outOfResourcesError();
    }
}

PreviewOutcome loadPreview(const QString& path, std::uint64_t memoryLimit) {
    if (std::optional<QString> notice = previewNotice(path))
        return {std::nullopt, *notice};
    return {loadPreviewPicture(path, 1, {}, memoryLimit).image, QString()};
}

PreviewOutcome loadPreview(const QString& path) {
    return loadPreview(path, imaging::memoryLimit());
}

QSize previewDeviceSize(QSize shown, qreal devicePixelRatio) {
    // Within the scale factors a screen can have (Qt's own stay far inside), whatever it says.
    const double ratio = !(devicePixelRatio >= 0.125) ? 0.125 : std::min(devicePixelRatio, 16.0);
    const auto side = [ratio](int logical) {
        // A hair below, so that a product that is whole in decimals is not rounded past it.
        return int(std::ceil(double(std::max(logical, 0)) * ratio - 1e-6));
    };
    return {side(shown.width()), side(shown.height())};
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
