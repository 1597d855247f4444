// Which kind of image a path names, by the resizer's and the preview's rules.
#pragma once

#include <QString>

namespace tobrik::imaging {

enum class ImageKind { Jpeg, Bmp, Other };

// By the last four characters of the path (all of it when shorter), lower-cased: ".jpg" or
// "jpeg" is JPEG, ".bmp" is BMP. So "photo.JPEG" and even "xjpeg" are JPEG, "x.jpe" is neither.
ImageKind kindByLastFour(const QString& path);

} // namespace tobrik::imaging
