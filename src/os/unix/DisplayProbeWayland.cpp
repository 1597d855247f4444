// The Wayland half of the display probe.
#include "os/DisplayProbe.h"

#include <cstring>
#include <QDir>
#include <QLibraryInfo>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tobrik {

// Where the Wayland socket lies: an absolute WAYLAND_DISPLAY as it stands, otherwise the name (or
// "wayland-0" when unset) inside XDG_RUNTIME_DIR, or empty without that folder. For example,
// "wayland-1" with "/run/user/1000" gives "/run/user/1000/wayland-1".
QByteArray waylandSocketPath(const QByteArray& waylandDisplay, const QByteArray& runtimeDir) {
    const QByteArray name = waylandDisplay.isEmpty() ? QByteArray("wayland-0") : waylandDisplay;
    if (name.startsWith('/'))
        return name;
    if (runtimeDir.isEmpty())
        return {};
    return runtimeDir + '/' + name;
}

bool waylandCompositorAnswers(const QByteArray& socketPath) {
    sockaddr_un address{};
    // The zeroed address supplies the terminating zero, so a path as long as sun_path or longer is
    // refused rather than cut short.
    if (socketPath.isEmpty() || std::size_t(socketPath.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Only a successful connect counts as an answer; the connection is closed at once either way.
    const bool answers =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), socklen_t(sizeof address)) == 0;
    ::close(fd);
    return answers;
}

bool waylandPluginInstalled() {
    // Where Qt looks for platform plugins: its own folder and QT_PLUGIN_PATH.
    QStringList folders = qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts);
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    for (const QString& folder : std::as_const(folders)) {
        const QDir platforms(folder + QStringLiteral("/platforms"));
        // Any file named like libqwayland*.so in a platforms subfolder counts, whichever Wayland
        // plugin it is.
        if (!platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty())
            return true;
    }
    return false;
}

} // namespace tobrik
