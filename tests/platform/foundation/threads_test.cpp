/*
 * Tests for run-loop timers, modal runs, recursive locks named by token, scoped lock guards and
 * cancellable detached threads. runLoopUntil spins the loop until its predicate holds or the
 * millisecond limit passes, and reports whether the predicate held. Synchronized takes a lock for
 * its scope and Unsynchronized gives up every hold of the current thread for its scope, then
 * restores them. Timers scheduled from any thread fire on the main thread.
 */
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"

#include <QThread>

#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

using namespace velmora::foundation;

namespace {
// Millisecond limit for runLoopUntil, large so that a slow machine does not fail the waits.
constexpr int generous = 10000;
}

TEST(Timers, OneShotFiresOnceAndRepeatingUntilInvalidated) {
    int once = 0;
    int repeated = 0;
    Timer::scheduledTimer(0.01, false, [&](Timer&) { ++once; });
    auto repeating = Timer::scheduledTimer(0.005, true, [&](Timer& t) {
        if (++repeated == 3) {
            // Invalidating from inside its own callback stops later firings, so the count stays at
            // 3.
            t.invalidate();
        }
    });
    ASSERT_TRUE(runLoopUntil([&] { return once == 1 && repeated == 3; }, generous));
    EXPECT_FALSE(repeating->isValid());
    // Fifty more milliseconds with a never-true predicate let any stray firing show in the counts.
    runLoopUntil([] { return false; }, 50);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeated, 3);
}

TEST(Timers, InvalidatedBeforeFiringNeverFires) {
    bool fired = false;
    auto timer = Timer::scheduledTimer(0.01, false, [&](Timer&) { fired = true; });
    timer->invalidate();
    runLoopUntil([] { return false; }, 50);
    EXPECT_FALSE(fired);
}

TEST(Timers, FireDuringAModalRunAndFromWorkerThreads) {
    ModalRun modal;
    std::atomic<bool> onMain{false};
    std::shared_ptr<Timer> fromWorker;
    std::thread([&] {
        // Scheduled on a worker that exits at once; fromWorker keeps the timer alive, and the
        // callback still runs on the main thread during modal.run().
        fromWorker = Timer::scheduledTimer(0.01, false, [&](Timer&) {
            onMain = isMainThread();
            // stop(7) ends modal.run(), which returns 7.
            modal.stop(7);
        });
    }).join();
    EXPECT_EQ(modal.run(), 7);
    EXPECT_TRUE(onMain);
}

TEST(Locks, SameTokenSameLockAndRecursive) {
    // A C string and a QString with the same token give the same lock object.
    EXPECT_EQ(&lockForToken("transfer_lock"), &lockForToken(QStringLiteral("transfer_lock")));
    EXPECT_NE(&lockForToken("transfer_lock"), &lockForToken("plist_lock"));
    Synchronized outer("g_script_lock");
    Synchronized inner("g_script_lock");
    // The holding thread can lock again; this one unlock balances only the extra lock, and the two
    // guards release the rest.
    EXPECT_TRUE(lockForToken("g_script_lock").try_lock());
    lockForToken("g_script_lock").unlock();
}

TEST(Locks, HeldAcrossThreadsAndReleasedByExceptions) {
    RecursiveLock lock;
    std::atomic<bool> otherGotIt{false};
    std::thread other;
    {
        Synchronized held(lock);
        other = std::thread([&] {
            EXPECT_FALSE(lock.try_lock());
            Synchronized wait(lock);
            otherGotIt = true;
        });
        // Twenty milliseconds give the other thread time to block, showing it waits for the hold
        // to end.
        QThread::msleep(20);
        EXPECT_FALSE(otherGotIt);
    }
    other.join();
    EXPECT_TRUE(otherGotIt);

    try {
        Synchronized section(lock);
        throw std::runtime_error("inside");
    } catch (const std::runtime_error&) {
    }
    // Taken from another thread, so success shows the exception unwound the guard rather than
    // leaving the lock held.
    std::thread([&] {
        EXPECT_TRUE(lock.try_lock());
        lock.unlock();
    }).join();
}

// Slow work inside a caller's nested holds lets another thread in, and the caller holds the
// lock as deeply as before once it is done.
TEST(Locks, UnsynchronizedLetsOthersInAndGivesBackEveryHold) {
    RecursiveLock lock;
    Synchronized outer(lock);
    Synchronized inner(lock);
    {
        // Drops both nested holds, depth 2 to 0, and takes both back when the scope ends.
        Unsynchronized aside(lock);
        EXPECT_EQ(lock.heldByThisThread(), 0);
        std::thread([&] {
            ASSERT_TRUE(lock.try_lock());
            lock.unlock();
        }).join();
        // Not held by this thread: nothing to give back, nothing taken.
        RecursiveLock other;
        Unsynchronized none(other);
        EXPECT_EQ(other.heldByThisThread(), 0);
    }
    EXPECT_EQ(lock.heldByThisThread(), 2);
    // After the restore, another thread is still shut out.
    std::thread([&] { EXPECT_FALSE(lock.try_lock()); }).join();
}

TEST(Threads, DetachedWorkerSeesCancelAndFinishes) {
    std::atomic<bool> sawCancel{false};
    auto worker = Thread::detach([&](Thread& self) {
        // Cancellation is cooperative: the body must poll isCancelled and return by itself.
        while (!self.isCancelled()) {
            QThread::msleep(1);
        }
        sawCancel = true;
    });
    EXPECT_FALSE(worker->isFinished());
    worker->cancel();
    ASSERT_TRUE(runLoopUntil([&] { return worker->isFinished(); }, generous));
    EXPECT_TRUE(sawCancel);

    // A body that throws still counts as finished, and the test process survives the exception.
    auto raising = Thread::detach([](Thread&) { throw std::runtime_error("boom"); });
    EXPECT_TRUE(runLoopUntil([&] { return raising->isFinished(); }, generous));
}
