#include "MemoryLimit.h"

#include "platform/Error.h"

#include <algorithm>
#include <unistd.h>

namespace tobrik::imaging {

std::uint64_t memoryLimit() {
    // Read once; the machine's memory does not change while the program runs.
    static const std::uint64_t limit = [] {
        constexpr std::uint64_t kCeiling = std::uint64_t(1) << 30;
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGE_SIZE);
        if (pages <= 0 || pageSize <= 0)
            return kCeiling;
        return std::min(kCeiling, std::uint64_t(pages) * std::uint64_t(pageSize) / 4);
    }();
    return limit;
}

bool MemoryBudget::allows(std::uint64_t count, std::uint64_t size) const {
    std::uint64_t bytes;
    return !__builtin_mul_overflow(count, size, &bytes) && bytes <= left_;
}

void MemoryBudget::take(std::uint64_t count, std::uint64_t size) {
    if (!allows(count, size))
        throw outOfResourcesError();
    left_ -= count * size;
}

} // namespace tobrik::imaging
