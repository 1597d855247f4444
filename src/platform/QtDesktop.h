// The Desktop of the running program: Qt message boxes and dialogs, and QDesktopServices for
// opening files. The file dialog and the folder browser are the system's and speak the desktop's
// language (toolkitTranslator); the message boxes' captions and buttons are set here, in English,
// whatever translation is loaded; the program's texts are passed in by the caller.
#pragma once

#include "Desktop.h"

#include <memory>
#include <QLocale>

class QTranslator;
class QWidget;

namespace tobrik {

// Qt's own translation for the language of locale (qtbase_<language>.qm from the translations
// folder beside the program, else Qt's), to be installed in the application; nothing when there
// is none, as for English.
std::unique_ptr<QTranslator> toolkitTranslator(const QLocale& locale = QLocale::system());

class QtDesktop : public Desktop {
  public:
    explicit QtDesktop(QWidget* owner = nullptr) : owner_(owner) {}
    void setOwner(QWidget* owner) { owner_ = owner; }

    void information(const QString& text) override;
    Answer warningQuestion(const QString& text) override;
    QString inputPrompt(const QString& caption, const QString& prompt,
                        const QString& defaultText) override;
    void errorBox(const QString& text) override;
    std::optional<QStringList> openFiles(const QString& initialPath) override;
    std::optional<QString> selectDirectory(const QString& title) override;
    void openDocument(const QString& path) override;

  private:
    QWidget* owner_;
};

} // namespace tobrik
