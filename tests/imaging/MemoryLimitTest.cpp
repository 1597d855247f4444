// The program's one memory pool: reservations wait for each other, a stop request ends a wait,
// and what is reserved comes back on every path.
#include "imaging/MemoryLimit.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace tobrik::imaging {
namespace {

// Until a reservation given this flag waits in the pool: its place in the line is then taken.
void waitUntilWaiting(const WaitFlag& waiting) {
    waiting.waitFor(true);
}

TEST(MemoryPool, AReservationThatDoesNotFitWaitsUntilAnotherIsReleased) {
    MemoryPool pool(100);
    auto first = std::make_unique<MemoryReservation>(pool, 70);
    std::atomic<bool> got{false};
    WaitFlag waiting;
    std::thread second([&] {
        MemoryReservation r(pool, 50, {}, true, &waiting);
        got = true;
        EXPECT_EQ(pool.inUse(), 50u);
    });
    waitUntilWaiting(waiting);
    EXPECT_FALSE(got) << "70 + 50 do not fit 100";
    EXPECT_EQ(pool.waiting(), 1u);
    EXPECT_EQ(pool.inUse(), 70u);
    first.reset();
    second.join();
    EXPECT_TRUE(got);
    EXPECT_FALSE(waiting.get()) << "cleared once the wait is over";
    EXPECT_EQ(pool.waiting(), 0u);
    EXPECT_EQ(pool.inUse(), 0u);
    EXPECT_EQ(pool.peak(), 70u);
}

TEST(MemoryPool, MoreThanTheWholePoolFailsAtOnce) {
    MemoryPool pool(100);
    MemoryReservation held(pool, 60);
    try {
        MemoryReservation r(pool, 101); // never fits, however long it waited
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Out of system resources");
    }
    // The window's thread never waits: what does not fit now fails now.
    EXPECT_THROW(MemoryReservation(pool, 50, {}, false), Error);
    EXPECT_EQ(pool.inUse(), 60u);
    EXPECT_EQ(pool.waiting(), 0u);
}

// A stop request made while a reservation waits wakes it: the pool has no timed wait, so a
// waiter the request did not wake would wait for ever. Either of the two requests a piece of
// work answers to does it, and the one who left holds up no one behind it.
TEST(MemoryPool, AStopRequestWakesAWaitUnderWay) {
    for (const int which : {0, 1}) {
        SCOPED_TRACE(which);
        MemoryPool pool(100);
        auto held = std::make_unique<MemoryReservation>(pool, 60);
        std::stop_source cancel, abandon;
        WaitFlag waiting, behindWaiting;
        auto stopped = std::async(std::launch::async, [&] {
            try {
                MemoryReservation r(pool, 50, StopRequest(cancel.get_token(), abandon.get_token()),
                                    true, &waiting);
                return QStringLiteral("reserved");
            } catch (const Stopped&) {
                return QStringLiteral("stopped");
            }
        });
        waitUntilWaiting(waiting);
        auto behind = std::async(std::launch::async, [&] {
            MemoryReservation r(pool, 40, {}, true, &behindWaiting);
            return pool.inUse();
        });
        waitUntilWaiting(behindWaiting);
        EXPECT_EQ(pool.waiting(), 2u);
        (which == 0 ? cancel : abandon).request_stop(); // nothing released: only the request
        EXPECT_EQ(stopped.get(), "stopped");
        EXPECT_EQ(behind.get(), 100u) << "40 fit beside the 60 held once the 50 left the line";
        EXPECT_EQ(pool.waiting(), 0u);
        EXPECT_EQ(pool.inUse(), 60u);
    }
}

TEST(MemoryPool, AStopRequestMadeBeforeTheWaitEndsItAtOnce) {
    MemoryPool pool(100);
    MemoryReservation held(pool, 60);
    std::stop_source cancel;
    cancel.request_stop();
    WaitFlag waiting;
    EXPECT_THROW(MemoryReservation(pool, 50, StopRequest(cancel.get_token()), true, &waiting),
                 Stopped);
    EXPECT_FALSE(waiting.get());
    EXPECT_EQ(pool.waiting(), 0u);
    // What fits is reserved whatever the request: only a wait looks at it.
    MemoryReservation fits(pool, 40, StopRequest(cancel.get_token()));
    EXPECT_EQ(pool.inUse(), 100u);
}

// The first waiter needs 90 and the second 20: they cannot both fit, so the second is served only
// after the first has given its 90 back, although 20 alone would fit at once after the release.
TEST(MemoryPool, WaitersAreServedInTheOrderTheyCame) {
    MemoryPool pool(100);
    auto held = std::make_unique<MemoryReservation>(pool, 100);
    std::vector<int> order;
    std::mutex m;
    WaitFlag bigWaits, smallWaits, bigHolds, bigMayGo;
    std::thread big([&] {
        MemoryReservation r(pool, 90, {}, true, &bigWaits);
        {
            std::lock_guard lock(m);
            order.push_back(90);
        }
        bigHolds.set(true);
        bigMayGo.waitFor(true);
    });
    waitUntilWaiting(bigWaits);
    std::thread small([&] { // would fit once held is released, but comes after big
        MemoryReservation r(pool, 20, {}, true, &smallWaits);
        std::lock_guard lock(m);
        order.push_back(20);
    });
    waitUntilWaiting(smallWaits);
    held.reset();
    bigHolds.waitFor(true);
    {
        std::lock_guard lock(m);
        EXPECT_EQ(order, (std::vector<int>{90})) << "90 + 20 do not fit 100";
    }
    EXPECT_EQ(pool.waiting(), 1u);
    bigMayGo.set(true);
    big.join();
    small.join();
    EXPECT_EQ(order, (std::vector<int>{90, 20}));
    EXPECT_EQ(pool.peak(), 100u);
}

TEST(MemoryPool, AReservationIsReleasedOnEveryPath) {
    MemoryPool pool(100);
    try {
        MemoryReservation r(pool, 80);
        throw Error("failed half way");
    } catch (const Error&) {
    }
    EXPECT_EQ(pool.inUse(), 0u);
    MemoryReservation moved;
    {
        MemoryReservation r(pool, 30);
        moved = std::move(r);
    }
    EXPECT_EQ(pool.inUse(), 30u);
    moved.shrinkTo(5);
    EXPECT_EQ(pool.inUse(), 5u);
    moved.reset();
    EXPECT_EQ(pool.inUse(), 0u);
}

} // namespace
} // namespace tobrik::imaging
