// The folder-and-mask command: a folder from the browser, then a mask from the prompt. The two
// steps are separate so that the target field shows the chosen folder while the prompt is open.
#pragma once

#include "platform/Desktop.h"

#include <optional>
#include <QDir>
#include <QString>

namespace tobrik {

// The first part of the target field's new text: the folder from the browser and one separator,
// or nothing when the browser was cancelled.
std::optional<QString> chooseTargetFolder(Desktop& desktop, QChar separator = QDir::separator());

// The mask the user types into the prompt; empty when the prompt is cancelled.
QString askTargetMask(Desktop& desktop);

} // namespace tobrik
