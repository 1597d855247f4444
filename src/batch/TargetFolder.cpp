#include "TargetFolder.h"

namespace tobrik {

std::optional<QString> chooseTargetFolder(Desktop& desktop, QChar separator) {
    const std::optional<QString> folder =
        desktop.selectDirectory(QStringLiteral("Выберите папку..."));
    if (!folder)
        return std::nullopt;
    // The separator is added even after a root folder that already ends in one; the doubled
    // separator is harmless to the pattern and to the file system.
    return *folder + separator;
}

QString askTargetMask(Desktop& desktop) {
    return desktop.inputPrompt(
        QStringLiteral("Маска файла"),
        QStringLiteral("Введите маску файла...\r* - порядковый номер, начиная с 0\r"
                       "? - тот же символ или расширение, что и в исходном"),
        QString());
}

} // namespace tobrik
