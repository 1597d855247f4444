#include "BatchRun.h"

#include "os/FileOps.h"

namespace tobrik {

bool FileTransfer::sourceExists(const QString& source) {
    return batch_.sourceExists(source);
}

bool FileTransfer::targetExists(const QString& target) {
    return batch_.targetExists(target);
}

std::optional<QString> FileTransfer::copy(const QString& source, const QString& target) {
    return copyFileReplacing(source, target, &batch_);
}

std::optional<QByteArray> FileTransfer::scale(const QString& source,
                                              const ResizeSettings& settings) {
    return ScaleImageFile(source, settings);
}

std::optional<QByteArray> FileTransfer::scaleWork(const QString& source,
                                                  const ResizeSettings& settings,
                                                  const ScaleWork& work) {
    return ScaleImageFile(source, settings, work);
}

void FileTransfer::write(const QString& target, const QByteArray& data) {
    writeFileReplacing(target, data, &batch_);
}

void FileTransfer::writesEnded() {
    batch_.finish();
}

} // namespace tobrik
