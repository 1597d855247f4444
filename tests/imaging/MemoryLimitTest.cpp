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

TEST(MemoryPool, ParkedBytesAreCountedUntilUnparkedOrReleased) {
    MemoryPool pool(100);
    MemoryReservation a(pool, 30), b(pool, 20);
    a.park();
    b.park();
    EXPECT_EQ(pool.parked(), 50u);
    a.shrinkTo(10);
    EXPECT_EQ(pool.parked(), 30u);
    MemoryReservation moved = std::move(b); // the mark goes with the bytes
    EXPECT_TRUE(moved.parked());
    moved.park(false);
    EXPECT_EQ(pool.parked(), 10u);
    a.reset();
    EXPECT_EQ(pool.parked(), 0u);
    EXPECT_EQ(pool.inUse(), 20u);
}

// The owner of parked bytes, as the pool sees it: each request is recorded; it gives back only
// when told to.
struct Owner {
    WaitValue<int> asked{0};
    std::atomic<std::uint64_t> shortfall{0};
    std::unique_ptr<MemoryReservation> parked;
    std::atomic<bool> givesBack{true};
    void giveBack(std::uint64_t bytes) {
        shortfall = bytes;
        if (givesBack)
            parked.reset();
        asked.update([](int& n) { ++n; });
    }
};

void waitUntil(const WaitValue<MemoryWatch::HeldUp>& state, MemoryWatch::HeldUp wanted) {
    state.waitFor(wanted);
}

void waitUntil(const WaitValue<int>& counter, int wanted) {
    counter.waitUntil([&](int now) { return now >= wanted; });
}

// 40 parked, 30 in use, 30 free. A first waiter that parked bytes keep waiting asks exactly for
// what it lacks, and once for each state of the pool; one kept waiting by memory in use asks
// nothing until that memory comes back; one that is not first never asks.
TEST(MemoryPool, AFirstWaiterAsksParkedBytesBackOnlyWhenTheyKeepItWaiting) {
    struct Case {
        const char* what;
        std::uint64_t needs;
        bool first;         // made first once it waits
        bool inUseReleased; // the 30 in use come back while it waits
        int asked;          // requests to the owner
        std::uint64_t shortfall;
    };
    const Case cases[] = {
        {"parked bytes keep it waiting", 50, true, false, 1, 20},
        {"memory in use keeps it waiting, then parked bytes", 80, true, true, 1, 20},
        {"every parked byte", 70, true, false, 1, 40},
        {"not first", 50, false, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryPool pool(100);
        Owner owner;
        owner.parked = std::make_unique<MemoryReservation>(pool, 40);
        owner.parked->park();
        auto inUse = std::make_unique<MemoryReservation>(pool, 30);
        MemoryWatch watch(pool, [&](std::uint64_t bytes) { owner.giveBack(bytes); });
        WaitFlag waiting;
        std::thread waiter([&] { MemoryReservation r(pool, c.needs, {}, true, &waiting, &watch); });
        waitUntilWaiting(waiting);
        EXPECT_EQ(watch.heldUp().get(), MemoryWatch::HeldUp::No) << "not first yet";
        if (c.first)
            watch.makeFirst();
        if (c.inUseReleased) {
            if (c.first) // seen as held up by memory in use first: nothing asked for it
                waitUntil(watch.heldUp(), MemoryWatch::HeldUp::ByMemoryInUse);
            EXPECT_EQ(owner.asked.get(), 0);
            inUse.reset();
        }
        if (c.asked == 0) // not first: served once the 30 come back, and the 40 stay
            waiter.join();
        waitUntil(owner.asked, c.asked);
        if (c.asked > 0) {
            waiter.join();
            EXPECT_EQ(owner.shortfall, c.shortfall);
        }
        EXPECT_EQ(owner.asked.get(), c.asked);
        EXPECT_EQ(owner.parked == nullptr, c.asked > 0) << "given back only when asked";
        EXPECT_EQ(watch.heldUp().get(), MemoryWatch::HeldUp::No) << "the wait is over";
    }
}

// An owner that gives nothing back is not asked again and again: the waiter asks once, waits,
// and asks again only when the pool changes.
TEST(MemoryPool, AnOwnerThatGivesNothingBackIsAskedAgainOnlyAfterAChange) {
    MemoryPool pool(100);
    Owner owner;
    owner.givesBack = false;
    owner.parked = std::make_unique<MemoryReservation>(pool, 60);
    owner.parked->park();
    auto inUse = std::make_unique<MemoryReservation>(pool, 30);
    MemoryWatch watch(pool, [&](std::uint64_t bytes) { owner.giveBack(bytes); });
    watch.makeFirst(); // before the wait, as for work not begun yet
    WaitFlag waiting;
    std::thread waiter([&] { MemoryReservation r(pool, 40, {}, true, &waiting, &watch); });
    waitUntil(owner.asked, 1);
    EXPECT_EQ(owner.shortfall, 30u);
    EXPECT_EQ(owner.asked.get(), 1);
    // Memory in use comes back bit by bit: each is a change, so it asks again, for what it
    // lacks now.
    inUse->shrinkTo(25);
    waitUntil(owner.asked, 2);
    EXPECT_EQ(owner.shortfall, 25u);
    inUse->shrinkTo(20);
    waitUntil(owner.asked, 3);
    EXPECT_EQ(owner.shortfall, 20u);
    owner.givesBack = true;
    inUse.reset(); // 40 free: served without anything given back
    waiter.join();
    EXPECT_EQ(owner.asked.get(), 3);
    EXPECT_NE(owner.parked, nullptr);
    EXPECT_EQ(pool.inUse(), 60u) << "the parked 60 alone";
}

} // namespace
} // namespace tobrik::imaging
