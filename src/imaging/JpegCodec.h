// JPEG reading and writing over libjpeg. The codec's own C frames never see a C++ exception: its
// errors jump back into narrow functions that release the codec and return the message code,
// and the C++ error is raised only after they have returned.
#pragma once

#include "platform/Error.h"
#include "Raster.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <QByteArray>
#include <type_traits>

namespace tobrik::imaging {

// What a JPEG stream's header says, and the layout of the rows its decoding gives.
struct JpegHeader {
    int width = 0; // as stored in the frame header
    int height = 0;
    int components = 0;        // of a decoded row: 1 grey, 3 red-green-blue, 4 CMYK
    bool invertedCmyk = false; // CMYK as Adobe stores it (0 is full ink)
};

// Parses the header. Throws Error("JPEG error #<code>").
JpegHeader readJpegHeader(const QByteArray& data);

// The largest width and height a JPEG stream can have, and the codec's error for more.
inline constexpr int kJpegMaxDimension = 65500;
Error jpegTooBigError();

// Decodes the whole stream at full size with the floating-point inverse DCT and libjpeg's
// default smoothing, calling onRow(y, samples) for every row from the top, y = 0, 1, ...; the
// samples hold header.components bytes per pixel and are valid during the call only. Warnings
// (a stream cut short in its data, say) are ignored. Throws Error("JPEG error #<code>").
using JpegRowCallback = void (*)(void* context, int y, const std::uint8_t* samples) noexcept;
void decodeJpegRows(const QByteArray& data, JpegRowCallback onRow, void* context);

template <typename OnRow> void decodeJpeg(const QByteArray& data, OnRow&& onRow) {
    using F = std::remove_reference_t<OnRow>;
    decodeJpegRows(
        data,
        [](void* context, int y, const std::uint8_t* samples) noexcept {
            (*static_cast<F*>(context))(y, samples);
        },
        const_cast<void*>(static_cast<const void*>(&onRow)));
}

// Samples a decoded row at the given columns into red, green, blue bytes: grey is repeated into
// the three channels and CMYK converted the way Adobe's files mean it.
void sampleJpegRow(const JpegHeader& header, const std::uint8_t* samples,
                   const std::int32_t* columns, int count, std::uint8_t* out);

// Decodes the whole stream into an image (Format_RGB888, or Format_Grayscale8 for grey).
QImage decodeJpegImage(const QByteArray& data);

// Gives row y (0 is the top) of an image being encoded, 3 bytes a pixel (red, green, blue); the
// row must stay valid until the next call.
using JpegRowSource = const std::uint8_t* (*)(void* context, int y) noexcept;

// A JPEG stream in memory.
class JpegStream {
  public:
    const char* data() const { return reinterpret_cast<const char*>(data_.get()); }
    std::size_t size() const { return size_; }
    // The bytes, without a copy; valid while the stream lives (so never of a temporary).
    QByteArray bytes() const& { return QByteArray::fromRawData(data(), qsizetype(size_)); }
    QByteArray bytes() const&& = delete;
    // A copy of the bytes.
    QByteArray toByteArray() const { return QByteArray(data(), qsizetype(size_)); }

  private:
    friend JpegStream encodeJpegRows(int, int, JpegRowSource, void*);
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, Free> data_;
    std::size_t size_ = 0;
};

// Encodes a 24-bit image as baseline JFIF 1.01 (density unit 0, density 1 × 1), quality 90 with
// baseline tables, 4:2:0, standard Huffman tables, the floating-point forward DCT, and no other
// marker. Throws codecError, or outOfResourcesError when the stream cannot grow.
JpegStream encodeJpeg(const Raster& image);
// The same for an image that is made row by row while it is encoded, rows from the top.
JpegStream encodeJpegRows(int width, int height, JpegRowSource rowAt, void* context);

} // namespace tobrik::imaging
