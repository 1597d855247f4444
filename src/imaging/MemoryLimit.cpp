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

void MemoryPool::acquire(std::uint64_t bytes, const StopRequest& stop, bool wait, WaitFlag* waiting,
                         MemoryWatch* watch) {
    if (bytes > capacity_)
        throw outOfResourcesError();
    if (watch && &watch->pool_ != this)
        watch = nullptr; // it steers waits in another pool
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        if (serving_ == nextTicket_ && capacity_ - used_ >= bytes) {
            take(bytes);
            return;
        }
        if (!wait)
            throw outOfResourcesError();
        needs_.emplace(nextTicket_, bytes); // first: a failure here leaves no ticket behind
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
        MemoryWatch* watch;
        Waited(WaitFlag* f, MemoryWatch* w) : flag(f), watch(w) { set(true); }
        ~Waited() {
            set(false);
            if (watch)
                watch->found(MemoryWatch::HeldUp::No);
        }
        void set(bool value) const {
            if (flag)
                flag->set(value);
        }
    } waited{waiting, watch};
    std::unique_lock lock(mutex_);
    std::optional<std::uint64_t> askedAt; // the pool's changes when parked bytes were last asked
    while (serving_ != ticket || capacity_ - used_ < bytes) {
        if (stop.requested()) {
            // Give the turn on, so that those behind are not held up by one who left.
            needs_.erase(ticket);
            if (serving_ == ticket)
                ++serving_;
            else
                abandoned_.push_back(ticket);
            skipAbandoned();
            released_.notify_all();
            throw Stopped();
        }
        // Looked at under the lock: makeFirst wakes the waiters under it, so it cannot come
        // between this look and the wait unseen.
        if (watch && watch->first()) {
            const std::uint64_t shortfall = parkedShortfall();
            watch->found(shortfall > 0 ? MemoryWatch::HeldUp::ByParked
                                       : MemoryWatch::HeldUp::ByMemoryInUse);
            // Once for each state of the pool: what the owner did not give back now, it will
            // not give back before something changes.
            if (shortfall > 0 && askedAt != changes_) {
                askedAt = changes_;
                lock.unlock();
                watch->giveBack_(shortfall);
                lock.lock();
                continue;
            }
        }
        released_.wait(lock);
    }
    needs_.erase(ticket);
    ++serving_;
    skipAbandoned();
    released_.notify_all(); // the next in line may fit too
    take(bytes);
}

std::uint64_t MemoryPool::parkedShortfall() const {
    const auto first = needs_.find(serving_);
    if (first == needs_.end())
        return 0;
    const std::uint64_t free = capacity_ - used_;
    if (first->second <= free || first->second - free > parked_)
        return 0;
    return first->second - free;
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

std::uint64_t MemoryPool::parked() const {
    std::lock_guard lock(mutex_);
    return parked_;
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

void MemoryPool::release(std::uint64_t bytes, bool parked) noexcept {
    {
        std::lock_guard lock(mutex_);
        used_ -= bytes;
        if (parked)
            parked_ -= bytes;
        ++changes_;
    }
    released_.notify_all();
}

void MemoryPool::park(std::uint64_t bytes, bool on) noexcept {
    {
        std::lock_guard lock(mutex_);
        if (on)
            parked_ += bytes;
        else
            parked_ -= bytes;
        ++changes_;
    }
    released_.notify_all(); // a first waiter may now be held up by parked bytes
}

void MemoryWatch::makeFirst() {
    first_.store(true);
    pool_.wakeWaiters();
}

MemoryReservation::MemoryReservation(MemoryPool& pool, std::uint64_t bytes, const StopRequest& stop,
                                     bool wait, WaitFlag* waiting, MemoryWatch* watch) {
    pool.acquire(bytes, stop, wait, waiting, watch);
    pool_ = &pool;
    bytes_ = bytes;
}

MemoryReservation::MemoryReservation(MemoryReservation&& other) noexcept
    : pool_(other.pool_), bytes_(other.bytes_), parked_(other.parked_) {
    other.pool_ = nullptr;
    other.bytes_ = 0;
    other.parked_ = false;
}

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& other) noexcept {
    if (this != &other) {
        reset();
        pool_ = other.pool_;
        bytes_ = other.bytes_;
        parked_ = other.parked_;
        other.pool_ = nullptr;
        other.bytes_ = 0;
        other.parked_ = false;
    }
    return *this;
}

void MemoryReservation::shrinkTo(std::uint64_t bytes) noexcept {
    if (pool_ == nullptr || bytes >= bytes_)
        return;
    pool_->release(bytes_ - bytes, parked_);
    bytes_ = bytes;
    if (bytes_ == 0)
        parked_ = false;
}

void MemoryReservation::park(bool on) noexcept {
    if (pool_ == nullptr || bytes_ == 0 || parked_ == on)
        return;
    parked_ = on;
    pool_->park(bytes_, on);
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
