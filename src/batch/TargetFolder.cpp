#include "TargetFolder.h"

#include "platform/Messages.h"

namespace tobrik {

std::optional<QString> chooseTargetFolder(Desktop& desktop, QChar separator) {
    const std::optional<QString> folder = desktop.selectDirectory(msg(Msg::ChooseFolderCaption));
    if (!folder)
        return std::nullopt;
    // The separator is added even after a root folder that already ends in one; the doubled
    // separator is harmless to the pattern and to the file system.
    return *folder + separator;
}

QString askTargetMask(Desktop& desktop) {
    return desktop.inputPrompt(msg(Msg::MaskPromptCaption), msg(Msg::MaskPromptText), QString());
}

} // namespace tobrik
