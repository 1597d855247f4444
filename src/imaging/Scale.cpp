#include "Scale.h"

#include <algorithm>

namespace tobrik::imaging {

std::vector<std::int32_t> nearestIndices(std::int32_t sourceLength, std::int32_t newLength) {
    std::vector<std::int32_t> out;
    if (sourceLength <= 0 || newLength <= 0)
        return out;
    out.resize(std::size_t(newLength));
    for (std::int32_t i = 0; i < newLength; ++i)
        out[std::size_t(i)] = std::int32_t(std::int64_t(i) * sourceLength / newLength);
    return out;
}

RowScaler::RowScaler(int sourceWidth, int sourceHeight, Raster& target)
    : target_(target), columns_(nearestIndices(sourceWidth, target.width())),
      rows_(nearestIndices(sourceHeight, target.height())) {
    if (columns_.empty())
        rows_.clear(); // no pixels to draw
}

void sampleRgbRow(const std::uint8_t* row, const std::vector<std::int32_t>& columns,
                  std::uint8_t* out) {
    for (const std::int32_t x : columns) {
        const std::uint8_t* p = row + std::size_t(x) * 3;
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        out += 3;
    }
}

void scaleNearest(const Raster& source, Raster& target) {
    RowScaler scaler(source.width(), source.height(), target);
    for (int r = 0; r < source.height() && scaler.wants(r); ++r)
        scaler.row(r,
                   [&](std::uint8_t* out) { sampleRgbRow(source.row(r), scaler.columns(), out); });
}

namespace {

// For each target position, the source range [begin, end) it stands for: the positions that
// fall to it when shrinking, the one it repeats when enlarging.
struct Span {
    std::int32_t begin, end;
};
std::vector<Span> spans(std::int32_t sourceLength, std::int32_t newLength) {
    std::vector<Span> out(static_cast<std::size_t>(newLength));
    for (std::int32_t i = 0; i < newLength; ++i) {
        const auto b = std::int32_t(std::int64_t(i) * sourceLength / newLength);
        const auto e = std::int32_t(std::int64_t(i + 1) * sourceLength / newLength);
        out[std::size_t(i)] = {b, std::max(e, b + 1)};
    }
    return out;
}

} // namespace

void scaleAnd(const Raster& source, Raster& target) {
    if (target.empty() || source.empty())
        return;
    const std::vector<Span> cols = spans(source.width(), target.width());
    const std::vector<Span> rows = spans(source.height(), target.height());
    for (int y = 0; y < target.height(); ++y) {
        std::uint8_t* out = target.row(y);
        if (y > 0 && rows[std::size_t(y)].begin == rows[std::size_t(y - 1)].begin) {
            std::memcpy(out, target.row(y - 1), target.stride()); // an enlarged row repeats
            continue;
        }
        for (const Span& c : cols) {
            std::uint8_t r = 0xFF, g = 0xFF, b = 0xFF;
            for (std::int32_t sy = rows[std::size_t(y)].begin; sy < rows[std::size_t(y)].end;
                 ++sy) {
                const std::uint8_t* p = source.row(sy) + std::size_t(c.begin) * 3;
                for (std::int32_t sx = c.begin; sx < c.end; ++sx, p += 3) {
                    r &= p[0];
                    g &= p[1];
                    b &= p[2];
                }
            }
            out[0] = r;
            out[1] = g;
            out[2] = b;
            out += 3;
        }
    }
}

} // namespace tobrik::imaging
