/*
 * Carries out each FileTransfer step through the file helpers, passing the one WriteBatch batch_
 * to all of them. A run's existence checks, copies and writes therefore share state, and
 * writesEnded finishes them together. A failed copy comes back as reason text. A FileError from a
 * write or from finish is rethrown as the Error that fileError builds.
 */
#include "BatchRun.h"

#include "os/FileOps.h"
#include "platform/FileErrors.h"

namespace tobrik {

bool FileTransfer::sourceExists(const QString& source) {
    return batch_.sourceExists(source);
}

bool FileTransfer::targetExists(const QString& target) {
    return batch_.targetExists(target);
}

std::optional<QString> FileTransfer::copy(const QString& source, const QString& target) {
    if (const std::optional<FileFailure> failure = copyFileReplacing(source, target, &batch_))
        return failureReason(*failure);
    return std::nullopt;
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
    try {
        writeFileReplacing(target, data, &batch_);
    } catch (const FileError& e) {
        // This conversion lets RunBatch catch a single Error type and show its message.
        throw fileError(e.failure());
    }
}

void FileTransfer::writesEnded() {
    try {
        batch_.finish();
    } catch (const FileError& e) {
        throw fileError(e.failure());
    }
}

} // namespace tobrik
