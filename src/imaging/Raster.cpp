#include "Raster.h"

#include "platform/Error.h"

#include <cstring>

namespace tobrik::imaging {

bool Raster::holdsPixels(int width, int height) {
    if (width == 0 || height == 0)
        return false;
    if (width < 0 || height < 0)
        throw outOfResourcesError();
    return true;
}

Raster::Raster(int width, int height) {
    if (!holdsPixels(width, height))
        return;
    // 3 × 2^31 × 2^31 still fits 64 bits; an allocation the system cannot give is refused here
    // rather than ending the program.
    const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * 3;
    pixels_.reset(static_cast<std::uint8_t*>(std::malloc(bytes)));
    if (!pixels_)
        throw outOfResourcesError();
    width_ = width;
    height_ = height;
}

void Raster::fill(std::uint8_t value) {
    if (!empty())
        std::memset(pixels_.get(), value, stride() * std::size_t(height_));
}

} // namespace tobrik::imaging
