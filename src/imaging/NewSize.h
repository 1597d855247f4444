// The size of the new image, from the source's size and the resize settings.
#pragma once

#include "ResizeImageFile.h"

#include <QSize>

namespace tobrik::imaging {

// ProportionalWidth: the width from settings.width, the height (source height × width) div
// source width; ProportionalHeight likewise; Both: the width, then the height. Products are
// formed in 64 bits and divided towards zero. Only the texts the rule names are converted.
// Throws the conversion error of StrToInt, an Error naming sourcePath when the rule needs a
// proportion and the source has a side of 0, and an Error when the result does not fit 32 bits.
QSize newImageSize(QSize source, const ResizeSettings& settings, const QString& sourcePath);

// Whether a new image of that size holds pixels: false when a side is 0, whatever the sign of the
// other (its target is then written empty). Throws Error("Out of system resources") for a
// negative side.
bool newImageHoldsPixels(int width, int height);

} // namespace tobrik::imaging
