/*
 * Requests pass from the window's thread to the worker through next_ under mutex_. The worker
 * takes one, installs a fresh stop source in underWay_ so that a later load() or cancel() can stop
 * it, runs load_, and posts the outcome back with the request's number. report() compares that
 * number with newest_, which only the window's thread changes, so outcomes of superseded or
 * cancelled requests are dropped.
 */
#include "PreviewLoader.h"

#include "platform/Error.h"

#include <new>
#include <QMetaObject>

namespace tobrik {

PreviewLoader::PreviewLoader(Load load, QObject* parent)
    : QObject(parent),
      load_(load ? std::move(load)
                 : Load([](const QString& path, qreal ratio, const imaging::StopRequest& stop) {
                       return loadPreviewPicture(path, ratio, stop);
                   })),
      thread_([this](std::stop_token ending) { work(std::move(ending)); }) {}

PreviewLoader::~PreviewLoader() {
    {
        // Cleared under the lock, so the worker either already holds a request, whose load is
        // stopped here, or finds nothing to take.
        std::lock_guard lock(mutex_);
        next_.reset();
        underWay_.request_stop();
    }
    thread_.request_stop(); // wakes the wait below
    thread_.join();
}

void PreviewLoader::load(const QString& path, qreal devicePixelRatio) {
    busy_ = true;
    std::lock_guard lock(mutex_);
    underWay_.request_stop();
    // Two quick loads get numbers 1 and 2; a late report for 1 fails the newest_ check and is
    // dropped.
    next_ = Request{path, devicePixelRatio, ++newest_};
    wake_.notify_all();
}

void PreviewLoader::cancel() {
    busy_ = false;
    std::lock_guard lock(mutex_);
    ++newest_; // whatever is under way is outdated now
    next_.reset();
    underWay_.request_stop();
}

void PreviewLoader::report(std::uint64_t number, const std::function<void()>& emitIt) {
    // Queued to the window's thread; dropped with this object if it is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, number, emitIt] {
            if (number != newest_)
                return;
            busy_ = false;
            emitIt();
        },
        Qt::QueuedConnection);
}

void PreviewLoader::work(std::stop_token ending) {
    for (;;) {
        Request request;
        std::stop_source stop;
        {
            std::unique_lock lock(mutex_);
            // wait returns false only when ending is requested with no request waiting, which ends
            // the thread.
            if (!wake_.wait(lock, ending, [this] { return next_.has_value(); }))
                return;
            request = *next_;
            next_.reset();
            underWay_ = stop;
        }
        try {
            const PreviewPicture picture = load_(request.path, request.devicePixelRatio,
                                                 imaging::StopRequest(stop.get_token(), ending));
            report(request.number, [this, picture] { emit loaded(picture.image, picture.shown); });
        } catch (const imaging::Stopped&) {
            // a newer request, or the end: nothing to report
        } catch (const Error& e) {
            const QString message = e.message();
            report(request.number, [this, message] { emit failed(message); });
        } catch (const std::bad_alloc&) {
            const QString message = outOfResourcesError().message();
            report(request.number, [this, message] { emit failed(message); });
        } catch (const std::exception& e) {
            const QString message = QString::fromLocal8Bit(e.what());
            report(request.number, [this, message] { emit failed(message); });
        }
    }
}

} // namespace tobrik
