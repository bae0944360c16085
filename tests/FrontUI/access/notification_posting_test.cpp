/*
 * Checks the helpers that deliver a notification to its observers on the main thread, whether it
 * is posted from there or from a worker. Each test registers closures on the default center under
 * the fixture's observer token and posts through one of the helper forms. When a worker posts, the
 * test turns the main run loop until the worker's posts are handled, then checks counts, order and
 * which objects arrived.
 */
#include "FrontUI/access/notification_posting.h"

#include "platform/foundation/run_loop.h"

#include <QThread>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace velmora::foundation;

namespace {

// The number of milliseconds runLoopUntil is given before a test stops waiting.
constexpr int generous = 10000;

struct MainThreadPosting : ::testing::Test {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Only its address is used, as the token for adding and removing observers; TearDown drops
    // them so that closures over a finished test's locals never run.
    int observer = 0;
    void TearDown() override { center.removeObserver(&observer); }
};

} // namespace

TEST_F(MainThreadPosting, OnTheMainThreadEveryFormDeliversBeforeReturning) {
    int got = 0;
    center.addObserver(&observer, "CategoryDB_Reload_Notification", nullptr,
                       [&](const Notification&) { ++got; });
    const Notification n{"CategoryDB_Reload_Notification", {}, {}};
    // Even with wait false, a post made on the main thread has run the observer before it returns.
    postNotificationOnMainThread(center, n);
    EXPECT_EQ(got, 1);
    postNotificationOnMainThread(center, n, false);
    EXPECT_EQ(got, 2);
    postNotificationOnMainThreadWithName(center, n.name, nullptr);
    EXPECT_EQ(got, 3);
    postNotificationOnMainThreadWithName(center, n.name, nullptr, {{"k", 1}});
    EXPECT_EQ(got, 4);
    postNotificationOnMainThreadWithName(center, n.name, nullptr, {}, false);
    EXPECT_EQ(got, 5);
}

TEST_F(MainThreadPosting, FromAWorkerWithWaitAllObserversRanOnTheMainThreadFirst) {
    std::atomic<int> ran{0};
    std::atomic<bool> allOnMain{true};
    for (int i = 0; i < 3; ++i) {
        center.addObserver(&observer, "AlbumCollectionStubID3ChangedNotification", nullptr,
                           [&](const Notification&) {
                               // The sleep makes each observer slow, so a post that returned early
                               // would show a count below three.
                               QThread::msleep(10);
                               allOnMain = allOnMain && isMainThread();
                               ++ran;
                           });
    }
    std::atomic<int> seenAtReturn{-1};
    std::atomic<int> seenAtSecondReturn{-1};
    std::thread worker([&] {
        postNotificationOnMainThreadWithName(center, "AlbumCollectionStubID3ChangedNotification",
                                             nullptr, {}, true);
        seenAtReturn = ran.load();
        postNotificationOnMainThread(center, {"AlbumCollectionStubID3ChangedNotification", {}, {}},
                                     true);
        seenAtSecondReturn = ran.load();
    });
    // The main loop has to turn here, because each waiting post returns only after the main thread
    // has run the observers; the worker's last store marks both posts done.
    ASSERT_TRUE(runLoopUntil([&] { return seenAtSecondReturn >= 0; }, generous));
    worker.join();
    EXPECT_EQ(seenAtReturn, 3);
    // Three observers per post and two posts: 3 after the first return, 6 after the second.
    EXPECT_EQ(seenAtSecondReturn, 6);
    EXPECT_TRUE(allOnMain);
}

TEST_F(MainThreadPosting, HandedOverPostsKeepOrderAndNilParts) {
    std::vector<int> order;
    int nils = 0;
    auto sender = std::make_shared<int>(7);
    const void* senderIdentity = sender.get();
    center.addObserver(&observer, "FileStub_Changed_Notification", nullptr,
                       [&](const Notification& n) {
                           if (n.object.isNil() && n.userInfo.isEmpty()) {
                               ++nils;
                               return;
                           }
                           EXPECT_EQ(n.object.identity(), senderIdentity);
                           order.push_back(n.userInfo.value("i").toInt());
                       });
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            postNotificationOnMainThreadWithName(center, "FileStub_Changed_Notification", sender,
                                                 {{"i", i}});
        }
        // A post with no object and no userInfo marks the end; nils reaching 1 means every post
        // before it was delivered.
        postNotificationOnMainThreadWithName(center, "FileStub_Changed_Notification", nullptr);
    });
    // Joining before the loop turns shows that these posts did not wait for delivery: they stay
    // queued until runLoopUntil below.
    worker.join();
    sender.reset(); // the hand-over keeps the object alive
    ASSERT_TRUE(runLoopUntil([&] { return nils == 1; }, generous));
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[size_t(i)], i);
    }
}

// A controller that names itself in what its worker hands to the main thread.
struct Controller {
    int reloads = 0;
    // Ties the posted object's address to this controller's lifetime, so posts naming it can be
    // dropped once the controller is destroyed.
    PostedObjectLifetime lifetime{this};
};

TEST_F(MainThreadPosting, APostWhoseControllerWentMeanwhileReachesNoObserver) {
    std::vector<const void*> delivered;
    center.addObserver(&observer, "CommonListViewCtl_ReloadFinished", nullptr,
                       [&](const Notification& n) { delivered.push_back(n.object.identity()); });
    std::optional<Controller> gone(std::in_place);
    std::optional<Controller> reused(std::in_place);
    Controller kept;
    std::thread worker([&] {
        for (Controller* c : {&*gone, &*reused, &kept}) {
            postNotificationOnMainThreadWithName(center, "CommonListViewCtl_ReloadFinished", c);
        }
    });
    worker.join();
    // Closed before the main loop came round: one for good, one with a new controller now at
    // the same address.
    const void* reusedAddress = &*reused;
    gone.reset();
    reused.reset();
    // The optional reuses its storage, so the new controller sits at the old address, as the next
    // line asserts; the stale post must still be skipped.
    reused.emplace();
    ASSERT_EQ(static_cast<const void*>(&*reused), reusedAddress);
    ASSERT_TRUE(runLoopUntil([&] { return !delivered.empty(); }, generous));
    // A further 50 ms gives any stray delivery for the other two controllers time to arrive before
    // the check.
    runLoopUntil([] { return false; }, 50);
    EXPECT_EQ(delivered, std::vector<const void*>{&kept});
}
