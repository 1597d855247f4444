// Nearest-neighbour scaling keeps, drops and repeats whole rows and columns; the AND rule of
// two-colour bitmaps keeps thin black lines.
#include "imaging/Scale.h"
#include "Raster.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tobrik::imaging {
namespace {

using V = std::vector<std::int32_t>;

TEST(Scale, NearestIndices) {
    EXPECT_EQ(nearestIndices(3, 9), (V{0, 0, 0, 1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(nearestIndices(9, 3), (V{0, 3, 6}));
    EXPECT_EQ(nearestIndices(5, 5), (V{0, 1, 2, 3, 4}));
    EXPECT_EQ(nearestIndices(300, 200)[1], 1);
    EXPECT_EQ(nearestIndices(300, 200)[199], 298);
    EXPECT_TRUE(nearestIndices(0, 5).empty());
    EXPECT_TRUE(nearestIndices(5, 0).empty());
    // no overflow for long sides
    const V big = nearestIndices(2000000000, 3);
    EXPECT_EQ(big, (V{0, 666666666, 1333333333}));
}

TEST(Scale, SpansCoverTheSourceWhenShrinkingAndRepeatWhenEnlarging) {
    auto pairs = [](const std::vector<Span>& v) {
        std::vector<std::pair<int, int>> out;
        for (const Span& s : v)
            out.emplace_back(s.begin, s.end);
        return out;
    };
    using P = std::vector<std::pair<int, int>>;
    // Spans start at floor(i * source / target) and end where the next one starts, so 7 into 3
    // gives starts 0, 2 and 4. When enlarging, each span is still one row wide.
    EXPECT_EQ(pairs(spans(7, 3)), (P{{0, 2}, {2, 4}, {4, 7}}));
    EXPECT_EQ(pairs(spans(2, 4)), (P{{0, 1}, {0, 1}, {1, 2}, {1, 2}}));
    EXPECT_TRUE(spans(0, 4).empty());
    EXPECT_EQ(distinct({0, 0, 1, 3, 3}), (V{0, 1, 3}));
}

// A negative side throws when the other side is positive. A zero side makes an empty raster even
// if the other side is negative.
TEST(Scale, ARasterOfNegativeSizeCannotBeMade) {
    EXPECT_ANY_THROW(Raster(-1, 5));
    EXPECT_TRUE(Raster(0, -5).empty());
    EXPECT_TRUE(Raster(-5, 0).empty());
}

} // namespace
} // namespace tobrik::imaging
