// Work done ahead of the run: results only for unchanged sources, and a bounded amount of it.
#include "batch/ScaleAhead.h"
#include "platform/Error.h"

#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <thread>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace tobrik {
namespace {

// "Scales" a file into its own bytes. Each call can be held at a gate until the test opens it.
class EchoTransfer : public FileTransfer {
  public:
    std::optional<QByteArray> scaleWork(const QString& source, const ResizeSettings&,
                                        const ScaleWork&) override {
        std::unique_lock lock(mutex);
        ++begun;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
        lock.unlock();
        const QByteArray data = test::get(source);
        lock.lock();
        ++ended;
        changed.notify_all();
        if (data.startsWith("bad"))
            throw Error("bad " + source);
        return data;
    }
    void waitFor(int& counter, int value) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return counter >= value; });
    }
    void setOpen(bool on) {
        std::lock_guard lock(mutex);
        open = on;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int begun = 0, ended = 0;
};

class ScaleAheadTest : public ::testing::Test {
  protected:
    QTemporaryDir tmp;
    EchoTransfer transfer;
    QStringList files(int count) {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            paths << tmp.filePath(QString("f%1.jpg").arg(i));
            test::put(paths.back(), "first " + QByteArray::number(i));
        }
        return paths;
    }
};

TEST_F(ScaleAheadTest, SourceChangedAfterItsWorkBeganIsScaledAgain) {
    const QStringList f = files(3);
    ScaleAhead ahead(transfer, {}, 2);
    ahead.fill(0, f);
    transfer.waitFor(transfer.ended, 3);
    // f0 rewritten in place by another program; f1 replaced, as an earlier item's target is.
    test::put(f[0], "second, longer");
    test::put(tmp.filePath("new"), "second 1");
    std::filesystem::rename(tmp.filePath("new").toStdWString(), f[1].toStdWString());
    EXPECT_EQ(ahead.take(0, f[0]), QByteArray("second, longer"));
    EXPECT_EQ(ahead.take(1, f[1]), QByteArray("second 1"));
    EXPECT_EQ(ahead.take(2, f[2]), QByteArray("first 2"));
    EXPECT_EQ(transfer.ended, 5) << "only the two changed sources are read again";
}

#ifndef _WIN32
// stat's status-change time; on Windows the file helpers read the change time instead.
// rsync --inplace -t rewrites a file in place and sets its old modification time back; the size
// may well be the same. Only the status-change time tells.
TEST_F(ScaleAheadTest, ARewriteWithItsModificationTimeSetBackIsSeen) {
    const QStringList f = files(2);
    const QByteArray path = QFile::encodeName(f[0]);
    struct stat before {};
    ASSERT_EQ(::stat(path.constData(), &before), 0);
    ScaleAhead ahead(transfer, {}, 2);
    ahead.fill(0, f);
    transfer.waitFor(transfer.ended, 2);
    // Rewritten until the file system's clock has ticked past the first write: only then can the
    // status-change time tell the two apart.
    struct stat after {};
    do {
        test::put(f[0], "fresh 0"); // as long as "first 0"
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
        ASSERT_EQ(::stat(path.constData(), &after), 0);
    } while (after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
             after.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(ahead.take(0, f[0]), QByteArray("fresh 0"));
    EXPECT_EQ(ahead.take(1, f[1]), QByteArray("first 1"));
    EXPECT_EQ(transfer.ended, 3) << "only the rewritten source is read again";
}
#endif

TEST_F(ScaleAheadTest, AtMostThreadsPlusOneItemsAreInFlight) {
    const QStringList f = files(10);
    transfer.setOpen(false);
    ScaleAhead ahead(transfer, {}, 2);
    ahead.fill(0, f);
    transfer.waitFor(transfer.begun, 2); // both threads busy, a third item waits its turn
    transfer.setOpen(true);
    transfer.waitFor(transfer.ended, 3);
    EXPECT_EQ(transfer.begun, 3);
    EXPECT_EQ(ahead.take(0, f[0]), QByteArray("first 0"));
    ahead.fill(1, f); // one more place
    transfer.waitFor(transfer.ended, 4);
    EXPECT_EQ(transfer.begun, 4);
    ahead.drop(1);
    ahead.fill(2, f);
    transfer.waitFor(transfer.ended, 5);
    EXPECT_EQ(transfer.begun, 5);
    for (int n = 2; n < 10; ++n) {
        ahead.fill(n, f);
        EXPECT_EQ(ahead.take(n, f[n]), "first " + QByteArray::number(n));
    }
    EXPECT_EQ(transfer.ended, 10) << "each item read once, the dropped one too";
}

TEST_F(ScaleAheadTest, ErrorsComeOnlyWithTheirItemAndDroppedWorkIsForgotten) {
    const QStringList f = files(3);
    test::put(f[0], "bad 0");
    test::put(f[2], "bad 2");
    ScaleAhead ahead(transfer, {}, 2);
    ahead.fill(0, f);
    transfer.waitFor(transfer.ended, 3);
    ahead.drop(0);
    EXPECT_EQ(ahead.take(1, f[1]), QByteArray("first 1"));
    EXPECT_THROW(ahead.take(2, f[2]), Error);
}

TEST_F(ScaleAheadTest, ItemNeverSentAheadIsScaledOnTake) {
    const QStringList f = files(1);
    ScaleAhead ahead(transfer, {}, 3);
    EXPECT_EQ(ahead.take(0, f[0]), QByteArray("first 0"));
    EXPECT_EQ(transfer.ended, 1);
}

} // namespace
} // namespace tobrik
