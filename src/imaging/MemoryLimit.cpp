#include "MemoryLimit.h"

#include "os/System.h"
#include "platform/Error.h"

#include <algorithm>
#include <chrono>

namespace tobrik::imaging {

std::uint64_t memoryLimit() {
    // Read once; the machine's memory does not change while the program runs.
    static const std::uint64_t limit = [] {
        constexpr std::uint64_t kCeiling = std::uint64_t(1) << 30;
        const std::uint64_t machine = physicalMemoryBytes();
        return machine == 0 ? kCeiling : std::min(kCeiling, machine / 4);
    }();
    return limit;
}

MemoryPool& MemoryPool::program() {
    static MemoryPool pool(memoryLimit());
    return pool;
}

std::uint64_t MemoryPool::inUse() const {
    std::lock_guard lock(mutex_);
    return used_;
}

std::uint64_t MemoryPool::peak() const {
    std::lock_guard lock(mutex_);
    return peak_;
}

void MemoryPool::acquire(std::uint64_t bytes, const StopRequest& stop, bool wait,
                         std::atomic<bool>* waiting) {
    if (bytes > capacity_)
        throw outOfResourcesError();
    std::unique_lock lock(mutex_);
    const bool fitsNow = serving_ == nextTicket_ && capacity_ - used_ >= bytes;
    if (!fitsNow) {
        if (!wait)
            throw outOfResourcesError();
        const std::uint64_t ticket = nextTicket_++;
        if (waiting)
            *waiting = true;
        struct Waited { // cleared on every way out
            std::atomic<bool>* flag;
            ~Waited() {
                if (flag)
                    *flag = false;
            }
        } waited{waiting};
        // A stop request sets a flag and wakes no one: the wait looks at it a few times a second.
        while (serving_ != ticket || capacity_ - used_ < bytes) {
            if (stop.requested()) {
                // Give the turn on, so that those behind are not held up by one who left.
                if (serving_ == ticket)
                    ++serving_;
                else
                    abandoned_.push_back(ticket);
                skipAbandoned();
                released_.notify_all();
                throw Stopped();
            }
            released_.wait_for(lock, std::chrono::milliseconds(50));
        }
        ++serving_;
        skipAbandoned();
        released_.notify_all(); // the next in line may fit too
    }
    used_ += bytes;
    peak_ = std::max(peak_, used_);
}

std::uint64_t MemoryPool::waiting() const {
    std::lock_guard lock(mutex_);
    return nextTicket_ - serving_ - abandoned_.size();
}

void MemoryPool::skipAbandoned() {
    for (auto it = abandoned_.begin(); it != abandoned_.end();) {
        if (*it == serving_) {
            ++serving_;
            abandoned_.erase(it);
            it = abandoned_.begin();
        } else {
            ++it;
        }
    }
}

void MemoryPool::release(std::uint64_t bytes) noexcept {
    {
        std::lock_guard lock(mutex_);
        used_ -= bytes;
    }
    released_.notify_all();
}

MemoryReservation::MemoryReservation(MemoryPool& pool, std::uint64_t bytes, const StopRequest& stop,
                                     bool wait, std::atomic<bool>* waiting) {
    pool.acquire(bytes, stop, wait, waiting);
    pool_ = &pool;
    bytes_ = bytes;
}

MemoryReservation::MemoryReservation(MemoryReservation&& other) noexcept
    : pool_(other.pool_), bytes_(other.bytes_) {
    other.pool_ = nullptr;
    other.bytes_ = 0;
}

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& other) noexcept {
    if (this != &other) {
        reset();
        pool_ = other.pool_;
        bytes_ = other.bytes_;
        other.pool_ = nullptr;
        other.bytes_ = 0;
    }
    return *this;
}

void MemoryReservation::shrinkTo(std::uint64_t bytes) noexcept {
    if (pool_ == nullptr || bytes >= bytes_)
        return;
    pool_->release(bytes_ - bytes);
    bytes_ = bytes;
}

bool MemoryBudget::allows(std::uint64_t count, std::uint64_t size) const {
    const std::optional<std::uint64_t> bytes = checkedMul(count, size);
    return bytes && *bytes <= left_;
}

void MemoryBudget::take(std::uint64_t count, std::uint64_t size) {
    if (!allows(count, size))
        throw outOfResourcesError();
    left_ -= count * size;
}

} // namespace tobrik::imaging
