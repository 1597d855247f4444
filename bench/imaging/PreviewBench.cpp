// What a click on an entry with the preview on costs the real window: for each file, the window
// is shown on the offscreen platform, the entry made current and the list's click handler run as
// a click runs it; then the event loop goes on until the picture is in the pane or the error box
// came. A timer of 1 ms measures the event loop meanwhile.
//   preview_bench FILE...
// prints, for each file, "seconds=<click to picture or box> gap_ms=<longest wait between two
// turns of the event loop, the click's own turn included> outcome=<picture WxH | the box's text>
// file=<path>".
#include "app/PreviewPane.h"
#include "app/TTobrik.h"
#include "platform/Desktop.h"
#include "platform/FileList.h"

#include <algorithm>
#include <cstdio>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>

namespace {

// Answers nothing and blocks on nothing: a box is noted and the benchmark goes on.
class NotingDesktop : public tobrik::Desktop {
  public:
    QString lastBox;
    void information(const QString& text) override { lastBox = text; }
    Answer warningQuestion(const QString& text) override {
        lastBox = text;
        return Answer::No;
    }
    QString inputPrompt(const QString&, const QString&, const QString& defaultText) override {
        return defaultText;
    }
    void errorBox(const QString& text) override { lastBox = text; }
    std::optional<QStringList> openFiles(const QString&) override { return std::nullopt; }
    std::optional<QString> selectDirectory(const QString&) override { return std::nullopt; }
    void openDocument(const QString&) override {}
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: preview_bench FILE...\n");
        return 2;
    }
    NotingDesktop desktop;
    tobrik::TTobrik window(desktop);
    window.show();
    window.findChild<QCheckBox*>(QStringLiteral("Previu"))->setChecked(true);
    auto* list = window.findChild<tobrik::FileList*>(QStringLiteral("Files"));
    auto* pane = window.findChild<tobrik::PreviewPane*>(QStringLiteral("ImagePrev"));
    list->append(files);

    QElapsedTimer clock;
    qint64 lastTurn = 0, longest = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTurn);
        lastTurn = now;
    });
    ticks.start();
    for (int i = 0; i < files.size(); ++i) {
        // The old picture goes first, so that a new one is seen to land.
        pane->setPicture(QImage(), QSize());
        desktop.lastBox.clear();
        list->setCurrent(i);
        QCoreApplication::processEvents();
        clock.start();
        lastTurn = 0;
        longest = 0;
        window.ListBoxClick();
        while (window.previewLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        // The turn that delivered the outcome counts too.
        longest = std::max(longest, clock.nsecsElapsed() - lastTurn);
        const QString outcome =
            pane->picture().isNull()
                ? (desktop.lastBox.isEmpty() ? QStringLiteral("nothing") : desktop.lastBox)
                : QStringLiteral("picture %1x%2")
                      .arg(pane->pictureRect().width())
                      .arg(pane->pictureRect().height());
        std::printf("seconds=%.4f gap_ms=%.1f outcome=%s file=%s\n", seconds, double(longest) / 1e6,
                    qPrintable(outcome.simplified()), qPrintable(files[i]));
        std::fflush(stdout);
    }
    return 0;
}
