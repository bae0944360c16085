#include "FrontUI/access/devices/device_db_manager.h"

#include "device_volume_fixture.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"
#include "platform/osa/application.h"
#include "platform/osa/script.h"
#include "platform/volumes/workspace.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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
        workspace_.addObserver(this, velmora::volumes::kWorkspaceDidMountNotification, nullptr,
                               [this](const Notification&) { ++workspaceMounts_; });
    }
    ~ManagerTest() override {
        NotificationCenter::defaultCenter().removeObserver(this);
        if (presenter_) {
            velmora::foundation::setAlertPresenter(presenter_);
        }
    }

    // Alerts are recorded instead of shown until the test ends.
    std::shared_ptr<velmora::foundation::ScriptedAlerts> recordAlerts() {
        auto alerts = std::make_shared<velmora::foundation::ScriptedAlerts>();
        presenter_ = velmora::foundation::alertPresenter();
        velmora::foundation::setAlertPresenter(alerts);
        return alerts;
    }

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
    std::shared_ptr<velmora::foundation::AlertPresenter> presenter_;
    int mountPosts_ = 0;
    int unmountPosts_ = 0;
    int workspaceUnmounts_ = 0;
    int workspaceMounts_ = 0;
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
    // The scan runs on a worker: its one post comes after both mounts, and no second follows.
    ASSERT_TRUE(waitUntil([&] { return workspaceMounts == 2 && mountPosts_ >= 1; }));
    velmora::foundation::runLoopUntil([] { return false; }, 300);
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

TEST_F(ManagerTest, EjectRequestFlushesUnmountsThenEjectsUnderTheScriptLock) {
    volumes_.mount("A", deviceWithId(0xA));
    volumes_.mount("B", deviceWithId(0xB));
    std::mutex stepsMutex;
    QStringList steps;
    bool lockHeldDuringScripts = true;
    const auto scriptLockIsFree = [] {
        return std::async(std::launch::async,
                          [] {
                              auto& lock = velmora::foundation::lockForToken("g_script_lock");
                              const bool free = lock.try_lock();
                              if (free) {
                                  lock.unlock();
                              }
                              return free;
                          })
            .get();
    };
    manager(
        [&](const QString& volumePath) {
            std::lock_guard lock(stepsMutex);
            steps.append("unmount " + volumePath);
            // Stands for the unmount tool: the volume goes away.
            QDir(volumePath).removeRecursively();
            return velmora::volumes::UnmountResult{true, {}};
        },
        [&](const QString& script) {
            const bool held = !scriptLockIsFree();
            std::lock_guard lock(stepsMutex);
            steps.append(script);
            lockHeldDuringScripts = lockHeldDuringScripts && held;
        });
    const auto stepCount = [&] {
        std::lock_guard lock(stepsMutex);
        return steps.size();
    };

    // The workspace has seen both volumes come, so it can see B go (it looks every 50 ms).
    ASSERT_TRUE(waitUntil([&] { return workspaceMounts_ == 2; }));
    NotificationCenter::defaultCenter().postNotificationName(
        kMainWndCtlEjectCurrentDeviceNotification, this, {{"DeviceID", "0000000000000042"}});
    NotificationCenter::defaultCenter().postNotificationName(
        kMainWndCtlEjectCurrentDeviceNotification, this, {{"DeviceID", "000000000000000b"}});
    ASSERT_TRUE(waitUntil([&] { return stepCount() == 3; }));
    std::lock_guard lock(stepsMutex);
    EXPECT_EQ(steps[0], flushScriptText("000000000000000b"));
    EXPECT_EQ(steps[1], "unmount " + volumes_.volume("B"));
    EXPECT_EQ(steps[2], ejectScriptText("000000000000000b"));
    EXPECT_TRUE(steps[2].contains("\"000000000000000b\""));
    EXPECT_TRUE(lockHeldDuringScripts);

    // The workspace reports the unmount later, which takes the device off the list.
    ASSERT_TRUE(waitUntil([&] { return unmountPosts_ == 1; }));
    EXPECT_EQ(ids(), QStringList{"000000000000000a"});
}

// A volume whose device files go (an unmount under way) while a scan reads the volumes: the
// scan drops the device, and the workspace's later unmount finds nothing to take off. The
// drop itself is told, once, or the window would go on listing a device that is gone.
TEST_F(ManagerTest, ADeviceAScanNoLongerFindsIsToldGoneOnce) {
    volumes_.mount("A", deviceWithId(0xA));
    volumes_.mount("B", deviceWithId(0xB));
    manager();
    ASSERT_TRUE(waitUntil([&] { return workspaceMounts_ == 2; }));
    ASSERT_TRUE(waitUntil([&] { return ids().size() == 2; }));

    ASSERT_TRUE(QDir(volumes_.volume("B") + "/iPod_Control").removeRecursively());
    QDir().mkpath(volumes_.volume("Stick"));
    ASSERT_TRUE(waitUntil([&] { return unmountPosts_ == 1; }));
    EXPECT_EQ(ids(), QStringList{"000000000000000a"});

    QDir(volumes_.volume("B")).removeRecursively();
    ASSERT_TRUE(waitUntil([&] { return workspaceUnmounts_ == 1; }));
    velmora::foundation::runLoopUntil([] { return false; }, 300);
    EXPECT_EQ(unmountPosts_, 1);
    EXPECT_EQ(mountPosts_, 0);
}

// A scan asked for at once while one on a worker is under way makes the worker's answer stale:
// read from the list before, it would take off the device listed since and bring it back as
// another, telling the window it went and came.
TEST_F(ManagerTest, AScanAskedForAtOnceWhileAnotherRunsKeepsTheDeviceItListed) {
    manager();
    velmora::foundation::runLoopUntil([] { return false; }, 300);
    volumes_.mount("A", deviceWithId(0xA));
    manager_->handleDevcieMount({});
    manager_->reload();
    ASSERT_EQ(ids(), QStringList{"000000000000000a"});
    const auto listed = manager_->deviceDBMgrArray().front();
    // The worker's answer waits in the queue before the workspace's notice of the volume.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(waitUntil([&] { return workspaceMounts_ == 1; }));
    velmora::foundation::runLoopUntil([] { return false; }, 500);
    EXPECT_EQ(unmountPosts_, 0);
    ASSERT_EQ(ids(), QStringList{"000000000000000a"});
    EXPECT_EQ(manager_->deviceDBMgrArray().front(), listed);
}

// A player whose database cannot be read when it comes (still being written) is listed once
// a later scan finds it readable.
TEST_F(ManagerTest, APlayerUnreadableWhenItCameIsListedOnceItReads) {
    auto unreadable = deviceWithId(0xE);
    QByteArray database;
    unreadable.prepare = [&](const QString& volume) {
        QFile file(volume + "/iPod_Control/iTunes/iTunesDB");
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        database = file.readAll();
        ASSERT_TRUE(file.resize(0));
    };
    manager();
    volumes_.mount("E", unreadable);
    ASSERT_TRUE(waitUntil([&] { return workspaceMounts_ == 1; }));
    ASSERT_TRUE(waitUntil([&] { return manager_->deviceDBMgrArray().size() == 1u; }));
    EXPECT_TRUE(ids().first().isEmpty());

    QFile file(volumes_.volume("E") + "/iPod_Control/iTunes/iTunesDB");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(database), database.size());
    file.close();
    volumes_.mount("F", deviceWithId(0xF));
    ASSERT_TRUE(waitUntil([&] { return ids().size() == 2 && !ids().contains(QString()); }))
        << ids().join(",").toStdString();
    EXPECT_TRUE(ids().contains("000000000000000e"));
    EXPECT_EQ(unmountPosts_, 0);
}

// Mounting a volume whose "info.ini" and "serial_number.txt" are hostile: the device is
// listed with its ID, the two files are refused, and nothing hangs, crashes or fills memory.
TEST_F(ManagerTest, HostileInfoAndSerialFilesAreRefusedWhileTheDeviceIsListed) {
    manager();
    const char* const names[] = {"info.ini", "serial_number.txt"};
    QStringList fifos;
    std::mutex fifoMutex;
    const auto hostile = [&](quint64 id, const std::function<void(const QString&)>& make) {
        auto content = deviceWithId(id);
        content.prepare = [&, make](const QString& volume) {
            for (const char* name : names) {
                make(volume + u'/' + QLatin1String(name));
            }
        };
        return content;
    };
    const auto fifo = hostile(0xF1, [&](const QString& path) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        std::lock_guard lock(fifoMutex);
        fifos.append(volumes_.volume("Fifo/") + QFileInfo(path).fileName());
    });
    // What a whole read would find: a product type and a serial before a 1 GB hole.
    const auto giant = hostile(0xF2, [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(path.endsWith("info.ini") ? "ProductType=iPod4\n" : "4H7021YX7 ");
        ASSERT_TRUE(file.resize(qint64(1) << 30));
    });
    const auto zero =
        hostile(0xF3, [](const QString& path) { ASSERT_TRUE(QFile::link("/dev/zero", path)); });

    // Should a read wait on a pipe, the watchdog keeps giving it an end of file and says so.
    std::atomic<bool> unblocked{false};
    std::promise<void> finished;
    std::thread watchdog([&, done = finished.get_future()] {
        if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
            return;
        }
        unblocked = true;
        do {
            std::lock_guard lock(fifoMutex);
            for (const QString& path : fifos) {
                const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        } while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready);
    });

    int expectedPosts = 0;
    for (const auto& [name, content] :
         {std::pair{"Fifo", fifo}, std::pair{"Giant", giant}, std::pair{"Zero", zero}}) {
        volumes_.mount(name, content);
        ++expectedPosts;
        EXPECT_TRUE(waitUntil([&] { return mountPosts_ == expectedPosts; })) << name;
    }
    finished.set_value();
    watchdog.join();
    EXPECT_FALSE(unblocked) << "a read waited on a pipe";

    EXPECT_EQ(ids(), (QStringList{"00000000000000f1", "00000000000000f2", "00000000000000f3"}));
    for (const auto& device : manager_->deviceDBMgrArray()) {
        EXPECT_TRUE(device->deviceType().isNull()) << device->deviceType().toStdString();
        EXPECT_TRUE(device->serialNumber().isNull()) << device->serialNumber().toStdString();
    }
}

TEST_F(ManagerTest, EjectPressedTwiceEjectsOnceAndTellsOfNoFailure) {
    volumes_.mount("A", deviceWithId(0xA));
    const auto alerts = recordAlerts();
    std::mutex mountedMutex;
    bool mounted = true;
    manager(
        [&](const QString& volumePath) {
            // As the unmount tool answers: once the volume went, it is "not mounted".
            std::lock_guard lock(mountedMutex);
            if (!mounted) {
                return velmora::volumes::UnmountResult{false, volumePath + ": not mounted."};
            }
            mounted = false;
            QDir(volumePath).removeRecursively();
            return velmora::volumes::UnmountResult{true, {}};
        },
        [](const QString&) {});

    // A double click on Eject: two requests for the same device.
    for (int i = 0; i < 2; ++i) {
        NotificationCenter::defaultCenter().postNotificationName(
            kMainWndCtlEjectCurrentDeviceNotification, this, {{"DeviceID", "000000000000000a"}});
    }
    // The device leaves the list; an alert, if any, comes meanwhile.
    ASSERT_TRUE(waitUntil([&] { return ids().isEmpty(); })) << ids().join(' ').toStdString();
    velmora::foundation::runLoopUntil([&] { return !alerts->shown().empty(); }, 1500);
    // The device was ejected: the user must not be told it could not be.
    EXPECT_TRUE(alerts->shown().empty()) << alerts->shown()[0].messageText.toStdString() << " "
                                         << alerts->shown()[0].informativeText.toStdString();
}

TEST_F(ManagerTest, ABusyDeviceIsToldPlainlyWithTheToolsWordsBelow) {
    volumes_.mount("A", deviceWithId(0xA));
    const auto alerts = recordAlerts();
    const QString toolText = "umount: " + volumes_.volume("A") + ": target is busy.";
    manager(
        [&](const QString&) {
            return velmora::volumes::UnmountResult{false, toolText};
        },
        [](const QString&) {});

    NotificationCenter::defaultCenter().postNotificationName(
        kMainWndCtlEjectCurrentDeviceNotification, this, {{"DeviceID", "000000000000000a"}});
    ASSERT_TRUE(waitUntil([&] { return !alerts->shown().empty(); }));
    const velmora::foundation::Alert alert = alerts->shown()[0];
    EXPECT_EQ(alert.messageText, "The device could not be ejected.");
    // A sentence the user can act on first, the tool's own words only below it.
    EXPECT_TRUE(alert.informativeText.startsWith("A file on the device is in use."))
        << alert.informativeText.toStdString();
    EXPECT_TRUE(alert.informativeText.endsWith("\n\n" + toolText))
        << alert.informativeText.toStdString();
    EXPECT_EQ(ids(), QStringList{"000000000000000a"});
}

TEST(DeviceEject, FailedUnmountIsLoggedAndNotForced) {
    velmora::testing::TempFolder t;
    const QString volume = t.file("Player");
    ASSERT_TRUE(QDir().mkpath(volume + "/iPod_Control"));
    velmora::testing::ScopedEnv debug("VELMORA_DEBUG", "1");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(unmountDeviceVolume(volume).succeeded);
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
