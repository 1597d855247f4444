// A real main window on the offscreen platform, answered by the scripted desktop.
#pragma once

#include "app/FileListView.h"
#include "app/TTobrik.h"
#include "FakeDesktop.h"

#include <gtest/gtest.h>
#include <memory>
#include <QApplication>
#include <QTest>

namespace tobrik::test {

// Records what the run hands over instead of writing files. The run calls it on its own thread;
// the test reads it once the run has ended.
class RecordingTransfer : public Transfer {
  public:
    QStringList copies;
    std::optional<QString> copy(const QString& source, const QString& target) override {
        copies << source + QStringLiteral(" -> ") + target;
        return std::nullopt;
    }
    std::optional<QByteArray> scale(const QString& source, const ResizeSettings&) override {
        return source.toUtf8();
    }
    void write(const QString& target, const QByteArray& scaledSource) override {
        copies << QString::fromUtf8(scaledSource) + QStringLiteral(" => ") + target;
    }
};

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window = std::make_unique<TTobrik>(desktop, useRecordingTransfer ? &transfer : nullptr);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    TTobrik& w() { return *window; }

    void fill(const QStringList& texts) { w().Files->append(texts); }
    void select(std::initializer_list<int> rows) {
        for (int r : rows)
            w().Files->selectionModel()->select(w().Files->index(r), QItemSelectionModel::Select);
    }
    // Presses a key where the focus is, the way a user's key arrives.
    void press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        target->setFocus();
        QTest::keyClick(target, key, mods);
    }

    bool useRecordingTransfer = true;
    FakeDesktop desktop;
    RecordingTransfer transfer;
    std::unique_ptr<TTobrik> window;
};

} // namespace tobrik::test
