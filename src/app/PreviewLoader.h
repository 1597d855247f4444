// The preview's loading, on a thread of its own so that the window never waits on a file: one
// load at a time, a newer request stops the one under way, and only the newest request's
// outcome is reported, on the window's thread.
#pragma once

#include "imaging/MemoryLimit.h"
#include "imaging/Preview.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <QObject>
#include <QString>
#include <stop_token>
#include <thread>

namespace tobrik {

class PreviewLoader : public QObject {
    Q_OBJECT
  public:
    // Loads one entry on the loader's thread; throws Error for a failure and imaging::Stopped
    // once stop is requested.
    using Load = std::function<PreviewPicture(const QString& path, qreal devicePixelRatio,
                                              const imaging::StopRequest& stop)>;
    // The program's own loading when load is empty.
    explicit PreviewLoader(Load load = {}, QObject* parent = nullptr);
    // Stops the load under way and waits for its thread.
    ~PreviewLoader() override;

    // Loads path next, stopping the load under way; its outcome will not be reported.
    void load(const QString& path, qreal devicePixelRatio);
    // Stops the load under way without another; nothing is reported for it.
    void cancel();
    // A load was asked for and its outcome has not been reported yet.
    bool busy() const { return busy_; }

  signals:
    void loaded(const QImage& image, QSize shown);
    void failed(const QString& message);

  private:
    struct Request {
        QString path;
        qreal devicePixelRatio;
        std::uint64_t number;
    };
    void work(std::stop_token ending);
    // On the window's thread: reports an outcome only if its request is still the newest.
    void report(std::uint64_t number, const std::function<void()>& emitIt);

    const Load load_;
    std::uint64_t newest_ = 0; // the window's thread's count of requests
    bool busy_ = false;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::optional<Request> next_; // waits for the thread
    std::stop_source underWay_;   // stops the load the thread works on
    std::jthread thread_;         // last: it starts once the rest is made
};

} // namespace tobrik
