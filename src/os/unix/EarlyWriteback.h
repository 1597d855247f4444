// Writeback of a run's files started while the run goes on. Internal to the file helpers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tobrik {

// Syncs the file systems a run writes to on a thread of its own while the run copies on, so that
// the disk writes the first files while the run makes the next ones and the sync at the run's end
// finds little left to write. With a sync at the end alone, the disk waits for the whole copy and
// then the user waits for the disk. It never stands in for that last sync: what it does is only
// early, and the errors it meets are kept for the end to report (a sync reports a writeback error
// once, so the last sync would not see it again). Nor for the sync of each file where a sync of
// the whole file system does not reach the storage: it is given only the file systems where it
// does.
class EarlyWriteback {
  public:
    // sync: brings a file system to the disk by a descriptor open on it, as syncfs answers.
    explicit EarlyWriteback(std::function<int(int fd)> sync) : sync_(std::move(sync)) {}
    EarlyWriteback(const EarlyWriteback&) = delete;
    EarlyWriteback& operator=(const EarlyWriteback&) = delete;
    ~EarlyWriteback() { (void)stop(); }

    // A file system to sync, by a descriptor open on it that stays open until stop() returns.
    // Returns its place in what stop() returns.
    int add(int fd);
    // A file whose data is not on the disk yet got its name. Called for every file, so cheap: it
    // wakes the thread only where it waits for work.
    void wrote() {
        written_.fetch_add(1);
        if (idle_.load())
            wake();
    }
    // Waits for a sync under way and stops. Returns, per descriptor in the order added, the errno
    // of the first early sync that failed there, or 0.
    std::vector<int> stop();

  private:
    void wake();
    void loop();

    const std::function<int(int)> sync_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> fds_;    // guarded by mutex_
    std::vector<int> errors_; // guarded by mutex_
    bool stopping_ = false;   // guarded by mutex_
    std::atomic<unsigned> written_{0};
    std::atomic<bool> idle_{false}; // the thread waits for a file to be written
    std::thread thread_;
};

} // namespace tobrik
