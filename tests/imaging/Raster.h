// A plain 24-bit image held whole: rows of red, green, blue bytes, top row first. The program
// never holds a picture whole (it samples rows straight into the encoder); the tests use one to
// state an expected picture and to feed the encoder a known one.
#pragma once

#include "platform/Error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tobrik::imaging {

class Raster {
  public:
    Raster() = default;
    // Makes a width × height image, its pixels not yet set. Throws Error("Out of system
    // resources") for a negative size or one that cannot be had; 0 in either gives no pixels.
    Raster(int width, int height) {
        if (width == 0 || height == 0)
            return; // no pixels, whatever the sign of the other side
        if (width < 0 || height < 0)
            throw outOfResourcesError();
        // 3 × 2^31 × 2^31 still fits 64 bits; an allocation the system cannot give is refused
        // here rather than ending the test program.
        const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * 3;
        pixels_.reset(static_cast<std::uint8_t*>(std::malloc(bytes)));
        if (!pixels_)
            throw outOfResourcesError();
        width_ = width;
        height_ = height;
    }

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    std::size_t stride() const { return std::size_t(width_) * 3; }
    std::uint8_t* row(int y) { return pixels_.get() + std::size_t(y) * stride(); }
    const std::uint8_t* row(int y) const { return pixels_.get() + std::size_t(y) * stride(); }

    void fill(std::uint8_t value) {
        if (!empty())
            std::memset(pixels_.get(), value, stride() * std::size_t(height_));
    }

  private:
    int width_ = 0;
    int height_ = 0;
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, Free> pixels_;
};

} // namespace tobrik::imaging
