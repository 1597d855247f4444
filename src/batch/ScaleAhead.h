// Scaling of the items ahead of a run's position on a pool of threads. Internal to the run: the
// run still takes every result in list order, and a result whose source changed after its work
// began is made again, so what is written is what scaling each item in its turn would give.
#pragma once

#include "BatchRun.h"
#include "os/FileOps.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tobrik {

class ScaleAhead {
  public:
    // threads >= 1 workers; at most threads + 1 items are in flight. cancel, when given, is the
    // run's stop request: the work under way looks at it every few rows.
    ScaleAhead(Transfer& transfer, const ResizeSettings& settings, int threads,
               std::stop_token cancel = {});
    // Drops the work not yet begun, stops the work under way and waits for it to stop.
    ~ScaleAhead();
    ScaleAhead(const ScaleAhead&) = delete;
    ScaleAhead& operator=(const ScaleAhead&) = delete;

    // Starts work on item `first` and on the items after it while fewer than threads + 1 are in
    // flight.
    void fill(int first, const QStringList& sources);
    // Item n's scaled stream: the work done ahead while its source is unchanged, else made now.
    // Every item is scaled by the workers, item n before the others once it is asked for. The
    // stream's bytes stay reserved from the program's pool in held, when given, until the caller
    // has written it. Work finished ahead holds its stream's bytes too; when item n, or the work
    // that keeps the workers from it, waits for memory they hold, the work after item n is thrown
    // away and begun again by a later fill, so finished work never keeps the run from its item.
    // Rethrows the work's error; imaging::Stopped when the run's stop request ended it.
    std::optional<QByteArray> take(int n, const QString& source,
                                   imaging::MemoryReservation* held = nullptr);
    // Item n is passed over: its work, if any, is stopped and thrown away.
    void drop(int n);

  private:
    struct Work {
        QString source;
        FileStamp stamp; // taken before the source is read
        std::optional<QByteArray> result;
        std::exception_ptr error;
        bool done = false;
        bool dropped = false;     // passed over while under way: still counts as in flight
        std::stop_source abandon; // its result will not be used: stop
        WaitFlag waitsForMemory;
        imaging::MemoryReservation held; // the result's bytes, until written
    };

    void serve();
    // Starts the items from next_ while places are free; called with mutex_ held.
    void topUp();
    // Throws away the work after item n, finished or not, to be begun again by a later fill;
    // called with mutex_ held.
    void forgetAfter(int n);
    using InFlight = std::map<int, std::shared_ptr<Work>>;
    // Forgets one item's work: dropped from the queue, or stopped and forgotten when under way.
    InFlight::iterator forget(InFlight::iterator it);
    // Waits, with lock held on mutex_, until the work of item n is done.
    void waitFor(std::unique_lock<std::mutex>& lock, const Work& work, int n);
    // Whether work finished after item n holds memory; called with mutex_ held.
    bool finishedAfterHolds(int n) const;

    Transfer& transfer_;
    const ResizeSettings settings_;
    const int capacity_;
    const std::stop_token cancel_;
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::deque<std::shared_ptr<Work>> queue_;
    InFlight inFlight_;
    int orphans_ = 0;     // dropped work still under way
    int next_ = 0;        // the first item not yet started
    QStringList sources_; // the run's list, as the last fill gave it
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace tobrik
