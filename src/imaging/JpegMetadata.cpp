#include "JpegMetadata.h"

#include <algorithm>
#include <cstdio> // jpeglib.h needs FILE
#include <cstring>
#include <string_view>

#include <jerror.h>
#include <jpeglib.h>

namespace tobrik::imaging {

using namespace std::string_view_literals;

struct KeptSegment {
    KeptSegment* next;
    int marker;
    std::size_t size;
    JOCTET* data; // just past the struct, in the same allocation
};

namespace {

constexpr std::string_view kExifId = "Exif\0\0"sv;

// The segments kept, by marker and the identifier their body begins with.
struct KeptKind {
    int marker;
    std::string_view id;
};
constexpr KeptKind kKept[] = {
    {JPEG_APP0 + 1, kExifId},
    {JPEG_APP0 + 1, "http://ns.adobe.com/xap/1.0/\0"sv},
    {JPEG_APP0 + 1, "http://ns.adobe.com/xmp/extension/\0"sv},
    {JPEG_APP0 + 2, "ICC_PROFILE\0"sv},
    {JPEG_COM, ""sv},
};
constexpr std::size_t kLongestId =
    std::max_element(std::begin(kKept), std::end(kKept), [](const KeptKind& a, const KeptKind& b) {
        return a.id.size() < b.id.size();
    })->id.size();

bool startsWith(const std::uint8_t* body, std::size_t size, std::string_view id) {
    return size >= id.size() && std::memcmp(body, id.data(), id.size()) == 0;
}

bool isKept(int marker, const std::uint8_t* head, std::size_t size) {
    return std::any_of(std::begin(kKept), std::end(kKept), [&](const KeptKind& k) {
        return k.marker == marker && startsWith(head, size, k.id);
    });
}

bool isExif(int marker, const std::uint8_t* head, std::size_t size) {
    return marker == JPEG_APP0 + 1 && startsWith(head, size, kExifId);
}

// ---- EXIF's TIFF structure, every offset checked against its size in 64-bit arithmetic. -------

// IFD entries: tag (2 bytes), type (2), count (4), value or offset (4).
constexpr std::uint32_t kShort = 3, kLong = 4, kIfd = 13;
constexpr std::uint64_t kEntrySize = 12;

class Tiff {
  public:
    Tiff(std::uint8_t* body, std::size_t size) {
        if (!startsWith(body, size, kExifId) || size - kExifId.size() < 8)
            return;
        p_ = body + kExifId.size();
        size_ = size - kExifId.size();
        if (p_[0] == 'M' && p_[1] == 'M')
            bigEndian_ = true;
        else if (p_[0] != 'I' || p_[1] != 'I')
            return;
        valid_ = u16(2) == 42;
    }
    bool valid() const { return valid_; }

    // The entries of the IFD at offset, when all of them lie within the structure.
    struct Ifd {
        std::uint64_t entries = 0;
        std::uint32_t count = 0;
        bool valid = false;
    };
    Ifd ifdAt(std::uint64_t offset) const {
        if (offset < 8 || offset + 2 > size_)
            return {};
        const std::uint32_t count = u16(offset);
        if (offset + 2 + count * kEntrySize > size_)
            return {};
        return {offset + 2, count, true};
    }
    Ifd firstIfd() const { return ifdAt(u32(4)); }

    // Where the entry of tag lies, or 0 when the IFD has none.
    std::uint64_t find(const Ifd& ifd, std::uint32_t tag) const {
        for (std::uint32_t i = 0; i < ifd.count; ++i)
            if (u16(ifd.entries + i * kEntrySize) == tag)
                return ifd.entries + i * kEntrySize;
        return 0;
    }
    // The entry holds one value of that type, inside itself.
    bool holdsOne(std::uint64_t entry, std::uint32_t type) const {
        return entry != 0 && u16(entry + 2) == type && u32(entry + 4) == 1;
    }
    std::uint32_t valueShort(std::uint64_t entry) const { return u16(entry + 8); }
    std::uint32_t valueLong(std::uint64_t entry) const { return u32(entry + 8); }
    void setShort(std::uint64_t entry, std::uint32_t v) { put(entry + 8, v, 2); }
    void setLong(std::uint64_t entry, std::uint32_t v) { put(entry + 8, v, 4); }

  private:
    // Callers have checked that the bytes lie within the structure.
    std::uint32_t get(std::uint64_t at, int bytes) const {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= std::uint32_t(p_[at + std::uint64_t(bigEndian_ ? bytes - 1 - i : i)]) << (8 * i);
        return v;
    }
    void put(std::uint64_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            p_[at + std::uint64_t(bigEndian_ ? bytes - 1 - i : i)] = std::uint8_t(v >> (8 * i));
    }
    std::uint32_t u16(std::uint64_t at) const { return get(at, 2); }
    std::uint32_t u32(std::uint64_t at) const { return get(at, 4); }

    std::uint8_t* p_ = nullptr;
    std::uint64_t size_ = 0;
    bool bigEndian_ = false;
    bool valid_ = false;
};

constexpr std::uint32_t kOrientation = 0x0112, kExifPointer = 0x8769;
constexpr std::uint32_t kPixelX = 0xA002, kPixelY = 0xA003;

// ---- Reading the segments through libjpeg's source. --------------------------------------------

void readInput(j_decompress_ptr cinfo, JOCTET* to, std::size_t count) {
    jpeg_source_mgr* src = cinfo->src;
    while (count > 0) {
        if (src->bytes_in_buffer == 0 &&
            (!(*src->fill_input_buffer)(cinfo) || src->bytes_in_buffer == 0))
            ERREXIT(cinfo, JERR_CANT_SUSPEND);
        const std::size_t n = std::min(count, src->bytes_in_buffer);
        std::memcpy(to, src->next_input_byte, n);
        src->next_input_byte += n;
        src->bytes_in_buffer -= n;
        to += n;
        count -= n;
    }
}

extern "C" {
// libjpeg has found an APP1, APP2 or COM marker: keep its segment or skip it. Reading it here
// rather than with libjpeg's own saving, which appends to its list by walking it: thousands of
// empty segments would take minutes, and it would hold every one of them.
static boolean keepSegment(j_decompress_ptr cinfo) {
    auto* keeper = static_cast<MetadataKeeper*>(cinfo->client_data);
    JOCTET lengthBytes[2];
    readInput(cinfo, lengthBytes, 2);
    const unsigned length = unsigned(lengthBytes[0]) << 8 | lengthBytes[1];
    if (length < 2) // a length that counts less than itself: libjpeg reads nothing more either
        return TRUE;
    const std::size_t size = length - 2;
    JOCTET head[kLongestId];
    const std::size_t headSize = std::min(size, sizeof head);
    readInput(cinfo, head, headSize);
    const int marker = cinfo->unread_marker;
    // Only what stands before the first scan; markers between scans stay where they were.
    bool listed = false;
    if (cinfo->comps_in_scan == 0 && !keeper->full && isKept(marker, head, headSize)) {
        const std::size_t cost = size + kSegmentOverhead;
        if (cost > keeper->allowance - keeper->held) {
            keeper->full = true;
        } else {
            keeper->held += cost;
            listed = keeper->storeAll;
        }
    }
    const bool exif = isExif(marker, head, headSize);
    if (listed || (exif && keeper->exif == nullptr && !keeper->storeAll)) {
        auto* segment = static_cast<KeptSegment*>((*cinfo->mem->alloc_large)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, sizeof(KeptSegment) + size));
        segment->next = nullptr;
        segment->marker = marker;
        segment->size = size;
        segment->data = reinterpret_cast<JOCTET*>(segment + 1);
        std::memcpy(segment->data, head, headSize);
        readInput(cinfo, segment->data + headSize, size - headSize);
        if (listed) {
            *keeper->tail = segment;
            keeper->tail = &segment->next;
        }
        if (exif && keeper->exif == nullptr)
            keeper->exif = segment;
    } else if (size > headSize) {
        (*cinfo->src->skip_input_data)(cinfo, long(size - headSize));
    }
    return TRUE;
}
}

} // namespace

int exifOrientation(const std::uint8_t* body, std::size_t size) noexcept {
    // Only read, though the reader could write.
    const Tiff tiff(const_cast<std::uint8_t*>(body), size);
    if (!tiff.valid())
        return 1;
    const Tiff::Ifd ifd0 = tiff.firstIfd();
    if (!ifd0.valid)
        return 1;
    const std::uint64_t entry = tiff.find(ifd0, kOrientation);
    if (!tiff.holdsOne(entry, kShort))
        return 1;
    const std::uint32_t v = tiff.valueShort(entry);
    return v >= 1 && v <= 8 ? int(v) : 1;
}

bool patchExifPixelSize(std::uint8_t* body, std::size_t size, std::uint32_t width,
                        std::uint32_t height) noexcept {
    Tiff tiff(body, size);
    if (!tiff.valid())
        return false;
    const Tiff::Ifd ifd0 = tiff.firstIfd();
    if (!ifd0.valid)
        return false;
    const std::uint64_t pointer = tiff.find(ifd0, kExifPointer);
    if (!tiff.holdsOne(pointer, kLong) && !tiff.holdsOne(pointer, kIfd))
        return false;
    const Tiff::Ifd exif = tiff.ifdAt(tiff.valueLong(pointer));
    if (!exif.valid)
        return false;
    bool set = false;
    for (const auto& [tag, value] : {std::pair{kPixelX, width}, std::pair{kPixelY, height}}) {
        const std::uint64_t entry = tiff.find(exif, tag);
        if (tiff.holdsOne(entry, kLong)) {
            tiff.setLong(entry, value);
            set = true;
        } else if (tiff.holdsOne(entry, kShort) && value <= 0xFFFF) {
            tiff.setShort(entry, value);
            set = true;
        }
    }
    return set;
}

void keepMetadata(jpeg_decompress_struct* cinfo, MetadataKeeper* keeper, std::size_t allowance,
                  bool storeAll) {
    *keeper = MetadataKeeper{allowance, storeAll, 0, false, nullptr, nullptr, nullptr};
    keeper->tail = &keeper->first;
    cinfo->client_data = keeper;
    for (const int marker : {JPEG_APP0 + 1, JPEG_APP0 + 2, int(JPEG_COM)})
        jpeg_set_marker_processor(cinfo, marker, keepSegment);
}

int keptOrientation(const MetadataKeeper& keeper) noexcept {
    return keeper.exif ? exifOrientation(keeper.exif->data, keeper.exif->size) : 1;
}

void writeKeptMetadata(jpeg_compress_struct* cinfo, const MetadataKeeper& keeper,
                       std::uint32_t width, std::uint32_t height) {
    for (const KeptSegment* s = keeper.first; s != nullptr; s = s->next) {
        if (isExif(s->marker, s->data, s->size))
            patchExifPixelSize(s->data, s->size, width, height);
        jpeg_write_marker(cinfo, s->marker, s->data, unsigned(s->size));
    }
}

} // namespace tobrik::imaging
