/*
 * Builds the main window and routes every event to its handler. Each button, list signal and menu
 * item connects through slot(), which drops the event while run_ is set and otherwise runs the
 * handler inside guarded(), so an escaping error ends up in the error box. Button3Click is the
 * batch run: runKeepingFocus keeps a RunSession on its own stack, points run_ at it while it
 * works, and puts the focus back afterwards. A close requested during a run only stops the run and
 * sets closeAfterRun_; Button3Click then closes the window once the run has returned.
 */
#include "TTobrik.h"

#include "batch/TargetFolder.h"
#include "FileListView.h"
#include "FixedSizeWindow.h"
#include "HelpFile.h"
#include "imaging/Preview.h"
#include "imaging/ResizeOnly.h"
#include "listedit/EditCommands.h"
#include "os/FileOps.h"
#include "platform/Error.h"
#include "platform/Messages.h"
#include "platform/PathBytes.h"
#include "PreviewPane.h"
#include "RunSession.h"
#include "ShortcutRouter.h"
#include "TargetTip.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QToolTip>

namespace tobrik {

// When transfer is null, the window's own fileTransfer_ writes the run's files.
TTobrik::TTobrik(Desktop& desktop, Transfer* transfer, QWidget* parent)
    : QMainWindow(parent), desktop_(desktop), transfer_(transfer ? *transfer : fileTransfer_),
      buffer_(NameBuffer::program()) {
    setObjectName(QStringLiteral("Tobrik"));
    setWindowTitle(QStringLiteral("Tobrik"));
    createControls();
    createMenus();
    createTabOrder();
    // Must follow createMenus: it connects aboutToShow for each menu that openHandlers_ holds by
    // then, and a later menu would get no open handler.
    connectHandlers();
    // Parented to this window, so it goes with it. Both callbacks run at each key press, so the
    // list's focus and each item's state are read at that moment.
    new ShortcutRouter(
        this, [this] { return keyedMenus(); }, [this](QMenu* menu) { return runOpening(menu); });
    new FixedSizeWindow(this, [this] { return normalSize(); });
    move(228, 181);
    ListBox->setFocus();
    FormCreate();
}

TTobrik::~TTobrik() = default;

void TTobrik::connectHandlers() {
    connect(Button1, &QPushButton::clicked, this, slot(&TTobrik::Button1Click));
    connect(Button2, &QPushButton::clicked, this, slot(&TTobrik::Button2Click));
    connect(Button3, &QPushButton::clicked, this, slot(&TTobrik::Button3Click));
    connect(Button4, &QPushButton::clicked, this, slot(&TTobrik::Button4Click));
    connect(Button5, &QPushButton::clicked, this, slot(&TTobrik::Button5Click));
    connect(ListBox, &FileListView::userSelected, this, slot(&TTobrik::ListBoxClick));
    connect(ListBox, &FileListView::doubleClickedEntry, this, slot(&TTobrik::ListBoxDblClick));
    connect(ListBox, &FileListView::urlsDropped, this,
            [this](const QList<QUrl>& urls) { guarded([&] { addLocalFiles(urls); }); });
    // Opening a menu runs its handler through slot() as well, so during a run opening it refreshes
    // nothing.
    for (const auto& [menu, onOpen] : openHandlers_)
        connect(menu, &QMenu::aboutToShow, this, slot(onOpen));
    connect(ListBox, &FileListView::contextMenuWanted, this,
            [this](const QPoint& at) { PopupMenu->exec(at); });
    connect(ImagePrev, &PreviewPane::clicked, this, slot(&TTobrik::ImagePrevClick));

    // Only the radio button that is on is a tab stop; the others still take a click.
    for (QRadioButton* radio : {ProW, ProH, Pro}) {
        // Keeps Tab on the selected radio button: turning one on makes it a tab stop and turning
        // the others off leaves them click-only.
        const auto follow = [radio](bool on) {
            radio->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
        };
        follow(radio->isChecked());
        connect(radio, &QRadioButton::toggled, radio, follow);
    }
}

// run_ is checked when the event fires, not when it is connected, so a connection made before a
// run is still blocked during it.
std::function<void()> TTobrik::slot(Handler handler) {
    return [this, handler] {
        // Nothing else starts while a run works, not even through the accessibility interface.
        if (!run_)
            guarded([this, handler] { (this->*handler)(); });
    };
}

// Error is caught first, and bad_alloc before the generic std::exception it derives from. An
// exception of any other type is not caught here.
bool TTobrik::guarded(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const Error& e) {
        desktop_.errorBox(errorBoxText(e.message()));
    } catch (const std::bad_alloc&) {
        desktop_.errorBox(errorBoxText(outOfResourcesError().message()));
    } catch (const std::exception& e) {
        desktop_.errorBox(errorBoxText(QString::fromLocal8Bit(e.what())));
    }
    return false;
}

QSize TTobrik::normalSize() const {
    // For example, a menu bar hint of 21 pixels gives a 859×609 window.
    return {kClientSize.width(), kClientSize.height() + menuBar()->sizeHint().height()};
}

QList<QMenu*> TTobrik::keyedMenus() const {
    // The focused control's pop-up menu is asked first; only the list has one.
    QList<QMenu*> menus;
    // With the list focused, Ctrl+X finds N10 in PopupMenu before N15; both run N10Click. With Dir
    // focused, Del finds only N18.
    if (ListBox->hasFocus())
        menus << PopupMenu;
    for (QAction* menuEntry : menuBar()->actions())
        if (QMenu* menu = menuEntry->menu())
            menus << menu;
    return menus;
}

// A menu with no open handler counts as opened successfully; otherwise the handler's guarded
// result decides whether the item runs.
bool TTobrik::runOpening(QMenu* menu) {
    for (const auto& [opened, onOpen] : openHandlers_)
        if (opened == menu)
            return guarded([this, onOpen] { (this->*onOpen)(); });
    return true;
}

void TTobrik::closeEvent(QCloseEvent* event) {
    // The stop is asynchronous: the event is ignored here, and Button3Click calls close() again
    // once run() has returned.
    if (run_) {
        run_->stopForClosing();
        closeAfterRun_ = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool TTobrik::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == client_)
        layoutClient();
    // Returning true keeps the line edit from showing any tooltip of its own.
    if (event->type() == QEvent::ToolTip && watched == Dir) {
        // Worked out here, when it is wanted, never as the pattern is typed.
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                           tipMarkup(targetFieldTip()), Dir);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Handlers -----------------------------------------------------------------------------

void TTobrik::FormCreate() {
    // buffer_ is the program-wide NameBuffer, so this empties it for the whole program and not
    // only for this window.
    buffer_.clear();
}

void TTobrik::Button1Click() {
    const std::optional<QString> folder = chooseTargetFolder(desktop_);
    if (!folder)
        return;
    // The field shows the chosen folder while the mask is asked for.
    Dir->setText(*folder);
    Dir->setText(Dir->text() + askTargetMask(desktop_));
}

void TTobrik::Button2Click() {
    // The dialog starts at the last file chosen; only the first of a new choice is remembered.
    const auto chosen = desktop_.openFiles(lastChosenFile_);
    if (!chosen || chosen->isEmpty())
        return;
    lastChosenFile_ = chosen->first();
    Files->append(*chosen);
}

void TTobrik::addLocalFiles(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        // The name's own bytes, so that the entry reads this very file.
        const QString path = QDir::cleanPath(localPath(url));
        // Any path that is not an existing folder, including a missing one, is added as a file.
        if (!folderExists(path)) {
            paths << QDir::toNativeSeparators(path);
            continue;
        }
        // A folder brings the files it holds itself, as the sorted list would order them.
        for (const QString& file : Files->collation().sorted(filesInFolder(path)))
            paths << QDir::toNativeSeparators(file);
    }
    if (!paths.isEmpty())
        Files->append(paths);
}

QString TTobrik::entryTip(int position) const {
    return targetTip(Dir->text(), Files->textAt(position), position, Resizer->isChecked());
}

QString TTobrik::targetFieldTip() const {
    if (Files->count() == 0)
        return msg(Msg::TipEmptyList);
    return entryTip(0);
}

ResizeSettings TTobrik::resizeSettings() const {
    ResizeSettings s;
    // Both is used when neither proportional button is on, which means Pro.
    s.mode = ProW->isChecked()   ? ResizeMode::ProportionalWidth
             : ProH->isChecked() ? ResizeMode::ProportionalHeight
                                 : ResizeMode::Both;
    s.width = EW->text();
    s.height = EH->text();
    return s;
}

BatchJob TTobrik::gatherJob() const {
    BatchJob job;
    job.sources = Files->texts();
    job.pattern = Dir->text();
    job.resize = Resizer->isChecked();
    job.settings = resizeSettings();
    return job;
}

void TTobrik::runKeepingFocus(const BatchJob& job) {
    // The window's focus, also while a box of the run has the keyboard.
    const QPointer<QWidget> focus = focusWidget();
    // A click during the run is dropped, but Qt hands the focus to the clicked control before any
    // filter sees the click; it goes straight back, so a later key acts where the user left it.
    const auto keep =
        connect(qApp, &QApplication::focusChanged, this, [this, focus](QWidget*, QWidget* now) {
            if (focus && now && now != focus && now->window() == this)
                focus->setFocus(Qt::OtherFocusReason);
        });
    // Declared before the session, so it runs after the session has been destroyed. ended,
    // declared last, clears run_ before the session is destroyed.
    const auto over = qScopeGuard([&] {
        disconnect(keep);
        if (focus)
            focus->setFocus(Qt::OtherFocusReason);
    });
    RunSession session(*this, desktop_, transfer_,
                       progressDelay_.value_or(RunSession::kProgressDelay));
    run_ = &session;
    const auto ended = qScopeGuard([this] { run_ = nullptr; });
    // Returns when the run has ended; its error passes out of here to the guarded() call in
    // Button3Click.
    session.run(job);
}

void TTobrik::Button3Click() {
    // The run's error is shown before a window closed during the run goes.
    guarded([this] { runKeepingFocus(gatherJob()); });
    // Also reached through N5 and Button5, so a close during either of those runs waits for it
    // too.
    if (closeAfterRun_)
        close();
}

void TTobrik::Button4Click() {
    Files->clear();
}

void TTobrik::Button5Click() {
    if (!Resizer->isChecked())
        return;
    // The rewritten pattern stays in the field after the run.
    Dir->setText(resizeOnlyPattern(Dir->text()));
    Button3Click();
}

void TTobrik::N3Click() {
    desktop_.information(msg(Msg::AboutText));
}

void TTobrik::N7Click() {
    close();
}

void TTobrik::N10Click() {
    // These four edit commands act on the selected entries of Files, sharing buffer_ with every
    // other window of the program.
    cutEntries(*Files, buffer_);
}
void TTobrik::N11Click() {
    copyEntries(*Files, buffer_);
}
void TTobrik::N12Click() {
    pasteEntries(*Files, buffer_);
}
void TTobrik::N13Click() {
    deleteEntries(*Files);
}

void TTobrik::N19Click() {
    desktop_.openDocument(helpFilePath());
}

void TTobrik::N21Click() {
    // Triggering the checkable item has already flipped its check mark.
    Files->setSorted(N21->isChecked());
}

void TTobrik::ListBoxClick() {
    // Also the open handler of N14 and PopupMenu, so item states are refreshed before a menu shows
    // and before its keys run.
    const EditAvailability a = editAvailability(*Files, buffer_);
    for (QAction* item : {N10, N15, N11, N16, N13, N18})
        item->setEnabled(a.cutCopyDelete);
    for (QAction* item : {N12, N17})
        item->setEnabled(a.paste);

    // No preview while the switch is off or the list is empty.
    if (!Previu->isChecked() || Files->count() == 0)
        return;
    // When loading fails, the notice is shown and the previous picture stays.
    const PreviewOutcome preview = loadPreview(Files->textAt(Files->current()));
    if (preview.picture)
        ImagePrev->setPicture(*preview.picture);
    else
        desktop_.information(preview.notice);
}

void TTobrik::ListBoxDblClick() {
    // On an empty list, a double click does nothing.
    if (Files->count() == 0)
        return;
    desktop_.openDocument(Files->textAt(Files->current()));
}

void TTobrik::ImagePrevClick() {
    ListBoxDblClick();
}

} // namespace tobrik
