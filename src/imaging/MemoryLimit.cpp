#include "MemoryLimit.h"

#include "os/System.h"
#include "platform/Error.h"

#include <algorithm>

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
                         WaitFlag* waiting) {
    if (bytes > capacity_)
        throw outOfResourcesError();
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        if (serving_ == nextTicket_ && capacity_ - used_ >= bytes) {
            take(bytes);
            return;
        }
        if (!wait)
            throw outOfResourcesError();
        ticket = nextTicket_++;
    }
    // A stop request wakes the wait itself. The callbacks take mutex_, so they are made and ended
    // without it held: they end after the lock below is given up, on every way out.
    struct Wake {
        MemoryPool* pool;
        void operator()() const noexcept { pool->wakeWaiters(); }
    };
    const std::stop_callback<Wake> onCancel(stop.first_, Wake{this});
    const std::stop_callback<Wake> onAbandon(stop.second_, Wake{this});
    struct Waited { // set for as long as the wait lasts, cleared on every way out
        WaitFlag* flag;
        explicit Waited(WaitFlag* f) : flag(f) {
            if (flag)
                flag->set(true);
        }
        ~Waited() {
            if (flag)
                flag->set(false);
        }
    } waited{waiting};
    std::unique_lock lock(mutex_);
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
        released_.wait(lock);
    }
    ++serving_;
    skipAbandoned();
    released_.notify_all(); // the next in line may fit too
    take(bytes);
}

void MemoryPool::take(std::uint64_t bytes) {
    used_ += bytes;
    peak_ = std::max(peak_, used_);
}

void MemoryPool::wakeWaiters() noexcept {
    // Under the lock: a waiter between its look at the request and its wait cannot miss this.
    std::lock_guard lock(mutex_);
    released_.notify_all();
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
                                     bool wait, WaitFlag* waiting) {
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
