// The window's controls and menus: where each control sits, what it is called (its resource name,
// and for screen readers a name and description), the menu items with their keys and handlers,
// and the order of the Tab key. The panels follow the client area when the window is maximized.
#include "FileListView.h"
#include "PreviewPane.h"
#include "TTobrik.h"

#include "platform/Messages.h"

#include <optional>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>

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
    Dir->installEventFilter(this); // its tooltip is worked out when it is wanted
}

void TTobrik::placeFileControls() {
    Label1 = place(new QLabel(msg(Msg::Label1), Panel1), "Label1", 56, 8, 97, 13);
    Dir = place(new QLineEdit(Panel1), "Dir", 160, 4, 569, 21);
    Button1 = place(new QPushButton(msg(Msg::Button1), Panel1), "Button1", 736, 4, 57, 20);
    Label2 = place(new QLabel(msg(Msg::Label2), Panel2), "Label2", 64, 8, 94, 13);
    Button2 = place(new QPushButton(msg(Msg::Button2), Panel2), "Button2", 48, 29, 121, 20);
    Button3 = place(new QPushButton(msg(Msg::Button3), Panel2), "Button3", 48, 53, 121, 20);
    Button4 = place(new QPushButton(msg(Msg::Button4), Panel2), "Button4", 48, 77, 121, 20);
}

void TTobrik::placeImageControls() {
    Label4 = place(new QLabel(msg(Msg::Label4), Panel2), "Label4", 40, 128, 130, 13);
    Resizer = place(new WholeBoundsButton<QCheckBox>(msg(Msg::Resizer), Panel2), "Resizer", 16, 144,
                    193, 17);
    ProW = place(new WholeBoundsButton<QRadioButton>(msg(Msg::ProW), Panel2), "ProW", 16, 160, 145,
                 17);
    ProH = place(new WholeBoundsButton<QRadioButton>(msg(Msg::ProH), Panel2), "ProH", 16, 176, 145,
                 17);
    Pro =
        place(new WholeBoundsButton<QRadioButton>(msg(Msg::Pro), Panel2), "Pro", 16, 192, 145, 17);
    Pro->setChecked(true);
    Label5 = place(new QLabel(msg(Msg::Label5), Panel2), "Label5", 8, 216, 75, 13);
    EW = place(new QLineEdit(Panel2), "EW", 88, 214, 121, 21);
    Label6 = place(new QLabel(msg(Msg::Label6), Panel2), "Label6", 8, 240, 77, 13);
    EH = place(new QLineEdit(Panel2), "EH", 88, 238, 121, 21);
    Button5 = place(new QPushButton(msg(Msg::Button5), Panel2), "Button5", 40, 261, 121, 20);
    Label3 = place(new QLabel(msg(Msg::Label3), Panel2), "Label3", 10, 352, 146, 13);
    Previu = place(new WholeBoundsButton<QCheckBox>(msg(Msg::Previu), Panel2), "Previu", 168, 352,
                   45, 17);
    ImagePrev = place(new PreviewPane(Panel2), "ImagePrev", 0, 376, 217, 177);
}

void TTobrik::nameForScreenReaders() {
    // Buttons and check boxes are named by their captions; the rest get a name, and whatever
    // does something one would not guess gets a description.
    const struct {
        QWidget* control;
        std::optional<Msg> name;
        Msg description;
    } controls[] = {
        {ListBox, Msg::ListName, Msg::ListDescription},
        {Dir, Msg::TargetName, Msg::TargetDescription},
        {Button1, std::nullopt, Msg::BrowseDescription},
        {Button3, std::nullopt, Msg::RunDescription},
        {Resizer, std::nullopt, Msg::ResizerDescription},
        {EW, Msg::WidthName, Msg::WidthDescription},
        {EH, Msg::HeightName, Msg::HeightDescription},
        {Button5, std::nullopt, Msg::ResizeOnlyDescription},
        {Previu, std::nullopt, Msg::PreviewSwitchDescription},
        {ImagePrev, Msg::PreviewName, Msg::PreviewDescription},
    };
    for (const auto& control : controls) {
        if (control.name)
            control.control->setAccessibleName(messageText(*control.name));
        control.control->setAccessibleDescription(messageText(control.description));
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
        // Shown in the menu only: the window routes the key itself (ShortcutRouter), so that it
        // beats the focused control and a disabled item still swallows it.
        item->setShortcutContext(Qt::WidgetShortcut);
    }
    connect(item, &QAction::triggered, this, slot(handler));
    return item;
}

void TTobrik::createMenus() {
    N1 = addMenu("N1", msg(Msg::N1));
    N4 = addItem(N1, "N4", msg(Msg::N4), Qt::CTRL | Qt::Key_F, &TTobrik::Button2Click);
    N9 = addItem(N1, "N9", msg(Msg::N9), Qt::CTRL | Qt::Key_D, &TTobrik::Button1Click);
    N5 = addItem(N1, "N5", msg(Msg::N5), Qt::CTRL | Qt::Key_R, &TTobrik::Button3Click);
    N8 = addItem(N1, "N8", msg(Msg::N8), Qt::CTRL | Qt::Key_Delete, &TTobrik::Button4Click);
    N6 = place(N1->addSeparator(), "N6");
    N7 = addItem(N1, "N7", msg(Msg::N7), Qt::Key_F10, &TTobrik::N7Click);

    N14 = addMenu("N14", msg(Msg::N14), &TTobrik::ListBoxClick);
    N15 = addItem(N14, "N15", msg(Msg::N15), Qt::CTRL | Qt::Key_X, &TTobrik::N10Click);
    N16 = addItem(N14, "N16", msg(Msg::N16), Qt::CTRL | Qt::Key_C, &TTobrik::N11Click);
    N17 = addItem(N14, "N17", msg(Msg::N17), Qt::CTRL | Qt::Key_V, &TTobrik::N12Click);
    N18 = addItem(N14, "N18", msg(Msg::N18), Qt::Key_Delete, &TTobrik::N13Click);
    N20 = place(N14->addSeparator(), "N20");
    N21 = addItem(N14, "N21", msg(Msg::N21), Qt::CTRL | Qt::Key_S, &TTobrik::N21Click);
    N21->setCheckable(true);

    N2 = addMenu("N2", msg(Msg::N2));
    N19 = addItem(N2, "N19", msg(Msg::N19), Qt::Key_F1, &TTobrik::N19Click);
    N3 = addItem(N2, "N3", msg(Msg::N3), Qt::CTRL | Qt::Key_H, &TTobrik::N3Click);

    PopupMenu = place(new QMenu(this), "PopupMenu");
    openHandlers_.emplace_back(PopupMenu, &TTobrik::ListBoxClick);
    N10 = addItem(PopupMenu, "N10", msg(Msg::N15), Qt::CTRL | Qt::Key_X, &TTobrik::N10Click);
    N11 = addItem(PopupMenu, "N11", msg(Msg::N16), Qt::CTRL | Qt::Key_C, &TTobrik::N11Click);
    N12 = addItem(PopupMenu, "N12", msg(Msg::N17), Qt::CTRL | Qt::Key_V, &TTobrik::N12Click);
    N13 = addItem(PopupMenu, "N13", msg(Msg::N18), Qt::Key_Delete, &TTobrik::N13Click);

    giveAccessKeys(menuBar()->actions());
}

void TTobrik::createTabOrder() {
    QWidget* chain[] = {ListBox, Dir,  Button1, Button2, Button3, Button4, Previu,
                        Resizer, ProW, ProH,    EW,      EH,      Pro,     Button5};
    for (size_t i = 0; i + 1 < std::size(chain); ++i)
        QWidget::setTabOrder(chain[i], chain[i + 1]);
}

void TTobrik::layoutClient() {
    const int w = client_->width();
    const int h = client_->height();
    Panel1->setGeometry(0, 0, w, kPanel1Height);
    Panel2->setGeometry(0, kPanel1Height, kPanel2Width, h - kPanel1Height);
    ListBox->setGeometry(kPanel2Width, kPanel1Height, w - kPanel2Width, h - kPanel1Height);
}

} // namespace tobrik
