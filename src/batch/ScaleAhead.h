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

// What identifies a file's content without reading it: a rewrite in place changes the size or
// the modification time, a replacement the inode.
struct SourceStamp {
    bool exists = false;
    unsigned long long device = 0, inode = 0;
    long long size = 0, mtimeSec = 0, mtimeNsec = 0;

    static SourceStamp of(const QString& path);
    bool operator==(const SourceStamp&) const = default;
};

class ScaleAhead {
  public:
    // threads >= 1 workers; at most threads + 1 items are in flight.
    ScaleAhead(Transfer& transfer, const ResizeSettings& settings, int threads);
    // Drops the work not yet begun and waits for the work under way; its results are lost.
    ~ScaleAhead();
    ScaleAhead(const ScaleAhead&) = delete;
    ScaleAhead& operator=(const ScaleAhead&) = delete;

    // Starts work on item `first` and on the items after it while fewer than threads + 1 are in
    // flight.
    void fill(int first, const QStringList& sources);
    // Item n's scaled stream: the work done ahead while its source is unchanged, else made now.
    // Rethrows the work's error.
    std::optional<QByteArray> take(int n, const QString& source);
    // Item n is passed over: its work, if any, is thrown away.
    void drop(int n);

  private:
    struct Work {
        QString source;
        SourceStamp stamp; // taken before the source is read
        std::optional<QByteArray> result;
        std::exception_ptr error;
        bool done = false;
        bool dropped = false; // passed over while under way: still counts as in flight
    };

    void serve();

    Transfer& transfer_;
    const ResizeSettings settings_;
    const int capacity_;
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::deque<std::shared_ptr<Work>> queue_;
    std::map<int, std::shared_ptr<Work>> inFlight_;
    int orphans_ = 0; // dropped work still under way
    int next_ = 0;    // the first item not yet started
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace tobrik
