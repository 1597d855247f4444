// The program's one memory pool: reservations wait for each other, a stop request ends a wait,
// and what is reserved comes back on every path.
#include "imaging/MemoryLimit.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace tobrik::imaging {
namespace {

using namespace std::chrono_literals;

TEST(MemoryPool, AReservationThatDoesNotFitWaitsUntilAnotherIsReleased) {
    MemoryPool pool(100);
    auto first = std::make_unique<MemoryReservation>(pool, 70);
    std::atomic<bool> got{false};
    std::thread second([&] {
        MemoryReservation r(pool, 50);
        got = true;
        EXPECT_EQ(pool.inUse(), 50u);
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(got) << "70 + 50 do not fit 100";
    EXPECT_EQ(pool.inUse(), 70u);
    first.reset();
    second.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(pool.inUse(), 0u);
    EXPECT_EQ(pool.peak(), 70u);
}

TEST(MemoryPool, MoreThanTheWholePoolFailsAtOnceAndAStopEndsAWait) {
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
    std::atomic<bool> stop{false};
    auto waiting = std::async(std::launch::async, [&] {
        try {
            MemoryReservation r(pool, 50, StopRequest(&stop));
            return QStringLiteral("reserved");
        } catch (const Stopped&) {
            return QStringLiteral("stopped");
        }
    });
    EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
    stop = true;
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), "stopped");
    // the one who left holds up no one behind it
    MemoryReservation after(pool, 40);
    EXPECT_EQ(pool.inUse(), 100u);
}

// Until that many reservations wait in the pool: the order they came in is then settled.
void waitUntilWaiting(const MemoryPool& pool, std::uint64_t n) {
    while (pool.waiting() < n)
        std::this_thread::sleep_for(1ms);
}

TEST(MemoryPool, WaitersAreServedInTheOrderTheyCame) {
    MemoryPool pool(100);
    auto held = std::make_unique<MemoryReservation>(pool, 100);
    std::vector<int> order;
    std::mutex m;
    std::thread big([&] {
        MemoryReservation r(pool, 90);
        std::lock_guard lock(m);
        order.push_back(90);
    });
    waitUntilWaiting(pool, 1);
    std::thread small([&] { // would fit beside the first waiter, but comes after it
        MemoryReservation r(pool, 10);
        std::lock_guard lock(m);
        order.push_back(10);
    });
    waitUntilWaiting(pool, 2);
    held.reset();
    big.join();
    small.join();
    EXPECT_EQ(order, (std::vector<int>{90, 10}));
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
