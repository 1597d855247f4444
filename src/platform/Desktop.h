// The desktop services the program talks to: its message boxes, dialogs and the shell's "open".
// Everything modal goes through this interface so that commands can be driven by a scripted
// fake in tests; the program itself uses QtDesktop.
#pragma once

#include <optional>
#include <QString>
#include <QStringList>

namespace tobrik {

class Desktop {
  public:
    enum class Answer { Yes, No, Ignore, Cancel };

    virtual ~Desktop() = default;

    // Information message: caption "Tobrik", one "OK" button. A '\r' in text starts a new line.
    virtual void information(const QString& text) = 0;
    // Warning question: caption "Warning", buttons "&Yes", "&No", "&Ignore"; Enter gives Yes,
    // Esc gives No, the title bar's close button gives Cancel.
    virtual Answer warningQuestion(const QString& text) = 0;
    // Input prompt with OK and Cancel and an edit line of at most 255 characters; returns the
    // line on OK and defaultText on Cancel or close.
    virtual QString inputPrompt(const QString& caption, const QString& prompt,
                                const QString& defaultText) = 0;
    // Error box: caption "Tobrik", the error icon. The text arrives already finished
    // (see errorBoxText).
    virtual void errorBox(const QString& text) = 0;
    // Multi-select open dialog over all files; opens at initialPath when that is not empty.
    // Returns the chosen paths in the dialog's order, or nothing when cancelled.
    virtual std::optional<QStringList> openFiles(const QString& initialPath) = 0;
    // Folder browser with the given title; only folders can be chosen, nothing is preselected.
    virtual std::optional<QString> selectDirectory(const QString& title) = 0;
    // Hands a local file to the desktop's associated program. The outcome is not reported.
    virtual void openDocument(const QString& path) = 0;
};

} // namespace tobrik
