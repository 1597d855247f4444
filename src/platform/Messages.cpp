/*
 * Fills a message's %n marks in one pass, so inserted text is never scanned again.
 */
#include "Messages.h"

namespace tobrik {

QString messageText(Msg id, std::initializer_list<QString> args) {
    const std::u16string_view text = messageEntry(id).text;
    QString out;
    out.reserve(qsizetype(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "%2" gives n = 1, the second argument; a final % gets n = args.size() and stays literal.
        const std::size_t n = i + 1 < text.size() ? std::size_t(text[i + 1] - u'1') : args.size();
        if (text[i] == u'%' && n < args.size()) {
            out += *(args.begin() + n);
            ++i;
        } else {
            out += QChar(text[i]);
        }
    }
    return out;
}

} // namespace tobrik
