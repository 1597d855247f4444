#include "ResizeImageFile.h"

#include "BmpDecoder.h"
#include "ImageKind.h"
#include "JpegCodec.h"
#include "MemoryLimit.h"
#include "NewSize.h"
#include "os/FileOps.h"
#include "platform/Error.h"
#include "platform/FileErrors.h"

#include <algorithm>
#include <new>

namespace tobrik {

namespace imaging {
namespace {

bool tooBigForJpeg(QSize size) {
    return size.width() > kJpegMaxDimension || size.height() > kJpegMaxDimension;
}

// One call's memory: reserved from the pool before the work begins and held until it ends.
class CallMemory {
  public:
    explicit CallMemory(const ScaleWork& work)
        : work_(work), pool_(work.pool ? *work.pool : MemoryPool::program()),
          limit_(std::min(work.limit, pool_.capacity())) {}

    // Reserves fixed bytes and as much of stream bytes (the encoded stream) as the
    // limit leaves: a huge new image may hold all the rest, as one call alone always could. More
    // than the limit fails at once, however free the pool is.
    MemoryBudget reserve(std::uint64_t fixed, std::uint64_t stream = 0) {
        if (fixed > limit_)
            throw outOfResourcesError();
        reservation_ = MemoryReservation(pool_, fixed + std::min(stream, limit_ - fixed),
                                         work_.stop, true, work_.waiting, work_.watch);
        return MemoryBudget(reservation_.bytes(), limit_);
    }
    std::uint64_t limit() const { return limit_; }
    // The call is done and its stream of the given bytes made: the rest is given back, and the
    // stream's part goes to whoever keeps the stream, or back too.
    void keepStream(std::uint64_t bytes) {
        reservation_.shrinkTo(bytes);
        if (work_.keep)
            *work_.keep = std::move(reservation_);
    }

  private:
    const ScaleWork& work_;
    MemoryPool& pool_;
    const std::uint64_t limit_;
    MemoryReservation reservation_;
};

// The header is read now; the pixels are decoded only when drawing, so damage in them shows
// after the size rules. An empty file has no header to read: it has no size, and decoding it
// fails.
QByteArray scaleJpegFile(const SourceFile& file, const QString& source,
                         const ResizeSettings& settings, CallMemory& memory,
                         const StopRequest& stop, bool skipUnreadBlocks) {
    JpegHeader header;
    if (file.size() != 0)
        header = readJpegHeader(file);
    const QSize size = newImageSize({header.width, header.height}, settings, source);
    if (!newImageHoldsPixels(size.width(), size.height()) || tooBigForJpeg(size)) {
        // Decoded all the same: damage still shows, and before a new size no JPEG can hold.
        checkJpegArea(header, MemoryBudget(memory.limit()));
        decodeJpegAll(file, header, memory.reserve(jpegDecodeBytes(header)), stop);
        if (tooBigForJpeg(size))
            throw jpegTooBigError();
        return QByteArray();
    }
    checkJpegArea(header, MemoryBudget(memory.limit()));
    MemoryBudget budget =
        memory.reserve(jpegScaleBytes(header, size.width(), size.height()),
                       jpegStreamBytes(size.width(), size.height(), header.metadataBytes));
    return scaleJpeg(file, header, size.width(), size.height(), budget, stop,
                     JpegScalePath::Cheapest, skipUnreadBlocks)
        .toByteArray();
}

QByteArray scaleBmpFile(const SourceFile& file, const QString& source,
                        const ResizeSettings& settings, CallMemory& memory,
                        const StopRequest& stop) {
    const BmpLayout layout = readBmpLayout(file);
    const QSize size = newImageSize({layout.width, layout.height}, settings, source);
    if (!newImageHoldsPixels(size.width(), size.height()))
        return QByteArray();
    if (tooBigForJpeg(size))
        throw jpegTooBigError();
    const std::uint64_t encoding = jpegEncodeBytes(size.width());
    MemoryBudget budget = memory.reserve(
        Cost().add(BmpScaler::bytesFor(layout, size.width(), size.height())).add(encoding).total(),
        jpegStreamBytes(size.width(), size.height()));
    BmpScaler scaler(file, layout, size.width(), size.height(), budget, stop);
    budget.take(encoding);
    try {
        return encodeJpegRows(size.width(), size.height(), &BmpScaler::rowFor, &scaler,
                              std::size_t(budget.left()))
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
                                         const ScaleWork& work) {
    using namespace imaging;
    const ImageKind kind = kindByLastFour(source);
    if (kind == ImageKind::Other)
        return std::nullopt;
    work.stop.check();
    CallMemory memory(work);
    try {
        // Read as a stream and closed when this returns, before the target is touched: the
        // target may be the source itself.
        const SourceFile file(source);
        QByteArray stream =
            kind == ImageKind::Jpeg
                ? scaleJpegFile(file, source, settings, memory, work.stop, work.skipUnreadBlocks)
                : scaleBmpFile(file, source, settings, memory, work.stop);
        memory.keepStream(std::uint64_t(stream.size()));
        return stream;
    } catch (const FileError& e) {
        throw fileError(e.failure());
    } catch (const std::bad_alloc&) { // within the limit, but the system has not got it
        throw outOfResourcesError();
    }
}

std::optional<QByteArray> ScaleImageFile(const QString& source, const ResizeSettings& settings,
                                         std::uint64_t memoryLimit) {
    ScaleWork work;
    work.limit = memoryLimit;
    return ScaleImageFile(source, settings, work);
}

} // namespace tobrik
