// The Desktop of the running program: Qt message boxes and dialogs, and QDesktopServices for
// opening files. The toolkit's own captions and button texts stay English (no translation is
// loaded); the program's texts are passed in by the caller.
#pragma once

#include "Desktop.h"

class QWidget;

namespace tobrik {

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
