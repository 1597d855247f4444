// A scripted Desktop for tests: records every box and dialog, answers from queues.
#pragma once

#include "platform/Desktop.h"
#include "QtPrinters.h"

#include <deque>
#include <functional>
#include <QStringList>
#include <stdexcept>
#include <vector>

namespace tobrik::test {

class FakeDesktop : public Desktop {
  public:
    struct Shown {
        QString kind; // "information", "warning", "prompt", "error", "open", "folder", "shell"
        QString text; // the message, the prompt text, the dialog title or the opened path
        QString caption;
        bool operator==(const Shown&) const = default;
    };

    std::vector<Shown> shown;
    std::deque<Answer> answers;          // for warningQuestion; empty: No
    std::deque<QString> promptReplies;   // for inputPrompt; empty: the default
    std::deque<QStringList> fileChoices; // for openFiles; an empty list or none: cancel
    std::deque<QString> folderChoices;   // for selectDirectory; an empty text or none: cancel
    QStringList openFilesInitialPaths;
    // Runs as each box or dialog is shown, before it answers: what the user could do meanwhile.
    std::function<void(const Shown&)> whileShown;

    void information(const QString& text) override { record({"information", text, {}}); }
    Answer warningQuestion(const QString& text) override {
        record({"warning", text, {}});
        return pop(answers, Answer::No);
    }
    QString inputPrompt(const QString& caption, const QString& prompt,
                        const QString& defaultText) override {
        record({"prompt", prompt, caption});
        return pop(promptReplies, defaultText);
    }
    void errorBox(const QString& text) override { record({"error", text, {}}); }
    std::optional<QStringList> openFiles(const QString& initialPath) override {
        record({"open", initialPath, {}});
        openFilesInitialPaths << initialPath;
        const QStringList chosen = pop(fileChoices, QStringList{});
        return chosen.isEmpty() ? std::nullopt : std::optional<QStringList>(chosen);
    }
    std::optional<QString> selectDirectory(const QString& title) override {
        record({"folder", title, {}});
        const QString chosen = pop(folderChoices, QString{});
        return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
    }
    void openDocument(const QString& path) override { record({"shell", path, {}}); }

    // The texts of every box of one kind, in order.
    QStringList texts(const QString& kind) const {
        QStringList out;
        for (const auto& s : shown)
            if (s.kind == kind)
                out << s.text;
        return out;
    }

  private:
    void record(const Shown& box) {
        shown.push_back(box);
        if (whileShown)
            whileShown(box);
    }
    template <typename T> static T pop(std::deque<T>& q, const T& fallback) {
        if (q.empty())
            return fallback;
        T v = std::move(q.front());
        q.pop_front();
        return v;
    }
};

} // namespace tobrik::test
