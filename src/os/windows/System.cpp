#include "os/System.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <windows.h>

namespace tobrik {

QString systemCodeText(SystemCode code) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(code.value), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString words = n != 0 && text != nullptr ? QString::fromWCharArray(text, int(n)) : QString();
    if (text != nullptr)
        ::LocalFree(text);
    // "The system cannot find the file specified.\r\n": the line break goes, and the full stop,
    // which the error box puts back after the message as it does after any other.
    while (!words.isEmpty() &&
           (words.back() == u'\r' || words.back() == u'\n' || words.back() == u' '))
        words.chop(1);
    if (words.endsWith(u'.'))
        words.chop(1);
    if (words.isEmpty())
        return QStringLiteral("0x%1").arg(quint32(code.value), 8, 16, QLatin1Char('0'));
    return words;
}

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

void writeStandard(StandardStream stream, const QString& text) {
    std::FILE* const file = stream == StandardStream::Output ? stdout : stderr;
    std::fflush(file); // whatever the C library holds goes first
    const DWORD which = stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    HANDLE handle = ::GetStdHandle(which);
    // A window program started from a console has no handles of its own: it writes to the
    // console of the program that started it, if there is one.
    if ((handle == nullptr || handle == INVALID_HANDLE_VALUE) &&
        ::AttachConsole(ATTACH_PARENT_PROCESS))
        handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode)) {
        const std::wstring wide = text.toStdWString();
        for (std::size_t done = 0; done < wide.size();) {
            DWORD written = 0;
            const DWORD chunk = DWORD(std::min<std::size_t>(wide.size() - done, 8192));
            if (!::WriteConsoleW(handle, wide.data() + done, chunk, &written, nullptr) ||
                written == 0)
                return;
            done += written;
        }
        return;
    }
    const QByteArray bytes = text.toUtf8();
    for (qsizetype done = 0; done < bytes.size();) {
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.constData() + done, DWORD(bytes.size() - done), &written,
                         nullptr) ||
            written == 0)
            return;
        done += written;
    }
}

} // namespace tobrik
