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

// The stream with its last scan repeated until it has `scans` of them. Every JPEG marker
// segment is walked, so that bytes inside tables or coded data are never taken for a marker.
inline QByteArray withScans(const QByteArray& jpeg, int scans) {
    const auto at = [&](qsizetype i) { return i < jpeg.size() ? std::uint8_t(jpeg[i]) : 0; };
    qsizetype i = 2, lastScan = -1, end = -1;
    int found = 0;
    while (i + 2 <= jpeg.size() && at(i) == 0xFF) {
        const std::uint8_t marker = at(i + 1);
        if (marker == 0xD9) {
            end = i;
            break;
        }
        const qsizetype length = qsizetype(at(i + 2)) << 8 | at(i + 3);
        qsizetype next = i + 2 + length;
        if (marker == 0xDA) { // coded data up to a marker that is no stuffed zero nor restart
            lastScan = i;
            ++found;
            while (next + 1 < jpeg.size() &&
                   !(at(next) == 0xFF && at(next + 1) != 0 && (at(next + 1) & 0xF8) != 0xD0))
                ++next;
        }
        i = next;
    }
    if (lastScan < 0 || end < 0 || scans < found)
        return {};
    QByteArray out = jpeg.left(end);
    const QByteArray scan = jpeg.mid(lastScan, end - lastScan);
    for (int n = found; n < scans; ++n)
        out += scan;
    return out + QByteArray("\xFF\xD9", 2);
}

} // namespace tobrik::test
