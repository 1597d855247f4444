// What the fuzz targets share: the input as bytes without a copy, long files from short
// descriptions and their mutation, and a hard stop on a broken promise (a crash is what libFuzzer
// reports and keeps).
#pragma once

#include "imaging/LongStreams.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <QByteArray>
#include <random>
#include <vector>

namespace tobrik::fuzz {

inline QByteArray bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The file an input stands for: the input itself, or the long file of the description it is
// (imaging/LongStreams.h), so that a mutated count of a few bytes gives millions of records.
// Descriptions stay short, so libFuzzer's default input length lets them through.
inline QByteArray fileOf(const QByteArray& input) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(input.constData());
    return test::isDescription(data, std::size_t(input.size()))
               ? test::expand(data, std::size_t(input.size()))
               : input;
}

} // namespace tobrik::fuzz

// libFuzzer's own mutations, for a custom mutator to fall back on.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace tobrik::fuzz {

// The mutation of the targets that expand descriptions: a quarter of the time, one piece of a
// description is given a count on a scale of powers of two, 1 to 2^27 (a change of single bytes
// seldom moves a count by a factor of thousands, which is what takes a stream past a limit);
// otherwise, and for every other input, libFuzzer's own.
inline std::size_t mutate(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                          unsigned seed) {
    std::minstd_rand random(seed);
    if (!test::isDescription(data, size) || random() % 4 != 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::vector<std::size_t> counts;
    for (std::size_t at = test::kLongTagSize; at + 6 <= size;) {
        counts.push_back(at);
        at += 6 + (std::size_t(data[at + 4]) | std::size_t(data[at + 5]) << 8);
    }
    if (counts.empty())
        return LLVMFuzzerMutate(data, size, maxSize);
    const std::size_t at = counts[random() % counts.size()];
    const unsigned bits = unsigned(random() % 27);
    const std::uint32_t count = (std::uint32_t(1) << bits) + std::uint32_t(random()) % (1u << bits);
    for (int i = 0; i < 4; ++i)
        data[at + std::size_t(i)] = std::uint8_t(count >> (8 * i));
    return size;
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
