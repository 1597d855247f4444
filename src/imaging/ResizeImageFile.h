// Scaling one JPEG or BMP image into a JPEG stream: the resize branch of the batch run, which
// writes the stream as the target's new content.
#pragma once

#include "MemoryLimit.h"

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

// The program's memory limit, shared by every call: the smaller of 1 GiB and a quarter of the
// machine's.
std::uint64_t imagingMemoryLimit();

// What one scaling answers to.
struct ScaleWork {
    // Looked at every few rows while decoding, scaling and encoding: when it is made, the call
    // ends with imaging::Stopped and nothing is written.
    imaging::StopRequest stop;
    // The most the call may hold; never more than its pool.
    std::uint64_t limit = UINT64_MAX;
    // Where its memory comes from; nullptr: the program's pool.
    imaging::MemoryPool* pool = nullptr;
    // When given, the finished stream's bytes stay reserved here instead of being given back when
    // the call returns, so that a stream waiting to be written still counts in the pool.
    imaging::MemoryReservation* keep = nullptr;
    // When given, set while the call waits for its memory.
    WaitFlag* waiting = nullptr;
    // When given, watches the call's wait for its memory (in pool, or the program's pool).
    imaging::MemoryWatch* watch = nullptr;
    // false: a JPEG's every block is transformed, also those no sampled pixel reads (the
    // reference of a benchmark).
    bool skipUnreadBlocks = true;
};

// The scaled JPEG stream of source, or nothing for a source the resizer passes over: one whose
// name does not end in ".jpg", "jpeg" or ".bmp" (any case), which is not read. On every failure
// the Error carries the user-visible text. An empty stream stands for a new size of 0: the target
// is then written empty. Reads only the source and keeps no state, so it may run on any thread.
// What the call must hold is found from the source's header and reserved from the pool before
// decoding begins, waiting while other calls hold it; a source or new size that needs more than the
// limit fails at once with "Out of system resources". Throws Error, or imaging::Stopped.
std::optional<QByteArray> ScaleImageFile(const QString& source, const ResizeSettings& settings,
                                         const ScaleWork& work);
std::optional<QByteArray> ScaleImageFile(const QString& source, const ResizeSettings& settings,
                                         std::uint64_t memoryLimit = imagingMemoryLimit());

} // namespace tobrik
