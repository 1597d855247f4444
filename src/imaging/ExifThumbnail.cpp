#include "ExifThumbnail.h"

#include "Scale.h"

#include <algorithm>
#include <cstring>

namespace tobrik::imaging {

QSize ExifThumbnail::sizeFor(int width, int height) {
    if (width <= kThumbnailSide && height <= kThumbnailSide)
        return {std::max(width, 1), std::max(height, 1)};
    auto side = [](int a, int b) { // of a, when b becomes the longest side
        return std::max(1, int((std::int64_t(a) * kThumbnailSide + b / 2) / b));
    };
    return width >= height ? QSize(kThumbnailSide, side(height, width))
                           : QSize(side(width, height), kThumbnailSide);
}

std::uint64_t ExifThumbnail::bytesFor() {
    // Its pixels and indices, and its stream, which an EXIF segment of 64 KiB bounds.
    return Cost()
        .add(std::uint64_t(kThumbnailSide) * kThumbnailSide, 3)
        .add(2 * kThumbnailSide, sizeof(std::int32_t))
        .add(65536)
        .total();
}

ExifThumbnail::ExifThumbnail(int width, int height)
    : size_(sizeFor(width, height)), columns_(nearestIndices(width, size_.width())),
      rows_(nearestIndices(height, size_.height())),
      pixels_(std::size_t(size_.width()) * std::size_t(size_.height()) * 3) {}

void ExifThumbnail::take(int y, const std::uint8_t* rgb) noexcept {
    // The thumbnail is never taller than the picture, so a row of it is taken at most once.
    if (next_ >= size_.height() || rows_[std::size_t(next_)] != y)
        return;
    std::uint8_t* out = pixels_.data() + std::size_t(next_) * std::size_t(size_.width()) * 3;
    for (const std::int32_t x : columns_) {
        std::memcpy(out, rgb + std::size_t(x) * 3, 3);
        out += 3;
    }
    ++next_;
}

JpegStream ExifThumbnail::encode(std::size_t maxBytes) const {
    return encodeJpegRows(
        size_.width(), size_.height(),
        [](void* self, int y) noexcept -> const std::uint8_t* {
            const auto* t = static_cast<const ExifThumbnail*>(self);
            return t->pixels_.data() + std::size_t(y) * std::size_t(t->size_.width()) * 3;
        },
        const_cast<ExifThumbnail*>(this), maxBytes);
}

} // namespace tobrik::imaging
