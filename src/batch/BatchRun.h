// The batch run: every listed file written into the target folder under the name the target
// pattern gives, copied as it is or scaled by the image resizer.
#pragma once

#include "imaging/ResizeImageFile.h"
#include "os/FileOps.h"
#include "platform/Desktop.h"

#include <atomic>
#include <functional>
#include <optional>
#include <QByteArray>
#include <QDir>
#include <QStringList>
#include <stop_token>

namespace tobrik {

// How one item gets to its target. The program uses FileTransfer; tests and benchmarks may
// substitute their own.
class Transfer {
  public:
    virtual ~Transfer() = default;
    // Whether the item's source and its target are files (not folders), as the run asks before
    // its question. The program's transfer keeps what it found for the copy that follows, so
    // that each file is looked at once.
    virtual bool sourceExists(const QString& source) { return fileExists(source); }
    virtual bool targetExists(const QString& target) { return fileExists(target); }
    // Plain copy replacing the target. Returns nothing on success, else the system's reason.
    virtual std::optional<QString> copy(const QString& source, const QString& target) = 0;
    // The scaled JPEG stream of source, or nothing for a file the resizer passes over; throws
    // Error. Called from several threads at once, for items ahead of the run's position.
    virtual std::optional<QByteArray> scale(const QString& source,
                                            const ResizeSettings& settings) = 0;
    // The same as one piece of a run's work: work.stop ends it early with imaging::Stopped.
    // A substitute that does not look at it scales as scale() does.
    virtual std::optional<QByteArray>
    scaleWork(const QString& source, const ResizeSettings& settings, const ScaleWork& work) {
        (void)work;
        return scale(source, settings);
    }
    // Writes a scaled stream as the target's new content; throws Error, which ends the run.
    virtual void write(const QString& target, const QByteArray& data) = 0;
    // The run's last write is done, however the run ended: every file written is brought onto
    // the disk. Throws Error when that fails; called once a run, after the workers that scale
    // ahead have stopped.
    virtual void writesEnded() {}
};

// Copies and writes through the file helpers; what they owe once a run (the sync of what was
// written) is paid when the run's writes end.
class FileTransfer : public Transfer {
  public:
    bool sourceExists(const QString& source) override;
    bool targetExists(const QString& target) override;
    std::optional<QString> copy(const QString& source, const QString& target) override;
    std::optional<QByteArray> scale(const QString& source, const ResizeSettings& settings) override;
    std::optional<QByteArray> scaleWork(const QString& source, const ResizeSettings& settings,
                                        const ScaleWork& work) override;
    void write(const QString& target, const QByteArray& data) override;
    void writesEnded() override;

  private:
    WriteBatch batch_;
};

struct BatchJob {
    QStringList sources;     // the list's texts, first to last
    QString pattern;         // the target field
    bool resize = false;     // "Менять размер"
    ResizeSettings settings; // read only when resize is on
    QChar separator = QDir::separator();
};

// What the caller sees of a run and how it stops one. The callbacks are called on the run's own
// thread; cancel may be set from any thread.
struct RunControl {
    // Threads that scale items ahead of the run's position; 0: one per core. With 1 every item
    // is scaled in its turn on the run's thread.
    int workers = 0;
    // Requested to stop the run: the item under way stops within a few rows of its work (or at
    // once, when it waits for memory), leaving its target as it was, and no later item begins.
    std::stop_source cancel;
    // Set before cancel when the stop comes from the window closing: the run then ends without
    // its summary of what it wrote.
    std::atomic<bool> closing{false};
    // Item n (0-based) of count begins.
    std::function<void(int n, int count, const QString& source)> itemStarts;
    // No further item will begin; called before the run's closing message.
    std::function<void()> itemsEnded;
};

// Runs the whole command: the input checks, the item loop with its questions, the final report.
// Every box, test and write happens in list order on the calling thread, whatever the number of
// workers. An Error from the resizer ends the run at that item and propagates to the caller; a
// cancelled run ends with a summary: how many of the list's items were written, that the rest
// were not, and the report of failed copies, if any (only that report when the window is
// closing). The closing message
// comes only once everything written is on the disk; when that fails, the report of failed
// copies (if any) is shown and the transfer's Error propagates instead of the success message.
// Where an error ended the run and the sync then fails too, one Error carries both: the run's
// error as its box shows it, then the sync's on a line of its own.
void RunBatch(const BatchJob& job, Desktop& desktop, Transfer& transfer,
              RunControl* control = nullptr);

} // namespace tobrik
