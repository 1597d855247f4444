// The batch run: every listed file written into the target folder under the name the target
// pattern gives, copied as it is or scaled by the image resizer.
#pragma once

#include "imaging/ResizeImageFile.h"
#include "platform/Desktop.h"

#include <optional>
#include <QDir>
#include <QStringList>

namespace tobrik {

// How one item gets to its target. The program uses FileTransfer; tests and benchmarks may
// substitute their own.
class Transfer {
  public:
    virtual ~Transfer() = default;
    // Plain copy replacing the target. Returns nothing on success, else the system's reason.
    virtual std::optional<QString> copy(const QString& source, const QString& target) = 0;
    // Scaled JPEG; throws Error, which ends the run.
    virtual void resize(const QString& source, const QString& target,
                        const ResizeSettings& settings) = 0;
};

class FileTransfer : public Transfer {
  public:
    std::optional<QString> copy(const QString& source, const QString& target) override;
    void resize(const QString& source, const QString& target,
                const ResizeSettings& settings) override;
};

struct BatchJob {
    QStringList sources;     // the list's texts, first to last
    QString pattern;         // the target field
    bool resize = false;     // "Менять размер"
    ResizeSettings settings; // read only when resize is on
    QChar separator = QDir::separator();
};

// Runs the whole command: the input checks, the item loop with its questions, the final report.
// An Error from the resizer ends the run at that item and propagates to the caller.
void RunBatch(const BatchJob& job, Desktop& desktop, Transfer& transfer);

} // namespace tobrik
