/*
 * Holds one list of names for the whole program, trimmed to kCapacity on each store.
 */
#include "NameBuffer.h"

namespace tobrik {

NameBuffer& NameBuffer::program() {
    static NameBuffer buffer;
    return buffer;
}

int NameBuffer::store(QStringList names) {
    if (names.size() > kCapacity)
        names.resize(kCapacity);
    names_ = std::move(names);
    return count();
}

} // namespace tobrik
