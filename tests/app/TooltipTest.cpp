// The target each entry will get, shown before the run in the list's and the target field's
// tooltips.
#include "app/TargetTip.h"
#include "WindowFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QHelpEvent>
#include <QLineEdit>
#include <QTextDocument>
#include <QToolTip>

namespace tobrik::test {
namespace {

// The prefix of a tip's second line when a target will be written; the target path follows it
// directly.
const QString kWritten = QStringLiteral("Будет записан: ");
const QString kNoFolder = QStringLiteral("Не будет записан: папка сохранения не задана.");
const QString kNoMask = QStringLiteral("Не будет записан: после папки не задана маска имени.");
const QString kPassedOver =
    QStringLiteral("Не будет записан: с изменением размера записываются только JPEG и BMP.");

// One call of targetTip and what it should give: the expected tip is always the source path, a
// newline, then `second`.
struct TipCase {
    QString pattern;
    QString source;
    int n;
    bool resize;
    QChar separator;
    QString second; // the line under the source path
};

TEST(TargetTip, SaysTheTargetOrWhyThereIsNone) {
    const TipCase cases[] = {
        {"/out/img_*.?", "/photos/a.jpg", 0, false, u'/', kWritten + "/out/img_0.jpg"},
        {"/out/img_*.?", "/photos/beach.png", 12, false, u'/', kWritten + "/out/img_12.png"},
        {"/out/??x??.?", "/photos/beach.png", 0, false, u'/', kWritten + "/out/bexch.png"},
        {"new_*.?", "/photos/a.jpg", 2, false, u'/', kWritten + "new_2.jpg"},
        {"C:\\out\\??x??.?", "D:\\photos\\beach.png", 0, false, u'\\',
         kWritten + "C:\\out\\bexch.png"},
        {"", "/photos/a.jpg", 0, false, u'/', kNoFolder},
        {"", "/photos/a.txt", 0, true, u'/', kNoFolder},
        {"/out/", "/photos/a.jpg", 0, false, u'/', kNoMask},
        {"/out/", "/photos/a.jpg", 0, true, u'/', kNoMask},
        {"/out/x_*.?", "/photos/a.png", 3, true, u'/', kPassedOver},
        {"/out/x_*.?", "/photos/a.png", 3, false, u'/', kWritten + "/out/x_3.png"},
        {"/out/x_*.?", "/photos/A.JPEG", 1, true, u'/', kWritten + "/out/x_1.JPEG"},
        {"/out/x_*.?", "/photos/s.Bmp", 1, true, u'/', kWritten + "/out/x_1.Bmp"},
        {"/out/x_*.?", "/photos/x.jpe", 1, true, u'/', kPassedOver},
    };
    // The pattern and source are streamed so a failing case can be told from the others.
    for (const TipCase& c : cases)
        EXPECT_EQ(targetTip(c.pattern, c.source, c.n, c.resize, c.separator),
                  c.source + u'\n' + c.second)
            << c.pattern.toStdString() << " " << c.source.toStdString();
}

// Path characters that look like markup are escaped so they show as text, the newline becomes
// `<br>`, and `white-space:pre` keeps each line from wrapping.
TEST(TargetTip, MarkupKeepsThePathAsTextOnUnwrappedLines) {
    EXPECT_EQ(tipMarkup("/a/<b>x</b> & y\nB"),
              "<p style='white-space:pre'>/a/&lt;b&gt;x&lt;/b&gt; &amp; y<br>B</p>");
}

class TooltipTest : public WindowTest {
  protected:
    // The text of the tooltip shown when the mouse rests on the widget at the given point, as
    // the reader sees it; "" when none shows.
    QString tipAt(QWidget* widget, QPoint at) {
        // Hide any tip left from an earlier call, so `isVisible` below reflects only this request.
        QToolTip::hideText();
        // The event carries both the local and the global point, as when the mouse rests on the
        // widget.
        QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &help);
        if (!QToolTip::isVisible())
            return {};
        // The tip's HTML is rendered to plain text to get what the reader sees. Line separators
        // become `\n`, so the result compares with targetTip's output.
        QTextDocument seen;
        seen.setHtml(QToolTip::text());
        return seen.toPlainText().replace(QChar::LineSeparator, u'\n');
    }
    // The mouse is placed at the centre of the row's rectangle in the viewport, where the view
    // takes its tooltip events.
    QString entryTipShown(int row) {
        return tipAt(c().ListBox->viewport(),
                     c().ListBox->visualRect(c().Files->index(row)).center());
    }
};

TEST_F(TooltipTest, EachEntryShowsItsPathAndTheTargetOfItsPosition) {
    // Paths as the user's system writes them: with '\' on Windows.
    const auto n = [](const char* path) {
        return QDir::toNativeSeparators(QString::fromUtf8(path));
    };
    // The third name looks like markup; the tip must show it literally, not as bold text.
    fill({n("/photos/a.jpg"), n("/photos/b.png"), n("/photos/<b>c</b>.txt")});
    c().Dir->setText(n("/out/n_*.?"));
    // The number in the target is the entry's row: row 0 gets n_0 and row 2 gets n_2. With resize
    // off, the .txt entry is written too.
    EXPECT_EQ(entryTipShown(0), n("/photos/a.jpg") + "\n" + kWritten + n("/out/n_0.jpg"));
    EXPECT_EQ(entryTipShown(2), n("/photos/<b>c</b>.txt") + "\n" + kWritten + n("/out/n_2.txt"));

    // The pattern and the resize switch as they are when the tip is asked for.
    c().Dir->setText(n("/out/"));
    // The tip reads the field when it is asked for, so the changed pattern applies at once.
    EXPECT_EQ(entryTipShown(1), n("/photos/b.png") + "\n" + kNoMask);
    c().Dir->setText(n("/out/??"));
    c().Resizer->setChecked(true);
    // With resize on, the PNG entry is passed over, while the JPEG entry below is still written.
    EXPECT_EQ(entryTipShown(1), n("/photos/b.png") + "\n" + kPassedOver);
    EXPECT_EQ(entryTipShown(0), n("/photos/a.jpg") + "\n" + kWritten + n("/out/ajpg"));
}

TEST_F(TooltipTest, BelowTheLastEntryThereIsNoTip) {
    fill({"/photos/a.jpg"});
    c().Dir->setText("/out/x");
    // The point is 5 px above the viewport's bottom, below the single row, so no entry is hit and
    // no tip shows.
    EXPECT_EQ(tipAt(c().ListBox->viewport(), {5, c().ListBox->viewport()->height() - 5}), "");
}

TEST_F(TooltipTest, TargetFieldShowsTheFirstEntrysTarget) {
    // With an empty list, the field's tip carries the empty-list notice instead of a target.
    EXPECT_TRUE(tipAt(c().Dir, {5, 5}).contains("Список файлов пуст"));
    fill({"/photos/b.png", "/photos/a.jpg"});
    c().Dir->setText("/out/*_?");
    // The first entry in list order is b.png, so `*` gives 0 and `?` gives png.
    EXPECT_EQ(tipAt(c().Dir, {5, 5}), "/photos/b.png\n" + kWritten + "/out/0_png");
    c().Dir->clear();
    // Once the field is emptied, the tip says the folder is missing.
    EXPECT_EQ(tipAt(c().Dir, {5, 5}), "/photos/b.png\n" + kNoFolder);
}

} // namespace
} // namespace tobrik::test
