/*
 * Unix answers to a few system questions: an error code's text, the machine's physical memory (0
 * where it cannot be told), the current folder, and text written to standard output or error.
 */
#include "os/System.h"

#include "platform/PathBytes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace tobrik {

QString systemCodeText(SystemCode code) {
    return QString::fromLocal8Bit(std::strerror(code.value));
}

std::uint64_t physicalMemoryBytes() {
#ifdef _SC_PHYS_PAGES // not in POSIX, but in Linux, the BSDs and macOS
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // Where either sysconf cannot tell it answers -1, and the size is then reported as 0.
    if (pages > 0 && pageSize > 0)
        return std::uint64_t(pages) * std::uint64_t(pageSize);
#endif
    return 0;
}

QString currentFolder() {
    // getcwd with no buffer allocates one of the size needed, released by free; on failure it
    // gives null, and so an empty text.
    const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? pathFromBytes(cwd.get()) : QString();
}

void writeStandard(StandardStream stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream == StandardStream::Output ? stdout : stderr);
}

} // namespace tobrik
