// Each box speaks one language: the program's own texts are Russian, the system's, the codec's
// and the toolkit's are English, as the window shows them.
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

// The Latin words a Russian text may hold: names, file formats and the captions of the size
// boxes, which the window shows in both languages.
QStringList foreignWords(const QString& text) {
    static const QSet<QString> allowed{"Tobrik", "Professional", "JPEG",  "BMP", "W",
                                       "H",      "Width",        "Height"};
    QStringList found;
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]+"));
    for (auto it = latin.globalMatch(text); it.hasNext();) {
        const QString word = it.next().captured();
        if (!allowed.contains(word))
            found << word;
    }
    return found;
}

TEST(Messages, RussianTextsHoldNoEnglish) {
    const ru::WindowCaptions& c = ru::windowCaptions();
    const ru::ScreenReaderTexts& t = ru::screenReaderTexts();
    const QString arg = QStringLiteral("/файлы/снимок"); // what a parameter brings in
    const QStringList texts{c.Label1,
                            c.Button1,
                            c.Label2,
                            c.Button2,
                            c.Button3,
                            c.Button4,
                            c.Label4,
                            c.Resizer,
                            c.ProW,
                            c.ProH,
                            c.Pro,
                            c.Label5,
                            c.Label6,
                            c.Button5,
                            c.Label3,
                            c.Previu,
                            c.N1,
                            c.N4,
                            c.N9,
                            c.N5,
                            c.N8,
                            c.N7,
                            c.N14,
                            c.N15,
                            c.N16,
                            c.N17,
                            c.N18,
                            c.N21,
                            c.N2,
                            c.N19,
                            c.N3,
                            t.listName,
                            t.listDescription,
                            t.targetName,
                            t.targetDescription,
                            t.browseDescription,
                            t.runDescription,
                            t.resizerDescription,
                            t.widthName,
                            t.widthDescription,
                            t.heightName,
                            t.heightDescription,
                            t.resizeOnlyDescription,
                            t.previewSwitchDescription,
                            t.previewName,
                            t.previewDescription,
                            t.replaceYes,
                            t.replaceNo,
                            t.replaceIgnore,
                            ru::aboutText(),
                            ru::enterWidth(),
                            ru::enterHeight(),
                            ru::enterWidthAndHeight(),
                            ru::fillAllFields(),
                            ru::sourceMissing(arg),
                            ru::replaceQuestion(arg),
                            ru::runSucceeded(),
                            ru::runPosition(0, 2),
                            ru::chooseFolderCaption(),
                            ru::maskPromptCaption(),
                            ru::maskPromptText(),
                            ru::tipWillBeWritten(arg),
                            ru::tipNoFolder(),
                            ru::tipNoMask(),
                            ru::tipNotAnImage(),
                            ru::tipEmptyList(),
                            ru::previewOnlyImages(),
                            ru::previewUnavailable(),
                            ru::imageWithoutSize(arg),
                            ru::newSizeTooLarge()};
    for (const QString& text : texts) {
        EXPECT_TRUE(hasCyrillic(text)) << text.toStdString();
        EXPECT_EQ(foreignWords(text), QStringList()) << text.toStdString();
    }
}

TEST(Messages, EnglishTextsHoldNoRussian) {
    const QStringList texts{en::outOfResources(),
                            en::jpegError(42),
                            en::cannotOpenFile("/a", "No such file or directory"),
                            en::cannotCreateFile("/a", "Permission denied"),
                            en::notAValidInteger("x"),
                            en::listIndexOutOfBounds(3),
                            en::bitmapNotValid(),
                            en::streamReadError(),
                            en::unknownPictureExtension("png"),
                            en::cannotSaveToDisk("/out", "Input/output error"),
                            en::sameFile(),
                            en::notARegularFile(),
                            en::warningCaption(),
                            en::okButton(),
                            en::cancelButton(),
                            en::yesButton(),
                            en::noButton(),
                            en::ignoreButton(),
                            en::commandLineDescription(),
                            en::fileArgumentDescription()};
    for (const QString& text : texts) {
        EXPECT_FALSE(text.isEmpty());
        EXPECT_FALSE(hasCyrillic(text)) << text.toStdString();
    }
}

// A parameter is put in once, whatever it holds: a file name with "%1" in it stays as it is.
TEST(Messages, ParametersAreTakenAsTheyAre) {
    EXPECT_EQ(en::cannotCreateFile("/out/%2.jpg", "Disk full"),
              "Cannot create file \"/out/%2.jpg\". Disk full");
    EXPECT_EQ(ru::sourceMissing("/x/%1"), "Файл /x/%1 не существует!");
    EXPECT_EQ(ru::imageWithoutSize("/x/%1.bmp"),
              "Изображение \"/x/%1.bmp\" не имеет размера: ширина или высота равна нулю, "
              "пропорции не определены!");
}

} // namespace
} // namespace tobrik
