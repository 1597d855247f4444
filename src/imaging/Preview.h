// The preview pane's step: which entries can be shown, loading them, and the fit rule.
#pragma once

#include "platform/Desktop.h"

#include <optional>
#include <QImage>
#include <QSize>

namespace tobrik {

inline constexpr QSize kPreviewPane{217, 177};

// Loads the picture of one list entry for the pane. Refusals (not a JPEG or BMP name, no such
// file) are told through desktop.information and give nothing; a file that cannot be read as
// the kind its extension names throws Error. The caller keeps its old picture in both cases.
std::optional<QImage> loadPreview(const QString& path, Desktop& desktop);

// The largest size that fits the pane with the picture's proportions, truncated to whole pixels.
QSize previewFitSize(QSize picture, QSize pane = kPreviewPane);

} // namespace tobrik
