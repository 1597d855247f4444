/*
 * Classifies a path as JPEG, BMP or other by comparing its lower-cased last four characters with
 * fixed suffixes.
 */
#include "ImageKind.h"

namespace tobrik::imaging {

ImageKind kindByLastFour(const QString& path) {
    const QString tail = path.right(4).toLower();
    if (tail == u".jpg" || tail == u"jpeg")
        return ImageKind::Jpeg;
    if (tail == u".bmp")
        return ImageKind::Bmp;
    return ImageKind::Other;
}

} // namespace tobrik::imaging
