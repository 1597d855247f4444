// A flag another thread can wait on. Not std::atomic's wait: libstdc++ 12 on a system without a
// futex (MinGW) notifies without the lock its sleepers take, so a wake-up that comes between a
// sleeper's look at the value and its sleep is lost, and the sleeper waits for ever.
#pragma once

#include <condition_variable>
#include <mutex>

namespace tobrik {

class WaitFlag {
  public:
    explicit WaitFlag(bool value = false) : value_(value) {}
    WaitFlag(const WaitFlag&) = delete;
    WaitFlag& operator=(const WaitFlag&) = delete;

    // Sets the value and wakes whoever waits for it.
    void set(bool value) {
        {
            std::lock_guard lock(mutex_);
            value_ = value;
        }
        changed_.notify_all();
    }
    bool get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    // Until the value is value.
    void waitFor(bool value) const {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return value_ == value; });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool value_;
};

} // namespace tobrik
