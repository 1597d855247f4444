#include "StrToInt.h"

#include "Error.h"
#include "Messages.h"

namespace tobrik {
namespace {

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

std::optional<std::int32_t> tryStrToInt(const QString& text) {
    // Through a view: QString::utf16() may reallocate a string it cannot terminate in place (a
    // literal, a null string), a write that races with the other workers reading the same settings.
    const char16_t* p = QStringView(text).utf16();
    const char16_t* const end = p + text.size();
    while (p != end && *p == u' ')
        ++p;
    bool negative = false;
    if (p != end && (*p == u'+' || *p == u'-'))
        negative = *p++ == u'-';

    bool hex = false;
    if (p != end && (*p == u'$' || *p == u'x' || *p == u'X')) {
        hex = true;
        ++p;
    } else if (end - p >= 2 && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')) {
        hex = true;
        p += 2;
    }
    if (p == end)
        return std::nullopt; // no digits at all

    if (hex) {
        // At most eight significant digits, read as a 32-bit pattern: $FFFFFFFF is -1.
        std::uint32_t value = 0;
        for (; p != end; ++p) {
            const int d = hexDigit(*p);
            if (d < 0 || (value & 0xF0000000u) != 0)
                return std::nullopt;
            value = (value << 4) | std::uint32_t(d);
        }
        if (negative)
            value = 0u - value;
        return std::int32_t(value);
    }

    // Decimal, accumulated as the magnitude so that -2147483648 fits.
    const std::uint32_t limit = negative ? 2147483648u : 2147483647u;
    std::uint32_t value = 0;
    for (; p != end; ++p) {
        if (*p < u'0' || *p > u'9')
            return std::nullopt;
        const std::uint32_t d = std::uint32_t(*p - u'0');
        if (value > (limit - d) / 10)
            return std::nullopt;
        value = value * 10 + d;
    }
    return negative ? std::int32_t(0u - value) : std::int32_t(value);
}

std::int32_t StrToInt(const QString& text) {
    if (const auto value = tryStrToInt(text))
        return *value;
    throw Error(msg(Msg::NotAValidInteger, text));
}

} // namespace tobrik
