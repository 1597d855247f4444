// Reading a width or height typed by the user as a signed 32-bit integer.
#pragma once

#include <cstdint>
#include <optional>
#include <QString>

namespace tobrik {

// Leading blanks, an optional sign, then decimal digits (within the 32-bit range) or a
// hexadecimal number introduced by "$", "x", "X", "0x" or "0X" (at most eight significant
// digits, taken as a 32-bit pattern). Nothing may follow. Returns nothing for any other text.
std::optional<std::int32_t> tryStrToInt(const QString& text);

// As tryStrToInt, but throws Error("'<text>' is not a valid integer value").
std::int32_t StrToInt(const QString& text);

} // namespace tobrik
