// A plain 24-bit image: rows of red, green, blue bytes, top row first. The new image of the
// resizer is one, and so is every decoded source that is not sampled straight from its file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace tobrik::imaging {

class Raster {
  public:
    Raster() = default;
    // Makes a width × height image, its pixels not yet set. Throws Error("Out of system
    // resources") for a negative size or one that cannot be had; 0 in either gives no pixels.
    Raster(int width, int height);

    // Whether an image of that size holds pixels: false when a side is 0, whatever the sign of
    // the other. Throws Error("Out of system resources") for a negative side.
    static bool holdsPixels(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    std::size_t stride() const { return std::size_t(width_) * 3; }
    std::uint8_t* row(int y) { return pixels_.get() + std::size_t(y) * stride(); }
    const std::uint8_t* row(int y) const { return pixels_.get() + std::size_t(y) * stride(); }

    void fill(std::uint8_t value);

  private:
    int width_ = 0;
    int height_ = 0;
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, Free> pixels_;
};

} // namespace tobrik::imaging
