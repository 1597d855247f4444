// StrToInt against a small model of its rules, written apart from it: leading spaces, a sign,
// then decimal digits within 32 bits, or "$", "x", "X", "0x", "0X" and at most eight significant
// hexadecimal digits taken as a 32-bit pattern; nothing after. A disagreement is a finding.
#include "FuzzSupport.h"
#include "platform/Error.h"
#include "platform/StrToInt.h"

#include <optional>
#include <string>

using namespace tobrik;

namespace {

// Returns nullopt wherever StrToInt must refuse, and otherwise the value it must give; the target
// below compares the two on every input.
std::optional<std::int32_t> model(const std::u16string& s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        negative = s[i++] == u'-';
    int base = 10;
    if (i < s.size() && (s[i] == u'$' || s[i] == u'x' || s[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    const std::u16string digits = s.substr(i);
    // A sign or prefix with nothing after it, or a text of spaces only, is refused: " -" and "0x"
    // give nullopt.
    if (digits.empty())
        return std::nullopt;
    for (const char16_t c : digits) {
        const bool dec = c >= u'0' && c <= u'9';
        const bool hex = dec || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (base == 10 ? !dec : !hex)
            return std::nullopt;
    }
    // Leading zeros do not count toward the digit limit, so "0000000000001" is accepted as 1.
    const std::size_t first = digits.find_first_not_of(u'0');
    const std::u16string significant =
        first == std::u16string::npos ? std::u16string() : digits.substr(first);
    // At most 10 decimal or 8 hex digits are left, so accumulating in 64 bits cannot overflow.
    if (significant.size() > (base == 16 ? 8u : 10u))
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char16_t c : significant)
        value = value * std::uint64_t(base) +
                std::uint64_t(c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10);
    if (base == 16) {
        // Hex is a bit pattern: "$FFFFFFFF" gives -1, and "-x1" negates modulo 2^32 to 0xFFFFFFFF,
        // also -1.
        const std::uint32_t pattern = std::uint32_t(value);
        return std::int32_t(negative ? 0u - pattern : pattern);
    }
    // "-2147483648" is accepted as the lowest int32, while "2147483648" is refused.
    if (value > (negative ? 2147483648ull : 2147483647ull))
        return std::nullopt;
    return std::int32_t(negative ? -std::int64_t(value) : std::int64_t(value));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const std::optional<std::int32_t> expected = model(text.toStdU16String());
    std::optional<std::int32_t> got;
    try {
        got = StrToInt(text);
    } catch (const Error& e) {
        TOBRIK_FUZZ_CHECK(e.message() ==
                          QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
    TOBRIK_FUZZ_CHECK(got == expected);
    return 0;
}
