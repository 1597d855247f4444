// Bytes in memory read as a source: the same on every system.
#include "os/FileOps.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tobrik {

std::int64_t MemorySource::readAt(std::int64_t offset, void* out, std::size_t n) const noexcept {
    if (offset < 0 || offset >= data_.size())
        return 0;
    const std::int64_t count = std::min<std::int64_t>(std::int64_t(n), data_.size() - offset);
    std::memcpy(out, data_.constData() + offset, std::size_t(count));
    return count;
}

void MemorySource::throwReadError() const {
    throw std::logic_error("a read from memory never fails");
}

} // namespace tobrik
