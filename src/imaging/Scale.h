// Nearest-neighbour scaling: every pixel of the new image takes the colour of one source pixel,
// so whole rows and columns of the source are kept, dropped or repeated and colours are never
// blended. The one exception is the AND rule for two-colour bitmaps (andScale).
#pragma once

#include "Raster.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace tobrik::imaging {

// For each of newLength positions, the source position it takes: floor(i × sourceLength /
// newLength), the first of the source positions that fall to it. Empty when either is 0.
std::vector<std::int32_t> nearestIndices(std::int32_t sourceLength, std::int32_t newLength);

// Draws a source that arrives row by row, top row first, onto the whole of a target. Each source
// row that the target keeps is sampled once, straight into the target, and copied into the
// target rows that repeat it; the rows it drops are never sampled. So a decoder can hand its rows
// over one at a time and the decoded source never exists whole.
class RowScaler {
  public:
    RowScaler(int sourceWidth, int sourceHeight, Raster& target);

    // The source columns to sample, one per target column.
    const std::vector<std::int32_t>& columns() const { return columns_; }

    // Source row r arrives (rows in increasing order). When the target keeps it, sample(out) is
    // called once to write the row's target pixels (3 bytes each) and the result is repeated.
    template <typename Sample> void row(int r, Sample&& sample) {
        if (next_ >= int(rows_.size()) || rows_[std::size_t(next_)] != r)
            return;
        std::uint8_t* first = target_.row(next_);
        sample(first);
        for (++next_; next_ < int(rows_.size()) && rows_[std::size_t(next_)] == r; ++next_)
            std::memcpy(target_.row(next_), first, target_.stride());
    }
    // True when row r or a later one is still to come into the target.
    bool wants(int r) const { return next_ < int(rows_.size()) && rows_[std::size_t(next_)] >= r; }

  private:
    Raster& target_;
    std::vector<std::int32_t> columns_;
    std::vector<std::int32_t> rows_;
    int next_ = 0;
};

// Samples one row of 24-bit pixels (red, green, blue) at the given columns.
void sampleRgbRow(const std::uint8_t* row, const std::vector<std::int32_t>& columns,
                  std::uint8_t* out);

// Scales a decoded source onto the whole of target, nearest neighbour.
void scaleNearest(const Raster& source, Raster& target);

// Scales a decoded two-colour bitmap onto target. Where the target is smaller, the source pixels
// that a target pixel stands for are combined by a bitwise AND of their colour values, so a
// one-pixel black line on white stays black; where it is larger, pixels are repeated.
void scaleAnd(const Raster& source, Raster& target);

} // namespace tobrik::imaging
