#include "BmpDecoder.h"

#include "platform/Error.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <QBuffer>
#include <QImageReader>
#include <vector>

namespace tobrik::imaging {
namespace {

constexpr int kFileHeader = 14;
constexpr int kCoreHeader = 12; // OS/2 1.x: 16-bit sizes, 3-byte colour table entries
constexpr int kInfoHeader = 40; // Windows, and every longer header that begins like it
// More pixels than this are not decoded whole (the direct-colour rows are sampled from the file
// and are not bound by it).
constexpr std::int64_t kMaxDecodedPixels = std::int64_t(1) << 30;

[[noreturn]] void notValid() {
    throw Error(QStringLiteral("Bitmap image is not valid"));
}
[[noreturn]] void readError() {
    throw Error(QStringLiteral("Stream read error"));
}

std::uint32_t u16(const QByteArray& f, qsizetype at) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(f.constData()) + at;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}
std::uint32_t u32(const QByteArray& f, qsizetype at) {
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

const std::uint8_t* storedRow(const QByteArray& file, const BmpLayout& layout, int r) {
    const int stored = layout.topDown ? r : layout.height - 1 - r;
    return reinterpret_cast<const std::uint8_t*>(file.constData()) + layout.dataOffset +
           qsizetype(stored) * layout.stride;
}

// Expands RLE8 or RLE4 data into colour indices, top row first. Pixels the stream skips (with a
// delta, an early end of line or an early end of the bitmap) keep index 0; runs past the right
// edge are clipped; a stream that ends early ends the bitmap.
void expandRunLengths(const QByteArray& file, const BmpLayout& layout, std::uint8_t* indices) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(file.constData());
    const qsizetype end = file.size();
    qsizetype at = layout.dataOffset;
    const bool four = layout.compression == BmpRle4;
    const int w = layout.width, h = layout.height;
    int x = 0, y = 0; // y counts rows in the order they are stored
    auto put = [&](std::uint8_t index) {
        if (x < w && y < h)
            indices[std::size_t(layout.topDown ? y : h - 1 - y) * std::size_t(w) + std::size_t(x)] =
                index;
        ++x;
    };
    while (y < h && end - at >= 2) {
        const int count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) { // a run: one index, or two alternating ones for RLE4
            for (int i = 0; i < count && x < w; ++i)
                put(four ? std::uint8_t(i & 1 ? value & 15 : value >> 4) : std::uint8_t(value));
            continue;
        }
        switch (value) {
        case 0: // end of line
            x = 0;
            ++y;
            break;
        case 1: // end of bitmap
            return;
        case 2: // delta: move right and down (in stored order)
            if (end - at < 2)
                return;
            x += data[at];
            y += data[at + 1];
            at += 2;
            break;
        default: { // absolute: value indices follow, padded to 16 bits
            const qsizetype bytes = four ? (value + 1) / 2 : value;
            for (int i = 0; i < value && at + (four ? i / 2 : i) < end; ++i)
                put(four ? std::uint8_t(i & 1 ? data[at + i / 2] & 15 : data[at + i / 2] >> 4)
                         : data[at + i]);
            at += bytes + (bytes & 1);
            break;
        }
        }
    }
}

// Hands an uncompressed colour-table bitmap to Qt's reader in the one layout it reads right for
// every header: a 40-byte header and a full 4-byte colour table (so no index lies outside it).
Raster decodeIndexedWithQt(const QByteArray& file, const BmpLayout& layout) {
    const int colours = 1 << layout.bits;
    const qsizetype pixelBytes = layout.stride * layout.height;
    const qsizetype offset = kFileHeader + kInfoHeader + 4 * colours;
    QByteArray bmp;
    bmp.reserve(offset + pixelBytes);
    auto put16 = [&](std::uint32_t v) {
        bmp.append(char(v & 0xFF));
        bmp.append(char(v >> 8 & 0xFF));
    };
    auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    bmp.append("BM", 2);
    put32(std::uint32_t(offset + pixelBytes));
    put32(0);
    put32(std::uint32_t(offset));
    put32(kInfoHeader);
    put32(std::uint32_t(layout.width));
    put32(std::uint32_t(layout.topDown ? -layout.height : layout.height));
    put16(1);
    put16(std::uint32_t(layout.bits));
    put32(BmpNone);
    put32(std::uint32_t(pixelBytes));
    put32(0);
    put32(0);
    put32(std::uint32_t(colours));
    put32(0);
    for (int i = 0; i < colours; ++i) {
        const QRgb c = layout.palette[std::size_t(i)];
        bmp.append(char(qBlue(c)));
        bmp.append(char(qGreen(c)));
        bmp.append(char(qRed(c)));
        bmp.append(char(0));
    }
    bmp.append(file.constData() + layout.dataOffset, pixelBytes);

    QBuffer device(&bmp);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device, "bmp");
    reader.setAllocationLimit(0); // our own limit has been applied
    QImage image = reader.read();
    if (image.isNull() || image.width() != layout.width || image.height() != layout.height)
        notValid();
    image = image.convertToFormat(QImage::Format_RGB888);
    if (image.isNull())
        throw outOfResourcesError();
    Raster out(layout.width, layout.height);
    for (int y = 0; y < layout.height; ++y)
        std::memcpy(out.row(y), image.constScanLine(y), out.stride());
    return out;
}

Raster decodeRunLengths(const QByteArray& file, const BmpLayout& layout) {
    const std::size_t count = std::size_t(layout.width) * std::size_t(layout.height);
    std::unique_ptr<std::uint8_t[]> indices(new (std::nothrow) std::uint8_t[count]());
    if (!indices)
        throw outOfResourcesError();
    expandRunLengths(file, layout, indices.get());
    Raster out(layout.width, layout.height);
    const std::uint8_t* index = indices.get();
    for (int y = 0; y < layout.height; ++y) {
        std::uint8_t* p = out.row(y);
        for (int x = 0; x < layout.width; ++x, p += 3) {
            const QRgb c = layout.palette[*index++];
            p[0] = std::uint8_t(qRed(c));
            p[1] = std::uint8_t(qGreen(c));
            p[2] = std::uint8_t(qBlue(c));
        }
    }
    return out;
}

} // namespace

BmpLayout readBmpLayout(const QByteArray& file) {
    BmpLayout l;
    const qsizetype size = file.size();
    if (size == 0)
        return l; // an image without pixels
    if (size < kFileHeader)
        readError();
    if (file[0] != 'B' || file[1] != 'M')
        notValid();
    if (size < kFileHeader + 4)
        readError();
    const std::uint32_t headerSize = u32(file, 14);
    const bool core = headerSize == kCoreHeader;
    if (!core && headerSize < kInfoHeader)
        notValid();
    if (size - kFileHeader < qsizetype(headerSize))
        readError();

    std::uint32_t planes, clrUsed = 0;
    std::int64_t width, height;
    if (core) {
        width = u16(file, 18);
        height = u16(file, 20);
        planes = u16(file, 22);
        l.bits = int(u16(file, 24));
    } else {
        width = std::int32_t(u32(file, 18));
        height = std::int32_t(u32(file, 22));
        planes = u16(file, 26);
        l.bits = int(u16(file, 28));
        l.compression = u32(file, 30);
        clrUsed = u32(file, 46);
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
    qsizetype tableStart = kFileHeader + qsizetype(headerSize);
    if (c == BmpBitFields) {
        tableStart = std::max<qsizetype>(tableStart, 66);
        if (size < tableStart)
            readError();
        for (int k = 0; k < 3; ++k)
            l.channels[std::size_t(k)] = channel(u32(file, 54 + 4 * k));
    } else if (b == 16) {
        l.channels = {channel(0x7C00), channel(0x03E0), channel(0x001F)};
    } else if (b == 32) {
        l.channels = {channel(0xFF0000), channel(0x00FF00), channel(0x0000FF)};
    }

    qsizetype tableEnd = tableStart;
    if (b <= 8) {
        const std::uint32_t full = 1u << b;
        if (clrUsed > full)
            notValid();
        const int entries = int(clrUsed != 0 ? clrUsed : full);
        const int entry = core ? 3 : 4;
        tableEnd = tableStart + qsizetype(entries) * entry;
        if (size < tableEnd)
            readError();
        for (int i = 0; i < entries; ++i) {
            const auto* p =
                reinterpret_cast<const std::uint8_t*>(file.constData()) + tableStart + i * entry;
            l.palette[std::size_t(i)] = qRgb(p[2], p[1], p[0]);
        }
        for (std::size_t i = std::size_t(entries); i < l.palette.size(); ++i)
            l.palette[i] = qRgb(0, 0, 0);
    }
    const qsizetype offBits = qsizetype(u32(file, 10));
    l.dataOffset = offBits >= tableEnd ? offBits : tableEnd; // an offset into the headers is bogus

    if (l.empty())
        return l;
    l.stride = qsizetype((std::int64_t(l.width) * b + 31) / 32 * 4);
    if (c == BmpNone || c == BmpBitFields) {
        // The rows before the last one may need more than 63 bits (2^33 bytes × 2^31 rows): such
        // a file cannot exist, and the product is never formed past its range.
        const std::int64_t lastRow = (std::int64_t(l.width) * b + 7) / 8;
        std::int64_t before = 0;
        if (l.dataOffset > size ||
            __builtin_mul_overflow(std::int64_t(l.stride), std::int64_t(l.height - 1), &before) ||
            size - l.dataOffset - lastRow < before)
            readError();
    } else if (l.dataOffset > size) {
        readError();
    }
    if (!l.directColour() && std::int64_t(l.width) * l.height > kMaxDecodedPixels)
        throw outOfResourcesError();
    return l;
}

void sampleBmpRow(const QByteArray& file, const BmpLayout& layout, int r,
                  const std::int32_t* columns, int count, std::uint8_t* out) {
    const std::uint8_t* row = storedRow(file, layout, r);
    const auto& ch = layout.channels;
    const bool plain32 =
        layout.bits == 32 && ch[0].mask == 0xFF0000 && ch[1].mask == 0xFF00 && ch[2].mask == 0xFF;
    if (layout.bits == 24 || plain32) { // blue, green, red bytes
        const std::size_t step = layout.bits / 8;
        for (int i = 0; i < count; ++i, out += 3) {
            const std::uint8_t* p = row + std::size_t(columns[i]) * step;
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
        }
        return;
    }
    for (int i = 0; i < count; ++i, out += 3) {
        std::uint32_t pixel;
        if (layout.bits == 16) {
            const std::uint8_t* p = row + std::size_t(columns[i]) * 2;
            pixel = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
        } else {
            const std::uint8_t* p = row + std::size_t(columns[i]) * 4;
            pixel = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                    std::uint32_t(p[3]) << 24;
        }
        out[0] = channelValue(ch[0], pixel);
        out[1] = channelValue(ch[1], pixel);
        out[2] = channelValue(ch[2], pixel);
    }
}

Raster decodeBmp(const QByteArray& file, const BmpLayout& layout) {
    if (layout.empty())
        return {};
    if (layout.compression == BmpRle4 || layout.compression == BmpRle8)
        return decodeRunLengths(file, layout);
    if (!layout.directColour())
        return decodeIndexedWithQt(file, layout);
    Raster out(layout.width, layout.height);
    std::vector<std::int32_t> columns(std::size_t(layout.width));
    for (int x = 0; x < layout.width; ++x)
        columns[std::size_t(x)] = x;
    for (int y = 0; y < layout.height; ++y)
        sampleBmpRow(file, layout, y, columns.data(), layout.width, out.row(y));
    return out;
}

QImage decodeBmpImage(const QByteArray& file) {
    const BmpLayout layout = readBmpLayout(file);
    return decodeBmp(file, layout).toImage();
}

} // namespace tobrik::imaging
