#include "BatchRun.h"

#include "platform/FileOps.h"

namespace tobrik {

std::optional<QString> FileTransfer::copy(const QString& source, const QString& target) {
    return copyFileReplacing(source, target);
}

void FileTransfer::resize(const QString& source, const QString& target,
                          const ResizeSettings& settings) {
    ResizeImageFile(source, target, settings);
}

} // namespace tobrik
