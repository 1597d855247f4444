#include "ExpandTargetName.h"

#include <string>
#include <string_view>

namespace tobrik {
namespace {

// A text as a sequence of characters (code points). An unpaired surrogate stays a character of
// its own, so turning the sequence back into a QString gives exactly the text it came from.
using Chars = std::u32string;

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

QString fromChars(const Chars& chars) {
    QString out;
    out.reserve(qsizetype(chars.size()));
    for (const char32_t c : chars) {
        if (QChar::requiresSurrogates(c)) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(char16_t(c));
        }
    }
    return out;
}

bool hasSurrogates(QStringView text) {
    for (const QChar c : text)
        if (c.isSurrogate())
            return true;
    return false;
}

// 1-based position of the last c in text, or 0.
template <typename Char> qsizetype lastPosition(std::basic_string_view<Char> text, Char c) {
    return qsizetype(text.find_last_of(c) + 1); // npos + 1 is 0
}

// The extension and '?' steps, which turn the pattern w into the target but for its '*'s, on
// texts whose units are characters: UTF-16 units for texts without surrogates (what a run meets
// for nearly every item), code points for the rest.
template <typename Char>
void expandMarks(std::basic_string<Char>& w, std::basic_string_view<Char> s, qsizetype p,
                 char16_t separator) {
    // Extension step: a final '?' becomes everything after the source's last '.', wherever that
    // dot is; without a dot the '?' stays.
    if (!w.empty() && w.back() == Char(u'?')) {
        if (const qsizetype d = lastPosition(s, Char(u'.'))) {
            w.pop_back();
            w.append(s.substr(size_t(d)));
        }
    }

    // '?' step: pattern and source lined up at their last separators. The last character is
    // never examined; a '?' lined up outside the source ends the target there.
    const qsizetype sep = lastPosition(s, Char(separator));
    const qsizetype length = qsizetype(w.size());
    for (qsizetype m = 1; m < length; ++m) {
        if (w[size_t(m - 1)] != Char(u'?'))
            continue;
        const qsizetype k = m - p + sep;
        if (k < 1 || k > qsizetype(s.size())) {
            w.resize(size_t(m - 1));
            break;
        }
        w[size_t(m - 1)] = s[size_t(k - 1)];
    }
}

} // namespace

int lastSeparatorPosition(const QString& pattern, QChar separator) {
    const Chars chars = toChars(pattern);
    return int(lastPosition(std::u32string_view(chars), char32_t(separator.unicode())));
}

QString ExpandTargetName(const QString& pattern, int p, const QString& source, int n,
                         QChar separator) {
    QString target;
    if (!hasSurrogates(pattern) && !hasSurrogates(source)) {
        std::u16string w = pattern.toStdU16String();
        const std::u16string_view s(reinterpret_cast<const char16_t*>(source.constData()),
                                    size_t(source.size()));
        expandMarks(w, s, p, separator.unicode());
        target = QString::fromStdU16String(w);
    } else {
        Chars w = toChars(pattern);
        const Chars s = toChars(source);
        expandMarks(w, std::u32string_view(s), p, separator.unicode());
        target = fromChars(w);
    }
    // '*' step, over the whole result: every '*' becomes the item number. A '*' is one unit in
    // UTF-16 and never part of a pair, so this may follow the turning back.
    if (target.contains(u'*'))
        target.replace(u'*', QString::number(n));
    return target;
}

} // namespace tobrik
