// Work done ahead of the run: results only for unchanged sources, and a bounded amount of it.
#include "batch/ScaleAhead.h"
#include "imaging/MemoryLimit.h"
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
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>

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

// "Scales" a file into its own bytes with the memory the resizer would take: the item's cost is
// reserved from the run's pool while it works, and its stream's bytes stay kept. Each item's
// work can be held at a gate before it reserves (before) or after (after).
class MemoryTransfer : public FileTransfer {
  public:
    struct Cost {
        std::uint64_t working = 0, stream = 0;
    };
    std::optional<QByteArray> scaleWork(const QString& source, const ResizeSettings&,
                                        const ScaleWork& work) override {
        std::unique_lock lock(mutex);
        ++begun[source];
        watches[source] = work.watch;
        changed.notify_all();
        changed.wait(lock, [&] { return !before.contains(source); });
        const Cost cost = costs.at(source);
        lock.unlock();
        imaging::MemoryReservation memory(*work.pool, cost.working, work.stop, true, nullptr,
                                          work.watch);
        lock.lock();
        changed.wait(lock, [&] { return !after.contains(source); });
        lock.unlock();
        const QByteArray data = test::get(source);
        memory.shrinkTo(cost.stream);
        *work.keep = std::move(memory);
        return data;
    }
    imaging::MemoryWatch* watchOnceBegun(const QString& source) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return begun[source] > 0; });
        return watches[source];
    }
    void open(std::set<QString>& gate, const QString& source) {
        std::lock_guard lock(mutex);
        gate.erase(source);
        changed.notify_all();
    }
    int begunOf(const QString& source) {
        std::lock_guard lock(mutex);
        return begun[source];
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::map<QString, Cost> costs;
    std::set<QString> before, after;
    std::map<QString, int> begun;
    std::map<QString, imaging::MemoryWatch*> watches;
};

// Until the run has parked what its finished work keeps (just after the work returns).
void waitUntilParked(const imaging::MemoryPool& pool, std::uint64_t bytes) {
    while (pool.parked() != bytes)
        std::this_thread::yield();
}

void waitUntil(const WaitValue<imaging::MemoryWatch::HeldUp>& state,
               imaging::MemoryWatch::HeldUp wanted) {
    state.waitFor(wanted);
}

// Items 1 to 3 finish ahead and keep 20 bytes each of a pool of 100 while item 0, the one the run
// waits for, still needs its memory: it can get it only from them, as they are written after it.
// The latest go, just as many as item 0 lacks, and are scaled again after it; the others are
// written as they were made.
TEST_F(ScaleAheadTest, FinishedLaterItemsGiveTheTakenItemJustTheMemoryItLacks) {
    struct Case {
        std::uint64_t needs; // item 0's; 40 are free
        std::vector<int> scaledAgain;
    };
    const Case cases[] = {{50, {3}}, {60, {3}}, {70, {2, 3}}, {100, {1, 2, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.needs);
        const QStringList f = files(4);
        imaging::MemoryPool pool(100);
        MemoryTransfer memory;
        for (int i = 1; i < 4; ++i)
            memory.costs[f[i]] = {30, 20};
        memory.costs[f[0]] = {c.needs, 10};
        memory.before = {f[0]};
        ScaleAhead ahead(memory, {}, 3, {}, pool);
        ahead.fill(0, f);
        waitUntilParked(pool, 60); // items 1 to 3 finished
        for (int i = 1; i < 4; ++i)
            ASSERT_EQ(memory.begunOf(f[i]), 1);
        memory.open(memory.before, f[0]);
        imaging::MemoryReservation held;
        EXPECT_EQ(ahead.take(0, f[0], &held), QByteArray("first 0"));
        EXPECT_EQ(held.bytes(), 10u) << "its stream, kept for the write";
        EXPECT_FALSE(held.parked());
        held.reset();
        for (int i = 1; i < 4; ++i) {
            ahead.fill(i, f);
            EXPECT_EQ(ahead.take(i, f[i]), "first " + QByteArray::number(i));
        }
        for (int i = 0; i < 4; ++i) {
            const bool again =
                std::find(c.scaledAgain.begin(), c.scaledAgain.end(), i) != c.scaledAgain.end();
            EXPECT_EQ(memory.begunOf(f[i]), again ? 2 : 1) << i;
        }
        EXPECT_EQ(pool.inUse(), 0u);
    }
}

// Waits for memory that finished work ahead does not keep throw nothing away: item 0 waiting for
// memory a reservation outside the run holds (the 20 that items 1 and 2 keep would not do), and
// another reservation waiting for what they keep while item 0 works. Every item is scaled once.
TEST_F(ScaleAheadTest, AWaitNotCausedByFinishedWorkDropsNothing) {
    for (const bool itemWaits : {true, false}) {
        SCOPED_TRACE(itemWaits ? "item 0 waits" : "another waits");
        const QStringList f = files(3);
        imaging::MemoryPool pool(100);
        MemoryTransfer memory;
        memory.costs = {{f[0], {itemWaits ? 60u : 30u, 10}}, {f[1], {20, 10}}, {f[2], {20, 10}}};
        auto outside = std::make_unique<imaging::MemoryReservation>(pool, itemWaits ? 50 : 0);
        if (itemWaits)
            memory.before = {f[0]};
        else
            memory.after = {f[0]};
        ScaleAhead ahead(memory, {}, 2, {}, pool);
        ahead.fill(0, f);
        waitUntilParked(pool, 20); // items 1 and 2 finished
        std::future<QByteArray> item0;
        WaitFlag waiting; // the other reservation's
        std::thread other;
        if (itemWaits) {
            imaging::MemoryWatch* watch = memory.watchOnceBegun(f[0]);
            memory.open(memory.before, f[0]);
            item0 = std::async(std::launch::async, [&] { return *ahead.take(0, f[0]); });
            // 30 free and 20 kept: item 0 lacks 30, which only the outside reservation can give.
            waitUntil(watch->heldUp(), imaging::MemoryWatch::HeldUp::ByMemoryInUse);
            outside.reset();
        } else {
            // 50 free: 60 would fit only with what items 1 and 2 keep.
            other =
                std::thread([&] { imaging::MemoryReservation r(pool, 60, {}, true, &waiting); });
            waiting.waitFor(true);
            memory.open(memory.after, f[0]);
            item0 = std::async(std::launch::async, [&] { return *ahead.take(0, f[0]); });
        }
        EXPECT_EQ(item0.get(), QByteArray("first 0"));
        for (int i = 1; i < 3; ++i) {
            ahead.fill(i, f);
            EXPECT_EQ(ahead.take(i, f[i]), "first " + QByteArray::number(i));
        }
        if (other.joinable())
            other.join(); // served once item 0 gave back what it worked with
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(memory.begunOf(f[i]), 1) << i;
    }
}

} // namespace
} // namespace tobrik
