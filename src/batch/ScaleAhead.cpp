#include "ScaleAhead.h"

#include <algorithm>

namespace tobrik {

ScaleAhead::Work::Work(ScaleAhead& ahead, QString source)
    : source(std::move(source)),
      watch(ahead.pool_, [&ahead](std::uint64_t shortfall) { ahead.giveBack(shortfall); }) {}

ScaleAhead::ScaleAhead(Transfer& transfer, const ResizeSettings& settings, int threads,
                       std::stop_token cancel, imaging::MemoryPool& pool)
    : transfer_(transfer), settings_(settings), capacity_(threads + 1), cancel_(std::move(cancel)),
      pool_(pool) {
    threads_.reserve(std::size_t(threads));
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this] { serve(); });
}

ScaleAhead::~ScaleAhead() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
        for (auto& [n, work] : inFlight_)
            work->abandon.request_stop();
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void ScaleAhead::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        const std::shared_ptr<Work> work = queue_.front();
        queue_.pop_front();
        lock.unlock();
        work->stamp = fileStamp(work->source);
        std::optional<QByteArray> result;
        std::exception_ptr error;
        imaging::MemoryReservation held;
        try {
            ScaleWork scaleWork;
            scaleWork.stop = imaging::StopRequest(cancel_, work->abandon.get_token());
            scaleWork.pool = &pool_;
            scaleWork.keep = &held;
            scaleWork.watch = &work->watch;
            result = transfer_.scaleWork(work->source, settings_, scaleWork);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        work->result = std::move(result);
        work->held = std::move(held);
        work->held.park(); // under the lock: giveBack finds it parked once it is done
        work->error = error;
        work->done = true;
        if (work->dropped) {
            --orphans_;
            if (!stopping_)
                topUp(); // its place is free now, not only at the run's next fill
        }
        finished_.notify_all();
    }
}

void ScaleAhead::fill(int first, const QStringList& sources) {
    std::lock_guard lock(mutex_);
    next_ = std::max(next_, first);
    sources_ = sources;
    topUp();
}

void ScaleAhead::topUp() {
    bool added = false;
    while (next_ < sources_.size() && int(inFlight_.size()) + orphans_ < capacity_) {
        if (inFlight_.contains(next_)) { // kept when an earlier one was given back
            ++next_;
            continue;
        }
        auto work = std::make_shared<Work>(*this, sources_.at(next_));
        inFlight_.emplace(next_++, work);
        queue_.push_back(std::move(work));
        added = true;
    }
    if (added)
        wake_.notify_all();
}

std::optional<QByteArray> ScaleAhead::take(int n, const QString& source,
                                           imaging::MemoryReservation* held) {
    std::unique_lock lock(mutex_);
    taking_ = n;
    // Item n keeps its place in flight until it is taken: the workers can then never all be busy
    // with later items while finished ones hold the memory those wait for.
    const auto place = inFlight_.find(n);
    std::shared_ptr<Work> work = place != inFlight_.end() ? place->second : nullptr;
    const auto waitFor = [&] {
        // Not begun yet: it is next, before the work after it.
        if (const auto queued = std::find(queue_.begin(), queue_.end(), work);
            queued != queue_.end()) {
            queue_.erase(queued);
            queue_.push_front(work);
            wake_.notify_one();
        }
        work->watch.makeFirst();
        finished_.wait(lock, [&] { return work->done; });
    };
    if (work)
        waitFor();
    // An earlier item may have written over this source, or another program changed it.
    lock.unlock();
    const bool stale = !work || work->stamp != fileStamp(source);
    lock.lock();
    if (stale) {
        work = std::make_shared<Work>(*this, source);
        inFlight_[n] = work;
        // Never sent ahead: a place is made for it as for any other (the latest goes).
        while (int(inFlight_.size()) > capacity_ && std::prev(inFlight_.end())->first != n)
            forget(std::prev(inFlight_.end()));
        queue_.push_front(work);
        waitFor();
    }
    inFlight_.erase(n);
    taking_ = -1;
    if (work->error)
        std::rethrow_exception(work->error);
    work->held.park(false); // to be written now: no longer the pool's to ask back
    if (held)
        *held = std::move(work->held);
    return std::move(work->result);
}

void ScaleAhead::giveBack(std::uint64_t shortfall) noexcept {
    std::lock_guard lock(mutex_);
    if (taking_ < 0)
        return;
    // The latest are written last: they go first.
    std::uint64_t given = 0;
    for (auto it = inFlight_.end(); it != inFlight_.begin() && given < shortfall;) {
        --it;
        if (it->first <= taking_)
            break;
        const Work& work = *it->second;
        if (work.done && work.held.parked()) {
            given += work.held.bytes();
            next_ = std::min(next_, it->first);
            it = forget(it); // released here: the pool's waiters are told
        }
    }
}

ScaleAhead::InFlight::iterator ScaleAhead::forget(InFlight::iterator it) {
    Work& work = *it->second;
    if (const auto queued = std::find(queue_.begin(), queue_.end(), it->second);
        queued != queue_.end()) {
        queue_.erase(queued);
    } else if (!work.done) {
        work.dropped = true; // stops on its own and is forgotten
        work.abandon.request_stop();
        ++orphans_;
    }
    return inFlight_.erase(it);
}

void ScaleAhead::drop(int n) {
    std::lock_guard lock(mutex_);
    if (const auto it = inFlight_.find(n); it != inFlight_.end())
        forget(it);
}

} // namespace tobrik
