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
    // threads >= 1 workers; at most threads + 1 items are in flight, the one the run waits for
    // among them. cancel, when given, is the run's stop request: the work under way looks at it
    // every few rows. The work's memory comes from pool.
    ScaleAhead(Transfer& transfer, const ResizeSettings& settings, int threads,
               std::stop_token cancel = {},
               imaging::MemoryPool& pool = imaging::MemoryPool::program());
    // Drops the work not yet begun, stops the work under way and waits for it to stop.
    ~ScaleAhead();
    ScaleAhead(const ScaleAhead&) = delete;
    ScaleAhead& operator=(const ScaleAhead&) = delete;

    // Starts work on item `first` and on the items after it while fewer than threads + 1 are in
    // flight.
    void fill(int first, const QStringList& sources);
    // Item n's scaled stream: the work done ahead while its source is unchanged, else made now.
    // Every item is scaled by the workers, item n before the others once it is asked for. The
    // stream's bytes stay reserved from the pool in held, when given, until the caller
    // has written it. Work finished ahead holds its stream's bytes too, parked in the pool: when
    // the pool finds item n's work waiting for bytes they hold, the latest of them are thrown
    // away, just enough, and begun again by a later fill, so finished work never keeps the run
    // from its item. Rethrows the work's error; imaging::Stopped when the run's stop request
    // ended it.
    std::optional<QByteArray> take(int n, const QString& source,
                                   imaging::MemoryReservation* held = nullptr);
    // Item n is passed over: its work, if any, is stopped and thrown away.
    void drop(int n);

  private:
    struct Work {
        Work(ScaleAhead& ahead, QString source);
        QString source;
        FileStamp stamp; // taken before the source is read
        std::optional<QByteArray> result;
        std::exception_ptr error;
        bool done = false;
        bool dropped = false;            // passed over while under way: still counts as in flight
        std::stop_source abandon;        // its result will not be used: stop
        imaging::MemoryWatch watch;      // made first when the run waits for it
        imaging::MemoryReservation held; // the result's bytes, parked until taken
    };

    void serve();
    // Starts the items from next_ that are not in flight while places are free; called with
    // mutex_ held.
    void topUp();
    using InFlight = std::map<int, std::shared_ptr<Work>>;
    // Forgets one item's work: dropped from the queue, or stopped and forgotten when under way.
    InFlight::iterator forget(InFlight::iterator it);
    // Called by the pool while the work of the item being taken waits for parked bytes: throws
    // away the latest finished items after it until shortfall bytes are given back.
    void giveBack(std::uint64_t shortfall) noexcept;

    Transfer& transfer_;
    const ResizeSettings settings_;
    const int capacity_;
    const std::stop_token cancel_;
    imaging::MemoryPool& pool_;
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::deque<std::shared_ptr<Work>> queue_;
    InFlight inFlight_;
    int orphans_ = 0;     // dropped work still under way
    int next_ = 0;        // the items before it are in flight, done or passed
    int taking_ = -1;     // the item take() waits for, or -1
    QStringList sources_; // the run's list, as the last fill gave it
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace tobrik
