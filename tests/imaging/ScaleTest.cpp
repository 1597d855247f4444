// Nearest-neighbour scaling keeps, drops and repeats whole rows and columns; the AND rule of
// two-colour bitmaps keeps thin black lines.
#include "imaging/Scale.h"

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

Raster numbered(int w, int h) {
    Raster r(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = r.row(y) + 3 * x;
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = std::uint8_t(x ^ y);
        }
    return r;
}

TEST(Scale, EnlargingRepeatsEveryPixelInBlocks) {
    const Raster source = numbered(4, 3);
    Raster target(12, 9);
    scaleNearest(source, target);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            const std::uint8_t* p = target.row(y) + 3 * x;
            EXPECT_EQ(p[0], x / 3);
            EXPECT_EQ(p[1], y / 3);
            EXPECT_EQ(p[2], (x / 3) ^ (y / 3));
        }
}

TEST(Scale, RowScalerSamplesEachKeptRowOnce) {
    Raster target(2, 7);
    RowScaler scaler(4, 3, target);
    std::vector<int> sampled;
    for (int r = 0; r < 3; ++r)
        scaler.row(r, [&](std::uint8_t* out) {
            sampled.push_back(r);
            std::fill(out, out + 6, std::uint8_t(10 + r));
        });
    EXPECT_EQ(sampled, (std::vector<int>{0, 1, 2}));
    const int expected[7] = {10, 10, 10, 11, 11, 12, 12}; // rows floor(y × 3 / 7)
    for (int y = 0; y < 7; ++y)
        EXPECT_EQ(target.row(y)[5], expected[y]) << y;

    Raster small(2, 2);
    RowScaler shrink(4, 6, small);
    sampled.clear();
    for (int r = 0; r < 6; ++r)
        shrink.row(r, [&](std::uint8_t*) { sampled.push_back(r); });
    EXPECT_EQ(sampled, (std::vector<int>{0, 3}));
    EXPECT_FALSE(shrink.wants(4));
}

TEST(Scale, AndRuleKeepsAOnePixelBlackLine) {
    Raster source(30, 30);
    source.fill(0xFF);
    for (int i = 0; i < 30; ++i) {
        std::fill_n(source.row(i) + 3 * 7, 3, std::uint8_t(0));  // a vertical line at x = 7
        std::fill_n(source.row(11) + 3 * i, 3, std::uint8_t(0)); // a horizontal one at y = 11
    }
    Raster anded(10, 10), nearest(10, 10);
    scaleAnd(source, anded);
    scaleNearest(source, nearest);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool onLine = x == 2 || y == 3; // 7 / 3 and 11 / 3
            EXPECT_EQ(anded.row(y)[3 * x], onLine ? 0 : 0xFF) << x << "," << y;
            EXPECT_EQ(nearest.row(y)[3 * x], 0xFF) << x << "," << y; // sampling drops both lines
        }
}

TEST(Scale, AndRuleOnlyShrinksAlongTheSideThatShrinks) {
    Raster source(4, 2);
    source.fill(0xFF);
    std::fill_n(source.row(1) + 3 * 1, 3, std::uint8_t(0x0F)); // one grey-ish pixel at (1, 1)
    Raster target(2, 4);                                       // narrower, but taller
    scaleAnd(source, target);
    // columns 0-1 go to 0, rows repeat: 0, 0, 1, 1
    EXPECT_EQ(target.row(0)[0], 0xFF);
    EXPECT_EQ(target.row(1)[0], 0xFF);
    EXPECT_EQ(target.row(2)[0], 0x0F);
    EXPECT_EQ(target.row(3)[0], 0x0F);
    EXPECT_EQ(target.row(3)[3], 0xFF);
}

TEST(Scale, ARasterOfNegativeSizeCannotBeMade) {
    EXPECT_ANY_THROW(Raster(-1, 5));
    EXPECT_TRUE(Raster(0, -5).empty());
    EXPECT_TRUE(Raster(-5, 0).empty());
}

} // namespace
} // namespace tobrik::imaging
