#include "ScaleAhead.h"

#include <algorithm>

namespace tobrik {

ScaleAhead::ScaleAhead(Transfer& transfer, const ResizeSettings& settings, int threads,
                       std::stop_token cancel)
    : transfer_(transfer), settings_(settings), capacity_(threads + 1), cancel_(std::move(cancel)) {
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
            scaleWork.keep = &held;
            scaleWork.waiting = &work->waitsForMemory;
            result = transfer_.scaleWork(work->source, settings_, scaleWork);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        work->result = std::move(result);
        work->held = std::move(held);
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
        auto work = std::make_shared<Work>();
        work->source = sources_.at(next_);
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
    std::shared_ptr<Work> work;
    if (const auto it = inFlight_.find(n); it != inFlight_.end()) {
        work = it->second;
        inFlight_.erase(it);
        // Not begun yet: it is next, before the work after it.
        if (const auto queued = std::find(queue_.begin(), queue_.end(), work);
            queued != queue_.end()) {
            queue_.erase(queued);
            queue_.push_front(work);
            wake_.notify_one();
        }
        waitFor(lock, *work, n);
    }
    // An earlier item may have written over this source, or another program changed it.
    lock.unlock();
    const bool stale = !work || work->stamp != fileStamp(source);
    lock.lock();
    if (stale) {
        work = std::make_shared<Work>();
        work->source = source;
        queue_.push_front(work);
        wake_.notify_one();
        waitFor(lock, *work, n);
    }
    if (work->error)
        std::rethrow_exception(work->error);
    if (held)
        *held = std::move(work->held);
    return std::move(work->result);
}

void ScaleAhead::waitFor(std::unique_lock<std::mutex>& lock, const Work& work, int n) {
    using namespace std::chrono_literals;
    // Streams finished after item n are written only after it: when it, or the work that would
    // make a worker free for it, waits for memory they hold, they go. Looked at a few times a
    // second.
    while (!finished_.wait_for(lock, 50ms, [&] { return work.done; }))
        if ((work.waitsForMemory.get() || imaging::MemoryPool::program().waiting() > 0) &&
            finishedAfterHolds(n))
            forgetAfter(n);
}

bool ScaleAhead::finishedAfterHolds(int n) const {
    for (auto it = inFlight_.upper_bound(n); it != inFlight_.end(); ++it)
        if (it->second->done && it->second->held.bytes() > 0)
            return true;
    return false;
}

void ScaleAhead::forgetAfter(int n) {
    for (auto it = inFlight_.upper_bound(n); it != inFlight_.end();)
        it = forget(it);
    next_ = std::min(next_, n + 1);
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
