/*
 * Computes the source positions behind nearest-neighbour scaling: nearestIndices gives one per new
 * position, distinct drops the repeats that enlarging makes, and spans gives the ranges the AND
 * rule combines.
 */
#include "Scale.h"

#include <algorithm>

namespace tobrik::imaging {

std::vector<std::int32_t> nearestIndices(std::int32_t sourceLength, std::int32_t newLength) {
    std::vector<std::int32_t> out;
    if (sourceLength <= 0 || newLength <= 0)
        return out;
    out.resize(std::size_t(newLength));
    // The product is taken in 64 bits so that i × sourceLength cannot overflow; 3 source positions
    // to 5 new ones give 0, 0, 1, 1, 2.
    for (std::int32_t i = 0; i < newLength; ++i)
        out[std::size_t(i)] = std::int32_t(std::int64_t(i) * sourceLength / newLength);
    return out;
}

std::vector<std::int32_t> distinct(const std::vector<std::int32_t>& increasing) {
    std::vector<std::int32_t> out = increasing;
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<Span> spans(std::int32_t sourceLength, std::int32_t newLength) {
    std::vector<Span> out;
    if (sourceLength <= 0 || newLength <= 0)
        return out;
    out.resize(std::size_t(newLength));
    for (std::int32_t i = 0; i < newLength; ++i) {
        const auto b = std::int32_t(std::int64_t(i) * sourceLength / newLength);
        const auto e = std::int32_t(std::int64_t(i + 1) * sourceLength / newLength);
        // When enlarging, b and e can be equal (2 to 4 gives b = 0, e = 0 for i = 0), so end
        // becomes b + 1 and every span covers at least one source position.
        out[std::size_t(i)] = {b, std::max(e, b + 1)};
    }
    return out;
}

} // namespace tobrik::imaging
