// The preview pane's step: which entries can be shown, loading them, and the fit rule. The
// library talks to no one: it gives the picture or the notice, and the window shows either.
#pragma once

#include <cstdint>
#include <optional>
#include <QImage>
#include <QSize>
#include <QString>

namespace tobrik {

inline constexpr QSize kPreviewPane{217, 177};

// One preview step's outcome: the picture for the pane, or the notice for the information
// message instead (not a JPEG or BMP name, no such file).
struct PreviewOutcome {
    std::optional<QImage> picture;
    QString notice;
};

// Loads the picture of one list entry for the pane, decoding only what the pane can show: a
// picture larger than the pane comes at the size it is shown (previewFitSize), a smaller one at
// its own size. A file that cannot be read as the kind its extension names throws Error, and
// so does one that needs more than memoryLimit ("Out of system resources"). The caller keeps
// its old picture unless a new one comes.
PreviewOutcome loadPreview(const QString& path, std::uint64_t memoryLimit);
PreviewOutcome loadPreview(const QString& path);

// The largest size that fits the pane with the picture's proportions, truncated to whole pixels.
QSize previewFitSize(QSize picture, QSize pane = kPreviewPane);

} // namespace tobrik
