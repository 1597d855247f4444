// The whole resizer on a file: the first byte picks the mode and the source's name, two texts
// ending in a 0 byte are the width and the height, the rest is the file (or a description of a
// long one, which it expands to). Over an old target,
// every failure must leave it as it was, every success must replace it, and nothing else may be
// left in the folder.
#include "FuzzSupport.h"
#include "imaging/JpegMetadata.h"
#include "imaging/ResizeImageFile.h"
#include "imaging/ResizeToFile.h"
#include "platform/Error.h"
#include "platform/StrToInt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace tobrik;

namespace {

// A text up to the next 0 byte (or the end), moving past it.
QString nextText(QByteArray& rest) {
    const qsizetype end = rest.indexOf('\0');
    const QByteArray text = end < 0 ? rest : rest.left(end);
    rest = end < 0 ? QByteArray() : rest.mid(end + 1);
    return QString::fromLatin1(text);
}

void write(const QString& path, const QByteArray& data) {
    QFile f(path);
    TOBRIK_FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    TOBRIK_FUZZ_CHECK(f.write(data) == data.size());
}

QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned seed) {
    return fuzz::mutate(data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir dir; // one folder for the whole run, emptied after every input
    TOBRIK_FUZZ_CHECK(dir.isValid());
    if (size < 1)
        return 0;
    QByteArray rest = fuzz::bytes(data + 1, size - 1);
    const std::uint8_t pick = data[0];
    ResizeSettings settings;
    settings.mode = pick % 3 == 0   ? ResizeMode::ProportionalWidth
                    : pick % 3 == 1 ? ResizeMode::ProportionalHeight
                                    : ResizeMode::Both;
    settings.width = nextText(rest);
    settings.height = nextText(rest);
    // Sizes the user might type, not sizes that only make the encoder run for minutes.
    for (const QString& text : {settings.width, settings.height})
        if (const auto v = tryStrToInt(text); v && (*v > 512 || *v < -512))
            return 0;

    const char* names[] = {"source.jpg", "source.bmp", "SOURCE.JPEG", "source.png"};
    const QString source = dir.filePath(QString::fromLatin1(names[(pick / 3) % 4]));
    const QString target = dir.filePath("old.jpg");
    const QByteArray old("the user's photo");
    write(source, fuzz::fileOf(rest));
    write(target, old);
    bool failed = false;
    try {
        ResizeImageFile(source, target, settings, fuzz::kFuzzMemory);
    } catch (const Error& e) {
        failed = true;
        TOBRIK_FUZZ_CHECK(!e.message().isEmpty());
    }
    const QByteArray now = read(target);
    if (failed || source.endsWith(".png"))
        TOBRIK_FUZZ_CHECK(now == old);
    else // a JFIF header first, or the EXIF where the source had it right after its start
        TOBRIK_FUZZ_CHECK(now.isEmpty() || now.startsWith("\xFF\xD8\xFF\xE0") ||
                          (imaging::exifAtStart(reinterpret_cast<const std::uint8_t*>(rest.data()),
                                                std::size_t(rest.size())) &&
                           now.startsWith("\xFF\xD8\xFF\xE1")));
    const QStringList left =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    TOBRIK_FUZZ_CHECK(left.size() == 2); // the source and the target: no temporary file
    QFile::remove(source);
    QFile::remove(target);
    return 0;
}
