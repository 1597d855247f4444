// The folder-and-mask command: a folder from the browser, then a mask from the prompt.
#pragma once

#include "platform/Desktop.h"

#include <optional>
#include <QDir>
#include <QString>

namespace tobrik {

// Returns the new text of the target field (folder, one separator, mask), or nothing when the
// browser was cancelled.
std::optional<QString> chooseTargetPattern(Desktop& desktop, QChar separator = QDir::separator());

} // namespace tobrik
