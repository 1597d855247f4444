// The width and height boxes' conversion: a signed 32-bit integer with a narrow syntax.
#include "platform/StrToInt.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

#include <limits>

namespace tobrik {
namespace {

// One row of the accepted-input table: the text and the value that both tryStrToInt and StrToInt
// must give for it.
struct Valid {
    const char16_t* text;
    std::int32_t value;
};

class StrToIntValid : public ::testing::TestWithParam<Valid> {};

TEST_P(StrToIntValid, Reads) {
    const QString text = QString::fromUtf16(GetParam().text);
    // Asserting that a value exists before dereferencing stops the test at a failed read and
    // reports the text.
    ASSERT_TRUE(tryStrToInt(text).has_value()) << text.toStdString();
    EXPECT_EQ(*tryStrToInt(text), GetParam().value) << text.toStdString();
    // The throwing StrToInt must agree with tryStrToInt on every accepted text.
    EXPECT_EQ(StrToInt(text), GetParam().value);
}

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Hexadecimal keeps its 32-bit bit pattern: "$FFFFFFFF" reads as -1 and "-$FFFFFFFF" as 1, and
// "-$80000000" stays kMin because negating kMin wraps. Leading spaces and zeros are allowed.
INSTANTIATE_TEST_SUITE_P(
    Table, StrToIntValid,
    ::testing::Values(
        Valid{u"640", 640}, Valid{u"  640", 640}, Valid{u"+640", 640}, Valid{u"0640", 640},
        Valid{u"$280", 640}, Valid{u"x280", 640}, Valid{u"X280", 640}, Valid{u"0x280", 640},
        Valid{u"0X280", 640}, Valid{u"$0280", 640}, Valid{u"-640", -640}, Valid{u"   -640", -640},
        Valid{u"0", 0}, Valid{u"-0", 0}, Valid{u"000000000000640", 640}, Valid{u"2147483647", kMax},
        Valid{u"-2147483648", kMin}, Valid{u"+2147483647", kMax}, Valid{u"$ff", 255},
        Valid{u"$Ff", 255}, Valid{u"-$1", -1}, Valid{u"$FFFFFFFF", -1}, Valid{u"-$FFFFFFFF", 1},
        Valid{u"$7FFFFFFF", kMax}, Valid{u"$80000000", kMin}, Valid{u"-$80000000", kMin},
        Valid{u"0x0000000000FF", 255}, Valid{u"-x10", -16}, Valid{u"+0x10", 16}));

class StrToIntInvalid : public ::testing::TestWithParam<const char16_t*> {};

// Each text must be refused both ways: tryStrToInt gives no value and StrToInt throws Error.
TEST_P(StrToIntInvalid, FailsWithTheConversionError) {
    const QString text = QString::fromUtf16(GetParam());
    EXPECT_FALSE(tryStrToInt(text).has_value()) << text.toStdString();
    try {
        StrToInt(text);
        // Reached only when StrToInt returned normally; ADD_FAILURE records this and lets the
        // remaining rows run.
        ADD_FAILURE() << "no error for " << text.toStdString();
    } catch (const Error& e) {
        // For "640px" the expected message is: '640px' is not a valid integer value.
        EXPECT_EQ(e.message(), u'\'' + text + QStringLiteral("' is not a valid integer value"));
    }
}

// Refused texts include trailing whitespace, tabs, inner spaces, a sign after a prefix, prefixes
// with no digits, values past 32 bits such as "$100000000", and digits outside ASCII.
INSTANTIATE_TEST_SUITE_P(Table, StrToIntInvalid,
                         ::testing::Values(u"640 ", u"640px", u"6.4e2", u"", u" ", u"2147483648",
                                           u"-2147483649", u"99999999999", u"$100000000", u"$",
                                           u"x", u"X", u"0x", u"-$", u"+", u"-", u"- 5", u"+-5",
                                           u"--5", u"\t640", u"6 40", u"$G", u"0x-5", u"$-5",
                                           u"640\n", u"\uFF16\uFF14\uFF10" /* full-width digits */,
                                           u"0b101", u"1,000"));

// The scaling workers read the same settings at once: reading a number never writes to its text,
// not even to a literal or a null string, which QString would copy to terminate them.
TEST(StrToInt, ReadingLeavesTheTextItself) {
    const QString literal = QStringLiteral("800"), null;
    const QChar* const before = literal.constData();
    EXPECT_EQ(tryStrToInt(literal), 800);
    EXPECT_EQ(tryStrToInt(null), std::nullopt);
    // An unchanged data pointer shows the literal was read in place and not copied.
    EXPECT_EQ(literal.constData(), before);
    EXPECT_TRUE(null.isNull());
}

} // namespace
} // namespace tobrik
