#include "RunSession.h"

#include "RunProgressWindow.h"

#include "os/HandOff.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QWidget>

#include <thread>

namespace tobrik {

// The window's desktop as the run's thread sees it: each box is shown on the window's thread
// while the run waits for the answer.
class RunSession::WindowDesktop : public Desktop {
  public:
    explicit WindowDesktop(RunSession& session) : session_(session) {}

    void information(const QString& text) override {
        onWindowThread([&] { session_.desktop_.information(text); });
    }
    Answer warningQuestion(const QString& text) override {
        Answer answer = Answer::Cancel;
        onWindowThread([&] { answer = session_.desktop_.warningQuestion(text); });
        return answer;
    }
    QString inputPrompt(const QString& caption, const QString& prompt,
                        const QString& defaultText) override {
        QString reply;
        onWindowThread(
            [&] { reply = session_.desktop_.inputPrompt(caption, prompt, defaultText); });
        return reply;
    }
    void errorBox(const QString& text) override {
        onWindowThread([&] { session_.desktop_.errorBox(text); });
    }
    std::optional<QStringList> openFiles(const QString& initialPath) override {
        std::optional<QStringList> chosen;
        onWindowThread([&] { chosen = session_.desktop_.openFiles(initialPath); });
        return chosen;
    }
    std::optional<QString> selectDirectory(const QString& title) override {
        std::optional<QString> chosen;
        onWindowThread([&] { chosen = session_.desktop_.selectDirectory(title); });
        return chosen;
    }
    void openDocument(const QString& path) override {
        onWindowThread([&] { session_.desktop_.openDocument(path); });
    }

  private:
    // The box's text goes to the window's thread and its answer comes back through Qt's queue.
    template <typename F> void onWindowThread(F&& show) {
        std::exception_ptr error;
        handedOver(&error);
        QMetaObject::invokeMethod(
            &session_,
            [&] {
                takenOver(&error);
                session_.boxOpens();
                try {
                    show();
                } catch (...) {
                    error = std::current_exception();
                }
                session_.boxCloses();
                handedOver(&error);
            },
            Qt::BlockingQueuedConnection);
        takenOver(&error);
        if (error)
            std::rethrow_exception(error);
    }

    RunSession& session_;
};

RunSession::RunSession(QWidget& window, Desktop& desktop, Transfer& transfer,
                       std::chrono::milliseconds progressDelay)
    : window_(window), desktop_(desktop), transfer_(transfer), progressDelay_(progressDelay) {
    progressTimer_.setSingleShot(true);
    connect(&progressTimer_, &QTimer::timeout, this, &RunSession::showProgress);
    control_.itemStarts = [this](int n, int count, const QString& source) {
        std::lock_guard lock(itemMutex_);
        item_ = n;
        count_ = count;
        source_ = source;
        // One update on its way at a time: thousands of small copies post a handful.
        if (!updatePosted_) {
            updatePosted_ = true;
            QMetaObject::invokeMethod(this, &RunSession::updateProgress, Qt::QueuedConnection);
        }
    };
    control_.itemsEnded = [this] {
        QMetaObject::invokeMethod(this, &RunSession::itemsEnded, Qt::QueuedConnection);
    };
}

RunSession::~RunSession() {
    delete progress_;
}

void RunSession::run(const BatchJob& job) {
    WindowDesktop desktop(*this);
    std::exception_ptr error;
    bool finished = false;
    QEventLoop loop;
    qApp->installEventFilter(this);
    progressTimer_.start(progressDelay_);
    std::thread worker([&] {
        try {
            RunBatch(job, desktop, transfer_, &control_);
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                finished = true;
                loop.quit();
            },
            Qt::QueuedConnection);
    });
    loop.exec();
    // The program being asked to quit ends every event loop at once; the run is then stopped
    // and waited for, so that no write is cut off.
    while (!finished) {
        stopForClosing();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    worker.join();
    itemsEnded();
    qApp->removeEventFilter(this);
    if (error)
        std::rethrow_exception(error);
}

void RunSession::cancel() {
    control_.cancel.request_stop();
}

void RunSession::stopForClosing() {
    control_.closing = true;
    cancel();
}

bool RunSession::eventFilter(QObject* watched, QEvent* event) {
    // The main window takes no input while the run works; other windows (the progress window,
    // the run's boxes) do.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease: {
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != &window_)
            break;
        // Escape still cancels when the main window has the focus.
        if (event->type() == QEvent::KeyPress && progress_ &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            progress_->reject();
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void RunSession::boxOpens() {
    // The time a box waits for the user is not work: the progress window's delay pauses.
    if (progressTimer_.isActive()) {
        delayLeft_ = progressTimer_.remainingTime();
        progressTimer_.stop();
    }
}

void RunSession::boxCloses() {
    if (delayLeft_ >= 0 && !ended_)
        progressTimer_.start(delayLeft_);
    delayLeft_ = -1;
}

void RunSession::showProgress() {
    if (ended_ || progress_)
        return;
    progress_ = new RunProgressWindow(&window_);
    connect(progress_, &RunProgressWindow::cancelRequested, this, &RunSession::cancel);
    updateProgress();
    progress_->show();
    progress_->activateWindow();
}

void RunSession::updateProgress() {
    int n, count;
    QString source;
    {
        std::lock_guard lock(itemMutex_);
        updatePosted_ = false;
        n = item_;
        count = count_;
        source = source_;
    }
    if (progress_ && count > 0)
        progress_->showItem(n, count, source);
}

void RunSession::itemsEnded() {
    ended_ = true;
    progressTimer_.stop();
    delete progress_;
}

} // namespace tobrik
