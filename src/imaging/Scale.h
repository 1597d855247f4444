// Nearest-neighbour scaling: every pixel of the new image takes the colour of one source pixel,
// so whole rows and columns of the source are kept, dropped or repeated and colours are never
// blended. The one exception is the AND rule for two-colour bitmaps, which combines the source
// pixels that a new pixel stands for.
#pragma once

#include <cstdint>
#include <vector>

namespace tobrik::imaging {

// For each of newLength positions, the source position it takes: floor(i × sourceLength /
// newLength), the first of the source positions that fall to it. Empty when either is 0.
std::vector<std::int32_t> nearestIndices(std::int32_t sourceLength, std::int32_t newLength);

// The distinct values of an increasing list, in order.
std::vector<std::int32_t> distinct(const std::vector<std::int32_t>& increasing);

// For each new position, the source range [begin, end) it stands for under the AND rule: the
// positions that fall to it when shrinking, the one it repeats when enlarging.
struct Span {
    std::int32_t begin, end;
};
std::vector<Span> spans(std::int32_t sourceLength, std::int32_t newLength);

} // namespace tobrik::imaging
