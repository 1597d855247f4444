// The main window: its controls, menus and shortcuts, and one handler per event. Handlers only
// gather values from the controls and call the commands of the other libraries.
#pragma once

#include "batch/BatchRun.h"
#include "listedit/NameBuffer.h"
#include "platform/Desktop.h"
#include "platform/FileList.h"

#include <functional>
#include <QList>
#include <QMainWindow>
#include <QUrl>
#include <vector>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;

namespace tobrik {

class FileListView;
class PreviewPane;

class TTobrik : public QMainWindow {
    Q_OBJECT
  public:
    // desktop answers every box and dialog; transfer writes the run's files (the real ones when
    // null).
    explicit TTobrik(Desktop& desktop, Transfer* transfer = nullptr, QWidget* parent = nullptr);
    ~TTobrik() override;

    // The designed client area below the menu bar.
    static constexpr QSize kClientSize{859, 588};

    // Controls, named as the window has always named them.
    FileList* Files;
    FileListView* ListBox;
    QFrame* Panel1;
    QLabel* Label1;
    QLineEdit* Dir;
    QPushButton* Button1;
    QFrame* Panel2;
    QLabel* Label2;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button4;
    QLabel* Label4;
    QCheckBox* Resizer;
    QRadioButton* ProW;
    QRadioButton* ProH;
    QRadioButton* Pro;
    QLabel* Label5;
    QLineEdit* EW;
    QLabel* Label6;
    QLineEdit* EH;
    QPushButton* Button5;
    QLabel* Label3;
    QCheckBox* Previu;
    PreviewPane* ImagePrev;

    // Menus and their items.
    QMenu* N1; // "Файл"
    QAction *N4, *N9, *N5, *N8, *N6, *N7;
    QMenu* N14; // "Правка"
    QAction *N15, *N16, *N17, *N18, *N20, *N21;
    QMenu* N2; // "Справка"
    QAction *N19, *N3;
    QMenu* PopupMenu;
    QAction *N10, *N11, *N12, *N13;

    // Handlers.
    void FormCreate();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void N3Click();
    void N7Click();
    void N10Click();
    void N11Click();
    void N12Click();
    void N13Click();
    void N19Click();
    void N21Click();
    void ListBoxClick();
    void ListBoxDblClick();
    void ImagePrevClick();

    // Runs a handler as every event does: an error that escapes it ends it and is shown in the
    // error box. Returns false when the handler failed.
    bool guarded(const std::function<void()>& handler);

    // Adds the local files among urls as the open dialog adds them (at the end in this order, or
    // at their places while sorted); folders and remote places are passed over without a word.
    void addLocalFiles(const QList<QUrl>& urls);
    // The tooltips: an entry's target (its number is its position), and the first entry's.
    QString entryTip(int position) const;
    QString targetFieldTip() const;

    // Where the help command looks for "ReadMe.txt": the current folder first, then beside the
    // program and in its installed data folder.
    static QString helpFilePath();
    static QString aboutText();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    struct Shortcut {
        QAction* item;       // the menu bar's item
        QAction* popupTwin;  // the pop-up menu's item with the same key, or null
        bool refreshesFirst; // items of "Правка" run ListBoxClick first
    };

    void createControls();
    void nameForScreenReaders();
    void createMenus();
    void createTabOrder();
    void connectHandlers();
    void layoutClient();
    using Handler = void (TTobrik::*)();
    // What an event connects to: its handler, run through guarded().
    std::function<void()> slot(Handler handler);
    QAction* addItem(QMenu* menu, const QString& caption, const QKeySequence& key, Handler handler);
    const Shortcut* shortcutFor(const QKeyEvent& event) const;
    void runShortcut(const Shortcut& shortcut);
    bool isOwnKeyEvent(QObject* watched) const;
    void keepDesignedSize();
    ResizeSettings resizeSettings() const;

    Desktop& desktop_;
    FileTransfer fileTransfer_;
    Transfer& transfer_;
    NameBuffer& buffer_;
    QWidget* client_;
    std::vector<Shortcut> shortcuts_;
    QString lastChosenFile_;
};

} // namespace tobrik
