// What the program asks of the operating system besides files and displays.
#pragma once

#include "os/FileFailure.h"

#include <cstdint>
#include <QString>

namespace tobrik {

// The system's own description of one of its codes: strerror's on a POSIX system; on Windows
// FormatMessageW's, without its line break and final full stop (the error box adds one, see
// errorBoxText), or the code in hexadecimal where the system has no words for it.
QString systemCodeText(SystemCode code);

// The machine's physical memory in bytes, or 0 where the system does not say.
std::uint64_t physicalMemoryBytes();

// The process's current folder as a text of pathFromBytes, so that a name that is not valid
// UTF-8 keeps its bytes (QDir::currentPath() would lose them); empty when it cannot be had.
QString currentFolder();

enum class StandardStream { Output, Error };

// Writes text to the program's standard output or error so that it reads as written: on a
// Windows console as UTF-16, since its code page may not hold the text (Russian would come out as
// '?'), also the console the window program was started from; to a file or pipe there as UTF-8;
// elsewhere in the locale's encoding.
void writeStandard(StandardStream stream, const QString& text);

} // namespace tobrik
