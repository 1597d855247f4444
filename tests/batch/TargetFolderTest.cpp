// The folder-and-mask command with the scripted desktop.
#include "batch/TargetFolder.h"

#include "FakeDesktop.h"

#include <gtest/gtest.h>

namespace tobrik {
namespace {

using Shown = test::FakeDesktop::Shown;

// The exact mask prompt, with its lines split by \r as the boxes show them; the prompt tests
// compare the recorded text against it word for word.
const QString kMaskPrompt = "Введите маску файла...\r* - порядковый номер, начиная с 0\r"
                            "? - тот же символ или расширение, что и в исходном";

// Also records the prompt's default text, which the fake answers with on Cancel.
class RecordingDesktop : public test::FakeDesktop {
  public:
    // One entry for each inputPrompt call, in call order, so a test can check which default every
    // prompt offered.
    QStringList defaults;
    QString inputPrompt(const QString& caption, const QString& prompt,
                        const QString& defaultText) override {
        defaults << defaultText;
        // Forwarding keeps the fake's own behaviour: it still records the box and gives the next
        // scripted reply.
        return FakeDesktop::inputPrompt(caption, prompt, defaultText);
    }
};

// Both steps in the window's order: the prompt only after a folder was chosen.
std::optional<QString> chooseTargetPattern(Desktop& desktop, QChar separator) {
    const std::optional<QString> folder = chooseTargetFolder(desktop, separator);
    // A Cancel in the folder browser ends here, so the mask prompt is never shown.
    if (!folder)
        return std::nullopt;
    // Folder and mask are joined with nothing between them: the chosen folder already ends in the
    // separator, so "/home/user/out" comes back as "/home/user/out/" and a root "/" as "//".
    return *folder + askTargetMask(desktop);
}

// No folder choice is scripted, so the fake's browser returns nothing; only the browser's box may
// be recorded.
TEST(ChooseTargetPattern, CancelInTheBrowserGivesNothingAndNoPrompt) {
    RecordingDesktop desktop;
    EXPECT_EQ(chooseTargetFolder(desktop, u'/'), std::nullopt);
    EXPECT_EQ(desktop.shown, (std::vector<Shown>{{"folder", "Выберите папку...", {}}}));
}

TEST(ChooseTargetPattern, FolderSeparatorAndMask) {
    RecordingDesktop desktop;
    desktop.folderChoices = {QString("/home/user/out")};
    desktop.promptReplies = {"img_*.?"};
    EXPECT_EQ(chooseTargetPattern(desktop, u'/'), QString("/home/user/out/img_*.?"));
    const std::vector<Shown> expected = {{"folder", "Выберите папку...", {}},
                                         {"prompt", kMaskPrompt, "Маска файла"}};
    EXPECT_EQ(desktop.shown, expected);
    // The prompt opens with an empty default, and that empty text is also what a Cancel returns.
    EXPECT_EQ(desktop.defaults, QStringList{""});
}

// The prompt's Cancel gives an empty mask, so the folder with its separator is kept as the whole
// pattern.
TEST(ChooseTargetPattern, CancelInThePromptKeepsTheFolderAndSeparator) {
    RecordingDesktop desktop;
    desktop.folderChoices = {QString("/home/user/out")};
    EXPECT_EQ(chooseTargetPattern(desktop, u'/'), QString("/home/user/out/"));
    EXPECT_EQ(desktop.texts("prompt"), QStringList{kMaskPrompt});
}

TEST(ChooseTargetPattern, RootFolderGivesADoubledSeparator) {
    RecordingDesktop desktop;
    desktop.folderChoices = {QString("/"), QString("C:\\")};
    desktop.promptReplies = {"img_*.?", "img_*.?"};
    EXPECT_EQ(chooseTargetPattern(desktop, u'/'), QString("//img_*.?"));
    EXPECT_EQ(chooseTargetPattern(desktop, u'\\'), QString("C:\\\\img_*.?"));
}

TEST(ChooseTargetPattern, MaskIsTakenAsTyped) {
    RecordingDesktop desktop;
    // The mask is joined unchanged: spaces, "..", quotes and non-Latin letters are neither trimmed
    // nor resolved.
    desktop.folderChoices = {QString("/мои фото")};
    desktop.promptReplies = {" sub/../копия \"*\" ?.? "};
    EXPECT_EQ(chooseTargetPattern(desktop, u'/'), QString("/мои фото/ sub/../копия \"*\" ?.? "));
}

} // namespace
} // namespace tobrik
