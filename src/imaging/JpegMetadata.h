// A photo's metadata in its scaled copy: the EXIF, XMP and extended XMP segments (APP1), the ICC
// profile's chunks (APP2) and the comments (COM) of the source are written after the JFIF header
// of the new stream, each as it was, with the pixel size in EXIF made the new one. libjpeg finds
// the segments; only the EXIF structure is read by hand, and only where it must be.
#pragma once

#include <cstddef>
#include <cstdint>

struct jpeg_compress_struct;
struct jpeg_decompress_struct;

namespace tobrik::imaging {

// The most a scaled copy carries of the source's metadata, bookkeeping included: an ICC profile
// has at most 255 chunks of 64 KiB, so every real photo fits; segments past it are dropped.
inline constexpr std::size_t kMetadataMax = std::size_t(16) << 20;
// What one kept segment costs besides its bytes: thousands of empty segments are not free.
inline constexpr std::size_t kSegmentOverhead = 64;

// ---- EXIF: an APP1 body that begins with "Exif\0\0" and holds a TIFF structure. ----------------

// The orientation (tag 0x0112 of IFD0): 1 to 8, or 1 when there is none or it cannot be read.
int exifOrientation(const std::uint8_t* body, std::size_t size) noexcept;

// Sets PixelXDimension (0xA002) and PixelYDimension (0xA003) of the Exif IFD, those present, to
// width and height, in place and in the segment's byte order. A structure that cannot be read
// safely (an offset outside the segment, an IFD that does not fit) is left as it is, and so is a
// tag of another type or count than one SHORT or LONG, or a SHORT that cannot hold the value.
// Returns whether anything was set.
bool patchExifPixelSize(std::uint8_t* body, std::size_t size, std::uint32_t width,
                        std::uint32_t height) noexcept;

// ---- Keeping the segments while libjpeg reads a header. Plain C data: the kept segments live
// in the decoder's image pool, so destroying the decoder releases them on every path. ------------

struct KeptSegment;

struct MetadataKeeper {
    // What may be held, bookkeeping included; the first segment that would pass it and every
    // later one are dropped.
    std::size_t allowance;
    bool storeAll;      // false: only measured, and the first EXIF segment stored
    std::size_t held;   // what the segments kept so far cost
    bool full;          // a segment did not fit: the rest are dropped
    KeptSegment* first; // in the order of the source
    KeptSegment** tail;
    const KeptSegment* exif; // the first EXIF segment, also when only measuring
};

// Starts keeping: call before jpeg_read_header. The keeper must outlive the header's reading;
// it takes the decoder's client_data.
void keepMetadata(jpeg_decompress_struct* cinfo, MetadataKeeper* keeper, std::size_t allowance,
                  bool storeAll);

// The orientation of the first EXIF segment seen, 1 when there was none.
int keptOrientation(const MetadataKeeper& keeper) noexcept;

// Writes the kept segments in their order, the EXIF ones with the new pixel size: call right
// after jpeg_start_compress, which has written the JFIF header.
void writeKeptMetadata(jpeg_compress_struct* cinfo, const MetadataKeeper& keeper,
                       std::uint32_t width, std::uint32_t height);

} // namespace tobrik::imaging
