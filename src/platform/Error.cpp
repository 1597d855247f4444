#include "Error.h"

#include <cstring>

namespace tobrik {

QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QChar(u'.'))
        return message + u'.';
    return message;
}

QString systemErrorText(int errnum) {
    return QString::fromLocal8Bit(std::strerror(errnum));
}

} // namespace tobrik
