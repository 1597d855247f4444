#include "PathBytes.h"

namespace tobrik {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// The length of the well-formed UTF-8 sequence at the start of s (1 to 4), or 0 when none starts
// there. Overlong forms, encoded surrogates and values past U+10FFFF are not well-formed.
qsizetype sequenceLength(const unsigned char* s, qsizetype left, char32_t& value) {
    const unsigned char b0 = s[0];
    if (b0 < 0x80) {
        value = b0;
        return 1;
    }
    qsizetype length;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        value = b0 & 0x0F;
        if (b0 == 0xE0)
            low = 0xA0; // overlong below U+0800
        else if (b0 == 0xED)
            high = 0x9F; // U+D800..U+DFFF
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        value = b0 & 0x07;
        if (b0 == 0xF0)
            low = 0x90; // overlong below U+10000
        else if (b0 == 0xF4)
            high = 0x8F; // past U+10FFFF
    } else {
        return 0;
    }
    if (left < length || s[1] < low || s[1] > high)
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if (i > 1 && (s[i] < 0x80 || s[i] > 0xBF))
            return 0;
        value = (value << 6) | (s[i] & 0x3F);
    }
    return length;
}

// Writes c as UTF-8 at out; returns the end of what was written.
char* putUtf8(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = char(c);
    } else if (c < 0x800) {
        *out++ = char(0xC0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    } else {
        *out++ = char(0xF0 | (c >> 18));
        *out++ = char(0x80 | ((c >> 12) & 0x3F));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return out;
}

// True when path holds no NUL and no surrogate: Qt's own encoder then gives exactly our bytes.
bool plainText(QStringView path) {
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        if (u == 0 || (u & 0xF800) == 0xD800)
            return false;
    }
    return true;
}

// The bytes of a text of ASCII characters but NUL, in one pass; nothing for any other text.
std::optional<QByteArray> asciiBytes(QStringView path) {
    QByteArray out(path.size(), Qt::Uninitialized);
    char* to = out.data();
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        if (c == 0 || c >= 0x80)
            return std::nullopt;
        to[i] = char(c);
    }
    return out;
}

} // namespace

QString pathFromBytes(QByteArrayView bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    QString out;
    out.reserve(size);
    for (qsizetype i = 0; i < size;) {
        char32_t c;
        const qsizetype n = sequenceLength(s + i, size - i, c);
        if (n == 0) {
            out += QChar(char16_t(kEscapeBase + s[i]));
            ++i;
            continue;
        }
        if (QChar::requiresSurrogates(c)) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(char16_t(c));
        }
        i += n;
    }
    return out;
}

std::optional<QByteArray> pathToBytes(QStringView path) {
    // A run converts two paths an item, most often plain ASCII: one pass that looks and copies.
    if (std::optional<QByteArray> ascii = asciiBytes(path))
        return ascii;
    // Almost every other name: one pass to look, one vectorised encoding.
    if (plainText(path))
        return path.toUtf8();
    // Three bytes at most for each UTF-16 unit (a pair of them makes four).
    QByteArray out(path.size() * 3, Qt::Uninitialized);
    char* end = out.data();
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        if (c == 0)
            return std::nullopt;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 == path.size() || !path[i + 1].isLowSurrogate())
                return std::nullopt;
            end = putUtf8(end, QChar::surrogateToUcs4(c, path[++i].unicode()));
        } else if (QChar::isLowSurrogate(c)) {
            if (c < kEscapeBase + 0x80 || c > kEscapeBase + 0xFF)
                return std::nullopt;
            *end++ = char(c - kEscapeBase);
        } else {
            end = putUtf8(end, c);
        }
    }
    out.truncate(end - out.data());
    return out;
}

QUrl fileUrl(const QString& path) {
    const std::optional<QByteArray> bytes = pathToBytes(path);
    if (!bytes)
        return QUrl();
#ifdef Q_OS_WIN
    // Names are UTF-16 there, and Qt writes Windows' own forms: "file:///C:/..." for a drive,
    // "file://server/share/..." for a share.
    return QUrl::fromLocalFile(path);
#endif
    // A relative path has no authority part: "file:" alone, as QUrl::fromLocalFile writes it.
    const QByteArray scheme = bytes->startsWith('/') ? "file://" : "file:";
    return QUrl::fromEncoded(scheme + bytes->toPercentEncoding("/"), QUrl::StrictMode);
}

QString localPath(const QUrl& url) {
#ifdef Q_OS_WIN
    return url.toLocalFile();
#endif
    return pathFromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

} // namespace tobrik
