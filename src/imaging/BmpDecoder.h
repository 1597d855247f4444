// Reading Windows and OS/2 bitmap files. Our own header check gives the user's error texts and
// normalises the variants. Rows are read from the file as they are needed, one at a time through
// a buffer that is reused, so a bitmap is never held whole, whatever its size: a large photo
// costs the rows the new image keeps. Run-length data are expanded here (Qt's reader leaves the
// pixels that a run-length stream skips uninitialised), keeping only the rows and columns that
// will be used.
#pragma once

#include "MemoryLimit.h"
#include "os/FileOps.h"
#include "Scale.h"

#include <array>
#include <cstdint>
#include <exception>
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <vector>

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
    std::int64_t dataOffset = 0;       // where the pixel data begin in the file
    std::int64_t stride = 0;           // bytes per stored row, uncompressed
    std::int64_t rowBytes = 0;         // bytes of one row's pixels, without the padding

    bool empty() const { return width == 0 || height == 0; }
    bool directColour() const { return bits >= 16; }
    bool runLength() const { return compression == BmpRle4 || compression == BmpRle8; }
};

// Checks a bitmap file's headers, colour table and the length of its pixel data, reading only
// its headers. A file of 0 bytes is an image without pixels. Throws Error("Stream read error")
// for a file that ends inside its headers, colour table or uncompressed pixel data, and
// Error("Bitmap image is not valid") for any other header that is not a bitmap's.
BmpLayout readBmpLayout(const ByteSource& file);

// The rows of a bitmap, as 24-bit pixels, read from the file when they are asked for.
class BmpRows {
  public:
    // keptRows: the rows (0 is the top, increasing) that will be asked for; only a run-length
    // bitmap needs them, to keep just those rows while it expands the stream, up to the last of
    // them. keptColumns likewise (increasing; empty for every column): the only columns a
    // run-length bitmap's rows are then sampled at. Buffers are taken from budget. file must
    // outlive the rows; the layout is copied.
    BmpRows(const ByteSource& file, const BmpLayout& layout,
            const std::vector<std::int32_t>& keptRows, MemoryBudget& budget,
            const StopRequest& stop = {}, const std::vector<std::int32_t>& keptColumns = {});

    // Row r sampled at the given columns into out, 3 bytes (red, green, blue) each.
    void sample(int r, const std::int32_t* columns, int count, std::uint8_t* out);
    // The stored bytes of row r of an uncompressed bitmap, valid until the next call.
    const std::uint8_t* stored(int r);

  private:
    QRgb colourAt(const std::uint8_t* row, std::int64_t x) const;
    void expandRunLengths();

    const ByteSource& file_;
    const BmpLayout layout_; // a copy: the caller's may be a temporary
    StopRequest stop_;
    std::vector<std::uint8_t> row_; // one stored row, reused
    int rowInBuffer_ = -1;
    std::vector<std::int32_t> kept_;    // run-length: the rows kept, increasing
    std::vector<std::int32_t> columns_; // run-length: the columns kept, increasing, or empty: all
    std::vector<std::uint8_t> canvas_;  // run-length: their colour indices, kept rows × columns
};

// How a two-colour bitmap is shrunk: by the AND rule, which reads every row, or sampled like
// any other (the preview, whose cost follows the rows it shows).
enum class TwoColours { KeepLines, Sample };

// The new image of a bitmap at width × height, made one row at a time for an encoder: nearest
// neighbour, or the AND rule for a two-colour bitmap; white for a bitmap without pixels. Looks at
// stop for every row it reads or makes.
class BmpScaler {
  public:
    BmpScaler(const ByteSource& file, const BmpLayout& layout, int width, int height,
              MemoryBudget& budget, const StopRequest& stop = {},
              TwoColours twoColours = TwoColours::KeepLines);
    // What such a scaler takes from its budget, at most.
    static std::uint64_t bytesFor(const BmpLayout& layout, int width, int height,
                                  TwoColours twoColours = TwoColours::KeepLines);
    // Row y (from the top, in increasing order); valid until the next call. Throws Error, and
    // Stopped when the stop request is made.
    const std::uint8_t* row(int y);
    // The same for an encoder's C frames: nullptr on failure, the error kept for rethrow().
    static const std::uint8_t* rowFor(void* self, int y) noexcept;
    void rethrow() const {
        if (failure_)
            std::rethrow_exception(failure_);
    }

  private:
    void andRows(Span rows);

    const BmpLayout layout_; // a copy: the caller's may be a temporary
    StopRequest stop_;
    std::vector<std::int32_t> columns_, rows_;
    std::vector<Span> columnSpans_, rowSpans_; // the AND rule only
    // The AND rule: the OR and the AND of the stored bytes of the rows a new row stands for.
    std::vector<std::uint8_t> anyOne_, allOne_;
    BmpRows source_;
    std::vector<std::uint8_t> out_;
    int made_ = -1; // the source row (or span start) that out_ holds
    std::exception_ptr failure_;
};

} // namespace tobrik::imaging
