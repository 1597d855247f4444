// The preview pane's step: which entries can be shown, loading them, and the fit rule. The
// library talks to no one: it gives the picture or the notice, and the window shows either.
#pragma once

#include "MemoryLimit.h"

#include <cstdint>
#include <optional>
#include <QImage>
#include <QSize>
#include <QString>

namespace tobrik {

inline constexpr QSize kPreviewPane{217, 177};

// The most scans of a multi-scan JPEG the preview reads. Cameras and encoders write about ten
// (libjpeg's progressive script: ten for colour, six for grey); a hundred leaves ten times that
// for any real file and still ends a file that repeats one scan over and over after a hundred
// passes over its blocks.
inline constexpr int kPreviewMaxScans = 100;

// One preview step's outcome: the picture for the pane, or the notice for the information
// message instead (not a JPEG or BMP name, no such file).
struct PreviewOutcome {
    std::optional<QImage> picture;
    QString notice;
};

// The picture the pane shows: the image, at the device pixels it is drawn at (or at its own
// size when that is smaller), and the size it is drawn at in the window's pixels, fitted to the
// pane from the whole picture (previewFitSize).
struct PreviewPicture {
    QImage image;
    QSize shown;
};

// The preview's refusals by the entry's name and the file's presence, which come before any
// loading: the notice for the information message, or nothing when the entry is to be loaded.
std::optional<QString> previewNotice(const QString& path);

// Loads an entry that previewNotice let through, decoding only what the pane shows at the
// screen's devicePixelRatio: a picture larger than that comes at the device size of its fitted
// size (previewDeviceSize), a smaller one at its own size. A file that cannot be read as the
// kind its extension names throws Error, and so does one that needs more than memoryLimit
// ("Out of system resources") or a JPEG of more than kPreviewMaxScans scans. Throws
// imaging::Stopped when stop is requested; it is looked at every few rows.
PreviewPicture loadPreviewPicture(const QString& path, qreal devicePixelRatio = 1,
                                  const imaging::StopRequest& stop = {},
                                  std::uint64_t memoryLimit = imaging::memoryLimit());
// The error of loadPreviewPicture that the entry's name alone decides: an extension that is no
// picture kind's. Nothing for a name it loads.
std::optional<QString> previewNameError(const QString& path);

// Both steps at the window's own pixels, the picture's image alone: the caller keeps its old
// picture unless a new one comes.
PreviewOutcome loadPreview(const QString& path, std::uint64_t memoryLimit);
PreviewOutcome loadPreview(const QString& path);

// The largest size that fits the pane with the picture's proportions, truncated to whole pixels.
QSize previewFitSize(QSize picture, QSize pane = kPreviewPane);
// The device pixels that a size in the window's pixels covers at devicePixelRatio, rounded up
// so that the picture is never stretched to fill it.
QSize previewDeviceSize(QSize shown, qreal devicePixelRatio);

} // namespace tobrik
