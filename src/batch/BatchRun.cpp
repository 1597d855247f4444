#include "BatchRun.h"

#include "ExpandTargetName.h"
#include "os/FileOps.h"
#include "platform/Error.h"
#include "platform/Messages.h"
#include "ScaleAhead.h"

#include <QThread>

#include <exception>
#include <new>
#include <optional>

namespace tobrik {
namespace {

// Each missing resize input has its message; all three tests run. True when the run may go on.
bool resizeInputsGiven(const ResizeSettings& s, Desktop& desktop) {
    bool given = true;
    if (s.mode == ResizeMode::ProportionalWidth && s.width.isEmpty()) {
        desktop.information(msg(Msg::EnterWidth));
        given = false;
    }
    if (s.mode == ResizeMode::ProportionalHeight && s.height.isEmpty()) {
        desktop.information(msg(Msg::EnterHeight));
        given = false;
    }
    if (s.mode == ResizeMode::Both && (s.height.isEmpty() || s.width.isEmpty())) {
        desktop.information(msg(Msg::EnterWidthAndHeight));
        given = false;
    }
    return given;
}

// Copies that failed: counted, and the first one kept for the report.
struct Failures {
    int count = 0;
    QString firstTarget;
    QString firstReason;

    void add(const QString& target, const QString& reason) {
        if (count++ == 0) {
            firstTarget = target;
            firstReason = reason;
        }
    }
    QString report() const { return msg(Msg::CopiesFailed, count, firstTarget, firstReason); }
};

// The message of an error that ends a run, as the error box would word it alone (before its full
// stop), or nothing for one that is not ours to word.
std::optional<QString> messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.message();
    } catch (const std::bad_alloc&) {
        return outOfResourcesError().message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    return std::nullopt;
}

int workersFor(const RunControl& control) {
    return control.workers > 0 ? control.workers : std::max(1, QThread::idealThreadCount());
}

} // namespace

void RunBatch(const BatchJob& job, Desktop& desktop, Transfer& transfer, RunControl* control) {
    RunControl uncontrolled;
    RunControl& run = control ? *control : uncontrolled;
    if (job.resize && !resizeInputsGiven(job.settings, desktop))
        return;
    if (job.sources.isEmpty() || job.pattern.isEmpty() || job.pattern.back() == job.separator) {
        desktop.information(msg(Msg::FillAllFields));
        return;
    }

    const int p = lastSeparatorPosition(job.pattern, job.separator);
    const int count = int(job.sources.size());
    // One worker scales each item in its turn, right here; more scale the items ahead.
    std::optional<ScaleAhead> ahead;
    bool ask = true;
    bool cancelled = false;
    int written = 0; // items whose target got its new content
    Failures failures;
    // What ended the run before its last item (the resizer's error, a target that cannot be
    // created): reported once what was written before it is on the disk.
    std::exception_ptr stopped;
    try {
        if (job.resize && workersFor(run) > 1)
            ahead.emplace(transfer, job.settings, workersFor(run), run.cancel.get_token());
        for (int n = 0; n < count; ++n) {
            if (run.cancel.stop_requested()) {
                cancelled = true;
                break;
            }
            const QString source = job.sources[n]; // a copy: a callback may detach the list
            if (run.itemStarts)
                run.itemStarts(n, count, source);
            if (ahead) {
                ahead->drop(n - 1); // passed over without being written
                ahead->fill(n, job.sources);
            }
            const QString target = ExpandTargetName(job.pattern, p, source, n, job.separator);
            if (!transfer.sourceExists(source)) {
                desktop.information(msg(Msg::SourceMissing, source));
                continue;
            }
            // After Ignore the target's existence no longer matters, so it is not looked at.
            if (ask && transfer.targetExists(target)) {
                const auto answer = desktop.warningQuestion(msg(Msg::ReplaceQuestion, target));
                if (answer == Desktop::Answer::Ignore)
                    ask = false;
                if (answer != Desktop::Answer::Yes)
                    continue;
            }
            if (job.resize) {
                std::optional<QByteArray> scaled;
                imaging::MemoryReservation held; // the stream counts in the pool until written
                try {
                    ScaleWork work;
                    work.stop = imaging::StopRequest(run.cancel.get_token());
                    work.keep = &held;
                    scaled = ahead ? ahead->take(n, source, &held)
                                   : transfer.scaleWork(source, job.settings, work);
                } catch (const imaging::Stopped&) { // Cancel, while the item was under way
                    cancelled = true;
                    break;
                }
                // Work done ahead may have finished before Cancel came: the item under way is
                // not written either way.
                if (run.cancel.stop_requested()) {
                    cancelled = true;
                    break;
                }
                if (scaled) {
                    transfer.write(target, *scaled);
                    ++written;
                }
            } else if (const std::optional<QString> reason = transfer.copy(source, target)) {
                failures.add(target, *reason);
            } else {
                ++written;
            }
        }
    } catch (...) {
        stopped = std::current_exception();
    }
    // The workers stop before the sync, however the run ended: nothing ahead is needed any more,
    // and the cores and the disk are left to the sync.
    ahead.reset();
    // Everything written is on the disk before the run says anything about it.
    std::exception_ptr unsaved;
    try {
        transfer.writesEnded();
    } catch (...) {
        unsaved = std::current_exception();
    }
    if (run.itemsEnded)
        run.itemsEnded();

    // A run the user stopped says how far it got; one stopped because the window closes only
    // reports what failed.
    if (cancelled && !run.closing) {
        QString summary = msg(Msg::RunStopped, written, count);
        if (failures.count > 0)
            summary += u'\r' + failures.report();
        desktop.information(summary);
    } else if (failures.count > 0)
        desktop.information(failures.report());
    else if (!cancelled && !stopped && !unsaved)
        desktop.information(msg(Msg::RunSucceeded));
    // A sync that fails is the run's error box, after the report of failed copies; after an
    // error that ended the run, it stands below that error in the same box.
    if (stopped && unsaved) {
        const std::optional<QString> first = messageOf(stopped), second = messageOf(unsaved);
        if (first && second)
            throw Error(errorBoxText(*first) + u'\r' + *second);
    }
    if (stopped)
        std::rethrow_exception(stopped);
    if (unsaved)
        std::rethrow_exception(unsaved);
}

} // namespace tobrik
