/*
 * Tests ManualClock, under which scheduled Timers fire only when advance() moves the clock, in
 * order of due time, with equal times kept in scheduling order.
 */
#include "platform/foundation/manual_clock.h"
#include "platform/foundation/run_loop.h"

#include <gtest/gtest.h>

#include <thread>

namespace velmora::foundation {
namespace {

TEST(ManualClock, TimersFireInOrderOnlyWhenTheClockMoves) {
    ManualClock clock;
    std::vector<QString> fired;
    auto late = Timer::scheduledTimer(2.0, false, [&](Timer&) { fired.push_back("late"); });
    auto early = Timer::scheduledTimer(0.5, false, [&](Timer&) { fired.push_back("early"); });
    auto twin = Timer::scheduledTimer(0.5, false, [&](Timer&) { fired.push_back("twin"); });
    int ticks = 0;
    auto repeating = Timer::scheduledTimer(1.0, true, [&](Timer& t) {
        fired.push_back(QStringLiteral("tick %1").arg(++ticks));
        if (ticks == 3) {
            t.invalidate();
        }
    });
    // 30 ms of real run-loop time pass without any timer firing.
    EXPECT_TRUE(runLoopUntil([] { return false; }, 30) == false);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(clock.waitingTimers(), 4);

    // Advancing by 1.0 passes 0.5 for early and twin, in the order they were scheduled, and 1.0
    // for the first tick.
    clock.advance(1.0);
    EXPECT_EQ(fired, std::vector<QString>({"early", "twin", "tick 1"}));
    clock.advance(5.0);
    // Reaching 6.0 fires late at 2.0 before the tick due at the same time, then the tick at 3.0,
    // where the third tick invalidates its timer.
    EXPECT_EQ(fired, std::vector<QString>({"early", "twin", "tick 1", "late", "tick 2", "tick 3"}));
    EXPECT_EQ(clock.waitingTimers(), 0);
    EXPECT_DOUBLE_EQ(clock.now(), 6.0);
}

TEST(ManualClock, AWorkerMovesTheClockOnTheMainThread) {
    ManualClock clock;
    bool onMain = false;
    auto timer = Timer::scheduledTimer(1.0, false, [&](Timer&) { onMain = isMainThread(); });
    // advance() called from a worker still runs the callback on the main thread, which is seen
    // once the run loop is spun.
    std::thread worker([&] { clock.advance(1.5); });
    ASSERT_TRUE(runLoopUntil([&] { return onMain; }, 5000));
    worker.join();
}

} // namespace
} // namespace velmora::foundation
