#include "ScaleAhead.h"

#include "platform/PathBytes.h"

#include <algorithm>

#include <sys/stat.h>

namespace tobrik {

SourceStamp SourceStamp::of(const QString& path) {
    struct stat st;
    SourceStamp s;
    const std::optional<QByteArray> name = pathToBytes(path);
    if (!name || ::stat(name->constData(), &st) != 0)
        return s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.mtimeSec = st.st_mtim.tv_sec;
    s.mtimeNsec = st.st_mtim.tv_nsec;
    s.ctimeSec = st.st_ctim.tv_sec;
    s.ctimeNsec = st.st_ctim.tv_nsec;
    return s;
}

ScaleAhead::ScaleAhead(Transfer& transfer, const ResizeSettings& settings, int threads,
                       const std::atomic<bool>* cancel)
    : transfer_(transfer), settings_(settings), capacity_(threads + 1), cancel_(cancel) {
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
            work->abandon = true;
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
        work->stamp = SourceStamp::of(work->source);
        std::optional<QByteArray> result;
        std::exception_ptr error;
        try {
            ScaleWork scaleWork;
            scaleWork.stop = imaging::StopRequest(cancel_, &work->abandon);
            result = transfer_.scaleWork(work->source, settings_, scaleWork);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        work->result = std::move(result);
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

std::optional<QByteArray> ScaleAhead::take(int n, const QString& source) {
    std::shared_ptr<Work> work;
    {
        std::unique_lock lock(mutex_);
        const auto it = inFlight_.find(n);
        if (it != inFlight_.end()) {
            work = it->second;
            inFlight_.erase(it);
            // Not begun yet: it is done here and now rather than waited for.
            if (const auto queued = std::find(queue_.begin(), queue_.end(), work);
                queued != queue_.end()) {
                queue_.erase(queued);
                work.reset();
            } else {
                finished_.wait(lock, [&] { return work->done; });
            }
        }
    }
    // An earlier item may have written over this source, or another program changed it.
    if (!work || work->stamp != SourceStamp::of(source)) {
        ScaleWork now;
        now.stop = imaging::StopRequest(cancel_);
        return transfer_.scaleWork(source, settings_, now);
    }
    if (work->error)
        std::rethrow_exception(work->error);
    return std::move(work->result);
}

void ScaleAhead::drop(int n) {
    std::lock_guard lock(mutex_);
    const auto it = inFlight_.find(n);
    if (it == inFlight_.end())
        return;
    Work& work = *it->second;
    if (const auto queued = std::find(queue_.begin(), queue_.end(), it->second);
        queued != queue_.end()) {
        queue_.erase(queued);
    } else if (!work.done) {
        work.dropped = true; // stops on its own and is forgotten
        work.abandon = true;
        ++orphans_;
    }
    inFlight_.erase(it);
}

} // namespace tobrik
