// JPEG reading and writing over libjpeg. The codec's own C frames never see a C++ exception: its
// errors jump back into narrow functions that release the codec and return the message code,
// and the C++ error is raised only after they have returned. Streams are read from their file
// through a small buffer, never whole.
#pragma once

#include "MemoryLimit.h"
#include "os/FileOps.h"
#include "platform/Error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <QByteArray>
#include <QImage>
#include <QSize>

namespace tobrik::imaging {

// What a JPEG stream's header says, and the layout of the rows its decoding gives.
struct JpegHeader {
    int width = 0; // as stored in the frame header
    int height = 0;
    int components = 0;        // of a decoded row: 1 grey, 3 red-green-blue, 4 CMYK
    bool invertedCmyk = false; // CMYK as Adobe stores it (0 is full ink)
    int orientation = 1;       // how EXIF says to turn the stored picture (1 to 8; 1: as stored)
    std::size_t metadataBytes = 0; // what the metadata a scaled copy keeps costs to hold
    bool exifThumbnail = false;    // its EXIF has a thumbnail, which a scaled copy makes anew
    bool exifFirst = false;        // its EXIF comes right after its start of image (exifAtStart)
    // What libjpeg holds whole to decode a progressive or multi-scan stream: 2 bytes a coefficient
    // for every component's blocks, padded to whole MCUs; 0 for a single scan.
    std::uint64_t coefficientBytes = 0;
    std::uint64_t blocks = 0; // of 8 × 8 samples, of every component, padded to whole MCUs
    int storedComponents = 0; // in the stream, whatever the decoded rows have
};

// Parses the header. Throws codecError.
JpegHeader readJpegHeader(const ByteSource& file);

// The largest width and height a JPEG stream can have, and the codec's error for more.
inline constexpr int kJpegMaxDimension = 65500;
Error jpegTooBigError();
// The codec's message for a stream that ends before its image does.
Error jpegCutShortError();

// Decoding takes time in proportion to the declared size, whatever the file holds, so a stream
// whose decoded image would not fit the budget's limit is refused before its data are touched.
// Throws outOfResourcesError.
void checkJpegArea(const JpegHeader& header, const MemoryBudget& budget);

// What a call holds, by what the header says; each call takes it from its budget before it
// begins, and its caller reserves it from the program's pool before that.
// Decoding at full size: the coefficients of a multi-scan stream, libjpeg's row buffers and ours.
std::uint64_t jpegDecodeBytes(const JpegHeader& header);
// Encoding a new image of the given width: libjpeg's row buffers and a row of ours.
std::uint64_t jpegEncodeBytes(int width);
// The largest encoded stream of width × height a call accepts, with the metadata it carries.
std::uint64_t jpegStreamBytes(int width, int height, std::uint64_t metadataBytes = 0);
// scaleJpeg without its stream: decoding, the sampled positions and the encoding, and the
// metadata's rewriting and new thumbnail.
std::uint64_t jpegScaleBytes(const JpegHeader& header, int width, int height);

// The bytes of entropy-coded data a stream holds before its end-of-image marker (or the file's
// end): its scans' data, without markers, segments or whatever follows the image. Reads the file
// once, in pieces; never throws.
std::uint64_t jpegScanBytes(const ByteSource& file) noexcept;

// Decodes every row at full size and keeps none: a stream's damage still shows when no new
// image is drawn. Throws codecError, or outOfResourcesError when what libjpeg must hold (the
// coefficients of a multi-scan stream) does not fit the budget. Looks at stop every few rows
// and throws Stopped when it is made.
void decodeJpegAll(const ByteSource& file, const JpegHeader& header, const MemoryBudget& budget,
                   const StopRequest& stop = {});

// Decodes at full size with the floating-point inverse DCT and libjpeg's default smoothing, and
// encodes the new image of width × height (both > 0) as it goes: each row the new image keeps is
// sampled (nearest neighbour) from a decoded row and handed to the encoder, so neither the
// decoded source nor the new image is ever held whole. Every row of the source is decoded, also
// those after the last one kept. Warnings (a stream cut short in its data, say) are ignored. The
// source's metadata (JpegMetadata.h) follows the JFIF header, with an EXIF thumbnail sampled from
// the new image (ExifThumbnail.h) where the source's EXIF had one; where the source's EXIF came
// right after its start of image, it does so in the copy too, without the JFIF header (so that
// offsets counted from the file's start stay right). Throws as decodeJpegAll.
// The new image is the same whichever way it is made: from decoded rows (the others skipped), or
// from the stored components, upsampled and converted only at the sampled pixels. Cheapest picks
// by the sizes; the others are there to compare the two. Either way the inverse DCT of a block
// that no sampled pixel reads is skipped where libjpeg allows it; skipUnreadBlocks false
// transforms every block, as a benchmark's reference.
enum class JpegScalePath { Cheapest, Rows, Components };
class JpegStream;
JpegStream scaleJpeg(const ByteSource& file, const JpegHeader& header, int width, int height,
                     MemoryBudget& budget, const StopRequest& stop = {},
                     JpegScalePath path = JpegScalePath::Cheapest, bool skipUnreadBlocks = true);

// Decodes for the eye: at the smallest of libjpeg's reduced sizes (n/8 of each side) that still
// covers atLeast, or at full size with the floating-point inverse DCT when none is smaller.
// Format_RGB888, or Format_Grayscale8 for grey. Throws as decodeJpegAll.
QImage decodeJpegReduced(const ByteSource& file, QSize atLeast, MemoryBudget& budget,
                         const StopRequest& stop = {});
// The size decodeJpegReduced gives, and what it takes from its budget.
QSize jpegReducedSize(const JpegHeader& header, QSize atLeast);
std::uint64_t jpegReducedBytes(const JpegHeader& header, QSize atLeast);

// Samples a decoded row at the given columns into red, green, blue bytes: grey is repeated into
// the three channels and CMYK converted the way Adobe's files mean it.
void sampleJpegRow(const JpegHeader& header, const std::uint8_t* samples,
                   const std::int32_t* columns, int count, std::uint8_t* out) noexcept;

// Gives row y (0 is the top) of an image being encoded, 3 bytes a pixel (red, green, blue), valid
// until the next call; nullptr stops the encoding (the caller knows why).
using JpegRowSource = const std::uint8_t* (*)(void* context, int y) noexcept;

struct OutputBuffer;

// A JPEG stream in memory, as the encoder wrote it.
class JpegStream {
  public:
    const char* data() const { return bytes_.constData(); }
    std::size_t size() const { return std::size_t(bytes_.size()); }
    // The bytes, shared: neither of these copies them.
    QByteArray bytes() const { return bytes_; }
    QByteArray toByteArray() const { return bytes_; }

  private:
    friend JpegStream encodeJpegRows(int, int, JpegRowSource, void*, std::size_t);
    friend JpegStream scaleJpeg(const ByteSource&, const JpegHeader&, int, int, MemoryBudget&,
                                const StopRequest&, JpegScalePath, bool);
    explicit JpegStream(OutputBuffer& out);
    QByteArray bytes_;
};

// Encodes a 24-bit image, made row by row while it is encoded, rows from the top, as baseline JFIF
// 1.01 (density unit 0, density 1 × 1), quality 90 with baseline tables, 4:2:0, standard Huffman
// tables, the floating-point forward DCT, and no other marker. A row source that gives nullptr
// ends the encoding with codecError; its owner raises its own error. Throws codecError, or
// outOfResourcesError when the stream would grow past maxBytes or cannot grow.
JpegStream encodeJpegRows(int width, int height, JpegRowSource rowAt, void* context,
                          std::size_t maxBytes = SIZE_MAX);

} // namespace tobrik::imaging
