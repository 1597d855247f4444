// Long files from short descriptions: "LONG", then pieces, each a count (4 bytes, little-endian),
// a length (2 bytes, little-endian) and that many bytes, which the file holds count times over.
// The fuzz targets expand the descriptions they are given, so that a few mutated bytes of a count
// reach streams of tens of megabytes (millions of run-length records, thousands of segments or
// scans) that no fuzzer makes byte by byte; the tests describe their hostile files the same way,
// so that none of them is stored.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <QByteArray>
#include <vector>

namespace tobrik::test {

inline constexpr char kLongTag[] = "LONG";
inline constexpr std::size_t kLongTagSize = 4;
// The longest file a description expands to: past the 34 MB of deltas that take a column past
// 2^31, and short enough for a fuzzer to go on at an input or two a second.
inline constexpr std::size_t kLongestFile = std::size_t(40) << 20;

struct Piece {
    QByteArray bytes;
    std::uint32_t times = 1;
};

inline QByteArray describe(const std::vector<Piece>& pieces) {
    QByteArray out(kLongTag, kLongTagSize);
    for (const Piece& p : pieces) {
        for (int i = 0; i < 4; ++i)
            out.append(char(p.times >> (8 * i) & 0xFF));
        const auto length = std::uint32_t(p.bytes.size());
        out.append(char(length & 0xFF));
        out.append(char(length >> 8 & 0xFF));
        out.append(p.bytes.left(0xFFFF));
    }
    return out;
}

inline bool isDescription(const std::uint8_t* data, std::size_t size) {
    return size >= kLongTagSize && std::memcmp(data, kLongTag, kLongTagSize) == 0;
}

// The file a description stands for, cut at longest bytes. Any bytes are a description: a piece
// cut short holds the bytes that are there.
inline QByteArray expand(const std::uint8_t* data, std::size_t size,
                         std::size_t longest = kLongestFile) {
    QByteArray out;
    std::size_t at = kLongTagSize;
    while (at + 6 <= size && std::size_t(out.size()) < longest) {
        std::uint64_t times = 0;
        for (int i = 0; i < 4; ++i)
            times |= std::uint64_t(data[at + std::size_t(i)]) << (8 * i);
        const std::size_t length = std::min<std::size_t>(
            std::size_t(data[at + 4]) | std::size_t(data[at + 5]) << 8, size - at - 6);
        const char* bytes = reinterpret_cast<const char*>(data + at + 6);
        at += 6 + length;
        if (length == 0)
            continue;
        const std::size_t room = longest - std::size_t(out.size());
        const std::uint64_t whole = std::min<std::uint64_t>(times, room / length);
        out.reserve(qsizetype(std::min<std::uint64_t>(std::uint64_t(out.size()) + times * length,
                                                      std::uint64_t(longest))));
        for (std::uint64_t i = 0; i < whole; ++i)
            out.append(bytes, qsizetype(length));
        if (whole < times)
            out.append(bytes, qsizetype(room - whole * length));
    }
    return out;
}

inline QByteArray expand(const QByteArray& description, std::size_t longest = kLongestFile) {
    return expand(reinterpret_cast<const std::uint8_t*>(description.constData()),
                  std::size_t(description.size()), longest);
}

} // namespace tobrik::test
