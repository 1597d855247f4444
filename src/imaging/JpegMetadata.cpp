#include "JpegMetadata.h"

#include <algorithm>
#include <cstdio> // jpeglib.h needs FILE
#include <cstring>
#include <string_view>
#include <tuple>
#include <utility>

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
constexpr std::string_view kXmpId = "http://ns.adobe.com/xap/1.0/\0"sv;
constexpr std::string_view kIccId = "ICC_PROFILE\0"sv;
constexpr std::string_view kPhotoshopId = "Photoshop 3.0\0"sv;

// The segments kept, by marker and the identifier their body begins with.
enum class Kind { None, Exif, Xmp, ExtendedXmp, Icc, Photoshop, Comment };
struct KeptKind {
    int marker;
    std::string_view id;
    Kind kind;
};
constexpr KeptKind kKept[] = {
    {JPEG_APP0 + 1, kExifId, Kind::Exif},
    {JPEG_APP0 + 1, kXmpId, Kind::Xmp},
    {JPEG_APP0 + 1, "http://ns.adobe.com/xmp/extension/\0"sv, Kind::ExtendedXmp},
    {JPEG_APP0 + 2, kIccId, Kind::Icc},
    {JPEG_APP0 + 13, kPhotoshopId, Kind::Photoshop},
    {JPEG_COM, ""sv, Kind::Comment},
};
constexpr std::size_t kLongestId =
    std::max_element(std::begin(kKept), std::end(kKept), [](const KeptKind& a, const KeptKind& b) {
        return a.id.size() < b.id.size();
    })->id.size();

bool startsWith(const std::uint8_t* body, std::size_t size, std::string_view id) {
    return size >= id.size() && std::memcmp(body, id.data(), id.size()) == 0;
}

Kind kindOf(int marker, const std::uint8_t* head, std::size_t size) {
    for (const KeptKind& k : kKept)
        if (k.marker == marker && startsWith(head, size, k.id))
            return k.kind;
    return Kind::None;
}

// ---- EXIF's TIFF structure, every offset checked against its size in 64-bit arithmetic. -------

// IFD entries: tag (2 bytes), type (2), count (4), value or offset (4).
constexpr std::uint32_t kByte = 1, kShort = 3, kLong = 4, kRational = 5, kSignedShort = 8,
                        kSignedLong = 9, kIfd = 13;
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
    std::uint64_t size() const { return size_; }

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
    // Where the offset of the IFD after this one lies, or 0 when it does not fit.
    std::uint64_t linkOf(const Ifd& ifd) const {
        const std::uint64_t at = ifd.entries + ifd.count * kEntrySize;
        return ifd.valid && at + 4 <= size_ ? at : 0;
    }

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

    // Callers have checked that the bytes lie within the structure.
    std::uint32_t u16(std::uint64_t at) const { return get(at, 2); }
    std::uint32_t u32(std::uint64_t at) const { return get(at, 4); }
    void put(std::uint64_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            p_[at + std::uint64_t(bigEndian_ ? bytes - 1 - i : i)] = std::uint8_t(v >> (8 * i));
    }
    // An entry at `at` holding one value of type in its field (a SHORT in its first two bytes).
    void putEntry(std::uint64_t at, std::uint32_t tag, std::uint32_t type, std::uint32_t value) {
        put(at, tag, 2);
        put(at + 2, type, 2);
        put(at + 4, 1, 4);
        put(at + 8, 0, 4);
        put(at + 8, value, type == kShort ? 2 : 4);
    }
    std::uint8_t* at(std::uint64_t offset) { return p_ + offset; }

  private:
    std::uint32_t get(std::uint64_t at, int bytes) const {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= std::uint32_t(p_[at + std::uint64_t(bigEndian_ ? bytes - 1 - i : i)]) << (8 * i);
        return v;
    }

    std::uint8_t* p_ = nullptr;
    std::uint64_t size_ = 0;
    bool bigEndian_ = false;
    bool valid_ = false;
};

constexpr std::uint32_t kOrientation = 0x0112, kExifPointer = 0x8769;
constexpr std::uint32_t kPixelX = 0xA002, kPixelY = 0xA003;
constexpr std::uint32_t kImageWidth = 0x0100, kImageLength = 0x0101;
constexpr std::uint32_t kCompression = 0x0103, kXResolution = 0x011A, kYResolution = 0x011B,
                        kResolutionUnit = 0x0128, kThumbnailOffset = 0x0201,
                        kThumbnailLength = 0x0202;
// A segment's body holds at most this: its length field counts itself too.
constexpr std::size_t kSegmentMax = 65533;

// The integer types a pixel size is stored as: their size in bytes and the largest value each
// holds. Cameras write SHORT or LONG; some tools write the signed ones, and BYTE is valid too.
struct SizeType {
    std::uint32_t type;
    int bytes;
    std::uint32_t max;
};
constexpr SizeType kSizeTypes[] = {{kByte, 1, 0xFF},
                                   {kShort, 2, 0xFFFF},
                                   {kLong, 4, 0xFFFFFFFF},
                                   {kSignedShort, 2, 0x7FFF},
                                   {kSignedLong, 4, 0x7FFFFFFF}};

// Sets the one integer value of an entry, in the type it has, when the IFD has it and that type
// holds the value.
bool setSize(Tiff& tiff, const Tiff::Ifd& ifd, std::uint32_t tag, std::uint32_t value) {
    const std::uint64_t entry = tiff.find(ifd, tag);
    for (const SizeType& t : kSizeTypes)
        if (tiff.holdsOne(entry, t.type)) {
            if (value > t.max)
                return false;
            tiff.put(entry + 8, value, t.bytes); // a value shorter than 4 bytes comes first
            return true;
        }
    return false;
}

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
    const Kind kind = kindOf(marker, head, headSize);
    // Only what stands before the first scan; markers between scans stay where they were.
    bool listed = false;
    if (cinfo->comps_in_scan == 0 && kind != Kind::None) {
        const std::size_t cost = size + kSegmentOverhead;
        if (keeper->full || cost > keeper->allowance - keeper->held) {
            keeper->full = true;
            keeper->iccCut = keeper->iccCut || kind == Kind::Icc;
            keeper->extendedXmpCut = keeper->extendedXmpCut || kind == Kind::ExtendedXmp;
        } else {
            keeper->held += cost;
            listed = keeper->storeAll;
        }
    }
    const bool exif = kind == Kind::Exif;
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

bool exifAtStart(const std::uint8_t* head, std::size_t size) noexcept {
    if (size < 4 + kExifId.size() + 2 || head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF ||
        head[3] != JPEG_APP0 + 1)
        return false;
    const unsigned length = unsigned(head[4]) << 8 | head[5];
    return length >= 2 + kExifId.size() && startsWith(head + 6, size - 6, kExifId);
}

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
    // Not all of them at once: a SHORT set, a LONG left would be no better than both left.
    bool set = setSize(tiff, ifd0, kImageWidth, width);
    set = setSize(tiff, ifd0, kImageLength, height) || set;
    const std::uint64_t pointer = tiff.find(ifd0, kExifPointer);
    if (!tiff.holdsOne(pointer, kLong) && !tiff.holdsOne(pointer, kIfd))
        return set;
    const Tiff::Ifd exif = tiff.ifdAt(tiff.valueLong(pointer));
    if (!exif.valid)
        return set;
    set = setSize(tiff, exif, kPixelX, width) || set;
    set = setSize(tiff, exif, kPixelY, height) || set;
    return set;
}

bool exifHasThumbnail(const std::uint8_t* body, std::size_t size) noexcept {
    const Tiff tiff(const_cast<std::uint8_t*>(body), size); // only read
    if (!tiff.valid())
        return false;
    const std::uint64_t link = tiff.linkOf(tiff.firstIfd());
    return link != 0 && tiff.u32(link) != 0 && tiff.ifdAt(tiff.u32(link)).valid;
}

std::size_t removeExifThumbnail(std::uint8_t* body, std::size_t size) noexcept {
    Tiff tiff(body, size);
    if (!tiff.valid())
        return size;
    const std::uint64_t link = tiff.linkOf(tiff.firstIfd());
    if (link == 0 || tiff.u32(link) == 0)
        return size;
    std::uint64_t end = tiff.size();
    const Tiff::Ifd ifd1 = tiff.ifdAt(tiff.u32(link));
    const std::uint64_t offset = tiff.find(ifd1, kThumbnailOffset);
    const std::uint64_t length = tiff.find(ifd1, kThumbnailLength);
    if (ifd1.valid && tiff.holdsOne(offset, kLong) && tiff.holdsOne(length, kLong)) {
        const std::uint64_t from = tiff.valueLong(offset), count = tiff.valueLong(length);
        // Blanked, so that no reader finds the old picture; never the header or IFD0.
        if (from >= link + 4 && from + count <= end) {
            std::memset(tiff.at(from), 0, count);
            if (from + count == end)
                end = from;
        }
    }
    tiff.put(link, 0, 4);
    return std::size_t(end) + kExifId.size();
}

namespace {
// The new IFD1: six entries and the link, then the two resolutions.
constexpr std::uint64_t kThumbnailIfdSize = 2 + 6 * kEntrySize + 4;
constexpr std::uint64_t kThumbnailHeadSize = kThumbnailIfdSize + 2 * 8;
} // namespace

std::size_t exifThumbnailGrowth(const std::uint8_t* body, std::size_t size,
                                std::size_t thumbSize) noexcept {
    const Tiff tiff(const_cast<std::uint8_t*>(body), size); // only read
    if (!tiff.valid())
        return 0;
    const std::uint64_t link = tiff.linkOf(tiff.firstIfd());
    if (link == 0 || tiff.u32(link) != 0)
        return 0;
    const std::uint64_t growth = (tiff.size() & 1) + kThumbnailHeadSize + thumbSize;
    return std::uint64_t(size) + growth <= kSegmentMax ? std::size_t(growth) : 0;
}

void appendExifThumbnail(std::uint8_t* body, std::size_t size, const std::uint8_t* thumb,
                         std::size_t thumbSize) noexcept {
    const std::size_t growth = exifThumbnailGrowth(body, size, thumbSize);
    if (growth == 0)
        return;
    Tiff tiff(body, size + growth);
    const std::uint64_t link = tiff.linkOf(tiff.firstIfd());
    // IFDs begin on a word boundary.
    const std::uint64_t ifd = (std::uint64_t(size) - kExifId.size() + 1) / 2 * 2;
    const std::uint64_t resolutions = ifd + kThumbnailIfdSize;
    const std::uint64_t data = ifd + kThumbnailHeadSize;
    const std::uint64_t end = std::uint64_t(size) - kExifId.size();
    std::memset(tiff.at(end), 0, std::size_t(data - end)); // the padding byte too
    tiff.put(ifd, 6, 2);
    std::uint64_t at = ifd + 2;
    for (const auto& [tag, type, value] :
         {std::tuple{kCompression, kShort, std::uint32_t(6)},
          std::tuple{kXResolution, kRational, std::uint32_t(resolutions)},
          std::tuple{kYResolution, kRational, std::uint32_t(resolutions + 8)},
          std::tuple{kResolutionUnit, kShort, std::uint32_t(2)},
          std::tuple{kThumbnailOffset, kLong, std::uint32_t(data)},
          std::tuple{kThumbnailLength, kLong, std::uint32_t(thumbSize)}}) {
        tiff.putEntry(at, tag, type, value);
        at += kEntrySize;
    }
    for (int i = 0; i < 2; ++i) { // 72 dots an inch
        tiff.put(resolutions + 8 * std::uint64_t(i), 72, 4);
        tiff.put(resolutions + 8 * std::uint64_t(i) + 4, 1, 4);
    }
    std::memcpy(tiff.at(data), thumb, thumbSize);
    tiff.put(link, std::uint32_t(ifd), 4);
}

std::size_t insertExifThumbnail(std::uint8_t* stream, std::size_t size, std::size_t capacity,
                                const std::uint8_t* thumb, std::size_t thumbSize) noexcept {
    if (size < 2 || stream[0] != 0xFF || stream[1] != 0xD8)
        return size;
    std::uint64_t at = 2;
    while (at + 4 <= size) {
        const int marker = stream[at + 1];
        if (stream[at] != 0xFF || !(marker == JPEG_COM || (marker >= JPEG_APP0 && marker <= 0xEF)))
            return size;
        const std::uint64_t length = std::uint64_t(stream[at + 2]) << 8 | stream[at + 3];
        if (length < 2 || at + 2 + length > size)
            return size;
        std::uint8_t* body = stream + at + 4;
        const std::size_t bodySize = std::size_t(length - 2);
        if (marker == JPEG_APP0 + 1 && startsWith(body, bodySize, kExifId)) {
            const std::size_t growth = exifThumbnailGrowth(body, bodySize, thumbSize);
            if (growth == 0 || capacity - size < growth)
                return size;
            const std::uint64_t rest = at + 2 + length;
            std::memmove(stream + rest + growth, stream + rest, std::size_t(size - rest));
            appendExifThumbnail(body, bodySize, thumb, thumbSize);
            const std::uint64_t newLength = length + growth;
            stream[at + 2] = std::uint8_t(newLength >> 8);
            stream[at + 3] = std::uint8_t(newLength & 0xFF);
            return size + growth;
        }
        at += 2 + length;
    }
    return size;
}

// ---- XMP. --------------------------------------------------------------------------------------

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A piece of the packet: [begin, end) of its text.
struct Span {
    std::size_t begin = 0, end = 0;
};

// Reads the start tag at s[i] ('<' and a name): hands its attributes to onAttribute and returns
// where it ends (just past its '>'), with selfClosing set; npos where it is not well formed (a
// name holding '/', an attribute without a quoted value, '<' in a value, no '>'), after handing
// over only the attributes before the fault.
template <class OnAttribute>
std::size_t readStartTag(std::string_view s, std::size_t i, Span* name, bool* selfClosing,
                         OnAttribute onAttribute) {
    const std::size_t n = s.size(), npos = std::string_view::npos;
    auto skipSpace = [&](std::size_t j) {
        while (j < n && isSpace(s[j]))
            ++j;
        return j;
    };
    auto nameEnd = [&](std::size_t j) {
        while (j < n && !isSpace(s[j]) && std::string_view("<>/='\"").find(s[j]) == npos)
            ++j;
        return j;
    };
    *name = Span{i + 1, nameEnd(i + 1)};
    *selfClosing = false;
    if (name->begin == name->end)
        return npos;
    std::size_t j = name->end;
    for (;;) {
        j = skipSpace(j);
        if (j >= n)
            return npos;
        if (s[j] == '>')
            return j + 1;
        if (s[j] == '/') {
            if (j + 1 >= n || s[j + 1] != '>')
                return npos;
            *selfClosing = true;
            return j + 2;
        }
        const Span attribute{j, nameEnd(j)};
        j = skipSpace(attribute.end);
        if (attribute.begin == attribute.end || j >= n || s[j] != '=')
            return npos;
        j = skipSpace(j + 1);
        if (j >= n || (s[j] != '"' && s[j] != '\''))
            return npos;
        const std::size_t close = s.find(s[j], j + 1);
        if (close == npos || s.substr(j + 1, close - j - 1).find('<') != npos)
            return npos;
        onAttribute(attribute, Span{j + 1, close});
        j = close + 1;
    }
}

// Where a tag that is not well formed ends, as far as any reader could take it: past the first
// '>' outside quotes, which is also past the first '>' of all; npos when there is none.
std::size_t endOfBadTag(std::string_view s, std::size_t i) {
    char quote = 0;
    for (std::size_t j = i; j < s.size(); ++j) {
        if (quote != 0) {
            if (s[j] == quote)
                quote = 0;
        } else if (s[j] == '"' || s[j] == '\'') {
            quote = s[j];
        } else if (s[j] == '>') {
            return j + 1;
        }
    }
    return std::string_view::npos;
}

// Walks a packet's tags, handing every attribute of a well-formed start tag and every element's
// text to the callers, and passing over comments and CDATA. What it cannot read it hands to
// onUnreadable and goes on after: a tag that is not well formed (a real camera tool writes
// "<exif:TIFF/EPStandardID>"), or, to the packet's end, whatever does not close and a declaration
// (which may define entities and default attributes of any element after it).
template <class OnAttribute, class OnText, class OnInstruction, class OnUnreadable>
void scanXml(std::string_view s, std::size_t i, OnAttribute onAttribute, OnText onText,
             OnInstruction onInstruction, OnUnreadable onUnreadable) {
    const std::size_t n = s.size(), npos = std::string_view::npos;
    // Just past the next `close` from `from`, or npos.
    auto past = [&](std::string_view close, std::size_t from) {
        const std::size_t at = s.find(close, from);
        return at == npos ? npos : at + close.size();
    };
    while (i < n) {
        if (s[i] != '<') {
            ++i;
            continue;
        }
        const std::string_view rest = s.substr(i);
        std::size_t next = npos;
        if (rest.starts_with("<!--")) {
            next = past("-->", i + 4);
        } else if (rest.starts_with("<![CDATA[")) {
            next = past("]]>", i + 9);
        } else if (rest.starts_with("<!") || rest.size() == 1) {
            next = npos;
        } else if (rest.starts_with("<?")) {
            next = past("?>", i + 2);
            if (next != npos)
                onInstruction(i);
        } else if (rest.starts_with("</")) {
            next = past(">", i + 2);
        } else {
            Span name;
            bool selfClosing = false;
            // Read once handing nothing over: a tag counts only when it is whole.
            next = readStartTag(s, i, &name, &selfClosing, [](Span, Span) {});
            if (next == npos) {
                next = endOfBadTag(s, i);
                if (next != npos)
                    onUnreadable(Span{i, next});
            } else {
                readStartTag(s, i, &name, &selfClosing, onAttribute);
                if (const std::size_t text = s.find('<', next); !selfClosing && text != npos)
                    onText(name, Span{next, text});
            }
        }
        if (next == npos) {
            onUnreadable(Span{i, n});
            return;
        }
        i = next;
    }
}

// The properties that state the pixel size, by namespace and name.
struct SizeProperty {
    std::string_view ns, name;
    bool height;
};
constexpr std::string_view kExifNs = "http://ns.adobe.com/exif/1.0/";
constexpr std::string_view kTiffNs = "http://ns.adobe.com/tiff/1.0/";
// tiff:ImageHeight is no property of the namespace, but some tools write it for ImageLength and
// readers show it as the height.
constexpr SizeProperty kSizeProperties[] = {{kExifNs, "PixelXDimension", false},
                                            {kExifNs, "PixelYDimension", true},
                                            {kTiffNs, "ImageWidth", false},
                                            {kTiffNs, "ImageLength", true},
                                            {kTiffNs, "ImageHeight", true}};

constexpr std::string_view kXmlns = "xmlns:";
constexpr int kMaxBindings = 8, kMaxEdits = 16;

// A number in decimal: 1 to 10 digits.
bool isNumber(std::string_view text) {
    return !text.empty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::size_t rewriteXmpPixelSize(const std::uint8_t* body, std::size_t size, std::uint8_t* out,
                                std::uint32_t width, std::uint32_t height) noexcept {
    if (!startsWith(body, size, kXmpId))
        return 0;
    const std::string_view s(reinterpret_cast<const char*>(body), size);
    const std::size_t start = kXmpId.size();
    auto text = [&](Span span) { return s.substr(span.begin, span.end - span.begin); };

    // First the prefixes bound to the two namespaces; then every other binding of those prefixes
    // (which would make a name mean two things) and the values.
    struct Binding {
        std::string_view prefix, ns;
    } bindings[kMaxBindings];
    int bound = 0;
    bool safe = true;
    // What the scan cannot read may state a size or bind a prefix to a size's namespace: then no
    // size is certain, and the packet stays as it is. Anything else in it changes no size.
    auto unreadable = [&](Span span) {
        const std::string_view t = text(span);
        for (const SizeProperty& p : kSizeProperties)
            if (t.find(p.name) != std::string_view::npos || t.find(p.ns) != std::string_view::npos)
                safe = false;
    };
    scanXml(
        s, start,
        [&](Span attribute, Span value) {
            const std::string_view name = text(attribute), uri = text(value);
            if (!name.starts_with(kXmlns) || (uri != kExifNs && uri != kTiffNs))
                return;
            if (bound == kMaxBindings)
                safe = false;
            else
                bindings[bound++] = {name.substr(kXmlns.size()), uri};
        },
        [](Span, Span) {}, [](std::size_t) {}, unreadable);
    if (!safe || bound == 0)
        return 0;

    // The property a qualified name stands for, or nullptr.
    auto propertyOf = [&](std::string_view qname) -> const SizeProperty* {
        const std::size_t colon = qname.find(':');
        if (colon == std::string_view::npos)
            return nullptr;
        const std::string_view prefix = qname.substr(0, colon), local = qname.substr(colon + 1);
        for (int b = 0; b < bound; ++b)
            if (bindings[b].prefix == prefix)
                for (const SizeProperty& p : kSizeProperties)
                    if (p.ns == bindings[b].ns && p.name == local)
                        return &p;
        return nullptr;
    };
    struct Edit {
        Span digits;
        std::uint32_t value;
    } edits[kMaxEdits];
    int edited = 0;
    std::size_t trailer = std::string_view::npos; // the packet's closing instruction
    auto edit = [&](const SizeProperty& p, Span digits) {
        if (edited == kMaxEdits)
            safe = false;
        else
            edits[edited++] = {digits, p.height ? height : width};
    };
    scanXml(
        s, start,
        [&](Span attribute, Span value) {
            const std::string_view name = text(attribute);
            if (name.starts_with(kXmlns)) {
                const std::string_view prefix = name.substr(kXmlns.size()), uri = text(value);
                for (int b = 0; b < bound; ++b)
                    if (bindings[b].prefix == prefix && bindings[b].ns != uri)
                        safe = false;
            } else if (const SizeProperty* p = propertyOf(name); p && isNumber(text(value))) {
                edit(*p, value);
            }
        },
        [&](Span element, Span content) {
            const std::string_view name = text(element);
            const SizeProperty* p = propertyOf(name);
            if (p == nullptr)
                return;
            // Only a number between the element's own tags: "<name>123</name>".
            Span digits = content;
            while (digits.begin < digits.end && isSpace(s[digits.begin]))
                ++digits.begin;
            while (digits.end > digits.begin && isSpace(s[digits.end - 1]))
                --digits.end;
            std::size_t close = content.end + 2;
            if (!isNumber(text(digits)) || s.substr(content.end, 2) != "</" ||
                s.substr(close, name.size()) != name)
                return;
            close += name.size();
            while (close < s.size() && isSpace(s[close]))
                ++close;
            if (close < s.size() && s[close] == '>')
                edit(*p, digits);
        },
        [&](std::size_t at) {
            if (s.substr(at).starts_with("<?xpacket end="))
                trailer = at;
        },
        [](Span) {}); // the first pass has looked at them
    if (!safe || edited == 0)
        return 0;

    // The padding: the blanks just before the closing instruction, when every edit is before it.
    Span padding{trailer, trailer};
    const bool padded =
        trailer != std::string_view::npos && edits[edited - 1].digits.end <= trailer;
    if (padded)
        while (padding.begin > edits[edited - 1].digits.end && isSpace(s[padding.begin - 1]))
            --padding.begin;
    char numbers[kMaxEdits][12];
    std::ptrdiff_t growth = 0;
    std::size_t lengths[kMaxEdits];
    for (int e = 0; e < edited; ++e) {
        lengths[e] =
            std::size_t(std::snprintf(numbers[e], sizeof numbers[e], "%u", edits[e].value));
        growth += std::ptrdiff_t(lengths[e]) -
                  std::ptrdiff_t(edits[e].digits.end - edits[e].digits.begin);
    }
    // What the padding gives (growth > 0) or takes (growth < 0).
    const std::size_t padLength = padding.end - padding.begin;
    const std::ptrdiff_t fromPadding = growth > 0 ? std::min(growth, std::ptrdiff_t(padLength))
                                       : padded   ? growth
                                                  : 0;
    if (std::ptrdiff_t(size) + growth - fromPadding > std::ptrdiff_t(kSegmentMax))
        return 0;
    std::uint8_t* o = out;
    std::size_t from = 0;
    auto copy = [&](std::size_t to) {
        std::memcpy(o, body + from, to - from);
        o += to - from;
        from = to;
    };
    for (int e = 0; e < edited; ++e) {
        copy(edits[e].digits.begin);
        std::memcpy(o, numbers[e], lengths[e]);
        o += lengths[e];
        from = edits[e].digits.end;
    }
    if (fromPadding != 0) {
        copy(padding.begin);
        if (fromPadding > 0) {
            from += std::size_t(fromPadding);
        } else {
            std::memset(o, ' ', std::size_t(-fromPadding));
            o += -fromPadding;
        }
    }
    copy(size);
    const std::size_t written = std::size_t(o - out);
    return written == size && std::memcmp(out, body, size) == 0 ? 0 : written;
}

// ---- Photoshop resources. ----------------------------------------------------------------------

std::size_t dropPhotoshopThumbnails(std::uint8_t* body, std::size_t size) noexcept {
    if (!startsWith(body, size, kPhotoshopId))
        return size;
    auto be = [&](std::uint64_t at, int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | body[at + std::uint64_t(i)];
        return v;
    };
    std::uint64_t read = kPhotoshopId.size(), write = read;
    // A block: a signature, the resource's number, its name (a length byte and the bytes, padded
    // to an even size), the data's size and the data, padded to an even size.
    while (read + 4 + 2 + 2 + 4 <= size) {
        if (std::memcmp(body + read, "8BIM", 4) != 0)
            break;
        const std::uint32_t id = be(read + 4, 2);
        const std::uint64_t sizeAt = read + 6 + ((std::uint64_t(body[read + 6]) + 2) & ~1u);
        if (sizeAt + 4 > size)
            break;
        const std::uint64_t dataEnd = sizeAt + 4 + be(sizeAt, 4);
        if (dataEnd > size)
            break;
        const std::uint64_t end = std::min<std::uint64_t>(dataEnd + (dataEnd - sizeAt) % 2, size);
        if (id != 0x0409 && id != 0x040C) {
            std::memmove(body + write, body + read, std::size_t(end - read));
            write += end - read;
        }
        read = end;
    }
    std::memmove(body + write, body + read, std::size_t(size - read));
    return std::size_t(write + (size - read));
}

// ---- Keeping and writing. ----------------------------------------------------------------------

void keepMetadata(jpeg_decompress_struct* cinfo, MetadataKeeper* keeper, std::size_t allowance,
                  bool storeAll) {
    *keeper =
        MetadataKeeper{allowance, storeAll, 0, false, nullptr, nullptr, nullptr, false, false};
    keeper->tail = &keeper->first;
    cinfo->client_data = keeper;
    for (const int marker : {JPEG_APP0 + 1, JPEG_APP0 + 2, JPEG_APP0 + 13, int(JPEG_COM)})
        jpeg_set_marker_processor(cinfo, marker, keepSegment);
}

int keptOrientation(const MetadataKeeper& keeper) noexcept {
    return keeper.exif ? exifOrientation(keeper.exif->data, keeper.exif->size) : 1;
}

bool keptExifThumbnail(const MetadataKeeper& keeper) noexcept {
    return keeper.exif && exifHasThumbnail(keeper.exif->data, keeper.exif->size);
}

namespace {

// The colour spaces of three channels a profile may name (bytes 16 to 19 of its header). The
// copy's pixels are the three channels the source decodes to, so such a profile still describes
// them; one of one or four channels does not.
constexpr std::string_view kThreeChannelSpaces[] = {"RGB ", "Lab ", "XYZ ", "Luv ", "YCbr",
                                                    "Yxy ", "HSV ", "HLS ", "CMY ", "3CLR"};

// Whether the ICC profile's chunks are all there (each numbered once, 1 to the count they all
// state) and chunk 1's header names a colour space of three channels.
bool iccFits(const MetadataKeeper& keeper) {
    if (keeper.iccCut)
        return false;
    bool seen[256] = {};
    int chunks = 0, count = -1;
    bool threeChannels = false;
    constexpr std::size_t head = kIccId.size() + 2; // the identifier, the number, the count
    for (const KeptSegment* s = keeper.first; s != nullptr; s = s->next) {
        if (kindOf(s->marker, s->data, s->size) != Kind::Icc)
            continue;
        if (s->size < head)
            return false;
        const int number = s->data[kIccId.size()], of = s->data[kIccId.size() + 1];
        if ((count >= 0 && of != count) || number == 0 || number > of || seen[number])
            return false;
        count = of;
        seen[number] = true;
        ++chunks;
        // bytes 16 to 19 of the profile's header: its data colour space
        if (number == 1 && s->size >= head + 20) {
            const std::string_view space(reinterpret_cast<const char*>(s->data + head + 16), 4);
            threeChannels =
                std::find(std::begin(kThreeChannelSpaces), std::end(kThreeChannelSpaces), space) !=
                std::end(kThreeChannelSpaces);
        }
    }
    return chunks == count && threeChannels;
}

} // namespace

void writeKeptMetadata(jpeg_compress_struct* cinfo, const MetadataKeeper& keeper,
                       std::uint32_t width, std::uint32_t height) {
    const bool icc = iccFits(keeper);
    bool xmpSeen = false; // a photo has one packet: only the first is rewritten
    for (KeptSegment* s = keeper.first; s != nullptr; s = s->next) {
        const JOCTET* data = s->data;
        std::size_t size = s->size;
        switch (kindOf(s->marker, s->data, s->size)) {
        case Kind::Exif:
            patchExifPixelSize(s->data, s->size, width, height);
            size = removeExifThumbnail(s->data, s->size);
            break;
        case Kind::Xmp: {
            if (std::exchange(xmpSeen, true))
                break;
            auto* out = static_cast<JOCTET*>((*cinfo->mem->alloc_large)(
                reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, size + kXmpGrowthMax));
            if (const std::size_t rewritten = rewriteXmpPixelSize(data, size, out, width, height)) {
                data = out;
                size = rewritten;
            }
            break;
        }
        case Kind::ExtendedXmp:
            if (keeper.extendedXmpCut)
                continue;
            break;
        case Kind::Icc:
            if (!icc)
                continue;
            break;
        case Kind::Photoshop:
            size = dropPhotoshopThumbnails(s->data, s->size);
            break;
        default:
            break;
        }
        jpeg_write_marker(cinfo, s->marker, data, unsigned(size));
    }
}

} // namespace tobrik::imaging
