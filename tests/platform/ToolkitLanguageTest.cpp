// On a Russian desktop (the test runs with LANG=ru_RU.UTF-8) the file dialog and the folder
// browser speak Russian through Qt's own translation, and English on an English desktop; the
// message boxes keep the toolkit's English captions and buttons with the translation loaded.
#include "platform/QtDesktop.h"

#include "ModalBoxes.h"

#include <functional>
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QKeySequence>
#include <QLabel>
#include <QTemporaryDir>
#include <QTranslator>

namespace tobrik {
namespace {

using test::buttonTexts;
using test::withModal;

class ToolkitLanguage : public ::testing::Test {
  protected:
    // Installs Qt's translation for locale, as the program does at its start.
    void speak(const QLocale& locale) {
        translator = toolkitTranslator(locale);
        if (translator)
            QCoreApplication::installTranslator(translator.get());
    }
    void TearDown() override {
        if (translator)
            QCoreApplication::removeTranslator(translator.get());
    }

    // What the user reads of the dialog a call opens: its title, its buttons and its labels.
    template <typename Call> QStringList readDialog(Call call) {
        QStringList seen;
        withModal(
            [&](QWidget* dialog) {
                seen << dialog->windowTitle() << buttonTexts(dialog);
                for (QLabel* label : dialog->findChildren<QLabel*>())
                    if (label->isVisible() && !label->text().isEmpty())
                        seen << label->text();
                static_cast<QDialog*>(dialog)->reject();
            },
            call);
        return seen;
    }

    QtDesktop desktop;
    QTemporaryDir dir;
    std::unique_ptr<QTranslator> translator;
};

TEST_F(ToolkitLanguage, TheDesktopIsRussianAndQtHasItsTranslation) {
    ASSERT_EQ(QLocale::system().language(), QLocale::Russian);
    speak(QLocale::system());
    ASSERT_NE(translator, nullptr) << "Qt's translations are missing (qt6-translations-l10n)";
    EXPECT_EQ(translator->language(), "ru_RU");
}

// The add-files dialog and the folder browser: their titles, buttons and labels.
TEST_F(ToolkitLanguage, FileDialogsSpeakTheDesktopsLanguage) {
    const struct {
        QLocale locale;
        QStringList openDialog, folderBrowser;
    } cases[] = {
        {QLocale::system(),
         {"Открыть", "&Открыть", "Отмена", "Перейти к:", "&Имя файла:", "Типы файлов:"},
         {"Выберите папку...", "&Выбрать", "Отмена", "Перейти к:", "Каталог:", "Типы файлов:"}},
        {QLocale(QLocale::English, QLocale::UnitedStates),
         {"Open", "&Open", "Cancel", "Look in:", "File &name:", "Files of type:"},
         {"Выберите папку...", "&Choose", "Cancel", "Look in:", "Directory:", "Files of type:"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        speak(c.locale);
        EXPECT_EQ(readDialog([&] { return desktop.openFiles(dir.filePath("a.txt")); }),
                  c.openDialog);
        EXPECT_EQ(readDialog([&] { return desktop.selectDirectory("Выберите папку..."); }),
                  c.folderBrowser);
        TearDown();
        translator.reset();
    }
}

// With the Russian translation loaded, every box keeps the toolkit's English caption and buttons.
TEST_F(ToolkitLanguage, MessageBoxesKeepTheirEnglishCaptionsAndButtons) {
    speak(QLocale::system());
    ASSERT_NE(translator, nullptr);
    const auto titleAndButtons = [](QWidget* box) {
        return QStringList{box->windowTitle()} + buttonTexts(box);
    };
    const struct {
        const char* box;
        std::function<void()> open;
        QStringList expected;
    } cases[] = {
        {"information",
         [&] { desktop.information("Операция успешно завершена!"); },
         {"Tobrik", "OK"}},
        {"warning question",
         [&] { desktop.warningQuestion("Файл уже существует. Заменить?"); },
         {"Warning", "&Yes", "&No", "&Ignore"}},
        {"input prompt",
         [&] { desktop.inputPrompt("Маска файла", "Введите маску файла...", ""); },
         {"Маска файла", "OK", "Cancel"}},
        {"error box", [&] { desktop.errorBox("JPEG error #53."); }, {"Tobrik", "OK"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        QStringList seen;
        withModal(
            [&](QWidget* box) {
                seen = titleAndButtons(box);
                static_cast<QDialog*>(box)->reject();
            },
            c.open);
        EXPECT_EQ(seen, c.expected);
    }
}

// The menus show their shortcuts through the toolkit: they read the same on a Russian desktop.
TEST_F(ToolkitLanguage, ShortcutsReadTheSameWithTheTranslationLoaded) {
    speak(QLocale::system());
    ASSERT_NE(translator, nullptr);
    const QStringList shown{
        QKeySequence(Qt::CTRL | Qt::Key_Delete).toString(QKeySequence::NativeText),
        QKeySequence(Qt::CTRL | Qt::Key_F).toString(QKeySequence::NativeText),
        QKeySequence(Qt::Key_Delete).toString(QKeySequence::NativeText),
        QKeySequence(Qt::Key_F10).toString(QKeySequence::NativeText)};
    EXPECT_EQ(shown, (QStringList{"Ctrl+Del", "Ctrl+F", "Del", "F10"}));
}

} // namespace
} // namespace tobrik
