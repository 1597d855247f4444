// The size rules of the resizer: which boxes are read, products in 64 bits, division towards zero.
#include "imaging/NewSize.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

namespace tobrik::imaging {
namespace {

struct SizeCase {
    QSize source;
    ResizeMode mode;
    const char* width;
    const char* height;
    QSize expected;
};

class NewSizeRule : public ::testing::TestWithParam<SizeCase> {};

TEST_P(NewSizeRule, Computes) {
    const SizeCase& c = GetParam();
    const ResizeSettings s{c.mode, QString::fromUtf8(c.width), QString::fromUtf8(c.height)};
    EXPECT_EQ(newImageSize(c.source, s, QStringLiteral("a.jpg")), c.expected);
}

using M = ResizeMode;
INSTANTIATE_TEST_SUITE_P(
    Table, NewSizeRule,
    ::testing::Values(
        SizeCase{{300, 200}, M::ProportionalWidth, "100", "", {100, 66}}, // 66.67 → 66
        SizeCase{{300, 200}, M::ProportionalHeight, "", "100", {150, 100}},
        SizeCase{{300, 200}, M::Both, "100", "100", {100, 100}},
        SizeCase{{1000, 3}, M::ProportionalWidth, "100", "", {100, 0}},
        SizeCase{{300, 200}, M::ProportionalWidth, "0", "", {0, 0}},
        SizeCase{{100, 100}, M::ProportionalWidth, "300", "", {300, 300}},
        // the box the rule does not name is never read
        SizeCase{{300, 200}, M::ProportionalWidth, "100", "rubbish", {100, 66}},
        SizeCase{{300, 200}, M::ProportionalHeight, "rubbish", "100", {150, 100}},
        // negative sizes divide towards zero
        SizeCase{{300, 200}, M::ProportionalWidth, "-640", "", {-640, -426}},
        SizeCase{{300, 2}, M::ProportionalWidth, "-1", "", {-1, 0}},
        // the product would overflow 32 bits; formed in 64 it is exact
        SizeCase{{65500, 65500}, M::ProportionalWidth, "2000000000", "", {2000000000, 2000000000}},
        SizeCase{{40000, 60000}, M::ProportionalHeight, "", "60000", {40000, 60000}},
        // a source without pixels is fine when both sizes are given
        SizeCase{{0, 0}, M::Both, "5", "7", {5, 7}},
        SizeCase{{300, 200}, M::Both, "$280", "  480", {640, 480}}));

QString errorOf(QSize source, const ResizeSettings& s) {
    try {
        newImageSize(source, s, QStringLiteral("/in/a.jpg"));
    } catch (const Error& e) {
        return e.message();
    }
    return {};
}

TEST(NewSize, WidthIsConvertedBeforeHeight) {
    EXPECT_EQ(errorOf({300, 200}, {M::Both, "abc", "xyz"}), "'abc' is not a valid integer value");
    EXPECT_EQ(errorOf({300, 200}, {M::Both, "10", "xyz"}), "'xyz' is not a valid integer value");
    EXPECT_EQ(errorOf({300, 200}, {M::ProportionalWidth, "640px", "1"}),
              "'640px' is not a valid integer value");
}

TEST(NewSize, NoProportionOfASourceWithASideOfZero) {
    const QString text = QStringLiteral("Изображение \"/in/a.jpg\" не имеет размера: ширина или "
                                        "высота равна нулю, пропорции не определены!");
    EXPECT_EQ(errorOf({0, 0}, {M::ProportionalWidth, "100", ""}), text);
    EXPECT_EQ(errorOf({0, 5}, {M::ProportionalWidth, "100", ""}), text);
    EXPECT_EQ(errorOf({5, 0}, {M::ProportionalHeight, "", "100"}), text);
    // also the side that is not divided by: there is no proportion to keep
    EXPECT_EQ(errorOf({5, 0}, {M::ProportionalWidth, "100", ""}), text);
    EXPECT_EQ(errorOf({0, 5}, {M::ProportionalHeight, "", "100"}), text);
    // the conversion comes first
    EXPECT_EQ(errorOf({0, 0}, {M::ProportionalWidth, "abc", ""}),
              "'abc' is not a valid integer value");
    // with both sizes given, no proportion is needed
    EXPECT_EQ(newImageSize({5, 0}, {M::Both, "100", "7"}, "a.bmp"), QSize(100, 7));
}

TEST(NewSize, AResultBeyond32BitsIsRefused) {
    EXPECT_EQ(errorOf({10, 20}, {M::ProportionalWidth, "2000000000", ""}),
              QStringLiteral("Размер нового изображения слишком велик!"));
    EXPECT_EQ(errorOf({20, 10}, {M::ProportionalHeight, "", "-2000000000"}),
              QStringLiteral("Размер нового изображения слишком велик!"));
}

// A side of 0 makes an empty target whatever the other side is; a negative side alone is refused.
TEST(NewSize, ASideOfZeroHoldsNoPixelsAndANegativeSideIsRefused) {
    EXPECT_TRUE(newImageHoldsPixels(1, 1));
    EXPECT_FALSE(newImageHoldsPixels(0, 5));
    EXPECT_FALSE(newImageHoldsPixels(0, -5));
    EXPECT_FALSE(newImageHoldsPixels(-5, 0));
    for (const auto& [w, h] : {std::pair{-1, 5}, std::pair{5, -1}, std::pair{-1, -1}}) {
        try {
            newImageHoldsPixels(w, h);
            ADD_FAILURE() << w << " x " << h << " accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), "Out of system resources");
        }
    }
}

} // namespace
} // namespace tobrik::imaging
