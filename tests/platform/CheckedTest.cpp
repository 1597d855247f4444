// Sizes from file headers are multiplied and added only where the result fits.
#include "platform/Checked.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace tobrik {
namespace {

constexpr std::int64_t kMax = INT64_MAX, kMin = INT64_MIN;

// 3037000499 is the largest value whose square fits in int64, while 3037000500 squared exceeds
// kMax by about 145 million.
TEST(Checked, SignedProductsAtTheEdgesOfTheRange) {
    // The signed range is lopsided because -kMin is kMax + 1, so -1 * kMin overflows while -(2^32)
    // * 2^31 lands exactly on kMin.
    const struct {
        std::int64_t a, b;
        // Empty means the product must be reported as not fitting in int64.
        std::optional<std::int64_t> product;
    } cases[] = {
        {0, kMin, 0},
        {kMin, 0, 0},
        {-1, kMax, -kMax},
        {-1, kMin, std::nullopt},
        {kMin, -1, std::nullopt},
        {kMin, 1, kMin},
        {std::int64_t(1) << 32, std::int64_t(1) << 30, std::int64_t(1) << 62},
        {std::int64_t(1) << 32, std::int64_t(1) << 31, std::nullopt},
        {-(std::int64_t(1) << 32), std::int64_t(1) << 31, kMin},
        {-(std::int64_t(1) << 32), -(std::int64_t(1) << 31), std::nullopt},
        {3037000499, 3037000499, std::int64_t(3037000499) * 3037000499},
        {3037000500, 3037000500, std::nullopt},
        {-3037000500, 3037000500, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkedMul(c.a, c.b), c.product) << c.a << " * " << c.b;
}

TEST(Checked, UnsignedProductsAndSums) {
    EXPECT_EQ(checkedMul<std::uint64_t>(UINT64_MAX, 1), UINT64_MAX);
    EXPECT_EQ(checkedMul<std::uint64_t>(std::uint64_t(1) << 32, std::uint64_t(1) << 32),
              std::nullopt);
    // (2^32 - 1) * (2^32 + 1) equals 2^64 - 1, so this product fills the unsigned range exactly.
    EXPECT_EQ(checkedMul<std::uint64_t>(0xFFFFFFFF, 0x100000001), UINT64_MAX);
    EXPECT_EQ(checkedAdd<std::uint64_t>(UINT64_MAX - 1, 1), UINT64_MAX);
    EXPECT_EQ(checkedAdd<std::uint64_t>(UINT64_MAX, 1), std::nullopt);
    EXPECT_EQ(checkedAdd<std::int64_t>(kMax, 1), std::nullopt);
    EXPECT_EQ(checkedAdd<std::int64_t>(kMin, -1), std::nullopt);
    // The two extremes cancel to -1 because kMin is one below -kMax.
    EXPECT_EQ(checkedAdd<std::int64_t>(kMin, kMax), -1);
}

} // namespace
} // namespace tobrik
