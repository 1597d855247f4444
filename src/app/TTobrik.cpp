#include "TTobrik.h"

#include "batch/TargetFolder.h"
#include "FileListView.h"
#include "imaging/Preview.h"
#include "imaging/ResizeOnly.h"
#include "listedit/EditCommands.h"
#include "platform/Error.h"
#include "platform/FileOps.h"
#include "platform/PathBytes.h"
#include "platform/X11FrameHints.h"
#include "PreviewPane.h"
#include "RunSession.h"
#include "TargetTip.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QToolTip>

namespace tobrik {

namespace {

constexpr int kPanel1Height = 33;
constexpr int kPanel2Width = 217;

QFrame* makePanel(QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    return panel;
}

// Names a control by its resource name; the panels are placed by layoutClient().
template <typename W> W* place(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Names a control and puts it at its fixed place inside its panel; a label grows to its text so
// that no caption is clipped by a font wider than the 8-point one the places were measured for.
template <typename W> W* place(W* w, const char* name, int left, int top, int width, int height) {
    if (auto* label = qobject_cast<QLabel*>(w))
        width = std::max(width, label->sizeHint().width());
    w->setGeometry(left, top, width, height);
    return place(w, name);
}

// A check box or radio button that answers a click anywhere inside its bounds, not only on its
// mark and caption, which are narrower than the place the control is given.
template <typename Button> class WholeBoundsButton : public Button {
  public:
    using Button::Button;

  protected:
    bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }
};

// The menu captions are plain words; the access key of each is the first letter that no caption
// before it has taken, so Alt with that letter opens the menu.
void giveAccessKeys(const QList<QAction*>& captions) {
    QList<QChar> taken;
    for (QAction* caption : captions) {
        QString text = caption->text();
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar key = text[i].toUpper();
            if (text[i].isLetterOrNumber() && !taken.contains(key)) {
                taken.push_back(key);
                text.insert(i, u'&');
                caption->setText(text);
                break;
            }
        }
    }
}

} // namespace

TTobrik::TTobrik(Desktop& desktop, Transfer* transfer, QWidget* parent)
    : QMainWindow(parent), desktop_(desktop), transfer_(transfer ? *transfer : fileTransfer_),
      buffer_(NameBuffer::program()) {
    setObjectName(QStringLiteral("Tobrik"));
    setWindowTitle(QStringLiteral("Tobrik"));
    createControls();
    createMenus();
    createTabOrder();
    connectHandlers();
    qApp->installEventFilter(this);
    keepFixedSize();
    move(228, 181);
    ListBox->setFocus();
    FormCreate();
}

TTobrik::~TTobrik() {
    qApp->removeEventFilter(this);
}

void TTobrik::createControls() {
    client_ = new QWidget(this);
    client_->installEventFilter(this); // re-lays out the panels when maximized
    setCentralWidget(client_);

    Files = new FileList(this);
    Files->setObjectName(QStringLiteral("Files"));
    ListBox = new FileListView(client_);
    ListBox->setObjectName(QStringLiteral("ListBox"));
    ListBox->setModel(Files);
    ListBox->setSelectionModel(Files->selectionModel());
    ListBox->setTipSource([this](int position) { return entryTip(position); });

    Panel1 = place(makePanel(client_), "Panel1");
    Panel2 = place(makePanel(client_), "Panel2");
    placeFileControls();
    placeImageControls();
    for (QPushButton* b : {Button1, Button2, Button3, Button4, Button5})
        b->setAutoDefault(false);
    for (QLabel* l : {Label1, Label2, Label4, Label5, Label6, Label3})
        l->setFocusPolicy(Qt::NoFocus);
    nameForScreenReaders();
}

void TTobrik::placeFileControls() {
    Label1 =
        place(new QLabel(QStringLiteral("Папка сохранения:"), Panel1), "Label1", 56, 8, 97, 13);
    Dir = place(new QLineEdit(Panel1), "Dir", 160, 4, 569, 21);
    Button1 = place(new QPushButton(QStringLiteral("Обзор..."), Panel1), "Button1", 736, 4, 57, 20);
    Label2 = place(new QLabel(QStringLiteral("Работа с файлами"), Panel2), "Label2", 64, 8, 94, 13);
    Button2 = place(new QPushButton(QStringLiteral("Добавить файл..."), Panel2), "Button2", 48, 29,
                    121, 20);
    Button3 =
        place(new QPushButton(QStringLiteral("Переименовать"), Panel2), "Button3", 48, 53, 121, 20);
    Button4 =
        place(new QPushButton(QStringLiteral("Очистить"), Panel2), "Button4", 48, 77, 121, 20);
}

void TTobrik::placeImageControls() {
    Label4 = place(new QLabel(QStringLiteral("Работа с изображениями"), Panel2), "Label4", 40, 128,
                   130, 13);
    Resizer = place(new WholeBoundsButton<QCheckBox>(QStringLiteral("Менять размер"), Panel2),
                    "Resizer", 16, 144, 193, 17);
    ProW = place(new WholeBoundsButton<QRadioButton>(QStringLiteral("Пропорционально W"), Panel2),
                 "ProW", 16, 160, 145, 17);
    ProH = place(new WholeBoundsButton<QRadioButton>(QStringLiteral("Пропорционально H"), Panel2),
                 "ProH", 16, 176, 145, 17);
    Pro = place(new WholeBoundsButton<QRadioButton>(QStringLiteral("Непропорционально"), Panel2),
                "Pro", 16, 192, 145, 17);
    Pro->setChecked(true);
    Label5 = place(new QLabel(QStringLiteral("Width (ширина)"), Panel2), "Label5", 8, 216, 75, 13);
    EW = place(new QLineEdit(Panel2), "EW", 88, 214, 121, 21);
    Label6 = place(new QLabel(QStringLiteral("Height (высота)"), Panel2), "Label6", 8, 240, 77, 13);
    EH = place(new QLineEdit(Panel2), "EH", 88, 238, 121, 21);
    Button5 = place(new QPushButton(QStringLiteral("Изменить размер"), Panel2), "Button5", 40, 261,
                    121, 20);
    Label3 = place(new QLabel(QStringLiteral("Предпросмотр изображений"), Panel2), "Label3", 10,
                   352, 146, 13);
    Previu = place(new WholeBoundsButton<QCheckBox>(QStringLiteral("Вкл."), Panel2), "Previu", 168,
                   352, 45, 17);
    ImagePrev = place(new PreviewPane(Panel2), "ImagePrev", 0, 376, 217, 177);
}

void TTobrik::nameForScreenReaders() {
    // Buttons and check boxes are named by their captions; the rest get a name, and whatever
    // does something one would not guess gets a description.
    const struct {
        QWidget* control;
        const char* name;
        const char* description;
    } controls[] = {
        {ListBox, "Список файлов",
         "Файлы, которые будут записаны, по порядку. Подсказка у файла показывает, под каким "
         "именем он будет записан; двойной щелчок открывает файл."},
        {Dir, "Папка сохранения",
         "Папка, разделитель и маска имени: * — номер файла в списке, ? — символ имени файла на "
         "том же месте, ? в конце — его расширение."},
        {Button1, nullptr, "Выбрать папку сохранения и ввести маску имени."},
        {Button3, nullptr,
         "Копирует каждый файл списка в папку сохранения под именем по маске; с «Менять размер» "
         "записывает изображения уменьшенными."},
        {Resizer, nullptr,
         "С этим флажком «Переименовать» записывает только изображения JPEG и BMP, меняя их "
         "размер; остальные файлы пропускаются."},
        {EW, "Ширина", "Ширина изображений в пикселях."},
        {EH, "Высота", "Высота изображений в пикселях."},
        {Button5, nullptr,
         "Работает только при включённом «Менять размер»: записывает изображения списка с новым "
         "размером в папку сохранения под их собственными именами."},
        {Previu, nullptr, "Показывать текущий файл списка в окне предпросмотра."},
        {ImagePrev, "Предпросмотр", "Текущий файл списка; щелчок открывает его."},
    };
    for (const auto& c : controls) {
        if (c.name)
            c.control->setAccessibleName(QString::fromUtf8(c.name));
        c.control->setAccessibleDescription(QString::fromUtf8(c.description));
    }
    // A reader also says which caption labels a box. No caption has an access key, so this
    // changes nothing for the keyboard.
    Label1->setBuddy(Dir);
    Label5->setBuddy(EW);
    Label6->setBuddy(EH);
    Label3->setBuddy(Previu);
}

QMenu* TTobrik::addMenu(const char* name, const QString& caption, Handler onOpen) {
    QMenu* menu = place(menuBar()->addMenu(caption), name);
    if (onOpen)
        openHandlers_.emplace_back(menu, onOpen);
    return menu;
}

QAction* TTobrik::addItem(QMenu* menu, const char* name, const QString& caption,
                          const QKeySequence& key, Handler handler) {
    QAction* item = place(menu->addAction(caption), name);
    if (!key.isEmpty()) {
        item->setShortcut(key);
        // Shown in the menu only: the window routes the key itself (eventFilter), so that it
        // beats the focused control and a disabled item still swallows it.
        item->setShortcutContext(Qt::WidgetShortcut);
    }
    connect(item, &QAction::triggered, this, slot(handler));
    return item;
}

void TTobrik::createMenus() {
    N1 = addMenu("N1", QStringLiteral("Файл"));
    N4 = addItem(N1, "N4", QStringLiteral("Добавить..."), Qt::CTRL | Qt::Key_F,
                 &TTobrik::Button2Click);
    N9 = addItem(N1, "N9", QStringLiteral("Выбрать папку..."), Qt::CTRL | Qt::Key_D,
                 &TTobrik::Button1Click);
    N5 = addItem(N1, "N5", QStringLiteral("Переименовать"), Qt::CTRL | Qt::Key_R,
                 &TTobrik::Button3Click);
    N8 = addItem(N1, "N8", QStringLiteral("Очистить"), Qt::CTRL | Qt::Key_Delete,
                 &TTobrik::Button4Click);
    N6 = place(N1->addSeparator(), "N6");
    N7 = addItem(N1, "N7", QStringLiteral("Выход"), Qt::Key_F10, &TTobrik::N7Click);

    N14 = addMenu("N14", QStringLiteral("Правка"), &TTobrik::ListBoxClick);
    N15 = addItem(N14, "N15", QStringLiteral("Вырезать"), Qt::CTRL | Qt::Key_X, &TTobrik::N10Click);
    N16 =
        addItem(N14, "N16", QStringLiteral("Копировать"), Qt::CTRL | Qt::Key_C, &TTobrik::N11Click);
    N17 = addItem(N14, "N17", QStringLiteral("Вставить"), Qt::CTRL | Qt::Key_V, &TTobrik::N12Click);
    N18 = addItem(N14, "N18", QStringLiteral("Удалить"), Qt::Key_Delete, &TTobrik::N13Click);
    N20 = place(N14->addSeparator(), "N20");
    N21 = addItem(N14, "N21", QStringLiteral("Сортировать"), Qt::CTRL | Qt::Key_S,
                  &TTobrik::N21Click);
    N21->setCheckable(true);

    N2 = addMenu("N2", QStringLiteral("Справка"));
    N19 = addItem(N2, "N19", QStringLiteral("Справка..."), Qt::Key_F1, &TTobrik::N19Click);
    N3 = addItem(N2, "N3", QStringLiteral("О программе..."), Qt::CTRL | Qt::Key_H,
                 &TTobrik::N3Click);

    PopupMenu = place(new QMenu(this), "PopupMenu");
    openHandlers_.emplace_back(PopupMenu, &TTobrik::ListBoxClick);
    N10 = addItem(PopupMenu, "N10", QStringLiteral("Вырезать"), Qt::CTRL | Qt::Key_X,
                  &TTobrik::N10Click);
    N11 = addItem(PopupMenu, "N11", QStringLiteral("Копировать"), Qt::CTRL | Qt::Key_C,
                  &TTobrik::N11Click);
    N12 = addItem(PopupMenu, "N12", QStringLiteral("Вставить"), Qt::CTRL | Qt::Key_V,
                  &TTobrik::N12Click);
    N13 = addItem(PopupMenu, "N13", QStringLiteral("Удалить"), Qt::Key_Delete, &TTobrik::N13Click);

    giveAccessKeys(menuBar()->actions());
}

void TTobrik::createTabOrder() {
    QWidget* chain[] = {ListBox, Dir,  Button1, Button2, Button3, Button4, Previu,
                        Resizer, ProW, ProH,    EW,      EH,      Pro,     Button5};
    for (size_t i = 0; i + 1 < std::size(chain); ++i)
        QWidget::setTabOrder(chain[i], chain[i + 1]);
}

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
    for (const auto& [menu, onOpen] : openHandlers_)
        connect(menu, &QMenu::aboutToShow, this, slot(onOpen));
    connect(ListBox, &FileListView::contextMenuWanted, this,
            [this](const QPoint& at) { PopupMenu->exec(at); });
    connect(ImagePrev, &PreviewPane::clicked, this, slot(&TTobrik::ImagePrevClick));

    // Only the radio button that is on is a tab stop; the others still take a click.
    for (QRadioButton* radio : {ProW, ProH, Pro}) {
        const auto follow = [radio](bool on) {
            radio->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
        };
        follow(radio->isChecked());
        connect(radio, &QRadioButton::toggled, radio, follow);
    }
}

std::function<void()> TTobrik::slot(Handler handler) {
    return [this, handler] {
        // Nothing else starts while a run works, not even through the accessibility interface.
        if (!run_)
            guarded([this, handler] { (this->*handler)(); });
    };
}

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

// ---- Window frame -------------------------------------------------------------------------

void TTobrik::layoutClient() {
    const int w = client_->width();
    const int h = client_->height();
    Panel1->setGeometry(0, 0, w, kPanel1Height);
    Panel2->setGeometry(0, kPanel1Height, kPanel2Width, h - kPanel1Height);
    ListBox->setGeometry(kPanel2Width, kPanel1Height, w - kPanel2Width, h - kPanel1Height);
}

QSize TTobrik::normalSize() const {
    return {kClientSize.width(), kClientSize.height() + menuBar()->sizeHint().height()};
}

void TTobrik::keepFixedSize() {
    // Equal minimum and maximum sizes would also take the maximize button away, so the frame is
    // given nothing to drag (see showEvent) and the normal size is only a minimum: the window
    // never gets smaller, and any other size forced on it while it is not maximized is undone.
    setMinimumSize(windowState() & Qt::WindowMaximized ? QSize(0, 0) : normalSize());
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) &&
        size() != normalSize() && !askClientSize(windowHandle(), normalSize()))
        resize(normalSize());
}

void TTobrik::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The native window exists now and is not mapped yet; the hints replace the ones Qt wrote.
    askFrameFunctions(windowHandle(), FrameKind::MainWindow);
}

void TTobrik::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) &&
        event->size() != normalSize())
        QMetaObject::invokeMethod(
            this, [this] { keepFixedSize(); }, Qt::QueuedConnection);
}

void TTobrik::closeEvent(QCloseEvent* event) {
    if (run_) {
        run_->cancel();
        closeAfterRun_ = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TTobrik::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange)
        keepFixedSize();
    QMainWindow::changeEvent(event);
}

// ---- Shortcuts ----------------------------------------------------------------------------

bool TTobrik::isOwnKeyEvent(QObject* watched) const {
    auto* w = qobject_cast<QWidget*>(watched);
    return w && w->window() == this && !QApplication::activeModalWidget() &&
           !QApplication::activePopupWidget();
}

QAction* TTobrik::itemForKey(const QKeyEvent& event) const {
    const QKeyCombination pressed(event.modifiers() & ~Qt::KeypadModifier, Qt::Key(event.key()));
    // The focused control's pop-up menu is asked first; only the list has one.
    QList<QMenu*> menus;
    if (ListBox->hasFocus())
        menus << PopupMenu;
    for (QAction* menuEntry : menuBar()->actions())
        if (QMenu* menu = menuEntry->menu())
            menus << menu;
    for (QMenu* menu : menus)
        for (QAction* item : menu->actions())
            if (!item->shortcut().isEmpty() && item->shortcut()[0] == pressed)
                return item;
    return nullptr;
}

void TTobrik::runShortcut(QAction* item) {
    // As if the menus were opened down to the item: a menu with an opening handler runs it
    // first, and the item then runs only if it is still enabled.
    for (const auto& [menu, onOpen] : openHandlers_)
        if (menu->actions().contains(item) && !guarded([this, onOpen] { (this->*onOpen)(); }))
            return;
    if (item->isEnabled())
        item->trigger();
}

bool TTobrik::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Resize:
        if (watched == client_)
            layoutClient();
        break;
    case QEvent::ToolTip:
        if (watched == Dir) {
            // Worked out here, when it is wanted, never as the pattern is typed.
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                               tipMarkup(targetFieldTip()), Dir);
            return true;
        }
        break;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        if (!isOwnKeyEvent(watched))
            break;
        QAction* item = itemForKey(*static_cast<QKeyEvent*>(event));
        if (!item)
            break;
        if (event->type() == QEvent::ShortcutOverride) {
            // Claim the key from the focused control's own bindings; it comes back as a key
            // press, which is dispatched below and never reaches the control.
            event->accept();
        } else {
            runShortcut(item);
        }
        return true;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Handlers -----------------------------------------------------------------------------

void TTobrik::FormCreate() {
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
        if (!folderExists(path))
            paths << QDir::toNativeSeparators(path);
    }
    if (!paths.isEmpty())
        Files->append(paths);
}

QString TTobrik::entryTip(int position) const {
    return targetTip(Dir->text(), Files->textAt(position), position, Resizer->isChecked());
}

QString TTobrik::targetFieldTip() const {
    if (Files->count() == 0)
        return QStringLiteral("Список файлов пуст: подсказка покажет, под каким именем будет "
                              "записан первый файл.");
    return entryTip(0);
}

ResizeSettings TTobrik::resizeSettings() const {
    ResizeSettings s;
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
    const auto over = qScopeGuard([&] {
        disconnect(keep);
        if (focus)
            focus->setFocus(Qt::OtherFocusReason);
    });
    RunSession session(*this, desktop_, transfer_);
    run_ = &session;
    const auto ended = qScopeGuard([this] { run_ = nullptr; });
    session.run(job);
}

void TTobrik::Button3Click() {
    // The run's error is shown before a window closed during the run goes.
    guarded([this] { runKeepingFocus(gatherJob()); });
    if (closeAfterRun_)
        close();
}

void TTobrik::Button4Click() {
    Files->clear();
}

void TTobrik::Button5Click() {
    if (!Resizer->isChecked())
        return;
    Dir->setText(resizeOnlyPattern(Dir->text()));
    Button3Click();
}

QString TTobrik::aboutText() {
    const auto line = [](int spaces, const QString& text) { return QString(spaces, u' ') + text; };
    return QStringList{line(17, QStringLiteral("Tobrik Professional 2.0")),
                       line(20, QStringLiteral("© Разработчики Tobrik")),
                       line(17, QStringLiteral("Автор: команда Tobrik")),
                       QStringLiteral("Программа пакетного переименования файлов."),
                       line(33, QStringLiteral("21.12.09"))}
        .join(u'\r');
}

void TTobrik::N3Click() {
    desktop_.information(aboutText());
}

void TTobrik::N7Click() {
    close();
}

void TTobrik::N10Click() {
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

QString TTobrik::helpFilePath() {
    return helpFilePath(QDir::currentPath(), QCoreApplication::applicationDirPath());
}

QString TTobrik::helpFilePath(const QString& currentDir, const QString& programDir) {
    const QString name = QStringLiteral("ReadMe.txt");
    for (const QString& candidate :
         {QDir(currentDir).absoluteFilePath(name), QDir(programDir).absoluteFilePath(name),
          QDir(programDir).absoluteFilePath(QStringLiteral("../share/tobrik/") + name)}) {
        if (QFileInfo(candidate).isFile())
            return QDir::cleanPath(candidate);
    }
    return QDir(currentDir).absoluteFilePath(name);
}

void TTobrik::N19Click() {
    desktop_.openDocument(helpFilePath());
}

void TTobrik::N21Click() {
    // Triggering the checkable item has already flipped its check mark.
    Files->setSorted(N21->isChecked());
}

void TTobrik::ListBoxClick() {
    const EditAvailability a = editAvailability(*Files, buffer_);
    for (QAction* item : {N10, N15, N11, N16, N13, N18})
        item->setEnabled(a.cutCopyDelete);
    for (QAction* item : {N12, N17})
        item->setEnabled(a.paste);

    if (!Previu->isChecked() || Files->count() == 0)
        return;
    const PreviewOutcome preview = loadPreview(Files->textAt(Files->current()));
    if (preview.picture)
        ImagePrev->setPicture(*preview.picture);
    else
        desktop_.information(preview.notice);
}

void TTobrik::ListBoxDblClick() {
    if (Files->count() == 0)
        return;
    desktop_.openDocument(Files->textAt(Files->current()));
}

void TTobrik::ImagePrevClick() {
    ListBoxDblClick();
}

} // namespace tobrik
