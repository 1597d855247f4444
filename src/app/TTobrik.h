// The main window: its controls, menus and shortcuts, and one handler per event. Handlers only
// gather values from the controls and call the commands of the other libraries.
#pragma once

#include "batch/BatchRun.h"
#include "listedit/NameBuffer.h"
#include "platform/Desktop.h"
#include "platform/FileList.h"

#include <chrono>
#include <functional>
#include <optional>
#include <QList>
#include <QMainWindow>
#include <QUrl>
#include <utility>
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
class RunSession;

class TTobrik : public QMainWindow {
    Q_OBJECT
  public:
    // desktop answers every box and dialog; transfer writes the run's files (the real ones when
    // null).
    explicit TTobrik(Desktop& desktop, Transfer* transfer = nullptr, QWidget* parent = nullptr);
    ~TTobrik() override;

    // The client area below the menu bar while the window is not maximized.
    static constexpr QSize kClientSize{859, 588};
    // How long a run works before its progress window shows.
    void setProgressDelay(std::chrono::milliseconds delay) { progressDelay_ = delay; }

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

    // Adds the local files among urls as the open dialog adds them (at the end in this order, or
    // at their places while sorted). A folder adds the files directly inside it, not its
    // subfolders nor hidden files, in the sorted list's order; remote places are passed over
    // without a word.
    void addLocalFiles(const QList<QUrl>& urls);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // During a run: stops it, and the window closes once it has stopped.
    void closeEvent(QCloseEvent* event) override;

  private:
    using Handler = void (TTobrik::*)();

    void createControls();
    void placeFileControls();
    void placeImageControls();
    void nameForScreenReaders();
    void createMenus();
    void createTabOrder();
    void connectHandlers();
    // Runs a handler as every event does: an error that escapes it ends it and is shown in the
    // error box. Returns false when the handler failed.
    bool guarded(const std::function<void()>& handler);
    // What an event connects to: its handler, run through guarded().
    std::function<void()> slot(Handler handler);
    // A menu of the menu bar; onOpen, when given, runs each time it opens.
    QMenu* addMenu(const char* name, const QString& caption, Handler onOpen = nullptr);
    // A menu item with its key and handler. The key is shown in the menu and routed by the
    // window's ShortcutRouter, so adding an item here is all a new command with a key needs.
    QAction* addItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& key,
                     Handler handler);

    // For the keys: the focused control's pop-up menu, then the menu bar's menus; and what a
    // menu runs as it opens (false when that failed).
    QList<QMenu*> keyedMenus() const;
    bool runOpening(QMenu* menu);

    // The batch run, with the keyboard focus kept where it was when the run began.
    BatchJob gatherJob() const;
    void runKeepingFocus(const BatchJob& job);

    // The tooltips: an entry's target (its number is its position), and the first entry's.
    QString entryTip(int position) const;
    QString targetFieldTip() const;

    void layoutClient();
    QSize normalSize() const; // the whole window while not maximized
    ResizeSettings resizeSettings() const;

    // Controls. The names are the window's resource names, also given as object names.
    FileList* Files = nullptr;       // the list's entries, selection and current entry
    FileListView* ListBox = nullptr; // the file list, right of Panel2
    QFrame* Panel1 = nullptr;        // top strip holding the target field
    QLabel* Label1 = nullptr;        // "Папка сохранения:"
    QLineEdit* Dir = nullptr;        // the target pattern: folder and mask
    QPushButton* Button1 = nullptr;  // "Обзор...": choose the folder and mask
    QFrame* Panel2 = nullptr;        // left column of commands and image settings
    QLabel* Label2 = nullptr;        // "Работа с файлами"
    QPushButton* Button2 = nullptr;  // "Добавить файл..."
    QPushButton* Button3 = nullptr;  // "Переименовать": the batch run
    QPushButton* Button4 = nullptr;  // "Очистить": empties the list
    QLabel* Label4 = nullptr;        // "Работа с изображениями"
    QCheckBox* Resizer = nullptr;    // "Менять размер": scale images during the run
    QRadioButton* ProW = nullptr;    // "Пропорционально W": scale to the given width
    QRadioButton* ProH = nullptr;   // "Пропорционально H": scale to the given height
    QRadioButton* Pro = nullptr;    // "Непропорционально": both sizes given
    QLabel* Label5 = nullptr;       // "Width (ширина)"
    QLineEdit* EW = nullptr;        // new width in pixels
    QLabel* Label6 = nullptr;       // "Height (высота)"
    QLineEdit* EH = nullptr;        // new height in pixels
    QPushButton* Button5 = nullptr; // "Изменить размер": the resize-only command
    QLabel* Label3 = nullptr;       // "Предпросмотр изображений"
    QCheckBox* Previu = nullptr;    // "Вкл.": preview on or off
    PreviewPane* ImagePrev = nullptr; // the preview picture; a click opens the current entry

    // Menu bar.
    QMenu* N1 = nullptr;    // Файл
    QAction* N4 = nullptr;  // Файл → Добавить..., Ctrl+F
    QAction* N9 = nullptr;  // Файл → Выбрать папку..., Ctrl+D
    QAction* N5 = nullptr;  // Файл → Переименовать, Ctrl+R
    QAction* N8 = nullptr;  // Файл → Очистить, Ctrl+Del
    QAction* N6 = nullptr;  // Файл → separator
    QAction* N7 = nullptr;  // Файл → Выход, F10
    QMenu* N14 = nullptr;   // Правка; opening it runs ListBoxClick
    QAction* N15 = nullptr; // Правка → Вырезать, Ctrl+X
    QAction* N16 = nullptr; // Правка → Копировать, Ctrl+C
    QAction* N17 = nullptr; // Правка → Вставить, Ctrl+V
    QAction* N18 = nullptr; // Правка → Удалить, Del
    QAction* N20 = nullptr; // Правка → separator
    QAction* N21 = nullptr; // Правка → Сортировать, Ctrl+S (checked while sorted)
    QMenu* N2 = nullptr;    // Справка
    QAction* N19 = nullptr; // Справка → Справка..., F1
    QAction* N3 = nullptr;  // Справка → О программе..., Ctrl+H

    // The list's pop-up menu; opening it runs ListBoxClick.
    QMenu* PopupMenu = nullptr;
    QAction* N10 = nullptr; // Вырезать, Ctrl+X
    QAction* N11 = nullptr; // Копировать, Ctrl+C
    QAction* N12 = nullptr; // Вставить, Ctrl+V
    QAction* N13 = nullptr; // Удалить, Del

    Desktop& desktop_;
    FileTransfer fileTransfer_;
    Transfer& transfer_;
    NameBuffer& buffer_;
    QWidget* client_ = nullptr;
    // The menus that run a handler as they open, which their items' keys run first too.
    std::vector<std::pair<QMenu*, Handler>> openHandlers_;
    RunSession* run_ = nullptr; // the run under way
    bool closeAfterRun_ = false;
    std::optional<std::chrono::milliseconds> progressDelay_; // the session's own when unset
    QString lastChosenFile_;
};

} // namespace tobrik
