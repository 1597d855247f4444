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

} // namespace

int lastSeparatorPosition(const QString& pattern, QChar separator) {
    return int(lastPosition(toChars(pattern), separator.unicode()));
}

QString ExpandTargetName(const QString& pattern, int p, const QString& source, int n,
                         QChar separator) {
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
