// File helpers shared by the copy and the image writer. Every write goes to a temporary file in
// the target's folder that is renamed over the target only when complete, so a failure never
// leaves a torn or emptied target, even when the target is the source itself.
#pragma once

#include <optional>
#include <QByteArray>
#include <QString>

namespace tobrik {

// True when an entry of that name exists and is not a folder.
bool fileExists(const QString& path);

// Reads the whole file; throws Error("Cannot open file \"<path>\". <reason>").
QByteArray readWholeFile(const QString& path);

// Writes data as the new content of path (an empty array gives a file of 0 bytes);
// throws Error("Cannot create file \"<path>\". <reason>") and leaves nothing behind.
void writeFileReplacing(const QString& path, const QByteArray& data);

// Copies source to target, replacing a target already there. Returns nothing on success, or
// the system's reason for the failure. A file is never copied onto itself (by any spelling of its
// path): that is a failure, and the file stays as it was.
std::optional<QString> copyFileReplacing(const QString& source, const QString& target);

} // namespace tobrik
