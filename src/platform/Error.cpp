/*
 * Builds the shared Error values from the message table, applies the error box's full-stop rule,
 * and turns strerror's text into a QString.
 */
#include "Error.h"

#include "Messages.h"

#include <cstring>

namespace tobrik {

Error outOfResourcesError() {
    return Error(msg(Msg::OutOfResources));
}

Error codecError(int code) {
    return Error(msg(Msg::JpegError, code));
}

Error cannotOpenError(const QString& path, const QString& reason) {
    return Error(msg(Msg::CannotOpenFile, path, reason));
}

Error cannotCreateError(const QString& path, const QString& reason) {
    return Error(msg(Msg::CannotCreateFile, path, reason));
}

QString errorBoxText(const QString& message) {
    // QChars compare by UTF-16 code unit. In "Disk full" the final 'l' (0x6C) is above '.' (0x2E),
    // so a stop is added; ')' (0x29) and '!' (0x21) are not. An empty message stays empty.
    if (!message.isEmpty() && message.back() > QChar(u'.'))
        return message + u'.';
    return message;
}

QString systemErrorText(int errnum) {
    // strerror's bytes are decoded in the local 8-bit encoding.
    return QString::fromLocal8Bit(std::strerror(errnum));
}

} // namespace tobrik
