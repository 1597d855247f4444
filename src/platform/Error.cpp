#include "Error.h"

#include <cstring>

namespace tobrik {

Error outOfResourcesError() {
    return Error(QStringLiteral("Out of system resources"));
}

Error codecError(int code) {
    return Error(QStringLiteral("JPEG error #%1").arg(code));
}

Error cannotOpenError(const QString& path, const QString& reason) {
    return Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
}

Error cannotCreateError(const QString& path, const QString& reason) {
    return Error(QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason));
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
