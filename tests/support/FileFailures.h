// The file helpers' failures as the user reads them, through the one wording the program uses
// (platform/FileErrors.h), for tests that check what the user would see.
#pragma once

#include "os/FileOps.h"
#include "platform/FileErrors.h"

#include <optional>
#include <QString>

namespace tobrik {

// A copy's failure as the run shows it after the target's name, or nothing when it succeeded.
inline std::optional<QString> copyReason(const QString& source, const QString& target,
                                         WriteBatch* batch = nullptr) {
    if (const std::optional<FileFailure> failure = copyFileReplacing(source, target, batch))
        return failureReason(*failure);
    return std::nullopt;
}

} // namespace tobrik
