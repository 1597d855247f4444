// The one memory limit of the imaging calls: whatever a call must hold whole (the coefficients of
// a progressive JPEG, a run-length bitmap's rows, a preview, the encoded stream) is taken from it
// before it is allocated, so a tiny file declaring a huge image fails at once instead of costing
// gigabytes and minutes.
#pragma once

#include <cstdint>

namespace tobrik::imaging {

// What one call may hold: the smaller of 1 GiB and a quarter of the physical memory. Real photos
// up to 100 megapixels fit it many times over; the machine is never pushed into swap.
std::uint64_t memoryLimit();

// What is left of the limit for one call. Each call has its own, so calls on several threads at
// once neither share nor race on it.
class MemoryBudget {
  public:
    explicit MemoryBudget(std::uint64_t limit) : left_(limit) {}
    // Takes count × size bytes before they are allocated. Throws outOfResourcesError when that is
    // more than is left (an overflowing product is more than is left).
    void take(std::uint64_t count, std::uint64_t size = 1);
    // Checks without taking: the bytes would fit what is left.
    bool allows(std::uint64_t count, std::uint64_t size = 1) const;
    std::uint64_t left() const { return left_; }

  private:
    std::uint64_t left_;
};

} // namespace tobrik::imaging
