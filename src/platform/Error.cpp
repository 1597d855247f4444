#include "Error.h"

#include "Messages.h"

#include <cstring>

namespace tobrik {

Error outOfResourcesError() {
    return Error(en::outOfResources());
}

Error codecError(int code) {
    return Error(en::jpegError(code));
}

Error cannotOpenError(const QString& path, const QString& reason) {
    return Error(en::cannotOpenFile(path, reason));
}

Error cannotCreateError(const QString& path, const QString& reason) {
    return Error(en::cannotCreateFile(path, reason));
}

QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QChar(u'.'))
        return message + u'.';
    return message;
}

QString systemErrorText(int errnum) {
    return QString::fromLocal8Bit(std::strerror(errnum));
}

} // namespace tobrik
