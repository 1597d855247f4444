// The EXIF thumbnail of a scaled photo, made from the new picture while it is encoded: each row
// of the new image passes by, and the rows and columns the thumbnail takes (nearest neighbour,
// as the picture itself is scaled) are copied out. Sampling the rows as they pass costs next to
// nothing; decoding the new stream again for it would cost a tenth of the whole scaling.
#pragma once

#include "JpegCodec.h"

#include <cstdint>
#include <QSize>
#include <vector>

namespace tobrik::imaging {

// The longest side of a thumbnail.
inline constexpr int kThumbnailSide = 160;

class ExifThumbnail {
  public:
    // The thumbnail of a width × height picture: within 160 × 160 with the picture's proportions
    // (each side at least 1), never larger than the picture.
    static QSize sizeFor(int width, int height);
    // What one holds, pixels and its stream included, besides an encoder of its width.
    static std::uint64_t bytesFor();

    ExifThumbnail(int width, int height);

    // Row y of the new picture, 3 bytes a pixel (red, green, blue); rows come in order from 0.
    void take(int y, const std::uint8_t* rgb) noexcept;
    // Every row of the thumbnail has been taken.
    bool complete() const { return next_ == size_.height(); }
    // The thumbnail as a baseline JPEG of at most maxBytes. Throws as encodeJpegRows.
    JpegStream encode(std::size_t maxBytes) const;

  private:
    QSize size_;
    std::vector<std::int32_t> columns_, rows_; // of the picture, for each of the thumbnail's
    std::vector<std::uint8_t> pixels_;
    int next_ = 0; // the first row of the thumbnail still to take
};

} // namespace tobrik::imaging
