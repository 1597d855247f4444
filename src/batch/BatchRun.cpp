#include "BatchRun.h"

#include "ExpandTargetName.h"
#include "platform/FileOps.h"

namespace tobrik {
namespace {

// Each missing resize input has its message; all three tests run. True when the run may go on.
bool resizeInputsGiven(const ResizeSettings& s, Desktop& desktop) {
    bool given = true;
    if (s.mode == ResizeMode::ProportionalWidth && s.width.isEmpty()) {
        desktop.information(QStringLiteral("Введите ширину изображений!"));
        given = false;
    }
    if (s.mode == ResizeMode::ProportionalHeight && s.height.isEmpty()) {
        desktop.information(QStringLiteral("Введите высоту изображений!"));
        given = false;
    }
    if (s.mode == ResizeMode::Both && (s.height.isEmpty() || s.width.isEmpty())) {
        desktop.information(QStringLiteral("Введите ширину и высоту изображений!"));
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
    QString report() const {
        return QStringLiteral("Не удалось скопировать файлов: ") + QString::number(count) +
               QStringLiteral(".\rПервый из них: ") + firstTarget + u'\r' + firstReason;
    }
};

} // namespace

void RunBatch(const BatchJob& job, Desktop& desktop, Transfer& transfer) {
    if (job.resize && !resizeInputsGiven(job.settings, desktop))
        return;
    if (job.sources.isEmpty() || job.pattern.isEmpty() || job.pattern.back() == job.separator) {
        desktop.information(QStringLiteral("Заполните все поля ввода!"));
        return;
    }

    const int p = lastSeparatorPosition(job.pattern, job.separator);
    const int count = int(job.sources.size());
    bool ask = true;
    Failures failures;
    for (int n = 0; n < count; ++n) {
        const QString& source = job.sources[n];
        const QString target = ExpandTargetName(job.pattern, p, source, n, job.separator);
        if (!fileExists(source)) {
            desktop.information(QStringLiteral("Файл ") + source +
                                QStringLiteral(" не существует!"));
            continue;
        }
        // After Ignore the target's existence no longer matters, so it is not looked at.
        if (ask && fileExists(target)) {
            const auto answer = desktop.warningQuestion(
                QStringLiteral("Файл уже существует. Заменить? \r") + target);
            if (answer == Desktop::Answer::Ignore)
                ask = false;
            if (answer != Desktop::Answer::Yes)
                continue;
        }
        if (job.resize)
            transfer.resize(source, target, job.settings);
        else if (const std::optional<QString> reason = transfer.copy(source, target))
            failures.add(target, *reason);
    }

    desktop.information(failures.count == 0 ? QStringLiteral("Операция успешно завершена!")
                                            : failures.report());
}

} // namespace tobrik
