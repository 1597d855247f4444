// Scaling one JPEG or BMP image into a JPEG file: the resize branch of the batch run.
#pragma once

#include <cstdint>
#include <optional>
#include <QByteArray>
#include <QString>

namespace tobrik {

enum class ResizeMode {
    ProportionalWidth,  // the width is given, the height follows the source's proportions
    ProportionalHeight, // the height is given, the width follows
    Both                // both are given; the picture may be distorted
};

// The resize settings as the window holds them: the mode and the raw texts of the width and
// height boxes, converted only when the rule needs them.
struct ResizeSettings {
    ResizeMode mode = ResizeMode::Both;
    QString width;
    QString height;
};

// The most memory one call holds at a time: the smaller of 1 GiB and a quarter of the machine's.
std::uint64_t imagingMemoryLimit();

// The scaled JPEG stream of source, or nothing for a source the resizer passes over (the same
// names as below). An empty stream stands for a new size of 0: the target is then written empty.
// Reads only the source and keeps no state, so it may run on any thread. Whatever the call must
// hold is taken from memoryLimit first; a source or new size that needs more fails with
// "Out of system resources" before the work begins. Throws Error.
std::optional<QByteArray> ScaleImageFile(const QString& source, const ResizeSettings& settings,
                                         std::uint64_t memoryLimit = imagingMemoryLimit());

// Writes a scaled JPEG copy of source to target. Sources whose name does not end in ".jpg",
// "jpeg" or ".bmp" (any case) are passed over: nothing is read or written. Throws Error with
// the user-visible text on every failure; the target is then left as it was.
void ResizeImageFile(const QString& source, const QString& target, const ResizeSettings& settings,
                     std::uint64_t memoryLimit = imagingMemoryLimit());

} // namespace tobrik
