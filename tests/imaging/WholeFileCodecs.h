// Whole files in memory through the codecs, for the tests, benchmarks and fuzzing. The program
// itself reads through a ByteSource under the memory budget and writes row by row.
#pragma once

#include "imaging/BmpDecoder.h"
#include "imaging/JpegCodec.h"
#include "imaging/MemoryLimit.h"
#include "os/FileOps.h"
#include "Raster.h"

#include <algorithm>
#include <cstdint>
#include <QByteArray>
#include <QImage>
#include <vector>

namespace tobrik::imaging {

inline JpegHeader readJpegHeader(const QByteArray& data) {
    return readJpegHeader(MemorySource(data));
}

inline BmpLayout readBmpLayout(const QByteArray& file) {
    return readBmpLayout(MemorySource(file));
}

// The whole stream decoded at full size.
inline QImage decodeJpegImage(const QByteArray& data) {
    const MemorySource file(data);
    const JpegHeader header = readJpegHeader(file);
    MemoryBudget budget(memoryLimit());
    return decodeJpegReduced(file, {header.width, header.height}, budget);
}

// A picture held whole, encoded as the program encodes its scaled images.
inline JpegStream encodeJpeg(const Raster& image) {
    return encodeJpegRows(
        image.width(), image.height(),
        [](void* context, int y) noexcept {
            return static_cast<const std::uint8_t*>(static_cast<const Raster*>(context)->row(y));
        },
        const_cast<Raster*>(&image));
}

// Every pixel of a bitmap at 24 bits, read through the rows the scaler reads. Throws as
// readBmpLayout, and outOfResourcesError when the image does not fit budget.
inline Raster decodeBmp(const ByteSource& file, const BmpLayout& layout, MemoryBudget& budget) {
    if (layout.empty())
        return {};
    budget.take(std::uint64_t(layout.width) * std::uint64_t(layout.height), 3);
    Raster out(layout.width, layout.height);
    budget.take(std::uint64_t(layout.width) + std::uint64_t(layout.height), sizeof(std::int32_t));
    std::vector<std::int32_t> all(std::size_t(std::max(layout.width, layout.height)));
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = std::int32_t(i);
    BmpRows rows(file, layout,
                 layout.runLength()
                     ? std::vector<std::int32_t>(all.begin(), all.begin() + layout.height)
                     : std::vector<std::int32_t>(),
                 budget);
    for (int y = 0; y < layout.height; ++y)
        rows.sample(y, all.data(), layout.width, out.row(y));
    return out;
}

// Every pixel of a bitmap in memory.
inline Raster decodeBmp(const QByteArray& file, const BmpLayout& layout) {
    MemoryBudget budget(memoryLimit());
    return decodeBmp(MemorySource(file), layout, budget);
}

} // namespace tobrik::imaging
