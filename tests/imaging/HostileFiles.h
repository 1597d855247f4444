// Small files that declare what no real picture does, made by the tests that feed them to the
// decoders.
#pragma once

#include <cstdint>
#include <QByteArray>

namespace tobrik::test {

// A bitmap's file header and 40-byte information header declaring what it is told, then data.
inline QByteArray bmpHeaders(std::int32_t width, std::int32_t height, int bits,
                             std::uint32_t compression = 0, const QByteArray& data = {},
                             std::uint32_t headerSize = 40, std::uint32_t offBits = 54,
                             std::uint32_t clrUsed = 0) {
    QByteArray out("BM");
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.append(char(v >> (8 * i) & 0xFF));
    };
    auto u16 = [&](std::uint32_t v) {
        out.append(char(v & 0xFF));
        out.append(char(v >> 8 & 0xFF));
    };
    u32(std::uint32_t(54 + data.size()));
    u32(0);
    u32(offBits);
    u32(headerSize);
    u32(std::uint32_t(width));
    u32(std::uint32_t(height));
    u16(1);
    u16(std::uint32_t(bits));
    u32(compression);
    u32(0);
    u32(0);
    u32(0);
    u32(clrUsed);
    u32(0);
    return out + data;
}

// A JPEG of the reference encoder whose frame header then declares another size.
inline QByteArray withDeclaredSize(QByteArray jpeg, int w, int h) {
    for (const char* sof : {"\xFF\xC0", "\xFF\xC2"}) {
        const qsizetype at = jpeg.indexOf(QByteArray(sof, 2));
        if (at < 0)
            continue;
        jpeg[at + 5] = char(h >> 8);
        jpeg[at + 6] = char(h & 0xFF);
        jpeg[at + 7] = char(w >> 8);
        jpeg[at + 8] = char(w & 0xFF);
    }
    return jpeg;
}

} // namespace tobrik::test
