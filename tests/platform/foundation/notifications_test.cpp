/*
 * Tests NotificationCenter delivery and removal, performOnMainThread hand-overs from worker
 * threads, and NotificationQueue posting styles on the default center. Observers are identified by
 * the address of an int. Each test removes what it adds to the default center, so later tests see
 * no leftover observers.
 */
#include "platform/foundation/notifications.h"
#include "platform/foundation/run_loop.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

using namespace velmora::foundation;

namespace {

// A wide upper bound for runLoopUntil, twice the 5000 used elsewhere, for work that crosses
// threads.
constexpr int generous = 10000;

struct Center : ::testing::Test {
    NotificationCenter center;
    QStringList calls;
    int a = 0, b = 0, c = 0; // observer identities
};

} // namespace

TEST_F(Center, DeliversInRegistrationOrderByNameAndSender) {
    int sender = 0, other = 0;
    // A null sender matches any sender and an empty name matches every name; names compare
    // case-sensitively, so "n" reaches only c.
    center.addObserver(&a, "N", nullptr, [&](const Notification&) { calls << "a"; });
    center.addObserver(&b, "N", &sender, [&](const Notification&) { calls << "b"; });
    center.addObserver(&c, "", nullptr, [&](const Notification& n) { calls << "c:" + n.name; });
    center.postNotificationName("N", &sender);
    center.postNotificationName("N", &other);
    center.postNotificationName("M");
    center.postNotificationName("n");
    // From sender, N reaches a, b and c; from other it skips b; M and n reach only c.
    EXPECT_EQ(calls, (QStringList{"a", "b", "c:N", "a", "c:N", "c:M", "c:n"}));
}

TEST_F(Center, ObjectAndUserInfoReachTheObserver) {
    auto shared = std::make_shared<QString>("device");
    Notification seen;
    center.addObserver(&a, "N", nullptr, [&](const Notification& n) { seen = n; });
    center.postNotificationName("N", shared, {{"Data", 1}});
    // The notification's copy keeps the object alive after the local pointer is reset.
    shared.reset();
    ASSERT_NE(seen.object.as<QString>(), nullptr);
    EXPECT_EQ(*seen.object.shared<QString>(), "device");
    // Asking for the wrong type gives null rather than a bad cast.
    EXPECT_EQ(seen.object.as<int>(), nullptr);
    EXPECT_EQ(seen.userInfo.value("Data").toInt(), 1);
    center.postNotificationName("N");
    EXPECT_TRUE(seen.object.isNil());
    // A post without object or user info clears both in the stored copy.
    EXPECT_TRUE(seen.userInfo.isEmpty());
}

TEST_F(Center, RemovalDuringThePostThatReachesTheObserver) {
    center.addObserver(&a, "N", nullptr, [&](const Notification&) {
        calls << "a";
        // a removes itself and b during the first post: b is skipped even within that post, c
        // still runs, and the second post reaches only c.
        center.removeObserver(&a);
        center.removeObserver(&b);
    });
    center.addObserver(&b, "N", nullptr, [&](const Notification&) { calls << "b"; });
    center.addObserver(&c, "N", nullptr, [&](const Notification&) { calls << "c"; });
    center.postNotificationName("N");
    center.postNotificationName("N");
    EXPECT_EQ(calls, (QStringList{"a", "c", "c"}));
}

TEST_F(Center, RemovalByNameAndSender) {
    int s1 = 0, s2 = 0;
    center.addObserver(&a, "N", &s1, [&](const Notification&) { calls << "N1"; });
    center.addObserver(&a, "N", &s2, [&](const Notification&) { calls << "N2"; });
    center.addObserver(&a, "M", nullptr, [&](const Notification&) { calls << "M"; });
    // Removal with a sender drops only the N observer for s1.
    center.removeObserver(&a, "N", &s1);
    center.postNotificationName("N", &s1);
    center.postNotificationName("N", &s2);
    // A null sender removes the remaining N observer whatever its sender, leaving M.
    center.removeObserver(&a, "N", nullptr);
    center.postNotificationName("N", &s2);
    center.postNotificationName("M");
    EXPECT_EQ(calls, (QStringList{"N2", "M"}));
}

TEST(MainThread, HandOversFromAWorkerArriveInOrder) {
    std::vector<int> seen;
    std::atomic<bool> allMain{true};
    std::thread worker([&] {
        EXPECT_FALSE(isMainThread());
        for (int i = 0; i < 200; ++i) {
            // false means the worker does not wait; all 200 hand-overs must still arrive in the
            // order they were made.
            performOnMainThread(
                [&, i] {
                    // Accumulates over every call, so a single run off the main thread leaves it
                    // false.
                    allMain = allMain && isMainThread();
                    seen.push_back(i);
                },
                false);
        }
    });
    EXPECT_TRUE(isMainThread());
    ASSERT_TRUE(runLoopUntil([&] { return seen.size() == 200; }, generous));
    worker.join();
    EXPECT_TRUE(allMain);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(seen[size_t(i)], i);
    }
}

TEST(MainThread, WaitReturnsOnlyAfterTheWorkRan) {
    std::atomic<bool> ran{false};
    std::atomic<bool> ranBeforeReturn{false};
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        performOnMainThread(
            [&] {
                // The sleep gives the worker time to run ahead if the wait did not hold it.
                QThread::msleep(20);
                ran = isMainThread();
            },
            true);
        // Read right after the waiting call returns; it is true only if the work finished first.
        ranBeforeReturn = ran.load();
        returned = true;
    });
    // The main thread must spin its loop, or the waiting worker would never be released.
    ASSERT_TRUE(runLoopUntil([&] { return returned.load(); }, generous));
    worker.join();
    EXPECT_TRUE(ranBeforeReturn);
}

TEST(MainThread, OnTheMainThreadWorkRunsAtOnce) {
    bool ran = false;
    // On the main thread the work runs inside the call, even with waiting off.
    performOnMainThread([&] { ran = true; }, false);
    EXPECT_TRUE(ran);
}

TEST(Queue, PostNowDeliversBeforeReturning) {
    int got = 0;
    int observer = 0;
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(&observer, "QueueNow", nullptr, [&](const Notification&) { ++got; });
    NotificationQueue::defaultQueue().enqueueNotification({"QueueNow", {}, {}},
                                                          PostingStyle::PostNow);
    // PostNow delivers synchronously, before enqueueNotification returns.
    EXPECT_EQ(got, 1);
    center.removeObserver(&observer);
}

TEST(Queue, IdlePostsComeAfterPendingWorkWithoutCoalescing) {
    QStringList order;
    int observer = 0;
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(&observer, "QueueIdle", nullptr,
                       [&](const Notification& n) { order << n.userInfo.value("n").toString(); });
    // Queues a plain event-loop task that records its tag, to set against the idle posts.
    auto pending = [&](const QString& tag) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&order, tag] { order << tag; }, Qt::QueuedConnection);
    };
    pending("work1");
    NotificationQueue::defaultQueue().enqueueNotification({"QueueIdle", {}, {{"n", "idle1"}}},
                                                          PostingStyle::PostWhenIdle);
    NotificationQueue::defaultQueue().enqueueNotification({"QueueIdle", {}, {{"n", "idle2"}}},
                                                          PostingStyle::PostWhenIdle);
    pending("work2");
    // Nothing is delivered before the loop is spun.
    EXPECT_TRUE(order.isEmpty());
    ASSERT_TRUE(runLoopUntil([&] { return order.size() == 4; }, generous));
    // Both idle posts come after work2, though it was queued after them, and two posts of the same
    // name are both delivered.
    EXPECT_EQ(order, (QStringList{"work1", "work2", "idle1", "idle2"}));
    center.removeObserver(&observer);
}

TEST(Queue, IdlePostsFromAWorkerArriveOnTheMainThread) {
    std::atomic<bool> onMain{false};
    std::atomic<int> got{0};
    int observer = 0;
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(&observer, "QueueIdleWorker", nullptr, [&](const Notification&) {
        onMain = isMainThread();
        ++got;
    });
    // The worker enqueues and ends at once; the idle post still reaches the observer on the main
    // thread.
    std::thread([] {
        NotificationQueue::defaultQueue().enqueueNotification({"QueueIdleWorker", {}, {}},
                                                              PostingStyle::PostWhenIdle);
    }).join();
    ASSERT_TRUE(runLoopUntil([&] { return got == 1; }, generous));
    EXPECT_TRUE(onMain);
    center.removeObserver(&observer);
}
