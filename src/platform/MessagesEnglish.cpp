// The system's and the codec's texts, in English as the toolkit's own.
#include "Messages.h"

namespace tobrik::en {

QString outOfResources() {
    return QStringLiteral("Out of system resources");
}

// The code is shown in decimal: 42 gives "JPEG error #42".
QString jpegError(int code) {
    return QStringLiteral("JPEG error #%1").arg(code);
}

// Both marks are filled by one multi-argument arg call, so a path that itself holds "%2" is not
// replaced by the reason.
QString cannotOpenFile(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason);
}

// Filled in one pass like cannotOpenFile; the reason follows the quoted path after a full stop.
QString cannotCreateFile(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason);
}

// Names the folder, not a file; folder and reason are filled in one pass.
QString cannotSaveToDisk(const QString& folder, const QString& reason) {
    return QStringLiteral("Cannot save files to disk in folder \"%1\". %2").arg(folder, reason);
}

QString notAValidInteger(const QString& text) {
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

QString listIndexOutOfBounds(int position) {
    return QStringLiteral("List index out of bounds (%1)").arg(position);
}

QString bitmapNotValid() {
    return QStringLiteral("Bitmap image is not valid");
}

QString streamReadError() {
    return QStringLiteral("Stream read error");
}

// The extension comes without its dot: "gif" gives "Unknown picture file extension (.gif)".
QString unknownPictureExtension(const QString& extension) {
    return QStringLiteral("Unknown picture file extension (.%1)").arg(extension);
}

QString sameFile() {
    return QStringLiteral("Source and target are the same file");
}

QString notARegularFile() {
    return QStringLiteral("Not a regular file");
}

QString warningCaption() {
    return QStringLiteral("Warning");
}

QString okButton() {
    return QStringLiteral("OK");
}

QString cancelButton() {
    return QStringLiteral("Cancel");
}

QString yesButton() {
    return QStringLiteral("&Yes");
}

QString noButton() {
    return QStringLiteral("&No");
}

QString ignoreButton() {
    return QStringLiteral("&Ignore");
}

QString commandLineDescription() {
    return QStringLiteral("Copies a list of files into one folder under new names.");
}

QString fileArgumentDescription() {
    return QStringLiteral("Files to start with in the list, in this order.");
}

} // namespace tobrik::en
