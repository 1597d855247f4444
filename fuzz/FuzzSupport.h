// What the fuzz targets share: the input as bytes without a copy, and a hard stop on a broken
// promise (a crash is what libFuzzer reports and keeps).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <QByteArray>

namespace tobrik::fuzz {

inline QByteArray bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
}

#define TOBRIK_FUZZ_CHECK(condition)                                                               \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__);          \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// What a call may take of memory while fuzzed: enough for every header's rows at the sizes the
// targets ask for, and small enough that a declared size over it is refused rather than
// decoded, which keeps each input fast (the limit's own check is what is under test there).
inline constexpr std::uint64_t kFuzzMemory = std::uint64_t(2) << 20;

} // namespace tobrik::fuzz
