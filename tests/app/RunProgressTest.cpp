// A run works off the window's thread: the window repaints, takes no input, shows a progress
// window with Cancel when the run is long, and none when it is short.
#include "app/RunProgressWindow.h"
#include "TestFiles.h"
#include "WindowFixture.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

namespace tobrik::test {
namespace {

constexpr int kWaitMs = 30000; // bounds a wait for the other thread; never reached when it works

RunProgressWindow* progressWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<RunProgressWindow*>(w); p && p->isVisible())
            return p;
    return nullptr;
}

// Notes, for every box, whether a progress window was showing.
class WatchingDesktop : public FakeDesktop {
  public:
    QList<bool> progressShown;
    void information(const QString& text) override {
        progressShown << (progressWindow() != nullptr);
        FakeDesktop::information(text);
    }
};

// Real copies; the copy of one chosen source waits until the test lets it go on.
class GateTransfer : public FileTransfer {
  public:
    QString holdAt;
    QSemaphore reached, release;
    std::optional<QString> copy(const QString& source, const QString& target) override {
        if (source == holdAt) {
            reached.release();
            if (!release.tryAcquire(1, kWaitMs))
                return QStringLiteral("the test never let the copy go on");
        }
        return FileTransfer::copy(source, target);
    }
};

// Does what it is given on the window's thread once the progress window shows, and counts the
// main window's paints.
class Watcher : public QObject {
  public:
    std::function<void(RunProgressWindow&)> onProgressShown;
    QWidget* window = nullptr;
    QSemaphore painted;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched == window)
            painted.release();
        if (event->type() == QEvent::Show && onProgressShown) {
            if (auto* p = qobject_cast<RunProgressWindow*>(watched)) {
                auto act = std::exchange(onProgressShown, nullptr);
                QMetaObject::invokeMethod(
                    p, [p, act] { act(*p); }, Qt::QueuedConnection);
            }
        }
        return false;
    }
};

class RunProgress : public ::testing::Test {
  protected:
    QTemporaryDir tmp;
    WatchingDesktop desktop;
    GateTransfer transfer;
    std::unique_ptr<TTobrik> window;
    std::unique_ptr<Controls> ui;
    Watcher watcher;
    QStringList sources;

    void SetUp() override {
        window = std::make_unique<TTobrik>(desktop, &transfer);
        ui = std::make_unique<Controls>(*window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QDir(tmp.path()).mkpath("out");
        // As the user's system writes them: with '\' on Windows.
        for (int i = 0; i < 5; ++i) {
            sources << QDir::toNativeSeparators(tmp.filePath(QString("f%1.txt").arg(i)));
            put(sources.back(), "file " + QByteArray::number(i));
        }
        ui->Files->append(sources);
        ui->Dir->setText(QDir::toNativeSeparators(tmp.filePath("out/??.?")));
        watcher.window = window.get();
        qApp->installEventFilter(&watcher);
    }
    void TearDown() override { qApp->removeEventFilter(&watcher); }

    QStringList written() const {
        return QDir(tmp.filePath("out")).entryList(QDir::Files, QDir::Name);
    }
};

// A run that ends before its progress delay shows no progress window; one that is still at work
// when the delay is over shows it, before it goes on.
TEST_F(RunProgress, ShortRunShowsNoProgressWindow) {
    window->setProgressDelay(std::chrono::hours(1));
    ui->Button3->click();
    EXPECT_EQ(desktop.texts("information"), QStringList{"Операция успешно завершена!"});
    EXPECT_EQ(desktop.progressShown, QList<bool>{false});
    EXPECT_EQ(written().size(), 5);
    EXPECT_EQ(progressWindow(), nullptr);
}

TEST_F(RunProgress, ARunStillAtWorkAfterTheDelayShowsItsProgressWindow) {
    window->setProgressDelay(std::chrono::milliseconds(0));
    transfer.holdAt = sources[0];
    bool shown = false;
    watcher.onProgressShown = [&](RunProgressWindow&) {
        shown = true;
        transfer.release.release(); // the first copy waits for the window
    };
    ui->Button3->click();
    EXPECT_TRUE(shown);
    EXPECT_EQ(desktop.texts("information"), QStringList{"Операция успешно завершена!"});
    EXPECT_EQ(written().size(), 5);
    EXPECT_EQ(progressWindow(), nullptr) << "gone when the run ended";
}

// The ways to stop a run, each while the second item is being copied.
enum class Way { CancelButton, Escape, TitleBarClose, CloseMainWindow };

void stopRun(Way way, RunProgressWindow& p, QWidget& window) {
    switch (way) {
    case Way::CancelButton:
        QTest::mouseClick(p.cancelButton(), Qt::LeftButton);
        break;
    case Way::Escape:
        QTest::keyClick(&p, Qt::Key_Escape);
        break;
    case Way::TitleBarClose:
        p.close();
        break;
    case Way::CloseMainWindow:
        window.close();
        break;
    }
}

class RunCancel : public RunProgress, public ::testing::WithParamInterface<Way> {};

TEST_P(RunCancel, LongRunRepaintsTakesNoInputAndStopsAfterTheItemUnderWay) {
    transfer.holdAt = sources[1];
    bool repainted = false;
    QString position;
    watcher.onProgressShown = [&](RunProgressWindow& p) {
        // The copy of item 1 is under way on the run's thread.
        EXPECT_TRUE(transfer.reached.tryAcquire(1, kWaitMs));
        while (watcher.painted.tryAcquire()) {
        }
        window->update();
        repainted = QTest::qWaitFor([&] { return watcher.painted.available() > 0; }, kWaitMs);
        for (QLabel* label : p.findChildren<QLabel*>())
            position += label->text() + "|";
        EXPECT_EQ(p.cancelButton()->text(), "Отмена") << "our own button, so Russian";
        // A click on the main window does nothing while the run works.
        QTest::mouseClick(ui->Button4, Qt::LeftButton);
        stopRun(GetParam(), p, *window);
        EXPECT_TRUE(p.isVisible()) << "stays until the item under way is done";
        transfer.release.release();
    };
    ui->Button3->click();

    EXPECT_TRUE(repainted);
    EXPECT_EQ(position, "2 из 5|f1.txt|");
    EXPECT_EQ(ui->Files->texts(), sources) << "the click on Очистить was not taken";
    EXPECT_EQ(written(), (QStringList{"f0.txt", "f1.txt"}));
    EXPECT_EQ(get(tmp.filePath("out/f1.txt")), "file 1");
    // What the stop left, once the progress window has gone; nothing when the window closes.
    if (GetParam() == Way::CloseMainWindow) {
        EXPECT_TRUE(desktop.shown.empty());
    } else {
        EXPECT_EQ(desktop.texts("information"),
                  QStringList{"Операция остановлена. Записано файлов: 2 из 5, остальные не "
                              "записаны."});
        EXPECT_EQ(desktop.progressShown, QList<bool>{false});
    }
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_EQ(window->isVisible(), GetParam() != Way::CloseMainWindow);
}

// A scaling to 60000 × 60000 takes about a minute and then writes its target; each way of stopping
// ends it with nothing written, and the window (or the program, when the main window was closed)
// answers again.
TEST_P(RunCancel, ALongScalingStopsWithNothingWritten) {
    QImage picture(4, 4, QImage::Format_RGB888);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(tmp.filePath("p.bmp"), "BMP"));
    ui->Files->clear();
    ui->Files->append({QDir::toNativeSeparators(tmp.filePath("p.bmp"))});
    ui->Resizer->setChecked(true);
    ui->Pro->setChecked(true);
    ui->EW->setText("60000");
    ui->EH->setText("60000");
    bool stopped = false;
    watcher.onProgressShown = [&](RunProgressWindow& p) {
        stopRun(GetParam(), p, *window);
        stopped = true;
    };
    ui->Button3->click();
    ASSERT_TRUE(stopped) << "no progress window";
    EXPECT_TRUE(written().isEmpty());
    if (GetParam() == Way::CloseMainWindow)
        EXPECT_TRUE(desktop.shown.empty());
    else
        EXPECT_EQ(desktop.texts("information"),
                  QStringList{"Операция остановлена. Записано файлов: 0 из 1, остальные не "
                              "записаны."});
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_EQ(window->isVisible(), GetParam() != Way::CloseMainWindow);
}

INSTANTIATE_TEST_SUITE_P(Ways, RunCancel,
                         ::testing::Values(Way::CancelButton, Way::Escape, Way::TitleBarClose,
                                           Way::CloseMainWindow),
                         [](const ::testing::TestParamInfo<Way>& info) {
                             switch (info.param) {
                             case Way::CancelButton:
                                 return "CancelButton";
                             case Way::Escape:
                                 return "Escape";
                             case Way::TitleBarClose:
                                 return "TitleBarClose";
                             case Way::CloseMainWindow:
                                 return "CloseMainWindow";
                             }
                             return "Unknown";
                         });

TEST_F(RunProgress, NextRunAfterACancelledOneRunsWhole) {
    transfer.holdAt = sources[0];
    watcher.onProgressShown = [&](RunProgressWindow& p) {
        EXPECT_TRUE(transfer.reached.tryAcquire(1, kWaitMs));
        QTest::keyClick(&p, Qt::Key_Escape);
        transfer.release.release();
    };
    ui->Button3->click();
    EXPECT_EQ(written(), QStringList{"f0.txt"});
    transfer.holdAt.clear();
    desktop.answers = {Desktop::Answer::Ignore};
    ui->Button3->click();
    EXPECT_EQ(written().size(), 5);
    EXPECT_EQ(desktop.texts("information"),
              (QStringList{"Операция остановлена. Записано файлов: 1 из 5, остальные не записаны.",
                           "Операция успешно завершена!"}));
}

} // namespace
} // namespace tobrik::test
