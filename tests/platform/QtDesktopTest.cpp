// The real message boxes and prompt: captions, buttons, their order and keys.
#include "platform/QtDesktop.h"
#include "platform/PathBytes.h"

#include "ModalBoxes.h"
#include "QtPrinters.h"

#include <functional>
#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace tobrik {
namespace {

using test::buttonTexts;
using test::withModal;

// Carriage returns become line breaks. The text is shown as plain text, so the tags appear
// literally. The box has no icon, is captioned "Tobrik", has a single OK button, and closes on
// Escape.
TEST(QtDesktop, InformationIsCaptionedTobrikWithOneOkAndLineBreaksAtCarriageReturns) {
    QtDesktop desktop;
    // The first function gets the box that the call in the second function opens, and it closes
    // that box.
    withModal(
        [](QWidget* box) {
            EXPECT_EQ(box->windowTitle(), "Tobrik");
            EXPECT_EQ(buttonTexts(box), QStringList{"OK"});
            auto* mb = qobject_cast<QMessageBox*>(box);
            ASSERT_NE(mb, nullptr);
            EXPECT_EQ(mb->text(), "one\ntwo <b>not bold</b>");
            EXPECT_EQ(mb->textFormat(), Qt::PlainText);
            EXPECT_EQ(mb->icon(), QMessageBox::NoIcon);
            QTest::keyClick(box, Qt::Key_Escape);
        },
        [&] { desktop.information("one\rtwo <b>not bold</b>"); });
}

TEST(QtDesktop, WarningQuestionOffersYesNoIgnoreInOrder) {
    QtDesktop desktop;
    struct Case {
        std::function<void(QWidget*)> answer;
        Desktop::Answer expected;
    };
    // The button is found by its text, including the "&" that marks its shortcut key.
    const auto click = [](const QString& text) {
        return [text](QWidget* box) {
            for (QPushButton* b : box->findChildren<QPushButton*>())
                if (b->text() == text)
                    b->click();
        };
    };
    // Return picks the default button, Yes, and Escape answers No. The other cases click each
    // button by its text.
    const Case cases[] = {
        {click("&Yes"), Desktop::Answer::Yes},
        {click("&No"), Desktop::Answer::No},
        {click("&Ignore"), Desktop::Answer::Ignore},
        {[](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); }, Desktop::Answer::Yes},
        {[](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); }, Desktop::Answer::No},
    };
    for (const Case& c : cases) {
        // Each case opens a new box, and withModal returns the answer that warningQuestion gave.
        const auto answer = withModal(
            [&](QWidget* box) {
                EXPECT_EQ(box->windowTitle(), "Warning");
                EXPECT_EQ(buttonTexts(box), (QStringList{"&Yes", "&No", "&Ignore"}));
                EXPECT_EQ(qobject_cast<QMessageBox*>(box)->icon(), QMessageBox::Warning);
                c.answer(box);
            },
            [&] { return desktop.warningQuestion("Файл уже существует. Заменить? \r/x"); });
        EXPECT_EQ(answer, c.expected);
    }
}

TEST(QtDesktop, WarningQuestionTellsScreenReadersWhatIgnoreDoes) {
    QtDesktop desktop;
    withModal(
        [](QWidget* box) {
            QStringList said;
            for (QPushButton* b : box->findChildren<QPushButton*>()) {
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
                ASSERT_NE(a, nullptr);
                // Each button contributes its accessible name and description, so the check below
                // finds what the Ignore button tells a screen reader.
                said << a->text(QAccessible::Name) + ": " + a->text(QAccessible::Description);
            }
            EXPECT_TRUE(said.contains("Ignore: Пропустить этот файл, а все следующие заменять "
                                      "без вопросов."))
                << said.join(" | ").toStdString();
            QTest::keyClick(box, Qt::Key_Escape);
        },
        [&] { return desktop.warningQuestion("Файл уже существует. Заменить? \r/x"); });
}

TEST(QtDesktop, ErrorBoxIsCaptionedTobrikWithTheErrorIcon) {
    QtDesktop desktop;
    withModal(
        [](QWidget* box) {
            EXPECT_EQ(box->windowTitle(), "Tobrik");
            EXPECT_EQ(qobject_cast<QMessageBox*>(box)->icon(), QMessageBox::Critical);
            // The error text is shown unchanged, with its closing full stop.
            EXPECT_EQ(qobject_cast<QMessageBox*>(box)->text(), "JPEG error #53.");
            QTest::keyClick(box, Qt::Key_Return);
        },
        [&] { desktop.errorBox("JPEG error #53."); });
}

TEST(QtDesktop, InputPromptReturnsTheLineOnOkAndTheDefaultOnCancel) {
    QtDesktop desktop;
    const QString typed = withModal(
        [](QWidget* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Маска файла");
            EXPECT_EQ(buttonTexts(dialog), (QStringList{"OK", "Cancel"}));
            auto* line = dialog->findChild<QLineEdit*>();
            ASSERT_NE(line, nullptr);
            // The line takes at most 255 characters.
            EXPECT_EQ(line->maxLength(), 255);
            EXPECT_EQ(line->selectedText(), "start") << "the default opens selected";
            EXPECT_EQ(dialog->findChild<QLabel*>()->text(), "a\nb\nc");
            // The default opens selected, so typing replaces "start" and the result is only what
            // was typed.
            QTest::keyClicks(line, "img_*.?");
            QTest::keyClick(line, Qt::Key_Return);
        },
        [&] { return desktop.inputPrompt("Маска файла", "a\rb\rc", "start"); });
    EXPECT_EQ(typed, "img_*.?");

    const QString cancelled = withModal(
        [](QWidget* dialog) {
            QTest::keyClicks(dialog->findChild<QLineEdit*>(), "typed");
            // Escape cancels, and the prompt returns its default, here an empty string, even
            // though "typed" was entered.
            QTest::keyClick(dialog->findChild<QLineEdit*>(), Qt::Key_Escape);
        },
        [&] { return desktop.inputPrompt("Маска файла", "p", QString()); });
    EXPECT_EQ(cancelled, QString());
}

// The information message, the warning question and the input prompt stand in the middle of the
// screen, not over the window that opened them (which here sits in the screen's corner).
TEST(QtDesktop, BoxesAreCentredOnTheScreenNotOnTheirOwner) {
    QWidget owner;
    // The owner sits at the screen's top-left corner, far from the screen's centre, so being
    // centred on the owner and being centred on the screen give clearly different positions.
    owner.setGeometry(0, 0, 200, 120);
    owner.show();
    QtDesktop desktop(&owner);
    const QPoint middle = owner.screen()->geometry().center();
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"information", [&] { desktop.information("Операция успешно завершена!"); }},
        {"warning question", [&] { desktop.warningQuestion("Файл уже существует. Заменить?"); }},
        {"input prompt", [&] { desktop.inputPrompt("Маска файла", "p", QString()); }},
    };
    for (const auto& [name, call] : calls) {
        QRect where;
        withModal(
            [&](QWidget* box) {
                where = box->frameGeometry();
                QTest::keyClick(box, Qt::Key_Escape);
            },
            [&] {
                call();
                return 0;
            });
        // A tolerance of 2 pixels, measured as a Manhattan distance, allows for rounding when the
        // box is centred.
        EXPECT_LE((where.center() - middle).manhattanLength(), 2)
            << name << " at " << where.x() << "," << where.y() << " " << where.width() << "x"
            << where.height();
        // A box that was never caught would leave an empty rectangle, so a positive width shows
        // the position really came from the box.
        EXPECT_GT(where.width(), 0) << name;
    }
}

// Takes the desktop's "open" of file URLs in place of the real desktop.
class OpenedUrls : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> urls;
  public slots:
    // QDesktopServices calls the handler method by its name, so it must be a slot. That is why the
    // class has Q_OBJECT and the file includes its moc output at the end.
    void open(const QUrl& url) { urls << url; }
};

TEST(QtDesktop, ShellOpenHandsTheDesktopTheNamesExactBytes) {
    OpenedUrls opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    QtDesktop desktop;
#ifdef _WIN32
    // Names are UTF-16 there: the desktop gets Windows' own URLs, of a drive's file and a share's.
    for (const QString& name :
         {QString("C:\\tmp\\Фото 100%.jpg"), QString("\\\\server\\share\\a #1.jpg")})
        desktop.openDocument(name);
    // The handler is removed before the assertions, so a failed ASSERT cannot leave it installed
    // for later tests.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(opened.urls.size(), 2);
    EXPECT_EQ(opened.urls[0].toEncoded(), "file:///C:/tmp/%D0%A4%D0%BE%D1%82%D0%BE%20100%25.jpg");
    EXPECT_EQ(opened.urls[0].toLocalFile(), "C:/tmp/Фото 100%.jpg");
    EXPECT_EQ(opened.urls[1].toLocalFile(), "//server/share/a #1.jpg");
#else
    const QByteArray names[] = {"/tmp/bad\xFF\xFEutf8.txt", "/tmp/Фото 100%.jpg"};
    for (const QByteArray& name : names)
        desktop.openDocument(pathFromBytes(name));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(opened.urls.size(), 2);
    // The bytes that are not UTF-8 travel as %FF%FE, the file's exact bytes, not as replacement
    // characters.
    EXPECT_EQ(opened.urls[0].toEncoded(), "file:///tmp/bad%FF%FEutf8.txt");
    EXPECT_EQ(opened.urls[1].toLocalFile(), "/tmp/Фото 100%.jpg");
#endif
}

} // namespace
} // namespace tobrik

#include "QtDesktopTest.moc"
