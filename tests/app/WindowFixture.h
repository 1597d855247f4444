// A real main window on the offscreen platform, answered by the scripted desktop.
#pragma once

#include "app/FileListView.h"
#include "app/PreviewPane.h"
#include "app/TTobrik.h"
#include "FakeDesktop.h"

#include <gtest/gtest.h>
#include <memory>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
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

// The window's controls and menu items, found by their resource names as a user's tools (an
// accessibility client, a test robot) find them.
class Controls {
    QWidget& window_; // first: the members below are found in it as they are made

  public:
    explicit Controls(QWidget& window) : window_(window) {}

    FileList* Files = find<FileList>("Files");
    FileListView* ListBox = find<FileListView>("ListBox");
    QFrame *Panel1 = find<QFrame>("Panel1"), *Panel2 = find<QFrame>("Panel2");
    QLabel *Label1 = find<QLabel>("Label1"), *Label2 = find<QLabel>("Label2"),
           *Label3 = find<QLabel>("Label3"), *Label4 = find<QLabel>("Label4"),
           *Label5 = find<QLabel>("Label5"), *Label6 = find<QLabel>("Label6");
    QLineEdit *Dir = find<QLineEdit>("Dir"), *EW = find<QLineEdit>("EW"),
              *EH = find<QLineEdit>("EH");
    QPushButton *Button1 = find<QPushButton>("Button1"), *Button2 = find<QPushButton>("Button2"),
                *Button3 = find<QPushButton>("Button3"), *Button4 = find<QPushButton>("Button4"),
                *Button5 = find<QPushButton>("Button5");
    QCheckBox *Resizer = find<QCheckBox>("Resizer"), *Previu = find<QCheckBox>("Previu");
    QRadioButton *ProW = find<QRadioButton>("ProW"), *ProH = find<QRadioButton>("ProH"),
                 *Pro = find<QRadioButton>("Pro");
    PreviewPane* ImagePrev = find<PreviewPane>("ImagePrev");
    QMenu *N1 = find<QMenu>("N1"), *N14 = find<QMenu>("N14"), *N2 = find<QMenu>("N2"),
          *PopupMenu = find<QMenu>("PopupMenu");
    QAction *N4 = find<QAction>("N4"), *N9 = find<QAction>("N9"), *N5 = find<QAction>("N5"),
            *N8 = find<QAction>("N8"), *N6 = find<QAction>("N6"), *N7 = find<QAction>("N7"),
            *N15 = find<QAction>("N15"), *N16 = find<QAction>("N16"), *N17 = find<QAction>("N17"),
            *N18 = find<QAction>("N18"), *N20 = find<QAction>("N20"), *N21 = find<QAction>("N21"),
            *N19 = find<QAction>("N19"), *N3 = find<QAction>("N3"), *N10 = find<QAction>("N10"),
            *N11 = find<QAction>("N11"), *N12 = find<QAction>("N12"), *N13 = find<QAction>("N13");

  private:
    template <typename T> T* find(const char* name) {
        T* found = window_.findChild<T*>(QString::fromLatin1(name));
        if (!found)
            ADD_FAILURE() << "the window has no " << name;
        return found;
    }
};

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window = std::make_unique<TTobrik>(desktop, useRecordingTransfer ? &transfer : nullptr);
        ui = std::make_unique<Controls>(*window);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    TTobrik& w() { return *window; }
    Controls& c() const { return *ui; }

    void fill(const QStringList& texts) { c().Files->append(texts); }
    void select(std::initializer_list<int> rows) {
        for (int r : rows)
            c().Files->selectionModel()->select(c().Files->index(r), QItemSelectionModel::Select);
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
    std::unique_ptr<Controls> ui;
};

} // namespace tobrik::test
