#include "os/System.h"

#include <string>
#include <windows.h>

namespace tobrik {

std::uint64_t physicalMemoryBytes() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return ::GlobalMemoryStatusEx(&status) ? std::uint64_t(status.ullTotalPhys) : 0;
}

// Names are UTF-16 here: the folder comes as the system holds it, without a long-path prefix.
QString currentFolder() {
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    if (size == 0)
        return {};
    std::wstring buffer(size, L'\0');
    const DWORD n = ::GetCurrentDirectoryW(size, buffer.data());
    if (n == 0 || n >= size)
        return {};
    QString folder = QString::fromWCharArray(buffer.data(), int(n));
    if (folder.startsWith(QLatin1String("\\\\?\\UNC\\")))
        folder = QLatin1String("\\\\") + folder.mid(8);
    else if (folder.startsWith(QLatin1String("\\\\?\\")))
        folder = folder.mid(4);
    return folder;
}

} // namespace tobrik
