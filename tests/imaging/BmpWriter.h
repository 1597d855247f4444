// Writes BMP files of every variant the resizer accepts, for tests and benchmarks: OS/2 and
// Windows headers of several sizes, 1 to 32 bits, colour tables, bit-field masks, RLE4 and RLE8,
// bottom-up and top-down. The pixels are given top row first, so a test knows the picture it
// expects whatever way the file stores it.
#pragma once

#include <cstdint>
#include <QByteArray>
#include <stdexcept>
#include <vector>

namespace tobrik::test {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

enum BmpCompression : std::uint32_t { BiRgb = 0, BiRle8 = 1, BiRle4 = 2, BiBitfields = 3 };

struct BmpRecipe {
    int width = 0;
    int height = 0;
    int headerSize = 40; // 12 (OS/2 1.x), 40, 52, 56, 64 (OS/2 2.x), 108, 124
    int bits = 24;
    std::uint32_t compression = BiRgb;
    bool topDown = false;
    std::vector<Rgb> palette;           // written as given (bits <= 8)
    int clrUsed = -1;                   // -1: the palette's size when it is not full, else 0
    std::uint32_t masks[3] = {0, 0, 0}; // red, green, blue for BI_BITFIELDS
    std::uint32_t alphaMask = 0;        // written in headers of 56 bytes or more
    int planes = 1;
    // Top row first. A palette index for bits <= 8, the raw little-endian pixel value for 16 and
    // 32 bits, 0xRRGGBB for 24 bits.
    std::vector<std::uint32_t> values;
    // When set, the pixel data written verbatim instead of the encoding of values.
    std::vector<std::uint8_t> rawPixelData;
};

namespace detail {

inline void put16(QByteArray& out, std::uint32_t v) {
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}
inline void put32(QByteArray& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// One row of RLE8 or RLE4 data (without its end-of-line code).
inline void rleRow(std::vector<std::uint8_t>& out, const std::uint32_t* row, int width, bool four) {
    int x = 0;
    while (x < width) {
        int run = 1;
        while (x + run < width && run < 255 && row[x + run] == row[x])
            ++run;
        if (run >= 2 || width - x < 3) {
            // encoded mode: count, colour (RLE4: two nibbles of the same index)
            out.push_back(std::uint8_t(run));
            out.push_back(four ? std::uint8_t((row[x] << 4) | row[x]) : std::uint8_t(row[x]));
            x += run;
            continue;
        }
        // absolute mode over the pixels up to the next run of two
        int n = 0;
        while (x + n < width && n < 255 && !(x + n + 1 < width && row[x + n + 1] == row[x + n]))
            ++n;
        if (n < 3) { // absolute mode needs at least 3 pixels
            out.push_back(1);
            out.push_back(four ? std::uint8_t((row[x] << 4) | row[x]) : std::uint8_t(row[x]));
            x += 1;
            continue;
        }
        out.push_back(0);
        out.push_back(std::uint8_t(n));
        std::size_t bytes = 0;
        if (four) {
            for (int i = 0; i < n; i += 2) {
                std::uint8_t b = std::uint8_t(row[x + i] << 4);
                if (i + 1 < n)
                    b |= std::uint8_t(row[x + i + 1]);
                out.push_back(b);
                ++bytes;
            }
        } else {
            for (int i = 0; i < n; ++i)
                out.push_back(std::uint8_t(row[x + i]));
            bytes = std::size_t(n);
        }
        if (bytes & 1)
            out.push_back(0); // absolute runs end on a 16-bit boundary
        x += n;
    }
}

} // namespace detail

// The pixel data of recipe as the file stores it.
inline std::vector<std::uint8_t> bmpPixelData(const BmpRecipe& s) {
    if (!s.rawPixelData.empty())
        return s.rawPixelData;
    if (s.values.size() != std::size_t(s.width) * std::size_t(s.height))
        throw std::logic_error("BmpRecipe: values do not match the size");
    std::vector<std::uint8_t> out;
    auto fileRow = [&](int i) { return s.topDown ? i : s.height - 1 - i; }; // i-th row stored
    if (s.compression == BiRle8 || s.compression == BiRle4) {
        for (int i = 0; i < s.height; ++i) {
            detail::rleRow(out, &s.values[std::size_t(fileRow(i)) * s.width], s.width,
                           s.compression == BiRle4);
            out.push_back(0);
            out.push_back(i + 1 < s.height ? 0 : 1); // end of line, or end of bitmap
        }
        return out;
    }
    const std::size_t stride = ((std::size_t(s.width) * s.bits + 31) / 32) * 4;
    for (int i = 0; i < s.height; ++i) {
        std::vector<std::uint8_t> row(stride, 0);
        const std::uint32_t* v = s.values.data() + std::size_t(fileRow(i)) * s.width;
        for (int x = 0; x < s.width; ++x) {
            switch (s.bits) {
            case 1:
                row[x / 8] |= std::uint8_t((v[x] & 1) << (7 - x % 8));
                break;
            case 4:
                row[x / 2] |= std::uint8_t((v[x] & 15) << (x % 2 ? 0 : 4));
                break;
            case 8:
                row[x] = std::uint8_t(v[x]);
                break;
            case 16:
                row[2 * x] = std::uint8_t(v[x]);
                row[2 * x + 1] = std::uint8_t(v[x] >> 8);
                break;
            case 24: // stored blue, green, red
                row[3 * x] = std::uint8_t(v[x]);
                row[3 * x + 1] = std::uint8_t(v[x] >> 8);
                row[3 * x + 2] = std::uint8_t(v[x] >> 16);
                break;
            case 32:
                for (int k = 0; k < 4; ++k)
                    row[4 * x + k] = std::uint8_t(v[x] >> (8 * k));
                break;
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

inline QByteArray makeBmp(const BmpRecipe& s) {
    using detail::put16;
    using detail::put32;
    const std::vector<std::uint8_t> pixels = bmpPixelData(s);
    const bool os2 = s.headerSize == 12;
    const int entry = os2 ? 3 : 4;
    const bool separateMasks = s.headerSize == 40 && s.compression == BiBitfields;
    const int offBits =
        14 + s.headerSize + (separateMasks ? 12 : 0) + int(s.palette.size()) * entry;

    QByteArray out;
    out.append("BM", 2);
    put32(out, std::uint32_t(offBits + pixels.size()));
    put32(out, 0);
    put32(out, std::uint32_t(offBits));

    put32(out, std::uint32_t(s.headerSize));
    if (os2) {
        put16(out, std::uint32_t(s.width));
        put16(out, std::uint32_t(s.height));
        put16(out, std::uint32_t(s.planes));
        put16(out, std::uint32_t(s.bits));
    } else {
        put32(out, std::uint32_t(s.width));
        put32(out, std::uint32_t(s.topDown ? -s.height : s.height));
        put16(out, std::uint32_t(s.planes));
        put16(out, std::uint32_t(s.bits));
        put32(out, s.compression);
        put32(out, std::uint32_t(pixels.size()));
        put32(out, 0); // no resolution, so cjpeg writes the JFIF defaults
        put32(out, 0);
        const int full = s.bits <= 8 ? 1 << s.bits : 0;
        const int clrUsed = s.clrUsed >= 0
                                ? s.clrUsed
                                : (int(s.palette.size()) == full ? 0 : int(s.palette.size()));
        put32(out, std::uint32_t(clrUsed));
        put32(out, 0);
        // bytes 40 and on: masks, then the V4/V5 fields (zero)
        std::vector<std::uint32_t> more = {s.masks[0], s.masks[1], s.masks[2], s.alphaMask};
        for (int off = 40; off < s.headerSize; off += 4) {
            std::size_t i = std::size_t(off - 40) / 4;
            put32(out, i < more.size() ? more[i] : 0);
        }
        if (separateMasks)
            for (int k = 0; k < 3; ++k)
                put32(out, s.masks[k]);
    }
    for (const Rgb& c : s.palette) {
        out.append(char(c.b));
        out.append(char(c.g));
        out.append(char(c.r));
        if (!os2)
            out.append(char(0));
    }
    out.append(reinterpret_cast<const char*>(pixels.data()), qsizetype(pixels.size()));
    return out;
}

} // namespace tobrik::test
