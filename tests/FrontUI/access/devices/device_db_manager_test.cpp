#include "FrontUI/access/devices/device_db_manager.h"

#include "device_volume_fixture.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"
#include "platform/osa/application.h"
#include "platform/osa/script.h"
#include "platform/volumes/workspace.h"

#include <future>

#include <gtest/gtest.h>

using namespace velmora::access;
using velmora::foundation::Notification;
using velmora::foundation::NotificationCenter;
using velmora::testing::deviceWithId;
using velmora::testing::VolumesFolder;

namespace {

bool waitUntil(const std::function<bool()>& condition) {
    return velmora::foundation::runLoopUntil(condition, 20000);
}

// The manager with its own workspace centre following a temporary volumes folder, and a
// record of what it posted.
class ManagerTest : public ::testing::Test {
protected:
    ManagerTest() : notifier_(workspace_, volumes_.path(), 50) {
        NotificationCenter::defaultCenter().addObserver(
            this, kDeviceDBManagerDeviceMountNotification, nullptr,
            [this](const Notification&) { ++mountPosts_; });
        NotificationCenter::defaultCenter().addObserver(
            this, kDeviceDBManagerDeviceUnmountNotification, nullptr,
            [this](const Notification&) { ++unmountPosts_; });
        workspace_.addObserver(this, velmora::volumes::kWorkspaceDidUnmountNotification, nullptr,
                               [this](const Notification&) { ++workspaceUnmounts_; });
    }
    ~ManagerTest() override { NotificationCenter::defaultCenter().removeObserver(this); }

    DeviceDBManager& manager(DeviceDBManager::UnmountStep unmount = {},
                             DeviceDBManager::EjectScriptStep script = {}) {
        manager_ =
            std::make_unique<DeviceDBManager>(workspace_, std::move(unmount), std::move(script));
        return *manager_;
    }
    QStringList ids() const {
        QStringList out;
        for (const auto& device : manager_->deviceDBMgrArray()) {
            out.append(device->deviceID());
        }
        return out;
    }

    VolumesFolder volumes_;
    NotificationCenter workspace_;
    velmora::volumes::WorkspaceNotifier notifier_;
    std::unique_ptr<DeviceDBManager> manager_;
    int mountPosts_ = 0;
    int unmountPosts_ = 0;
    int workspaceUnmounts_ = 0;
};

} // namespace

TEST_F(ManagerTest, MountsOneAfterTheOtherPostOnlyWhenTheListGrows) {
    volumes_.mount("A", deviceWithId(0xA));
    manager();
    EXPECT_EQ(ids(), QStringList{"000000000000000a"});

    volumes_.mount("B", deviceWithId(0xB));
    ASSERT_TRUE(waitUntil([&] { return mountPosts_ == 1; }));
    EXPECT_EQ(ids(), (QStringList{"000000000000000a", "000000000000000b"}));
    const auto first = manager_->deviceDBMgrArray();

    // A volume that is no device changes nothing and posts nothing.
    QDir().mkpath(volumes_.volume("Stick"));
    volumes_.mount("C", deviceWithId(0xC));
    ASSERT_TRUE(waitUntil([&] { return mountPosts_ == 2; }));
    const auto now = manager_->deviceDBMgrArray();
    ASSERT_EQ(now.size(), 3u);
    // Objects of volumes still there are kept with their loaded databases.
    EXPECT_EQ(now[0], first[0]);
    EXPECT_EQ(now[1], first[1]);
}

TEST_F(ManagerTest, TwoDevicesAtOncePostOnce) {
    manager();
    int workspaceMounts = 0;
    workspace_.addObserver(this, velmora::volumes::kWorkspaceDidMountNotification, nullptr,
                           [&](const Notification&) { ++workspaceMounts; });
    volumes_.mount("A", deviceWithId(0xA));
    volumes_.mount("B", deviceWithId(0xB));
    // Both arrive before the first reload, which finds both: the second mount adds nothing.
    ASSERT_TRUE(waitUntil([&] { return workspaceMounts == 2; }));
    EXPECT_EQ(mountPosts_, 1);
    EXPECT_EQ(ids(), (QStringList{"000000000000000a", "000000000000000b"}));
    workspace_.removeObserver(this);
}

TEST_F(ManagerTest, UnmountRemovesExactlyThatDevice) {
    volumes_.mount("A", deviceWithId(0xA));
    volumes_.mount("B", deviceWithId(0xB));
    volumes_.mount("C", deviceWithId(0xC));
    QDir().mkpath(volumes_.volume("Stick"));
    manager();
    const auto before = manager_->deviceDBMgrArray();

    ASSERT_TRUE(volumes_.unmount("B"));
    ASSERT_TRUE(waitUntil([&] { return unmountPosts_ == 1; }));
    const auto after = manager_->deviceDBMgrArray();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[2]);

    // A volume that held no device posts nothing.
    QDir(volumes_.volume("Stick")).removeRecursively();
    ASSERT_TRUE(waitUntil([&] { return workspaceUnmounts_ == 2; }));
    EXPECT_EQ(unmountPosts_, 1);
    EXPECT_EQ(manager_->deviceDBMgrArray().size(), 2u);
}

TEST_F(ManagerTest, EjectRequestUnmountsThenRunsTheScriptUnderTheScriptLock) {
    volumes_.mount("A", deviceWithId(0xA));
    volumes_.mount("B", deviceWithId(0xB));
    QStringList steps;
    bool lockHeldDuringScript = false;
    manager(
        [&](const QString& volumePath) {
            steps.append("unmount " + volumePath);
            // Stands for the unmount tool: the volume goes away.
            QDir(volumePath).removeRecursively();
        },
        [&](const QString& script) {
            steps.append(script);
            lockHeldDuringScript = !std::async(std::launch::async, [] {
                                        auto& lock =
                                            velmora::foundation::lockForToken("g_script_lock");
                                        const bool free = lock.try_lock();
                                        if (free) {
                                            lock.unlock();
                                        }
                                        return free;
                                    }).get();
        });

    NotificationCenter::defaultCenter().postNotificationName(
        kMainWndCtlEjectCurrentDeviceNotification, this, {{"DeviceID", "0000000000000042"}});
    EXPECT_TRUE(steps.isEmpty());

    NotificationCenter::defaultCenter().postNotificationName(
        kMainWndCtlEjectCurrentDeviceNotification, this, {{"DeviceID", "000000000000000b"}});
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(steps[0], "unmount " + volumes_.volume("B"));
    EXPECT_EQ(steps[1], ejectScriptText("000000000000000b"));
    EXPECT_TRUE(steps[1].contains("\"000000000000000b\""));
    EXPECT_TRUE(lockHeldDuringScript);

    // The workspace reports the unmount later, which takes the device off the list.
    ASSERT_TRUE(waitUntil([&] { return unmountPosts_ == 1; }));
    EXPECT_EQ(ids(), QStringList{"000000000000000a"});
}

TEST(DeviceEject, FailedUnmountIsLoggedAndNotForced) {
    velmora::testing::TempFolder t;
    const QString volume = t.file("Player");
    ASSERT_TRUE(QDir().mkpath(volume + "/iPod_Control"));
    velmora::testing::ScopedEnv debug("VELMORA_DEBUG", "1");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(ejectVolume(volume));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(("Eject of " + volume + " failed").toStdString()), std::string::npos);
    EXPECT_TRUE(QFileInfo(volume + "/iPod_Control").isDir());
}

TEST(DeviceEject, ScriptAsksTheMediaLibraryToEjectTheSource) {
    QStringList calls;
    auto itunes = std::make_shared<velmora::osa::Application>();
    itunes->addCommand("eject", [&](const velmora::osa::Arguments& args) {
        calls.append("eject " + args.value(0).stringValue());
        return velmora::osa::Descriptor::nullDescriptor();
    });
    velmora::osa::registerApplication("itunes", itunes);
    const QString script = ejectScriptText("00000000000000ab");
    EXPECT_EQ(script, script.toLower());
    velmora::osa::Script run(script);
    QVariantMap error;
    EXPECT_TRUE(run.compileAndReturnError(&error))
        << error.value("NSAppleScriptErrorMessage").toString().toStdString();
    EXPECT_EQ(calls, (QStringList{"eject 00000000000000ab"}));

    // Without the media library the script fails quietly.
    velmora::osa::unregisterApplication("itunes");
    velmora::osa::Script quiet(script);
    EXPECT_TRUE(quiet.compileAndReturnError(&error));
}
