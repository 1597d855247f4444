#include "EarlyWriteback.h"

#include <cerrno>
#include <system_error>

namespace tobrik {
namespace {

// The least time from one early sync to the next. Each sync commits the file system's journal:
// one for a handful of files costs more than it saves (back to back, they made a run of small
// files several times slower), while a long gap leaves more for the last sync. Of 10 to 500 ms,
// 100 to 250 ms were the fastest for 10,000 files of 4 KiB and 50,000 of 1 KiB on ext4.
constexpr auto kGap = std::chrono::milliseconds(100);

} // namespace

int EarlyWriteback::add(int fd) {
    int place;
    {
        const std::lock_guard lock(mutex_);
        place = int(fds_.size());
        fds_.push_back(fd);
        errors_.push_back(0);
    }
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { loop(); });
        } catch (const std::system_error&) {
            // No thread to be had: the sync at the end does it all, as it would anyway.
        }
    }
    return place;
}

void EarlyWriteback::wake() {
    const std::lock_guard lock(mutex_);
    idle_.store(false);
    changed_.notify_one();
}

std::vector<int> EarlyWriteback::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_one();
    }
    if (thread_.joinable())
        thread_.join();
    const std::lock_guard lock(mutex_);
    std::vector<int> errors;
    errors.swap(errors_);
    fds_.clear();
    stopping_ = false;
    return errors;
}

void EarlyWriteback::loop() {
    unsigned synced = 0;
    auto next = std::chrono::steady_clock::now() + kGap;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Sleeps until a file is written. written_ is read after idle_ is set, and wrote() reads
        // idle_ after counting, so that one of the two always sees the other.
        idle_.store(true);
        changed_.wait(lock, [&] { return stopping_ || written_.load() != synced; });
        idle_.store(false);
        if (changed_.wait_until(lock, next, [&] { return stopping_; }))
            return;
        next = std::chrono::steady_clock::now() + kGap;
        synced = written_.load();
        const std::vector<int> fds = fds_;
        lock.unlock();
        std::vector<int> failed(fds.size(), 0);
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (sync_(fds[i]) != 0)
                failed[i] = errno;
        lock.lock();
        for (std::size_t i = 0; i < failed.size(); ++i)
            if (errors_[i] == 0)
                errors_[i] = failed[i];
    }
}

} // namespace tobrik
