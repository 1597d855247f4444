/*
 * Derives the new image's size from the source's size and the resize settings; the proportional
 * modes compute the other side through proportional, which refuses a zero divisor or a result past
 * 32 bits.
 */
#include "NewSize.h"

#include "platform/Error.h"
#include "platform/Messages.h"
#include "platform/StrToInt.h"

#include <cstdint>
#include <limits>

namespace tobrik::imaging {
namespace {

// (given × num) div den, refused when it does not fit 32 bits.
std::int32_t proportional(std::int32_t given, int num, int den, const QString& sourcePath) {
    if (den == 0)
        throw Error(msg(Msg::ImageWithoutSize, sourcePath));
    // Multiplied in 64 bits before dividing: 800 × 600 / 1000 gives 480, and 60000 × 50000 cannot
    // overflow.
    const std::int64_t value = std::int64_t(given) * num / den;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        throw Error(msg(Msg::NewSizeTooLarge));
    return std::int32_t(value);
}

} // namespace

bool newImageHoldsPixels(int width, int height) {
    // Tested before the sign, so a 0 × -5 image is empty rather than an error.
    if (width == 0 || height == 0)
        return false;
    if (width < 0 || height < 0)
        throw outOfResourcesError();
    return true;
}

QSize newImageSize(QSize source, const ResizeSettings& settings, const QString& sourcePath) {
    // A source with a side of 0 has no proportions, whichever side the rule divides by.
    const bool sized = source.width() != 0 && source.height() != 0;
    switch (settings.mode) {
    case ResizeMode::ProportionalWidth: {
        const std::int32_t w = StrToInt(settings.width);
        // A source side of 0 becomes divisor 0, so proportional throws ImageWithoutSize instead of
        // dividing by zero.
        return {w, proportional(w, source.height(), sized ? source.width() : 0, sourcePath)};
    }
    case ResizeMode::ProportionalHeight: {
        const std::int32_t h = StrToInt(settings.height);
        return {proportional(h, source.width(), sized ? source.height() : 0, sourcePath), h};
    }
    case ResizeMode::Both:
        break;
    }
    const std::int32_t w = StrToInt(settings.width);
    const std::int32_t h = StrToInt(settings.height);
    return {w, h};
}

} // namespace tobrik::imaging
