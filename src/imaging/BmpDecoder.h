// Reading Windows and OS/2 bitmap files. Our own header check gives the user's error texts and
// normalises the variants; Qt's reader unpacks the uncompressed colour-table bitmaps. The rest is
// ours, each for a reason: direct-colour rows are sampled straight from the file's bytes (a large
// photo is never decoded whole, and bit fields wider than 8 bits come out right), and run-length
// data are expanded here because Qt's reader leaves the pixels that a run-length stream skips
// uninitialised.
#pragma once

#include "Raster.h"

#include <array>
#include <cstdint>
#include <QByteArray>
#include <QImage>

namespace tobrik::imaging {

enum BmpCompression : std::uint32_t { BmpNone = 0, BmpRle8 = 1, BmpRle4 = 2, BmpBitFields = 3 };

// What the headers of a bitmap file say, checked.
struct BmpLayout {
    int width = 0;
    int height = 0; // positive, also for a bitmap stored top-down
    bool topDown = false;
    int bits = 0; // 1, 4, 8, 16, 24 or 32
    std::uint32_t compression = BmpNone;
    // Colour table with 2^bits entries (1, 4 and 8 bits); entries the file lacks are black.
    std::array<QRgb, 256> palette{};
    // Direct colour (16 and 32 bits): each channel's mask, its lowest bit and its width.
    struct Channel {
        std::uint32_t mask = 0;
        int shift = 0;
        int width = 0;
    };
    std::array<Channel, 3> channels{}; // red, green, blue
    qsizetype dataOffset = 0;          // where the pixel data begin in the file
    qsizetype stride = 0;              // bytes per stored row, uncompressed

    bool empty() const { return width == 0 || height == 0; }
    bool directColour() const { return bits >= 16; }
};

// Checks a bitmap file's headers, colour table and the length of its pixel data. A file of 0
// bytes is an image without pixels. Throws Error("Stream read error") for a file that ends
// inside its headers, colour table or uncompressed pixel data, and Error("Bitmap image is not
// valid") for any other header that is not a bitmap's.
BmpLayout readBmpLayout(const QByteArray& file);

// Samples row r (0 is the top) of a direct-colour bitmap at the given columns into red, green,
// blue bytes.
void sampleBmpRow(const QByteArray& file, const BmpLayout& layout, int r,
                  const std::int32_t* columns, int count, std::uint8_t* out);

// Decodes all pixels of a bitmap, of any variant, to 24 bits.
Raster decodeBmp(const QByteArray& file, const BmpLayout& layout);

// Reads and decodes a bitmap file into an image (Format_RGB888; a null image when it has no
// pixels). Throws as readBmpLayout.
QImage decodeBmpImage(const QByteArray& file);

} // namespace tobrik::imaging
