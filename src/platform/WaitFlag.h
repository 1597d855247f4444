// Values another thread can wait on. Not std::atomic's wait: libstdc++ 12 on a system without a
// futex (MinGW) notifies without the lock its sleepers take, so a wake-up that comes between a
// sleeper's look at the value and its sleep is lost, and the sleeper waits for ever.
#pragma once

#include <condition_variable>
#include <mutex>

namespace tobrik {

template <typename T> class WaitValue {
  public:
    explicit WaitValue(T value = T()) : value_(value) {}
    WaitValue(const WaitValue&) = delete;
    WaitValue& operator=(const WaitValue&) = delete;

    // Sets the value, wakes whoever waits for it and returns the one it had.
    T exchange(T value) {
        T old;
        {
            std::lock_guard lock(mutex_);
            old = value_;
            value_ = value;
        }
        changed_.notify_all();
        return old;
    }
    void set(T value) { exchange(value); }
    // Changes the value in place (change(T&)) and wakes whoever waits.
    template <typename Change> void update(Change change) {
        {
            std::lock_guard lock(mutex_);
            change(value_);
        }
        changed_.notify_all();
    }
    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    // Until the value is value.
    void waitFor(T value) const {
        waitUntil([&](const T& now) { return now == value; });
    }
    // Until done(value) holds.
    template <typename Done> void waitUntil(Done done) const {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done(value_); });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    T value_;
};

using WaitFlag = WaitValue<bool>;

} // namespace tobrik
