// Every text the user reads is one line of one table per language: MessagesRussian.def holds the
// program's own texts (the window speaks Russian, and so does every text it adds), and
// MessagesEnglish.def the texts that are the toolkit's, the codec's and the file system's, which
// stay English as the toolkit's own, whatever the desktop's language. A text may quote a reason
// in another language: the system's words for an error, in the desktop's language, or a refusal
// of the program's own, in Russian.
//
// A text is shown by its name: msg(Msg::SourceMissing, source). Its %1, %2... take the arguments
// in that order, all in one pass, so an argument holding "%1" stays as it is; a call with another
// number of arguments than its text has does not compile. Adding a text is its line in its table
// and its call.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <QString>
#include <string_view>
#include <type_traits>

namespace tobrik {

// The tables' order is the ids' order.
// clang-format off
enum class Msg : int {
#define TOBRIK_TEXT(name, text) name,
#include "MessagesRussian.def"
#include "MessagesEnglish.def"
#undef TOBRIK_TEXT
};
// clang-format on

enum class Language { Russian, English };

struct MessageEntry {
    Msg id;
    Language language;
    std::string_view name;
    std::u16string_view text;
    int arguments; // the highest %n of the text
};

namespace messages_detail {

constexpr int highestArgument(std::u16string_view text) {
    int highest = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == u'%' && text[i + 1] >= u'1' && text[i + 1] <= u'9')
            highest = std::max(highest, int(text[i + 1] - u'0'));
    return highest;
}

} // namespace messages_detail

// Both tables, in the order of Msg.
inline constexpr MessageEntry kMessages[] = {
#define TOBRIK_TEXT(name, text)                                                                    \
    {Msg::name, Language::Russian, #name, text, messages_detail::highestArgument(text)},
#include "MessagesRussian.def"
#undef TOBRIK_TEXT
#define TOBRIK_TEXT(name, text)                                                                    \
    {Msg::name, Language::English, #name, text, messages_detail::highestArgument(text)},
#include "MessagesEnglish.def"
#undef TOBRIK_TEXT
};

constexpr bool entriesInIdOrder() {
    for (int i = 0; i < int(std::size(kMessages)); ++i)
        if (static_cast<int>(kMessages[i].id) != i)
            return false;
    return true;
}
static_assert(entriesInIdOrder(), "kMessages lists the texts in the order of Msg");

constexpr const MessageEntry& messageEntry(Msg id) {
    return kMessages[static_cast<int>(id)];
}

// The text with its arguments put in, in one pass. For callers that pick the text at run time;
// an argument missing from args leaves its %n as it is.
QString messageText(Msg id, std::initializer_list<QString> args = {});

namespace messages_detail {

inline QString argument(const QString& text) {
    return text;
}
inline QString argument(long long number) {
    return QString::number(number);
}

// A text's name that only takes the number of arguments its text has.
template <typename... Args> struct CheckedMsg {
    Msg id;
    template <typename Id>
    requires std::is_same_v<Id, Msg>
    consteval CheckedMsg(Id message) : id(message) {
        if (messageEntry(message).arguments != int(sizeof...(Args)))
            throw "the text has another number of arguments than the call gives";
    }
};

} // namespace messages_detail

template <typename... Args>
QString msg(std::type_identity_t<messages_detail::CheckedMsg<Args...>> id, const Args&... args) {
    return messageText(id.id, {messages_detail::argument(args)...});
}

} // namespace tobrik
