#include "QtDesktop.h"

#include "Messages.h"
#include "os/FrameHints.h"
#include "PathBytes.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>

namespace tobrik {

namespace {

const QString kTitle = QStringLiteral("Tobrik");

// Messages separate their lines with a carriage return alone; Qt breaks lines on '\n'.
QString displayText(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// Paths are shown as they are: never interpreted as markup.
void prepare(QMessageBox& box, const QString& caption, const QString& text) {
    box.setWindowTitle(caption);
    box.setTextFormat(Qt::PlainText);
    box.setText(displayText(text));
}

// A modal box: its title bar offers closing it (every box here has an answer for that) and no
// minimize or maximize, which mean nothing for a box the program waits on.
template <typename Box> class ModalBox : public Box {
  public:
    using Box::Box;

  protected:
    void showEvent(QShowEvent* event) override {
        Box::showEvent(event);
        askFrameFunctions(this->windowHandle(), FrameKind::ModalBox);
    }
};

// A box that stands in the middle of the screen instead of over its owner. It still has the owner
// as parent, so it stays modal to it and above it. The box has its final size only once its own
// show handling has run, and is moved before it is mapped, so it never appears elsewhere first.
template <typename Box> class ScreenCentred : public ModalBox<Box> {
  public:
    using ModalBox<Box>::ModalBox;

  protected:
    void showEvent(QShowEvent* event) override {
        ModalBox<Box>::showEvent(event);
        QScreen* screen = this->parentWidget() ? this->parentWidget()->screen() : this->screen();
        if (!screen)
            return;
        // The frame is known only once the window manager has framed the box; until then this is
        // the box alone, a few pixels off.
        QRect placed(QPoint(), this->frameGeometry().size());
        placed.moveCenter(screen->geometry().center());
        this->move(placed.topLeft());
    }
};

} // namespace

std::unique_ptr<QTranslator> toolkitTranslator(const QLocale& locale) {
    auto translator = std::make_unique<QTranslator>();
    // The Windows program's folder holds them in translations/ beside tobrik.exe; elsewhere they
    // are Qt's own, where Qt is installed.
    for (const QString& folder :
         {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
          QLibraryInfo::path(QLibraryInfo::TranslationsPath)})
        if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder))
            return translator;
    return nullptr;
}

void QtDesktop::information(const QString& text) {
    ScreenCentred<QMessageBox> box(owner_);
    prepare(box, kTitle, text);
    box.setIcon(QMessageBox::NoIcon);
    box.addButton(msg(Msg::OkButton), QMessageBox::AcceptRole);
    box.exec();
}

Desktop::Answer QtDesktop::warningQuestion(const QString& text) {
    ScreenCentred<QMessageBox> box(owner_);
    prepare(box, msg(Msg::WarningCaption), text);
    box.setIcon(QMessageBox::Warning);
    // One role for all three keeps them in this order, left to right, on every desktop.
    QPushButton* yes = box.addButton(msg(Msg::YesButton), QMessageBox::ActionRole);
    QPushButton* no = box.addButton(msg(Msg::NoButton), QMessageBox::ActionRole);
    QPushButton* ignore = box.addButton(msg(Msg::IgnoreButton), QMessageBox::ActionRole);
    // A screen reader should say what the one-word answers do to the rest of the run.
    yes->setAccessibleDescription(msg(Msg::ReplaceYesDescription));
    no->setAccessibleDescription(msg(Msg::ReplaceNoDescription));
    ignore->setAccessibleDescription(msg(Msg::ReplaceIgnoreDescription));
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    const auto* clicked = box.clickedButton();
    if (clicked == yes)
        return Answer::Yes;
    if (clicked == ignore)
        return Answer::Ignore;
    if (clicked == no)
        return Answer::No;
    return Answer::Cancel;
}

QString QtDesktop::inputPrompt(const QString& caption, const QString& prompt,
                               const QString& defaultText) {
    ScreenCentred<QDialog> dialog(owner_);
    dialog.setWindowTitle(caption);
    auto* label = new QLabel(displayText(prompt), &dialog);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    auto* line = new QLineEdit(defaultText, &dialog);
    line->setMaxLength(255);
    line->selectAll();
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* ok = buttons->addButton(msg(Msg::OkButton), QDialogButtonBox::AcceptRole);
    buttons->addButton(msg(Msg::CancelButton), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(line);
    layout->addWidget(buttons);
    // A box of one size, like the message boxes: nothing in it would use more room.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    label->setMinimumWidth(360);
    return dialog.exec() == QDialog::Accepted ? line->text() : defaultText;
}

void QtDesktop::errorBox(const QString& text) {
    ModalBox<QMessageBox> box(owner_);
    prepare(box, kTitle, text);
    box.setIcon(QMessageBox::Critical);
    // Given as text, not as the standard button, which a loaded translation would reword.
    box.addButton(msg(Msg::OkButton), QMessageBox::AcceptRole);
    box.exec();
}

std::optional<QStringList> QtDesktop::openFiles(const QString& initialPath) {
    // As URLs, so that a name the dialog reports as bytes that are not UTF-8 (a desktop's own
    // dialog does) reaches the list unchanged; local paths would carry replacement characters.
    // The dialog's own title, in the desktop's language: a desktop's dialog has none otherwise.
    const QList<QUrl> chosen =
        QFileDialog::getOpenFileUrls(owner_, QCoreApplication::translate("QFileDialog", "Open"),
                                     initialPath.isEmpty() ? QUrl() : fileUrl(initialPath),
                                     QString(), nullptr, {}, {QStringLiteral("file")});
    QStringList native;
    native.reserve(chosen.size());
    for (const QUrl& url : chosen)
        if (url.isLocalFile())
            native << QDir::toNativeSeparators(localPath(url));
    if (native.isEmpty())
        return std::nullopt;
    return native;
}

std::optional<QString> QtDesktop::selectDirectory(const QString& title) {
    const QString folder =
        QFileDialog::getExistingDirectory(owner_, title, QString(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(folder);
}

void QtDesktop::openDocument(const QString& path) {
    // The path goes to the desktop as a file URL and nothing else: no command line is built.
    // The URL carries the name's exact bytes, so the desktop opens this very file.
    if (const QUrl url = fileUrl(path); url.isValid())
        QDesktopServices::openUrl(url);
}

} // namespace tobrik
