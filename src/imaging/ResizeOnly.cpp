#include "ResizeOnly.h"

namespace tobrik {

QString resizeOnlyPattern(const QString& pattern, QChar separator) {
    // Up to and including the last separator; nothing when there is none. The separator is
    // never half of a surrogate pair, so counting UTF-16 units here counts characters.
    return pattern.left(pattern.lastIndexOf(separator) + 1) + kOwnNameMask;
}

} // namespace tobrik
