// Whole files in memory through the codecs, for the tests. The program itself reads through a
// ByteSource under the memory budget and writes row by row.
#pragma once

#include "imaging/BmpDecoder.h"
#include "imaging/JpegCodec.h"
#include "imaging/MemoryLimit.h"
#include "imaging/Raster.h"
#include "os/FileOps.h"

#include <QByteArray>
#include <QImage>

namespace tobrik::imaging {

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

// Every pixel of a bitmap in memory.
inline Raster decodeBmp(const QByteArray& file, const BmpLayout& layout) {
    MemoryBudget budget(memoryLimit());
    return decodeBmp(MemorySource(file), layout, budget);
}

} // namespace tobrik::imaging
