// A photo's metadata in its scaled copy: the EXIF, XMP and extended XMP segments (APP1), the ICC
// profile's chunks (APP2), the Photoshop resources with IPTC (APP13) and the comments (COM) of the
// source are written after the JFIF header of the new stream (or in its place, where the source's
// EXIF came right after its start of image), as they were except where they would no longer be
// true: every pixel size they state is the new one, the EXIF thumbnail is one of the new picture
// (or none), a Photoshop thumbnail is dropped, and an ICC profile is kept only whole and only when
// it describes three channels, as the written pixels have. libjpeg finds the segments; their
// structures are read by hand, and only where they must be.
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

// Whether a stream's first bytes (at least 12 are needed) are its start of image and right after
// it an EXIF segment. Its copy is then written the same way, without a JFIF header in between:
// some maker notes count offsets from the file's start (a Canon's "original decision data").
bool exifAtStart(const std::uint8_t* head, std::size_t size) noexcept;

// The orientation (tag 0x0112 of IFD0): 1 to 8, or 1 when there is none or it cannot be read.
int exifOrientation(const std::uint8_t* body, std::size_t size) noexcept;

// Sets PixelXDimension (0xA002) and PixelYDimension (0xA003) of the Exif IFD, those present, to
// width and height, in place and in the segment's byte order. A structure that cannot be read
// safely (an offset outside the segment, an IFD that does not fit) is left as it is, and so is a
// tag of another count than one, of a type other than the integers (BYTE, SHORT, LONG, SSHORT,
// SLONG), or of a type that cannot hold the value. Returns whether anything was set.
// The same holds for ImageWidth (0x0100) and ImageLength (0x0101) of IFD0.
bool patchExifPixelSize(std::uint8_t* body, std::size_t size, std::uint32_t width,
                        std::uint32_t height) noexcept;

// Whether IFD0 links to a readable IFD1, the thumbnail's.
bool exifHasThumbnail(const std::uint8_t* body, std::size_t size) noexcept;

// Unlinks IFD1 from IFD0 and blanks the JPEG thumbnail it names, when that lies within the
// segment; a thumbnail that ends the structure is cut off. Returns the new size (at most size).
std::size_t removeExifThumbnail(std::uint8_t* body, std::size_t size) noexcept;

// How much appendExifThumbnail adds for a thumbnail of thumbSize bytes, or 0 when it cannot: IFD0
// unreadable or already linked on, or a segment past its 64 KiB.
std::size_t exifThumbnailGrowth(const std::uint8_t* body, std::size_t size,
                                std::size_t thumbSize) noexcept;
// Appends a new IFD1 naming the thumbnail (a JPEG, 72 dpi) and the thumbnail itself at the end of
// the structure, and links it from IFD0. body must have room for exifThumbnailGrowth more bytes,
// which must not be 0.
void appendExifThumbnail(std::uint8_t* body, std::size_t size, const std::uint8_t* thumb,
                         std::size_t thumbSize) noexcept;

// Puts the thumbnail into the first EXIF segment of a stream this program wrote (SOI, then
// marker segments), moving the rest of the stream up; stream has capacity bytes. Returns the new
// size, or size when the segment is missing, cannot take it, or there is no room.
std::size_t insertExifThumbnail(std::uint8_t* stream, std::size_t size, std::size_t capacity,
                                const std::uint8_t* thumb, std::size_t thumbSize) noexcept;

// ---- XMP: an APP1 body that begins with "http://ns.adobe.com/xap/1.0/\0" and holds a packet. ---

// The most rewriteXmpPixelSize adds to a segment.
inline constexpr std::size_t kXmpGrowthMax = 160;

// What writing the kept metadata holds besides it: the first XMP packet rewritten.
inline constexpr std::size_t kMetadataRewriteBytes = 65536 + kXmpGrowthMax;

// Writes into out (of size + kXmpGrowthMax bytes) the segment with exif:PixelXDimension,
// exif:PixelYDimension, tiff:ImageWidth and tiff:ImageLength (or tiff:ImageHeight, which some
// tools write), those present as attributes or as elements holding a number, set to the new size. A
// change of length is taken from or given to the packet's padding where it has some. Comments and
// CDATA are passed over, and so is what cannot be read (a tag that is not well formed, such as an
// element name holding '/'; to the packet's end, a declaration or whatever does not close), unless
// it names one of those properties or their namespaces: then a size would be uncertain. Returns the
// new size, or 0 when nothing is to be changed or a size is uncertain (so too where a prefix of
// theirs is bound twice): then the segment is written as it is.
std::size_t rewriteXmpPixelSize(const std::uint8_t* body, std::size_t size, std::uint8_t* out,
                                std::uint32_t width, std::uint32_t height) noexcept;

// ---- Photoshop: an APP13 body that begins with "Photoshop 3.0\0" and holds resource blocks. -----

// Drops the thumbnail resources (0x0409, 0x040C) in place; every other block stays byte for
// byte, and so does whatever follows a block that cannot be read. Returns the new size.
std::size_t dropPhotoshopThumbnails(std::uint8_t* body, std::size_t size) noexcept;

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
    // A part of a whole dropped for want of room: its other parts are not written either.
    bool iccCut;
    bool extendedXmpCut;
};

// Starts keeping: call before jpeg_read_header. The keeper must outlive the header's reading;
// it takes the decoder's client_data.
void keepMetadata(jpeg_decompress_struct* cinfo, MetadataKeeper* keeper, std::size_t allowance,
                  bool storeAll);

// The orientation of the first EXIF segment seen, 1 when there was none.
int keptOrientation(const MetadataKeeper& keeper) noexcept;

// Whether the first EXIF segment seen has a thumbnail, which a scaled copy replaces.
bool keptExifThumbnail(const MetadataKeeper& keeper) noexcept;

// Writes the kept segments in their order, made true of the new picture as above (the EXIF
// thumbnail removed: insertExifThumbnail adds the new one once it is made): call right after
// jpeg_start_compress, which has written the start of image and the JFIF header, if any. The
// rewritten XMP packet is held in the encoder's pool (kMetadataRewriteBytes).
void writeKeptMetadata(jpeg_compress_struct* cinfo, const MetadataKeeper& keeper,
                       std::uint32_t width, std::uint32_t height);

} // namespace tobrik::imaging
