// Scaling of the items ahead of a run's position on a pool of threads. Internal to the run: the
// run still takes every result in list order, and a result whose source changed after its work
// began is made again, so what is written is what scaling each item in its turn would give.
#pragma once

#include "BatchRun.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tobrik {

// What identifies a file's content without reading it: a replacement changes the inode, and any
// rewrite in place the status-change time, which no program can set back (the modification time
// can be: rsync -t restores it).
struct SourceStamp {
    bool exists = false;
    unsigned long long device = 0, inode = 0;
    long long size = 0, mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;

    static SourceStamp of(const QString& path);
    bool operator==(const SourceStamp&) const = default;
};

class ScaleAhead {
  public:
    // threads >= 1 workers; at most threads + 1 items are in flight. cancel, when given, is the
    // run's stop request: the work under way looks at it every few rows.
    ScaleAhead(Transfer& transfer, const ResizeSettings& settings, int threads,
               const std::atomic<bool>* cancel = nullptr);
    // Drops the work not yet begun, stops the work under way and waits for it to stop.
    ~ScaleAhead();
    ScaleAhead(const ScaleAhead&) = delete;
    ScaleAhead& operator=(const ScaleAhead&) = delete;

    // Starts work on item `first` and on the items after it while fewer than threads + 1 are in
    // flight.
    void fill(int first, const QStringList& sources);
    // Item n's scaled stream: the work done ahead while its source is unchanged, else made now.
    // Rethrows the work's error; imaging::Stopped when the run's stop request ended it.
    std::optional<QByteArray> take(int n, const QString& source);
    // Item n is passed over: its work, if any, is stopped and thrown away.
    void drop(int n);

  private:
    struct Work {
        QString source;
        SourceStamp stamp; // taken before the source is read
        std::optional<QByteArray> result;
        std::exception_ptr error;
        bool done = false;
        bool dropped = false;             // passed over while under way: still counts as in flight
        std::atomic<bool> abandon{false}; // its result will not be used: stop
    };

    void serve();
    // Starts the items from next_ while places are free; called with mutex_ held.
    void topUp();

    Transfer& transfer_;
    const ResizeSettings settings_;
    const int capacity_;
    const std::atomic<bool>* cancel_;
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::deque<std::shared_ptr<Work>> queue_;
    std::map<int, std::shared_ptr<Work>> inFlight_;
    int orphans_ = 0;     // dropped work still under way
    int next_ = 0;        // the first item not yet started
    QStringList sources_; // the run's list, as the last fill gave it
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace tobrik
