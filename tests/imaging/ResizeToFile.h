// The resizer's stream written straight to a file, as the tests, benchmarks and fuzzing call it.
// The program's run writes through its Transfer instead, which batches the syncs.
#pragma once

#include "imaging/ResizeImageFile.h"
#include "os/FileOps.h"
#include "platform/FileErrors.h"

#include <optional>
#include <QByteArray>
#include <QString>

namespace tobrik {

// Writes a scaled JPEG copy of source to target. Sources whose name does not end in ".jpg",
// "jpeg" or ".bmp" (any case) are passed over: nothing is read or written. Throws Error with
// the user-visible text on every failure; the target is then left as it was.
inline void ResizeImageFile(const QString& source, const QString& target,
                            const ResizeSettings& settings, const ScaleWork& work) {
    // Encoded in memory first: a failure or a stop leaves the old target.
    if (const std::optional<QByteArray> stream = ScaleImageFile(source, settings, work)) {
        try {
            writeFileReplacing(target, *stream);
        } catch (const FileError& e) {
            throw fileError(e.failure());
        }
    }
}

inline void ResizeImageFile(const QString& source, const QString& target,
                            const ResizeSettings& settings,
                            std::uint64_t memoryLimit = imagingMemoryLimit()) {
    ScaleWork work;
    work.limit = memoryLimit;
    ResizeImageFile(source, target, settings, work);
}

} // namespace tobrik
