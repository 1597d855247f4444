#include "BmpDecoder.h"

#include "platform/Checked.h"
#include "platform/Error.h"
#include "platform/Messages.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tobrik::imaging {
namespace {

constexpr int kFileHeader = 14;
constexpr int kCoreHeader = 12; // OS/2 1.x: 16-bit sizes, 3-byte colour table entries
constexpr int kInfoHeader = 40; // Windows, and every longer header that begins like it
// No bitmap writer makes a longer header (the longest known is 124 bytes); a longer one is not
// read into memory.
constexpr std::uint32_t kLongestHeader = 65536;

[[noreturn]] void notValid() {
    throw Error(msg(Msg::BitmapNotValid));
}
[[noreturn]] void readError() {
    throw Error(msg(Msg::StreamReadError));
}

// Reads exactly n bytes at offset; a file that ends earlier (it may have shrunk since its size
// was taken) is a stream read error.
void readExactly(const ByteSource& file, std::int64_t offset, void* out, std::size_t n) {
    const std::int64_t got = file.readAt(offset, out, n);
    if (got < 0)
        file.throwReadError();
    if (std::uint64_t(got) < n)
        readError();
}

std::uint32_t u16(const std::vector<std::uint8_t>& f, std::size_t at) {
    return std::uint32_t(f[at]) | std::uint32_t(f[at + 1]) << 8;
}
std::uint32_t u32(const std::vector<std::uint8_t>& f, std::size_t at) {
    return u16(f, at) | u16(f, at + 2) << 16;
}

BmpLayout::Channel channel(std::uint32_t mask) {
    BmpLayout::Channel c;
    c.mask = mask;
    if (mask == 0)
        return c;
    while (!(mask >> c.shift & 1))
        ++c.shift;
    for (std::uint32_t m = mask >> c.shift; m != 0; m >>= 1)
        ++c.width;
    return c;
}

// A channel's value scaled to 8 bits by keeping its top bits (no rounding or bit replication):
// a 5-bit 31 is 248, a 10-bit 1023 is 255.
std::uint8_t channelValue(const BmpLayout::Channel& c, std::uint32_t pixel) {
    const std::uint32_t v = (pixel & c.mask) >> c.shift;
    return std::uint8_t(c.width >= 8 ? v >> (c.width - 8) : v << (8 - c.width));
}

void put(std::uint8_t* out, QRgb c) {
    out[0] = std::uint8_t(qRed(c));
    out[1] = std::uint8_t(qGreen(c));
    out[2] = std::uint8_t(qBlue(c));
}

// Reads a file front to back through a small buffer.
class SequentialReader {
  public:
    SequentialReader(const ByteSource& file, std::int64_t from)
        : file_(file), at_(from), buffer_(65536) {}
    // The next byte, or false at the end of the file.
    bool next(std::uint8_t& byte) {
        if (pos_ == len_) {
            const std::int64_t got = file_.readAt(at_, buffer_.data(), buffer_.size());
            if (got < 0)
                file_.throwReadError();
            if (got == 0)
                return false;
            at_ += got;
            pos_ = 0;
            len_ = std::size_t(got);
        }
        byte = buffer_[pos_++];
        return true;
    }

  private:
    const ByteSource& file_;
    std::int64_t at_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0, len_ = 0;
};

} // namespace

BmpLayout readBmpLayout(const ByteSource& file) {
    BmpLayout l;
    const std::int64_t size = file.size();
    if (size == 0)
        return l; // an image without pixels
    if (size < kFileHeader)
        readError();
    std::vector<std::uint8_t> head(std::size_t(std::min<std::int64_t>(size, kFileHeader + 4)));
    readExactly(file, 0, head.data(), head.size());
    if (head[0] != 'B' || head[1] != 'M')
        notValid();
    if (size < kFileHeader + 4)
        readError();
    const std::uint32_t headerSize = u32(head, 14);
    const bool core = headerSize == kCoreHeader;
    if (!core && headerSize < kInfoHeader)
        notValid();
    if (size - kFileHeader < std::int64_t(headerSize))
        readError();
    if (headerSize > kLongestHeader)
        notValid();
    // The headers, the bit-field masks and the largest colour table, as far as the file goes.
    head.resize(std::size_t(std::min<std::int64_t>(size, kFileHeader + headerSize + 12 + 256 * 4)));
    readExactly(file, 0, head.data(), head.size());

    std::uint32_t planes, clrUsed = 0;
    std::int64_t width, height;
    if (core) {
        width = u16(head, 18);
        height = u16(head, 20);
        planes = u16(head, 22);
        l.bits = int(u16(head, 24));
    } else {
        width = std::int32_t(u32(head, 18));
        height = std::int32_t(u32(head, 22));
        planes = u16(head, 26);
        l.bits = int(u16(head, 28));
        l.compression = u32(head, 30);
        clrUsed = u32(head, 46);
    }
    const int b = l.bits;
    if (planes != 1 || !(b == 1 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32))
        notValid();
    const std::uint32_t c = l.compression;
    if (!(c == BmpNone || (c == BmpRle8 && b == 8) || (c == BmpRle4 && b == 4) ||
          (c == BmpBitFields && (b == 16 || b == 32))))
        notValid();
    if (width < 0 || height == std::numeric_limits<std::int32_t>::min())
        notValid();
    l.topDown = height < 0;
    l.width = int(width);
    l.height = int(height < 0 ? -height : height);

    // Bit-field masks: inside a header longer than 40 bytes, else right after it; either way
    // at the same place in the file.
    std::int64_t tableStart = kFileHeader + std::int64_t(headerSize);
    if (c == BmpBitFields) {
        tableStart = std::max<std::int64_t>(tableStart, 66);
        if (size < tableStart)
            readError();
        for (int k = 0; k < 3; ++k)
            l.channels[std::size_t(k)] = channel(u32(head, 54 + 4 * k));
    } else if (b == 16) {
        l.channels = {channel(0x7C00), channel(0x03E0), channel(0x001F)};
    } else if (b == 32) {
        l.channels = {channel(0xFF0000), channel(0x00FF00), channel(0x0000FF)};
    }

    std::int64_t tableEnd = tableStart;
    if (b <= 8) {
        const std::uint32_t full = 1u << b;
        if (clrUsed > full)
            notValid();
        const int entries = int(clrUsed != 0 ? clrUsed : full);
        const int entry = core ? 3 : 4;
        tableEnd = tableStart + std::int64_t(entries) * entry;
        if (size < tableEnd)
            readError();
        for (int i = 0; i < entries; ++i) {
            const std::uint8_t* p = head.data() + tableStart + std::int64_t(i) * entry;
            l.palette[std::size_t(i)] = qRgb(p[2], p[1], p[0]);
        }
        for (std::size_t i = std::size_t(entries); i < l.palette.size(); ++i)
            l.palette[i] = qRgb(0, 0, 0);
    }
    const std::int64_t offBits = std::int64_t(u32(head, 10));
    l.dataOffset = offBits >= tableEnd ? offBits : tableEnd; // an offset into the headers is bogus

    if (l.empty())
        return l;
    l.stride = (std::int64_t(l.width) * b + 31) / 32 * 4;
    l.rowBytes = (std::int64_t(l.width) * b + 7) / 8;
    if (c == BmpNone || c == BmpBitFields) {
        // The rows before the last one may need more than 63 bits (2^33 bytes × 2^31 rows):
        // such a file cannot exist, and the product is never formed past its range.
        const std::optional<std::int64_t> before = checkedMul(l.stride, std::int64_t(l.height - 1));
        if (l.dataOffset > size || !before || size - l.dataOffset - l.rowBytes < *before)
            readError();
    } else if (l.dataOffset > size) {
        readError();
    }
    return l;
}

BmpRows::BmpRows(const ByteSource& file, const BmpLayout& layout,
                 const std::vector<std::int32_t>& keptRows, MemoryBudget& budget,
                 const StopRequest& stop, const std::vector<std::int32_t>& keptColumns)
    : file_(file), layout_(layout), stop_(stop) {
    if (layout.empty())
        return;
    if (layout.runLength()) {
        const std::uint64_t width =
            keptColumns.empty() ? std::uint64_t(layout.width) : std::uint64_t(keptColumns.size());
        budget.take(keptRows.size() + keptColumns.size(), sizeof(std::int32_t));
        budget.take(keptRows.size(), width);
        kept_ = keptRows;
        columns_ = keptColumns;
        canvas_.assign(kept_.size() * std::size_t(width), 0); // skipped pixels: index 0
        expandRunLengths();
    } else {
        budget.take(std::uint64_t(layout.rowBytes));
        row_.resize(std::size_t(layout.rowBytes));
    }
}

// Expands RLE8 or RLE4 data into colour indices, keeping the rows in kept_. Pixels the stream
// skips (with a delta, an early end of line or an early end of the bitmap) keep index 0; runs
// past the right edge are clipped; a stream that ends early, or moves below the last row, ends the
// bitmap. Every step moves on in the file, so the work follows the file's length, never the
// declared size; the column stays within 0..width and the row within 0..height, so no count of
// records overflows them.
void BmpRows::expandRunLengths() {
    SequentialReader in(file_, layout_.dataOffset);
    const bool four = layout_.compression == BmpRle4;
    const int w = layout_.width, h = layout_.height;
    // Rows are stored bottom-up unless topDown: past the last kept one, nothing more is needed.
    const int lastNeeded = kept_.empty()     ? -1
                           : layout_.topDown ? kept_.back()
                                             : h - 1 - kept_.front();
    const bool everyColumn = columns_.empty();
    const std::size_t lineWidth = everyColumn ? std::size_t(w) : columns_.size();
    int x = 0, y = 0;             // y counts rows in the order they are stored
    std::uint8_t* line = nullptr; // the canvas row of stored row y, or nullptr when not kept
    std::size_t column = 0;       // the first kept column at or right of x, on this line
    auto findLine = [&] {
        line = nullptr;
        column = 0;
        if (y >= h)
            return;
        const std::int32_t r = layout_.topDown ? y : h - 1 - y;
        const auto it = std::lower_bound(kept_.begin(), kept_.end(), r);
        if (it != kept_.end() && *it == r)
            line = canvas_.data() + std::size_t(it - kept_.begin()) * lineWidth;
    };
    // The pixels [x, x + n) of the line; index(i) gives the i-th. x only grows within a line, and
    // never past its right edge: what lies past it is clipped, however many records move it on.
    auto fill = [&](int n, auto index) {
        const int end = x < w ? int(std::min<std::int64_t>(std::int64_t(x) + n, w)) : x;
        if (line && everyColumn) {
            for (int i = x; i < end; ++i)
                line[i] = index(i - x);
        } else if (line) {
            while (column < columns_.size() && columns_[column] < x)
                ++column;
            for (; column < columns_.size() && columns_[column] < end; ++column)
                line[column] = index(columns_[column] - x);
        }
        x = end;
    };
    auto put = [&](std::uint8_t index) { fill(1, [index](int) { return index; }); };
    findLine();
    std::uint8_t count, value;
    unsigned steps = 0;
    while (y < h && y <= lastNeeded && in.next(count) && in.next(value)) {
        if (++steps % 65536 == 0)
            stop_.check();
        if (count > 0) { // a run: one index, or two alternating ones for RLE4
            fill(count, [four, value](int i) {
                return four ? std::uint8_t(i & 1 ? value & 15 : value >> 4) : value;
            });
            continue;
        }
        switch (value) {
        case 0: // end of line
            x = 0;
            ++y;
            findLine();
            break;
        case 1: // end of bitmap
            return;
        case 2: { // delta: move right and down (in stored order)
            std::uint8_t dx, dy;
            if (!in.next(dx) || !in.next(dy))
                return;
            x += std::min(int(dx), w - x);
            if (dy != 0) {
                if (dy >= h - y) // past the last row: the bitmap ends, as a stream cut short does
                    return;
                y += dy;
                findLine();
            }
            break;
        }
        default: { // absolute: value indices follow, padded to 16 bits
            const int bytes = four ? (value + 1) / 2 : value;
            std::uint8_t byte = 0;
            for (int i = 0; i < bytes; ++i) {
                if (!in.next(byte))
                    return;
                if (four) {
                    put(std::uint8_t(byte >> 4));
                    if (2 * i + 1 < value)
                        put(std::uint8_t(byte & 15));
                } else {
                    put(byte);
                }
            }
            if (bytes & 1)
                in.next(byte);
            break;
        }
        }
    }
}

const std::uint8_t* BmpRows::stored(int r) {
    if (r != rowInBuffer_) {
        const int s = layout_.topDown ? r : layout_.height - 1 - r;
        readExactly(file_, layout_.dataOffset + std::int64_t(s) * layout_.stride, row_.data(),
                    row_.size());
        rowInBuffer_ = r;
    }
    return row_.data();
}

QRgb BmpRows::colourAt(const std::uint8_t* row, std::int64_t x) const {
    switch (layout_.bits) {
    case 1:
        return layout_.palette[row[x >> 3] >> (7 - (x & 7)) & 1];
    case 4:
        return layout_.palette[x & 1 ? row[x >> 1] & 15 : row[x >> 1] >> 4];
    case 8:
        return layout_.palette[row[x]];
    case 24: {
        const std::uint8_t* p = row + x * 3;
        return qRgb(p[2], p[1], p[0]);
    }
    default: {
        std::uint32_t pixel;
        if (layout_.bits == 16) {
            const std::uint8_t* p = row + x * 2;
            pixel = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
        } else {
            const std::uint8_t* p = row + x * 4;
            pixel = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                    std::uint32_t(p[3]) << 24;
        }
        const auto& ch = layout_.channels;
        return qRgb(channelValue(ch[0], pixel), channelValue(ch[1], pixel),
                    channelValue(ch[2], pixel));
    }
    }
}

void BmpRows::sample(int r, const std::int32_t* columns, int count, std::uint8_t* out) {
    if (layout_.runLength()) {
        const auto it = std::lower_bound(kept_.begin(), kept_.end(), r);
        const bool known = it != kept_.end() && *it == r; // else as if the stream skipped it
        const std::size_t lineWidth =
            columns_.empty() ? std::size_t(layout_.width) : columns_.size();
        const std::uint8_t* indices =
            known ? canvas_.data() + std::size_t(it - kept_.begin()) * lineWidth : nullptr;
        for (int i = 0; i < count; ++i, out += 3) {
            std::size_t at = std::size_t(columns[i]);
            if (!columns_.empty()) { // a column that is not kept reads as a skipped one
                const auto c = std::lower_bound(columns_.begin(), columns_.end(), columns[i]);
                at = c != columns_.end() && *c == columns[i] ? std::size_t(c - columns_.begin())
                                                             : lineWidth;
            }
            put(out, layout_.palette[indices && at < lineWidth ? indices[at] : 0]);
        }
        return;
    }
    const std::uint8_t* row = stored(r);
    if (layout_.bits == 24) { // the common photo: blue, green, red bytes
        for (int i = 0; i < count; ++i, out += 3) {
            const std::uint8_t* p = row + std::size_t(columns[i]) * 3;
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
        }
        return;
    }
    for (int i = 0; i < count; ++i, out += 3)
        put(out, colourAt(row, columns[i]));
}

namespace {

// Whether any of the bits [begin, end) of a row of one bit a pixel (the first pixel in the top
// bit) differs from `unlike`'s bits: any set bit when unlike is 0x00, any clear bit when 0xFF.
// Whole bytes are compared at once.
bool anyBitUnlike(const std::uint8_t* row, std::int32_t begin, std::int32_t end,
                  std::uint8_t unlike) {
    auto bitAt = [&](std::int32_t x) { return (row[x >> 3] >> (7 - (x & 7)) & 1) != (unlike & 1); };
    std::int32_t x = begin;
    for (; x < end && (x & 7) != 0; ++x)
        if (bitAt(x))
            return true;
    for (; end - x >= 8; x += 8) // x + 8 would pass 2^31 at the last byte of the widest row
        if (row[x >> 3] != unlike)
            return true;
    for (; x < end; ++x)
        if (bitAt(x))
            return true;
    return false;
}

std::vector<std::int32_t> takenIndices(std::int32_t from, std::int32_t to, MemoryBudget& budget) {
    budget.take(std::uint64_t(std::max(to, 0)), sizeof(std::int32_t));
    return nearestIndices(from, to);
}

} // namespace

BmpScaler::BmpScaler(const ByteSource& file, const BmpLayout& layout, int width, int height,
                     MemoryBudget& budget, const StopRequest& stop, TwoColours twoColours)
    : layout_(layout), stop_(stop), columns_(takenIndices(layout.width, width, budget)),
      rows_(takenIndices(layout.height, height, budget)),
      source_(file, layout, layout.runLength() ? distinct(rows_) : std::vector<std::int32_t>(),
              budget, stop, layout.runLength() ? distinct(columns_) : std::vector<std::int32_t>()) {
    budget.take(std::uint64_t(width), 3);
    out_.assign(std::size_t(width) * 3, 0xFF); // white, for a bitmap without pixels
    if (layout.bits == 1 && !layout.empty() && twoColours == TwoColours::KeepLines) {
        budget.take(std::uint64_t(width) + std::uint64_t(height), sizeof(Span));
        columnSpans_ = spans(layout.width, width);
        rowSpans_ = spans(layout.height, height);
        budget.take(std::uint64_t(layout.rowBytes), 2);
        anyOne_.resize(std::size_t(layout.rowBytes));
        allOne_.resize(std::size_t(layout.rowBytes));
    }
}

std::uint64_t BmpScaler::bytesFor(const BmpLayout& layout, int width, int height,
                                  TwoColours twoColours) {
    const std::uint64_t w = std::uint64_t(std::max(width, 0));
    const std::uint64_t h = std::uint64_t(std::max(height, 0));
    Cost cost;
    cost.add(w + h, sizeof(std::int32_t)).add(w, 3);
    if (layout.empty())
        return cost.total();
    if (layout.runLength()) {
        // Each new row keeps a distinct source row while shrinking; enlarging repeats them.
        const std::uint64_t kept = std::min(h, std::uint64_t(layout.height));
        const std::uint64_t columns = std::min(w, std::uint64_t(layout.width));
        cost.add(kept, 3 * sizeof(std::int32_t)).add(columns, 3 * sizeof(std::int32_t));
        cost.add(kept, columns);
    } else {
        cost.add(std::uint64_t(layout.rowBytes));
    }
    if (layout.bits == 1 && twoColours == TwoColours::KeepLines)
        cost.add(w + h, sizeof(Span)).add(std::uint64_t(layout.rowBytes), 2);
    return cost.total();
}

// With two colours, the AND of the colours of a span's pixels is known from whether any of them
// has index 0 and whether any has index 1. So the rows are combined byte by byte, and each new
// pixel is read off the combined rows: the work follows the bytes of the rows, not their pixels.
void BmpScaler::andRows(Span rows) {
    std::fill(anyOne_.begin(), anyOne_.end(), std::uint8_t(0x00));
    std::fill(allOne_.begin(), allOne_.end(), std::uint8_t(0xFF));
    const std::size_t n = anyOne_.size();
    for (std::int32_t r = rows.begin; r < rows.end; ++r) {
        stop_.check();
        const std::uint8_t* bytes = source_.stored(r);
        for (std::size_t i = 0; i < n; ++i) {
            anyOne_[i] |= bytes[i];
            allOne_[i] &= bytes[i];
        }
    }
    std::uint8_t* out = out_.data();
    for (const Span& c : columnSpans_) {
        QRgb colour = qRgb(0xFF, 0xFF, 0xFF);
        if (anyBitUnlike(allOne_.data(), c.begin, c.end, 0xFF))
            colour &= layout_.palette[0];
        if (anyBitUnlike(anyOne_.data(), c.begin, c.end, 0x00))
            colour &= layout_.palette[1];
        put(out, colour);
        out += 3;
    }
}

const std::uint8_t* BmpScaler::row(int y) {
    if (layout_.empty())
        return out_.data();
    stop_.check();
    if (!rowSpans_.empty()) {
        const Span rows = rowSpans_[std::size_t(y)];
        if (rows.begin != made_) { // an enlarged row repeats the one before
            andRows(rows);
            made_ = rows.begin;
        }
        return out_.data();
    }
    const int r = rows_[std::size_t(y)];
    if (r != made_) { // a repeated source row is sampled once
        source_.sample(r, columns_.data(), int(columns_.size()), out_.data());
        made_ = r;
    }
    return out_.data();
}

const std::uint8_t* BmpScaler::rowFor(void* self, int y) noexcept {
    auto* scaler = static_cast<BmpScaler*>(self);
    try {
        return scaler->row(y);
    } catch (...) {
        scaler->failure_ = std::current_exception();
        return nullptr;
    }
}

} // namespace tobrik::imaging
