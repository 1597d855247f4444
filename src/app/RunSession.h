// One batch run of the main window, worked on its own thread while the window stays alive: it
// repaints and its accessibility interface answers, but takes no input until the run ends. The
// run's boxes are shown on the window's thread, one at a time, in the run's order. A run that
// works longer than its progress delay (kProgressDelay unless the window sets another) gets a
// progress window with Cancel.
#pragma once

#include "batch/BatchRun.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace tobrik {

class RunProgressWindow;

class RunSession : public QObject {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds kProgressDelay{500};

    // window: the main window, whose input is held back during the run and which owns the
    // progress window. desktop and transfer are the window's.
    // progressDelay: how long the run works before its progress window shows.
    RunSession(QWidget& window, Desktop& desktop, Transfer& transfer,
               std::chrono::milliseconds progressDelay = kProgressDelay);
    ~RunSession() override;

    // Runs job and returns when it has ended, with the run's error rethrown here.
    void run(const BatchJob& job);
    // Stops the run before its next item begins; the run then says what it wrote. Window thread
    // only.
    void cancel();
    // The same for a window that is closing: the run ends without that summary.
    void stopForClosing();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class WindowDesktop;

    // On the window's thread.
    void boxOpens();
    void boxCloses();
    void showProgress();
    void updateProgress();
    void itemsEnded();

    QWidget& window_;
    Desktop& desktop_;
    Transfer& transfer_;
    RunControl control_;
    QTimer progressTimer_;
    const std::chrono::milliseconds progressDelay_;
    int delayLeft_ = -1; // of progressTimer_ while a box is open
    bool ended_ = false;
    QPointer<RunProgressWindow> progress_;

    // The item the run is at, written by the run's thread.
    std::mutex itemMutex_;
    int item_ = 0, count_ = 0;
    QString source_;
    bool updatePosted_ = false;
};

} // namespace tobrik
