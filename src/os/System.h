// What the program asks of the operating system besides files and displays.
#pragma once

#include <cstdint>
#include <QString>

namespace tobrik {

// The machine's physical memory in bytes, or 0 where the system does not say.
std::uint64_t physicalMemoryBytes();

// The process's current folder as a text of pathFromBytes, so that a name that is not valid
// UTF-8 keeps its bytes (QDir::currentPath() would lose them); empty when it cannot be had.
QString currentFolder();

} // namespace tobrik
