/*
 * These tests cover DeviceMgr and the helpers around it. The helpers are the picture-name tables
 * for device types and machine models, the player registry, and the static services that raise
 * alerts and script the desktop. The manager hears mount and unmount notifications on a private
 * watcher centre and asks the fake source for the device list on a worker. When the answer is
 * taken in on the run loop, it re-posts its own mount or unmount on the default centre, but only
 * when the listed devices changed. Unplugging the current device force-stops registered players
 * and clears it before that post, and an unplugged device's photo files are removed. Tests call
 * listed() after each event to wait for the worker and drain the loop before checking.
 */
#include "catalogue_fixture.h"

#include "FrontUI/access/catalogue/category_db.h"
#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/devices/device_db_manager.h"
#include "FrontUI/access/player_registry.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/files.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/run_loop.h"
#include "platform/osa/application.h"
#include "support/test_files.h"

#include <QThreadPool>

using namespace velmora::access;
namespace foundation = velmora::foundation;
namespace osa = velmora::osa;
using velmora::testing::CatalogueTest;
using velmora::testing::fakeCategoryRecord;
using velmora::testing::fakeTrack;
using velmora::testing::ScopedEnv;
using velmora::testing::TempFolder;

namespace {

// Builds one device record in the shape the fake source lists, with keys DeviceID, DeviceName and
// DeviceType.
QVariantMap deviceEntry(const QString& id, const QString& name, int type) {
    return {{"DeviceID", id}, {"DeviceName", name}, {"DeviceType", type}};
}

// Pins deviceIconNameForType for every type in the table. Types outside it, such as 99 and -1,
// fall back to the same picture as type 0.
TEST(DevicePictures, EveryGroupOfTheTypeTable) {
    const std::pair<int, const char*> rows[] = {
        {0, "DNC_iPod_Touch_1"},           {16, "DNC_iPod_Touch_1"},
        {86, "DNC_iPod_Touch_1"},          {17, "DNC_iPod_Shuffle_1"},
        {18, "DNC_iPod_Shuffle_2_Silver"}, {21, "DNC_iPod_Shuffle_2_Green"},
        {22, "DNC_iPod_Shuffle_2_Orange"}, {23, "DNC_iPod_Shuffle_2_Orange"},
        {24, "DNC_iPod_Shuffle_3_Silver"}, {25, "DNC_iPod_Shuffle_3_Blue"},
        {27, "DNC_iPod_Shuffle_3_Blue"},   {26, "DNC_iPod_Shuffle_3_Green"},
        {28, "DNC_iPod_Shuffle_3_Red"},    {29, "DNC_iPod_Shuffle_4_Silver"},
        {35, "DNC_iPod_Shuffle_4_Silver"}, {30, "DNC_iPod_Shuffle_4_Pink"},
        {33, "DNC_iPod_Shuffle_4_Orange"}, {34, "DNC_iPod_Shuffle_3_Black"},
        {36, "DNC_iPod_Nano_1_White"},     {37, "DNC_iPod_Nano_1_Black"},
        {38, "DNC_iPod_Nano_2_Sliver"},    {43, "DNC_iPod_Nano_2_Black"},
        {44, "NDC_iPod_Class_1_White"},    {84, "NDC_iPod_Class_1_White"},
        {75, "NDC_iPod_Class_1_Black"},    {85, "NDC_iPod_Class_1_Black"},
        {45, "DNC_iPod_Nano_3_Blue"},      {48, "DNC_iPod_Nano_3_Black"},
        {49, "DNC_iPod_Nano_4_Silver"},    {55, "DNC_iPod_Nano_4_Purple"},
        {57, "DNC_iPod_Nano_4_Yellow"},    {58, "DNC_iPod_Nano_5_Silver"},
        {64, "DNC_iPod_Nano_5_Purple"},    {65, "DNC_iPod_Nano_5_Orange"},
        {66, "DNC_iPod_Nano_5_Orange"},    {67, "DNC_iPod_Nano_6_Silver"},
        {73, "DNC_iPod_Nano_6_Orange"},    {87, "DNC_iPod_Touch_2"},
        {89, "DNC_iPod_Touch_4"},          {90, "DNC_iPod_iPhone_1"},
        {92, "DNC_iPod_iPhone_2_Black"},   {93, "DNC_iPod_iPhone_3_Black"},
        {94, "DNC_iPod_iPhone_3_Black"},   {95, "DNC_iPod_iPhone_4"},
        {96, "DNC_iPod_iPad_1"},           {98, "DNC_iPod_iPad_2_White"},
        {99, "DNC_iPod_Touch_1"},          {-1, "DNC_iPod_Touch_1"},
    };
    // The streamed type names the failing row.
    for (const auto& [type, picture] : rows)
        EXPECT_EQ(deviceIconNameForType(type), picture) << "type " << type;
}

// The model is cut before its first digit and compared case-sensitively: "MacBookPro5,5" becomes
// "MacBookPro" and matches. "macbookpro5,5" and "MacPro4,1" match no key and fall to HW_iMac10,
// like the empty string.
TEST(MachinePictures, ModelNameCutBeforeItsFirstDigitAndMatchedExactly) {
    const std::pair<const char*, const char*> rows[] = {
        {"MacBookPro5,5", "HW_MacBookPro"},
        {"MacBookAir3,1", "HW_MacBookAir"},
        {"MacBook5,1", "HW_MacBook"},
        {"PowerBook6,8", "HW_MacBook"},
        {"Macmini4,1", "HW_Macmini_2G"},
        {"Xserve3,1", "HW_Macmini_2G"},
        {"Macpro", "HW_Macpro"},
        {"N/A", "HW_Macpro"},
        {"MacPro4,1", "HW_iMac10"},
        {"iMac11,2", "HW_iMac10"},
        {"macbookpro5,5", "HW_iMac10"},
        {"", "HW_iMac10"},
        {"Standard PC (Q35)", "HW_iMac10"},
    };
    for (const auto& [model, picture] : rows)
        EXPECT_EQ(machinePictureName(model), picture) << model;
    // This reads the real machine's model, which varies, so only the prefix is checked.
    EXPECT_TRUE(getMachineTypeIcnsName().startsWith("HW_"));
}

// Counts each kind of stop, so tests can tell a forced stop from a plain one.
class FakePlayer : public Player {
public:
    void stop() override { ++stops; }
    void forceStop() override { ++forced; }
    int stops = 0;
    int forced = 0;
};

// A manager on a private centre, with the manager's own notifications counted on the
// default centre where the windows hear them.
class DeviceMgrTest : public CatalogueTest {
protected:
    // The source lists two devices before the manager is built, and the tests read deviceDBArray
    // right away. The observer records each post's name, sender and the manager's current device
    // at that moment.
    void SetUp() override {
        CatalogueTest::SetUp();
        source->devices = {deviceEntry("A1", "Alpha", 55), deviceEntry("B2", "Beta", 90)};
        auto& center = foundation::NotificationCenter::defaultCenter();
        for (const char* name :
             {kDeviceMgrDeviceMountNotification, kDeviceMgrDeviceUnmountNotification})
            center.addObserver(this, name, nullptr, [this](const foundation::Notification& n) {
                heard.push_back(n.name);
                senders.push_back(n.object.identity());
                currentWhenHeard.push_back(mgr ? mgr->curDeviceDB() : nullptr);
            });
        mgr = std::make_unique<DeviceMgr>(watcher);
    }
    // The observer is removed before the manager is destroyed, because its lambda reads mgr.
    void TearDown() override {
        foundation::NotificationCenter::defaultCenter().removeObserver(this);
        mgr.reset();
        CatalogueTest::TearDown();
    }
    // The source's list is also read from the worker thread, hence the lock.
    void setDevices(QVariantList devices) {
        std::lock_guard g(source->mutex);
        source->devices = std::move(devices);
    }
    // Posts on the private watcher centre handed to the manager, not on the default centre the
    // tests listen to.
    void unmount() { watcher.postNotificationName(kDeviceDBManagerDeviceUnmountNotification); }
    void mount() { watcher.postNotificationName(kDeviceDBManagerDeviceMountNotification); }
    // The predicate is never true, so the run loop runs the full 50 and delivers whatever work was
    // queued.
    static void drainIdle() {
        foundation::runLoopUntil([] { return false; }, 50);
    }
    // The list asked for on a worker has come back and been taken in.
    static void listed() {
        // The worker must finish first; the drain then lets its answer be applied on the loop.
        QThreadPool::globalInstance()->waitForDone();
        drainIdle();
    }

    foundation::NotificationCenter watcher;
    std::unique_ptr<DeviceMgr> mgr;
    std::vector<QString> heard;
    std::vector<const void*> senders;
    std::vector<DeviceDBPtr> currentWhenHeard;
};

// Entries without an ID (Nameless) or without a name (C3) are skipped. D4 has no type and gets the
// fallback picture. isDeviceExist matches by ID, so a separate D4 object counts while C3 does not.
TEST_F(DeviceMgrTest, ListsCompleteEntriesWithTheirPictures) {
    setDevices({deviceEntry("A1", "Alpha", 55), QVariantMap{{"DeviceID", "C3"}},
                QVariantMap{{"DeviceName", "Nameless"}},
                QVariantMap{{"DeviceID", "D4"}, {"DeviceName", "Delta"}}});
    mgr->loadConnectedDevices();
    const DeviceDBList devices = mgr->deviceDBArray();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->deviceName(), "Alpha");
    EXPECT_EQ(devices[0]->deviceIconName(), "DNC_iPod_Nano_4_Purple");
    EXPECT_EQ(devices[1]->deviceID(), "D4");
    EXPECT_EQ(devices[1]->deviceIconName(), "DNC_iPod_Touch_1");
    EXPECT_FALSE(mgr->isDeviceExist(nullptr));
    EXPECT_TRUE(mgr->isDeviceExist(DeviceDB::create("D4", "other object", "")));
    EXPECT_FALSE(mgr->isDeviceExist(DeviceDB::create("C3", "", "")));
}

// A mount with an identical list posts nothing. Adding C3 posts once, and only after the worker's
// answer is taken in. The order follows the source, and the existing Alpha object is reused.
TEST_F(DeviceMgrTest, MountAnnouncesOnlyAChangedCountAndKeepsKnownSources) {
    const DeviceDBPtr alpha = mgr->deviceDBArray().at(0);
    mount();
    listed();
    EXPECT_TRUE(heard.empty()) << "same devices, nothing to say";

    setDevices({deviceEntry("C3", "Gamma", 95), deviceEntry("A1", "Alpha", 55),
                deviceEntry("B2", "Beta", 90)});
    mount();
    EXPECT_TRUE(heard.empty()) << "the list is asked for on a worker";
    listed();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], kDeviceMgrDeviceMountNotification);
    EXPECT_EQ(senders[0], mgr.get());
    const DeviceDBList devices = mgr->deviceDBArray();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0]->deviceID(), "C3");
    EXPECT_EQ(devices[1], alpha) << "a re-scan keeps the loaded source";

    // A reload against an unchanged list keeps the very same objects.
    mgr->reload();
    EXPECT_EQ(mgr->deviceDBArray(), devices);
}

// Unplugging Beta while Alpha is current posts one unmount but leaves Alpha current, and no player
// is stopped.
TEST_F(DeviceMgrTest, UnplugOfAnotherDeviceLeavesTheCurrentOneAndThePlayers) {
    auto player = std::make_shared<FakePlayer>();
    MyPlayerCtl::registerPlayer(player);
    const DeviceDBPtr alpha = mgr->deviceDBArray().at(0);
    mgr->setCurDeviceDB(alpha);

    unmount();
    listed();
    EXPECT_TRUE(heard.empty()) << "count unchanged";

    setDevices({deviceEntry("A1", "Alpha", 55)});
    unmount();
    EXPECT_TRUE(heard.empty()) << "the list is asked for on a worker";
    listed();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], kDeviceMgrDeviceUnmountNotification);
    EXPECT_EQ(mgr->curDeviceDB(), alpha);
    EXPECT_EQ(player->stops + player->forced, 0);
    MyPlayerCtl::unregisterPlayer(player.get());
}

// Each device's Photos category writes the same two pictures out to the shared temp folder: 2
// pictures times 2 devices gives 4 files.
TEST_F(DeviceMgrTest, UnplugRemovesThePicturesItsPhotosWereWrittenOutTo) {
    CategoryDB::resetPhotoFolderForTesting();
    QStringList pictures;
    for (int i = 0; i < 2; ++i) {
        pictures << home.file(QStringLiteral("db_%1.jpg").arg(i));
        velmora::testing::writeFile(pictures.last(), "picture " + QByteArray::number(i));
    }
    source->databasePhotos[QStringLiteral("A1")] = pictures;
    source->databasePhotos[QStringLiteral("B2")] = pictures;
    std::vector<CategoryDBPtr> photos;
    for (const DeviceDBPtr& device : mgr->deviceDBArray()) {
        photos.push_back(CategoryDB::create(QStringLiteral("Photos"),
                                            QString::fromLatin1(kPhotoCategoryID),
                                            QStringLiteral("Photos"), device->deviceID()));
        device->setArrCategory({photos.back()});
        photos.back()->reload();
    }
    const QDir folder(CategoryDB::photoTmpFolder());
    ASSERT_EQ(folder.entryList(QDir::Files).size(), 4);
    // A photo stub's descriptions hold the path of the picture it was written to.
    const QString alphaPicture = photos[0]->allFileBackup().front()->descriptions();

    // Unplugging Beta removes only its two files, leaving Alpha's 2.
    setDevices({deviceEntry("A1", "Alpha", 55)});
    unmount();
    listed();
    EXPECT_EQ(folder.entryList(QDir::Files).size(), 2);
    EXPECT_TRUE(QFileInfo::exists(alphaPicture)) << "the device still there keeps its pictures";
}

// Beta is current and gets unplugged. Each player is force-stopped once, never plain-stopped, and
// the current device is already null when the unmount is heard.
TEST_F(DeviceMgrTest, UnplugOfTheCurrentDeviceStopsPlayersAndClearsItFirst) {
    auto player = std::make_shared<FakePlayer>();
    MyPlayerCtl::registerPlayer(player);
    mgr->setCurDeviceDB(mgr->deviceDBArray().at(1));

    setDevices({deviceEntry("A1", "Alpha", 55)});
    unmount();
    listed();
    EXPECT_EQ(player->forced, 1);
    EXPECT_EQ(player->stops, 0);
    EXPECT_EQ(mgr->curDeviceDB(), nullptr);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(currentWhenHeard[0], nullptr);

    // A player that went away is simply skipped.
    player.reset();
    // The registry still holds an entry for the released player, and this call must get past it.
    MyPlayerCtl::stopAllPlayer(true);
}

// A volume renamed is heard as an unmount and a mount, both before the list is answered.
TEST_F(DeviceMgrTest, ARenameKeepingTheIDIsNoChangeAndOneChangingItIsAnUnplugThenAMount) {
    // Unmount then mount with the same IDs posts nothing and the current device stays.
    const DeviceDBPtr beta = mgr->deviceDBArray().at(1);
    mgr->setCurDeviceDB(beta);
    unmount();
    mount();
    listed();
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(mgr->curDeviceDB(), beta) << "the device shown stays shown";

    // Same count, but B2 became B3. The change of ID alone yields an unmount and then a mount, and
    // the current device is cleared before the first of them.
    setDevices({deviceEntry("A1", "Alpha", 55), deviceEntry("B3", "Beta", 90)});
    unmount();
    mount();
    listed();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], kDeviceMgrDeviceUnmountNotification);
    EXPECT_EQ(heard[1], kDeviceMgrDeviceMountNotification);
    EXPECT_EQ(currentWhenHeard[0], nullptr);
    EXPECT_EQ(mgr->deviceDBArray().at(1)->deviceID(), "B3");
}

// Registering first twice still stops it once. stopAllPlayer(false) calls stop and true calls
// forceStop, and an unregistered player is left out.
TEST(PlayerRegistry, StopsEveryLivePlayerOnceByTheWayAsked) {
    auto first = std::make_shared<FakePlayer>();
    auto second = std::make_shared<FakePlayer>();
    MyPlayerCtl::registerPlayer(first);
    MyPlayerCtl::registerPlayer(first);
    MyPlayerCtl::registerPlayer(second);
    MyPlayerCtl::stopAllPlayer(false);
    EXPECT_EQ(first->stops, 1);
    EXPECT_EQ(second->stops, 1);
    MyPlayerCtl::unregisterPlayer(second.get());
    MyPlayerCtl::stopAllPlayer(true);
    EXPECT_EQ(first->forced, 1);
    EXPECT_EQ(second->forced, 0);
    MyPlayerCtl::unregisterPlayer(first.get());
}

// The desktop and the library as scripts see them, answering what a test sets.
class ScriptedDesktop {
public:
    // Registers two scriptable applications under the names the manager addresses.
    // "modalwindowcount" answers the live counter, and the other commands only count their calls.
    ScriptedDesktop() {
        auto events = std::make_shared<osa::Application>();
        events->addCommand("modalwindowcount", [this](const osa::Arguments&) {
            return osa::Descriptor::descriptorWithInt32(modalWindows.load());
        });
        events->addCommand("clickdockitem", [this](const osa::Arguments&) {
            ++dockClicks;
            return osa::Descriptor::nullDescriptor();
        });
        auto library = std::make_shared<osa::Application>();
        library->addCommand("hidewindows", [this](const osa::Arguments&) {
            ++hides;
            return osa::Descriptor::nullDescriptor();
        });
        osa::registerApplication("system events", events);
        osa::registerApplication("itunes", library);
    }
    // Unregistering means later scripts find no answering application.
    ~ScriptedDesktop() {
        osa::unregisterApplication("system events");
        osa::unregisterApplication("itunes");
    }
    std::atomic<int> modalWindows{0};
    std::atomic<int> dockClicks{0};
    std::atomic<int> hides{0};
};

class DeviceMgrServicesTest : public CatalogueTest {
protected:
    // Alerts go to a scripted presenter. The current device has c1 loaded, so its reload flag
    // starts clear, and it is set as the shared manager's current device.
    void SetUp() override {
        CatalogueTest::SetUp();
        foundation::setAlertPresenter(alerts);
        source->categories[device] = {fakeCategoryRecord("Music", "c1", "Music")};
        source->setItems(device, "c1", {fakeTrack("T1", "First")});
        current = DeviceDB::create(device, "Player", "");
        current->reloadCategoryList();
        current->category("c1")->allFile();
        DeviceMgr::defaultDeviceMgr().setCurDeviceDB(current);
    }
    void TearDown() override {
        // Cleared so the shared manager does not hold this test's device into the next test.
        DeviceMgr::defaultDeviceMgr().setCurDeviceDB(nullptr);
        foundation::setAlertPresenter(nullptr);
        CatalogueTest::TearDown();
    }
    void setManaged(bool on) {
        std::lock_guard g(source->mutex);
        source->manuallyManaged = on;
    }
    // Reads c1's reload flag, which is how a device marked for reload shows.
    bool marked() const { return current->category("c1")->needReload(); }

    std::shared_ptr<foundation::ScriptedAlerts> alerts =
        std::make_shared<foundation::ScriptedAlerts>();
    DeviceDBPtr current;
};

// An empty ID and the library's ID succeed without asking the source. The device ID asks once, and
// since the source reports manual management, no alert is shown and nothing is marked.
TEST_F(DeviceMgrServicesTest, ManualManagementNeedsNoAlertWhenNothingIsAtStake) {
    EXPECT_TRUE(DeviceMgr::makeDeviceSupportManuallyManage(QString()));
    EXPECT_TRUE(DeviceMgr::makeDeviceSupportManuallyManage(library));
    EXPECT_TRUE(source->callsNamed("isDeviceSupportManuallyManage").empty());
    EXPECT_TRUE(DeviceMgr::makeDeviceSupportManuallyManage(device));
    EXPECT_EQ(source->callsNamed("isDeviceSupportManuallyManage").size(), 1u);
    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_FALSE(marked());
}

// After 0.3 the timer turns manual management on. Until then the alert's default button is held
// disabled, so the scripted press waits once without timing out; the device is then marked.
TEST_F(DeviceMgrServicesTest, ContinueWaitsForManualManagementThenMarksTheDevice) {
    setManaged(false);
    auto flip = foundation::Timer::scheduledTimer(0.3, false,
                                                  [this](foundation::Timer&) { setManaged(true); });
    EXPECT_TRUE(DeviceMgr::makeDeviceSupportManuallyManage(device));
    EXPECT_EQ(alerts->buttonWaits(), 1) << "the scripted press had to wait for the check";
    EXPECT_EQ(alerts->buttonWaitsTimedOut(), 0);
    ASSERT_EQ(alerts->shown().size(), 1u);
    const foundation::Alert shown = alerts->shown()[0];
    EXPECT_EQ(shown.messageText,
              foundation::localizedString("请确保设备支持iTunes手动管理后点击继续。"));
    EXPECT_EQ(shown.informativeText, foundation::localizedString(
                                         "请注意，如果设备和iTunes不匹配，设备的内容将会被擦除。"));
    EXPECT_EQ(shown.alternateButton, foundation::localizedString("Cancel"));
    EXPECT_EQ(shown.disabledButton, foundation::AlertDefaultReturn);
    EXPECT_TRUE(marked());
}

// Choosing the alternate button returns false at once, with no wait and no mark.
TEST_F(DeviceMgrServicesTest, CancelAnswersNoAndMarksNothing) {
    setManaged(false);
    alerts->respondWith(foundation::AlertAlternateReturn);
    EXPECT_FALSE(DeviceMgr::makeDeviceSupportManuallyManage(device));
    EXPECT_EQ(alerts->buttonWaits(), 0);
    EXPECT_FALSE(marked());
}

// A German table under the resources folder turns Continue into "Weiter". The disabled button is
// still the default return, so it is picked by role, not by its text.
TEST_F(DeviceMgrServicesTest, TranslatedContinueIsStillTheButtonHeldBack) {
    TempFolder resources;
    ASSERT_TRUE(foundation::createDirectory(resources.file("l10n")));
    ASSERT_TRUE(foundation::writePropertyList(resources.file("l10n/de.plist"),
                                              QVariantMap{{"Continue", "Weiter"}}));
    ScopedEnv where("VELMORA_RESOURCES", resources.path());
    ScopedEnv language("LANGUAGE", "de");
    setManaged(false);
    auto flip = foundation::Timer::scheduledTimer(0.2, false,
                                                  [this](foundation::Timer&) { setManaged(true); });
    EXPECT_TRUE(DeviceMgr::makeDeviceSupportManuallyManage(device));
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].defaultButton, "Weiter");
    EXPECT_EQ(alerts->shown()[0].disabledButton, foundation::AlertDefaultReturn);
    EXPECT_EQ(alerts->buttonWaits(), 1);
}

// The library counts as active only while the modal window count is 0. With neither application
// registered it is not active.
TEST_F(DeviceMgrServicesTest, LibraryIsActiveOnlyWithoutModalWindows) {
    {
        ScriptedDesktop desktop;
        EXPECT_TRUE(DeviceMgr::defaultDeviceMgr().isiTunesActive());
        desktop.modalWindows = 2;
        EXPECT_FALSE(DeviceMgr::defaultDeviceMgr().isiTunesActive());
    }
    // Neither the desktop nor the library answers.
    EXPECT_FALSE(DeviceMgr::defaultDeviceMgr().isiTunesActive());
}

// With no modal window, the call shows no alert, clicks nothing and hides the windows once.
TEST_F(DeviceMgrServicesTest, BringingTheLibraryUpWaitsOutAModalWindowAndHidesIt) {
    ScriptedDesktop desktop;
    DeviceMgr::activeiTunes();
    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_EQ(desktop.dockClicks, 0);
    EXPECT_EQ(desktop.hides, 1);

    // With a modal window open, the dock item is clicked and an alert without an alternate button
    // waits until the timer closes the window. The windows are then hidden a second time.
    desktop.modalWindows = 1;
    auto close = foundation::Timer::scheduledTimer(
        0.2, false, [&desktop](foundation::Timer&) { desktop.modalWindows = 0; });
    DeviceMgr::activeiTunes();
    EXPECT_EQ(desktop.dockClicks, 1) << "the library was running: bring it forward";
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].alternateButton, "");
    EXPECT_EQ(alerts->buttonWaits(), 1);
    EXPECT_EQ(alerts->buttonWaitsTimedOut(), 0);
    EXPECT_EQ(desktop.hides, 2);
}

} // namespace
