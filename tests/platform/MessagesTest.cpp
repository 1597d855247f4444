// Each box speaks one language: the program's own texts are Russian, the system's, the codec's
// and the toolkit's are English, as the window shows them. Every text of both tables is checked.
#include "platform/Messages.h"

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace tobrik {
namespace {

bool hasCyrillic(const QString& text) {
    for (QChar c : text)
        if (c.script() == QChar::Script_Cyrillic)
            return true;
    return false;
}

// The Latin words a Russian text may hold: names (of the program, file formats, variables,
// programs and packages) and the captions of the size boxes, which the window shows in both
// languages.
QStringList foreignWords(const QString& text) {
    static const QSet<QString> allowed{
        "Tobrik", "tobrik", "Professional", "JPEG",    "BMP",  "W",       "H",    "Width",
        "Height", "X",      "DISPLAY",      "WAYLAND", "XDG",  "RUNTIME", "DIR",  "Wayland",
        "Qt",     "Debian", "qt",           "wayland", "xvfb", "run",     "FILE", "n"};
    QStringList found;
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]+"));
    for (auto it = latin.globalMatch(text); it.hasNext();) {
        const QString word = it.next().captured();
        if (!allowed.contains(word))
            found << word;
    }
    return found;
}

QString nameOf(const MessageEntry& e) {
    return QString::fromLatin1(e.name.data(), qsizetype(e.name.size()));
}

// What a parameter brings in: a Russian file name in a Russian text, an English reason in an
// English one, so that the language checks look at the table's own words.
QStringList argumentsFor(const MessageEntry& e) {
    QStringList args;
    for (int i = 0; i < e.arguments; ++i)
        args << (e.language == Language::Russian ? QStringLiteral("/файлы/снимок%1").arg(i)
                                                 : QStringLiteral("42"));
    return args;
}

QString filled(const MessageEntry& e) {
    const QStringList args = argumentsFor(e);
    switch (args.size()) {
    case 0:
        return messageText(e.id);
    case 1:
        return messageText(e.id, {args[0]});
    case 2:
        return messageText(e.id, {args[0], args[1]});
    case 3:
        return messageText(e.id, {args[0], args[1], args[2]});
    }
    ADD_FAILURE() << "no test call for " << e.arguments << " arguments";
    return {};
}

TEST(Messages, EveryTextSpeaksItsTablesLanguage) {
    int russian = 0, english = 0;
    for (const MessageEntry& e : kMessages) {
        SCOPED_TRACE(nameOf(e).toStdString());
        const QString shown = filled(e);
        EXPECT_FALSE(shown.trimmed().isEmpty());
        if (e.language == Language::Russian) {
            ++russian;
            EXPECT_TRUE(hasCyrillic(shown)) << shown.toStdString();
            EXPECT_EQ(foreignWords(shown), QStringList()) << shown.toStdString();
        } else {
            ++english;
            EXPECT_FALSE(hasCyrillic(shown)) << shown.toStdString();
        }
    }
    // Both tables reached the walk.
    EXPECT_GT(russian, 0);
    EXPECT_GT(english, 0);
}

// Every argument of a text is shown, each once, and nothing of the placeholders is left.
TEST(Messages, EveryArgumentIsShownOnce) {
    for (const MessageEntry& e : kMessages) {
        SCOPED_TRACE(nameOf(e).toStdString());
        const QString shown = filled(e);
        if (e.language == Language::Russian) {
            for (const QString& arg : argumentsFor(e))
                EXPECT_EQ(shown.count(arg), 1) << shown.toStdString();
        }
        EXPECT_FALSE(shown.contains(QRegularExpression(QStringLiteral("%[0-9]"))))
            << shown.toStdString();
        // The placeholders count from %1 without a gap, so each argument has its place.
        for (int i = 1; i <= e.arguments; ++i)
            EXPECT_TRUE(QStringView(e.text).contains(QStringLiteral("%%1").arg(i)))
                << "%" << i << " missing";
    }
}

TEST(Messages, NamesAreUniqueAndInTheOrderOfTheirIds) {
    QSet<QString> names;
    int position = 0;
    for (const MessageEntry& e : kMessages) {
        EXPECT_EQ(static_cast<int>(e.id), position++) << nameOf(e).toStdString();
        EXPECT_FALSE(names.contains(nameOf(e))) << nameOf(e).toStdString();
        names.insert(nameOf(e));
    }
}

// A parameter is put in once, whatever it holds: a file name with "%1" in it stays as it is.
TEST(Messages, ParametersAreTakenAsTheyAre) {
    EXPECT_EQ(
        msg(Msg::CannotCreateFile, QStringLiteral("/out/%2.jpg"), QStringLiteral("Disk full")),
        "Cannot create file \"/out/%2.jpg\". Disk full");
    EXPECT_EQ(msg(Msg::SourceMissing, QStringLiteral("/x/%1")), "Файл /x/%1 не существует!");
    EXPECT_EQ(msg(Msg::ImageWithoutSize, QStringLiteral("/x/%1.bmp")),
              "Изображение \"/x/%1.bmp\" не имеет размера: ширина или высота равна нулю, "
              "пропорции не определены!");
    EXPECT_EQ(msg(Msg::RunPosition, 17, 300), "17 из 300");
    EXPECT_EQ(msg(Msg::JpegError, 53), "JPEG error #53");
    // Picked at run time with an argument short: its place stays as it is.
    EXPECT_EQ(messageText(Msg::CannotOpenFile, {QStringLiteral("/a")}),
              "Cannot open file \"/a\". %2");
}

// The texts a user reads in the message boxes' frames, whatever language the desktop speaks.
TEST(Messages, MessageBoxCaptionsAndButtonsAreTheToolkits) {
    EXPECT_EQ(msg(Msg::WarningCaption), "Warning");
    EXPECT_EQ(msg(Msg::YesButton), "&Yes");
    EXPECT_EQ(msg(Msg::NoButton), "&No");
    EXPECT_EQ(msg(Msg::IgnoreButton), "&Ignore");
    EXPECT_EQ(msg(Msg::OkButton), "OK");
    EXPECT_EQ(msg(Msg::CancelButton), "Cancel");
}

} // namespace
} // namespace tobrik
