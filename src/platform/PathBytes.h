// File names are bytes; the program's texts are QString. These turn one into the other without
// loss, so a listed name always reaches the very file it came from. Bytes that are not part of
// valid UTF-8 become lone surrogates U+DC80..U+DCFF, one per byte, and turn back into that byte
// (the same convention as Python's "surrogateescape").
#pragma once

#include <optional>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QUrl>

namespace tobrik {

// Valid UTF-8 is decoded; every other byte becomes U+DC00 + byte. Any byte string comes back
// unchanged from pathToBytes.
QString pathFromBytes(QByteArrayView bytes);

// The bytes a text names: UTF-8, with U+DC80..U+DCFF turned back into the byte they stand for.
// Nothing for a text no file name can hold: another lone surrogate, or a NUL character (which
// would end the name early and so name another file).
std::optional<QByteArray> pathToBytes(QStringView path);

// A file URL for a path, carrying the exact bytes of the name percent-encoded; an
// empty URL for a text pathToBytes refuses.
QUrl fileUrl(const QString& path);

// The path of a local file URL, byte for byte (QUrl::toLocalFile would turn bytes that are not
// UTF-8 into replacement characters and so name another file).
QString localPath(const QUrl& url);

} // namespace tobrik
