// The one memory limit of the program, and what long work answers to. Whatever a piece of work
// must hold (the coefficients of a multi-scan JPEG, row buffers, a run-length bitmap's rows, a
// preview, the encoded stream) is reserved from one pool for the whole program before decoding
// begins, so that any number of workers together stay within the limit, and a tiny file declaring
// a huge image fails at once instead of costing gigabytes and minutes.
#pragma once

#include "platform/Checked.h"
#include "platform/WaitFlag.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace tobrik::imaging {

// The program's limit: the smaller of 1 GiB and a quarter of the physical memory. Real photos up
// to 100 megapixels fit it many times over; the machine is never pushed into swap.
std::uint64_t memoryLimit();

// Thrown when a stop request ends a piece of work early. Not a failure: whoever asked for the
// stop knows why, so it carries no text for the user.
struct Stopped {};

// Whether a piece of work should stop: the run's Cancel, and the abandoning of this one piece
// (either may be absent). Read every few rows by decoding, scaling and encoding; never throws, so
// that libjpeg's C frames may ask it. Whoever waits (for memory) is woken by the request itself.
class StopRequest {
  public:
    StopRequest() = default;
    explicit StopRequest(std::stop_token first, std::stop_token second = {})
        : first_(std::move(first)), second_(std::move(second)) {}
    bool requested() const noexcept { return first_.stop_requested() || second_.stop_requested(); }
    // Throws Stopped when requested.
    void check() const {
        if (requested())
            throw Stopped();
    }

  private:
    friend class MemoryPool; // a waiter is woken by the request
    std::stop_token first_, second_;
};

class MemoryPool;
class MemoryReservation;

// One piece of work's wait for memory, as the owner of parked memory (finished work kept for
// later, see MemoryReservation::park) steers it. Once made first, the work is the one everything
// else waits for: while its reservation waits and the line ahead of it (itself included) could
// move only with parked bytes given back, the pool calls giveBack(shortfall), the bytes it lacks,
// on the waiting thread and without the pool's lock; again after each change of the pool while
// that lasts. A wait held up by memory in use asks nothing: that memory comes back on its own.
class MemoryWatch {
  public:
    enum class HeldUp {
        No,            // not waiting, or not first
        ByMemoryInUse, // first, and waits for memory that work under way or others hold
        ByParked,      // first, and waits for bytes that parked memory holds (asked back)
    };
    // giveBack must not throw; it is called on the waiting thread.
    MemoryWatch(MemoryPool& pool, std::function<void(std::uint64_t shortfall)> giveBack)
        : pool_(pool), giveBack_(std::move(giveBack)) {}
    MemoryWatch(const MemoryWatch&) = delete;
    MemoryWatch& operator=(const MemoryWatch&) = delete;

    // From any thread, before or during the wait.
    void makeFirst();
    bool first() const { return first_.load(); }
    // What the pool last found while the first waited; its waiters are woken on each change.
    const WaitValue<HeldUp>& heldUp() const { return heldUp_; }

  private:
    friend class MemoryPool;
    void found(HeldUp what) { heldUp_.set(what); }
    MemoryPool& pool_;
    const std::function<void(std::uint64_t)> giveBack_;
    std::atomic<bool> first_{false};
    WaitValue<HeldUp> heldUp_{HeldUp::No};
};

// Memory shared by every piece of work of the program. A reservation that does not fit waits
// until others release theirs, first come first served; one larger than the whole pool can never
// fit and fails at once.
class MemoryPool {
  public:
    explicit MemoryPool(std::uint64_t capacity) : capacity_(capacity) {}
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // The program's pool, of memoryLimit() bytes.
    static MemoryPool& program();

    std::uint64_t capacity() const { return capacity_; }
    // What is reserved now, and the most that ever was at once.
    std::uint64_t inUse() const;
    std::uint64_t peak() const;
    // How many reservations wait for their turn now.
    std::uint64_t waiting() const;
    // What of inUse() is parked.
    std::uint64_t parked() const;

  private:
    friend class MemoryReservation;
    friend class MemoryWatch;
    void acquire(std::uint64_t bytes, const StopRequest& stop, bool wait, WaitFlag* waiting,
                 MemoryWatch* watch);
    void release(std::uint64_t bytes, bool parked) noexcept;
    void park(std::uint64_t bytes, bool on) noexcept;
    void skipAbandoned();
    void wakeWaiters() noexcept;
    void take(std::uint64_t bytes); // with mutex_ held
    // The bytes that parked memory must give back for the first in line to be served: 0 when it
    // fits now or when giving back every parked byte would not do; with mutex_ held.
    std::uint64_t parkedShortfall() const;

    const std::uint64_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::uint64_t used_ = 0, peak_ = 0, parked_ = 0;
    std::uint64_t changes_ = 0;                    // counts releases and parkings
    std::uint64_t nextTicket_ = 0, serving_ = 0;   // waiters are served in the order they came
    std::vector<std::uint64_t> abandoned_;         // tickets of waiters a stop request took away
    std::map<std::uint64_t, std::uint64_t> needs_; // the bytes each waiting ticket asks for
};

// Bytes held from a pool until the reservation ends, on every path.
class MemoryReservation {
  public:
    MemoryReservation() = default;
    // Reserves bytes from pool. Waits while they do not fit (unless wait is false) and the stop
    // request is not made; waiting, when given, is set for as long as it waits (and its own
    // waiters are notified of both changes); watch, when given, is told what holds the wait up
    // once made first (it must watch the same pool). Throws
    // outOfResourcesError when bytes exceed the pool's capacity or, without waiting, what is free
    // now; Stopped when the stop request ends the wait.
    MemoryReservation(MemoryPool& pool, std::uint64_t bytes, const StopRequest& stop = {},
                      bool wait = true, WaitFlag* waiting = nullptr, MemoryWatch* watch = nullptr);
    MemoryReservation(MemoryReservation&& other) noexcept;
    MemoryReservation& operator=(MemoryReservation&& other) noexcept;
    ~MemoryReservation() { reset(); }

    std::uint64_t bytes() const { return bytes_; }
    // Gives back what is held beyond bytes.
    void shrinkTo(std::uint64_t bytes) noexcept;
    void reset() noexcept { shrinkTo(0); }
    // Parked bytes belong to finished work kept for later: its owner gives them back when the
    // first waiter of a MemoryWatch needs them. park(false) ends that, as the use of the work
    // begins.
    void park(bool on = true) noexcept;
    bool parked() const { return parked_; }

  private:
    MemoryPool* pool_ = nullptr;
    std::uint64_t bytes_ = 0;
    bool parked_ = false;
};

// What one piece of work may take, counted against its reservation: each allocation that depends
// on a file's header is taken before it is made. Each piece of work has its own, so calls on
// several threads at once neither share nor race on it.
class MemoryBudget {
  public:
    // left: what the work reserved; limit: the most any one piece of work may hold, which also
    // bounds work whose time follows a declared size.
    explicit MemoryBudget(std::uint64_t left) : left_(left), limit_(left) {}
    MemoryBudget(std::uint64_t left, std::uint64_t limit) : left_(left), limit_(limit) {}
    // Takes count × size bytes before they are allocated. Throws outOfResourcesError when that is
    // more than is left (an overflowing product is more than is left).
    void take(std::uint64_t count, std::uint64_t size = 1);
    // Checks without taking: the bytes would fit what is left.
    bool allows(std::uint64_t count, std::uint64_t size = 1) const;
    std::uint64_t left() const { return left_; }
    std::uint64_t limit() const { return limit_; }

  private:
    std::uint64_t left_;
    std::uint64_t limit_;
};

// Adds up the cost of a piece of work in 64 bits; a sum or product past 64 bits stays at the
// largest value, which no pool holds.
class Cost {
  public:
    Cost& add(std::uint64_t count, std::uint64_t size = 1) {
        const std::optional<std::uint64_t> bytes = checkedMul(count, size);
        const std::optional<std::uint64_t> sum = bytes ? checkedAdd(total_, *bytes) : std::nullopt;
        total_ = sum.value_or(UINT64_MAX);
        return *this;
    }
    std::uint64_t total() const { return total_; }

  private:
    std::uint64_t total_ = 0;
};

} // namespace tobrik::imaging
