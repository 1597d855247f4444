#include "ExpandTargetName.h"

#include <vector>

namespace tobrik {
namespace {

// A text as a sequence of characters (code points). An unpaired surrogate stays a character of
// its own, so turning the sequence back into a QString gives exactly the text it came from.
using Chars = std::vector<char32_t>;

Chars toChars(QStringView text) {
    Chars out;
    out.reserve(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.push_back(QChar::surrogateToUcs4(c, text[i + 1].unicode()));
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void append(QString& out, char32_t c) {
    if (QChar::requiresSurrogates(c)) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(char16_t(c));
    }
}

// 1-based position of the last c in chars, or 0.
qsizetype lastPosition(const Chars& chars, char32_t c) {
    for (qsizetype i = qsizetype(chars.size()); i > 0; --i)
        if (chars[size_t(i - 1)] == c)
            return i;
    return 0;
}

bool hasSurrogates(QStringView text) {
    for (const QChar c : text)
        if (c.isSurrogate())
            return true;
    return false;
}

// The same steps as below for texts without surrogates, where a character is one UTF-16 unit:
// worked in place in one string, since a run expands a name for every item of a long list.
QString expandUnits(QStringView pattern, int p, QStringView source, int n, char16_t separator) {
    QString w;
    w.reserve(pattern.size() + source.size() + 8);
    w.append(pattern);
    if (!w.isEmpty() && w.back() == u'?') {
        if (const qsizetype d = source.lastIndexOf(u'.') + 1) {
            w.chop(1);
            w.append(source.mid(d));
        }
    }
    const qsizetype sep = source.lastIndexOf(separator) + 1;
    const qsizetype length = w.size();
    char16_t* units = reinterpret_cast<char16_t*>(w.data());
    for (qsizetype m = 1; m < length; ++m) {
        if (units[m - 1] != u'?')
            continue;
        const qsizetype k = m - p + sep;
        if (k < 1 || k > source.size()) {
            w.truncate(m - 1);
            break;
        }
        units[m - 1] = source[k - 1].unicode();
    }
    if (!w.contains(u'*'))
        return w;
    return w.replace(u'*', QString::number(n));
}

} // namespace

int lastSeparatorPosition(const QString& pattern, QChar separator) {
    return int(lastPosition(toChars(pattern), separator.unicode()));
}

QString ExpandTargetName(const QString& pattern, int p, const QString& source, int n,
                         QChar separator) {
    if (!hasSurrogates(pattern) && !hasSurrogates(source))
        return expandUnits(pattern, p, source, n, separator.unicode());
    Chars w = toChars(pattern);
    const Chars s = toChars(source);

    // Extension step: a final '?' becomes everything after the source's last '.', wherever that
    // dot is; without a dot the '?' stays.
    if (!w.empty() && w.back() == U'?') {
        if (const qsizetype d = lastPosition(s, U'.')) {
            w.pop_back();
            w.insert(w.end(), s.begin() + d, s.end());
        }
    }

    // '?' step: pattern and source lined up at their last separators. The last character is
    // never examined; a '?' lined up outside the source ends the target there.
    const qsizetype sep = lastPosition(s, separator.unicode());
    const qsizetype length = qsizetype(w.size());
    for (qsizetype m = 1; m < length; ++m) {
        if (w[size_t(m - 1)] != U'?')
            continue;
        const qsizetype k = m - p + sep;
        if (k < 1 || k > qsizetype(s.size())) {
            w.resize(size_t(m - 1));
            break;
        }
        w[size_t(m - 1)] = s[size_t(k - 1)];
    }

    // '*' step, over the whole result: every '*' becomes the item number.
    const QString number = QString::number(n);
    QString target;
    target.reserve(qsizetype(w.size()) + 8);
    for (char32_t c : w) {
        if (c == U'*')
            target += number;
        else
            append(target, c);
    }
    return target;
}

} // namespace tobrik
