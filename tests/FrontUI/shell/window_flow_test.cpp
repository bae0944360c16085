// The moves between the device-connect, resume and main windows, and the start-up and quit
// records in the user defaults.

#include "FrontUI/access/shared_data.h"
#include "FrontUI/shell/app_state.h"
#include "FrontUI/shell/window_flow.h"
#include "platform/foundation/user_defaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::shell {
namespace {

// A recording host stands in for the application while WindowFlow picks which window comes forward
// on start-up, on device events and on requests from other windows. Each host method the flow
// calls appends a token to calls, so a test reads the exact order of steps from one string, such
// as "nil;out;connect;". The flow's state string names the window in front, and device events act
// only when that state is the main window. The start-up and quit helpers are tested against a
// defaults file in a temporary folder and against a library built in memory.
struct FakeHost : WindowFlowHost {
    bool hasCurrentDevice() override { return current != nullptr; }
    // Only the very pointer stored in connected counts; a null device never does.
    bool isDeviceExist(const access::DeviceDBPtr& d) override { return d && connected == d; }
    void setCurDeviceDB(const access::DeviceDBPtr& d) override { current = d; }
    void activeiTunes() override {}
    void frontAndLoadData() override { calls += "load;"; }
    void nilLoadingMethod() override { calls += "nil;"; }
    void orderOutMainWindow() override { calls += "out;"; }
    void frontAndReloadDeviceImages() override { calls += "connect;"; }
    // resumeWindow set to false makes the host report that no resume window could be shown.
    bool openResumeWindow(const QVariantMap&) override {
        calls += "resume;";
        return resumeWindow;
    }
    access::DeviceDBPtr current, connected;
    bool resumeWindow = true;
    std::string calls;
};

// Only the ID differs between devices; the name and model are fixed.
access::DeviceDBPtr device(const char* id) {
    return access::DeviceDB::create(QString::fromLatin1(id), QStringLiteral("Pod"),
                                    QStringLiteral("DNC_iPod_Nano_4_Black"));
}

TEST(WindowFlow, StartsOnTheResumeWindowOnlyWhenWorkIsRecordedAndFallsBackWithoutOne) {
    FakeHost host;
    WindowFlow flow(host);
    flow.start({});
    EXPECT_EQ(flow.state(), QLatin1String(kDeviceConnectWindow));
    EXPECT_EQ(host.calls, "connect;");

    host.calls.clear();
    // A Data list holding one entry counts as recorded work.
    flow.start({{QStringLiteral("Data"), QVariantList{1}}});
    EXPECT_EQ(flow.state(), QLatin1String(kTransferNotCompleteWindow));
    EXPECT_EQ(host.calls, "resume;");

    // With no resume window to show, the user still gets the device-connect window.
    host.calls.clear();
    host.resumeWindow = false;
    // The resume window is tried first, then the flow falls back to the device-connect window, as
    // the two tokens show.
    flow.start({{QStringLiteral("Data"), QVariantList{1}}});
    EXPECT_EQ(flow.state(), QLatin1String(kDeviceConnectWindow));
    EXPECT_EQ(host.calls, "resume;connect;");
}

TEST(WindowFlow, APickedDeviceShowsTheMainWindowOnlyWhileItIsStillConnected) {
    FakeHost host;
    WindowFlow flow(host);
    const auto pod = device("a1");
    host.connected = pod;
    // The picked device is still connected, so it becomes the current device and the main window
    // loads.
    flow.deviceConnectAnimationStopped(pod);
    EXPECT_EQ(host.current, pod);
    EXPECT_EQ(host.calls, "load;");

    host.calls.clear();
    host.connected.reset();
    // Once the device is gone, the current device is cleared and the main window is replaced by
    // the device-connect window.
    flow.deviceConnectAnimationStopped(pod);
    EXPECT_EQ(host.current, nullptr);
    EXPECT_EQ(host.calls, "nil;out;connect;");
    EXPECT_EQ(flow.state(), QLatin1String(kDeviceConnectWindow));
}

TEST(WindowFlow, DeviceEventsActOnlyWhileTheMainWindowIsInFront) {
    FakeHost host;
    WindowFlow flow(host);
    // "TransferWindow" is written out here as a literal string.
    for (const char* state : {kDeviceConnectWindow, kTransferNotCompleteWindow, "TransferWindow"}) {
        flow.setState(QString::fromLatin1(state));
        flow.deviceMounted();
        flow.deviceUnmounted();
        EXPECT_EQ(host.calls, "") << state;
    }
    flow.setState(QString::fromLatin1(kMainWindow));
    host.current = device("b2");
    // With a current device, mount and unmount each reload the main window, giving "load;load;".
    flow.deviceMounted();
    flow.deviceUnmounted();
    EXPECT_EQ(host.calls, "load;load;");
    host.calls.clear();
    host.current.reset();
    // Without a current device, an unmount sends the user back to the device-connect window.
    flow.deviceUnmounted();
    EXPECT_EQ(host.calls, "nil;out;connect;");

    host.calls.clear();
    flow.setState(QString::fromLatin1(kMainWindow));
    // The main window is ordered out first, then the same fallback as above runs.
    flow.mainWindowLostDevice();
    EXPECT_EQ(host.calls, "out;nil;out;connect;");
    host.calls.clear();
    // host.current is still null here, so the request ends on the device-connect window.
    flow.transferWindowWantsMainWindow();
    EXPECT_EQ(host.calls, "nil;out;connect;");
}

TEST(StartUp, FirstAndSecondLaunchAndTheUnfinishedWorkRecord) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Velmora.plist"));
    {
        foundation::UserDefaults defaults(file);
        Updater updater(defaults);
        // A new file means a first launch: the check returns true and writes FirstLaunch with the
        // weekly interval.
        EXPECT_TRUE(checkUserDefaults(defaults, updater));
        EXPECT_TRUE(defaults.boolForKey(QStringLiteral("FirstLaunch")));
        EXPECT_TRUE(updater.automaticallyChecksForUpdates());
        EXPECT_EQ(updater.updateCheckInterval(), kWeeklyUpdateInterval);
        // 86400 seconds is one day. synchronize writes the file so that the second instance reads
        // it back.
        updater.setUpdateCheckInterval(86400.0);
        ASSERT_TRUE(defaults.synchronize());
    }
    foundation::UserDefaults defaults(file);
    Updater updater(defaults);
    // The second instance finds the stored keys, so this is not a first launch and the one-day
    // interval is kept.
    EXPECT_FALSE(checkUserDefaults(defaults, updater));
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("FirstLaunch")));
    EXPECT_EQ(updater.updateCheckInterval(), 86400.0);

    EXPECT_TRUE(unfinishedWork(defaults).isEmpty());
    // A transfer record with an empty Data list is passed over, so the convert record with one
    // entry is returned.
    defaults.setObject(QVariantMap{{QStringLiteral("Data"), QVariantList{}}},
                       QStringLiteral("Transfer_Remained_files"));
    const QVariantMap convert{{QStringLiteral("Data"), QVariantList{QStringLiteral("x")}}};
    defaults.setObject(convert, QStringLiteral("Convert_Remained_files"));
    EXPECT_EQ(unfinishedWork(defaults), convert);
}

TEST(Quit, TheViewStateDictionariesKeepThePlaylistModesAndSkipAMissingFolder) {
    const auto library = access::DeviceDB::create(QStringLiteral("iTunesDisguiseID"),
                                                  QStringLiteral("iTunes"), QStringLiteral("i"));
    const auto music = access::CategoryDB::create(QStringLiteral("Music"), QStringLiteral("m1"),
                                                  QStringLiteral("Music"), library->deviceID());
    music->setUserObject(QStringLiteral("ListView"), QStringLiteral("ViewMode"));
    const auto movies = access::CategoryDB::create(QStringLiteral("Movies"), QStringLiteral("m2"),
                                                   QStringLiteral("Movies"), library->deviceID());
    library->setArrCategory({music, movies});
    const QVariantMap stored{
        {QStringLiteral("iTunes_none_ViewMode_InDefault"), QStringLiteral("IconView")},
        {QStringLiteral("iTunes_Music_ViewMode_InDefault"), QStringLiteral("Old")}};
    // Keys are built as "<library name>_<category>_ViewMode_InDefault". Music's own ListView
    // replaces the stored "Old". Movies has neither its own mode nor a stored one, so it gets no
    // key. The unrelated "none" key passes through unchanged. The empty third field of the state
    // leaves out DeviceViewViewKindBeforeQuit.
    const QVariantMap out = saveDataDictionary(
        library, nullptr, stored, {QStringLiteral("Music"), QStringLiteral("ListView"), {}});
    EXPECT_EQ(out.value(QStringLiteral("iTunes_Music_ViewMode_InDefault")),
              QStringLiteral("ListView"));
    EXPECT_FALSE(out.contains(QStringLiteral("iTunes_Movies_ViewMode_InDefault")));
    EXPECT_EQ(out.value(QStringLiteral("iTunes_none_ViewMode_InDefault")),
              QStringLiteral("IconView"));
    EXPECT_EQ(out.value(QStringLiteral("DeviceViewCategoryKindBeforeQuit")),
              QStringLiteral("Music"));
    EXPECT_EQ(out.value(QStringLiteral("iTunesViewViewKindBeforeQuit")),
              QStringLiteral("ListView"));
    EXPECT_FALSE(out.contains(QStringLiteral("DeviceViewViewKindBeforeQuit")));

    // An empty path gives no dictionary even when a mode is given; a path with no mode gives only
    // the path key.
    EXPECT_FALSE(folderDataDictionary({}, QStringLiteral("IconView")));
    const auto folder = folderDataDictionary(QStringLiteral("/home/u/Music"), std::nullopt);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->keys(), QStringList{QStringLiteral("pathOfFolderBeforeQuit")});
}

// A category not opened in this session has no mode of its own: the stored one stays.
TEST(Quit, TheViewModesOfCategoriesNotOpenedThisSessionAreKept) {
    const auto library = access::DeviceDB::create(QStringLiteral("iTunesDisguiseID"),
                                                  QStringLiteral("iTunes"), QStringLiteral("i"));
    const auto music = access::CategoryDB::create(QStringLiteral("Music"), QStringLiteral("m1"),
                                                  QStringLiteral("Music"), library->deviceID());
    music->setUserObject(QStringLiteral("IconView"), QStringLiteral("ViewMode"));
    const auto movies = access::CategoryDB::create(QStringLiteral("Movies"), QStringLiteral("m2"),
                                                   QStringLiteral("Movies"), library->deviceID());
    library->setArrCategory({music, movies});
    const QVariantMap stored{
        {QStringLiteral("iTunes_Music_ViewMode_InDefault"), QStringLiteral("ListView")},
        {QStringLiteral("iTunes_Movies_ViewMode_InDefault"), QStringLiteral("ListView")},
        {QStringLiteral("Device_Podcasts_ViewMode_InDefault"), QStringLiteral("ListView")}};
    // Music's IconView replaces its stored ListView. Movies has no mode of its own, so its stored
    // value stays. The Device_ key passes through unchanged because no device is given.
    const QVariantMap out = saveDataDictionary(library, nullptr, stored, {});
    EXPECT_EQ(out.value(QStringLiteral("iTunes_Music_ViewMode_InDefault")),
              QStringLiteral("IconView"));
    EXPECT_EQ(out.value(QStringLiteral("iTunes_Movies_ViewMode_InDefault")),
              QStringLiteral("ListView"));
    EXPECT_EQ(out.value(QStringLiteral("Device_Podcasts_ViewMode_InDefault")),
              QStringLiteral("ListView"));
}

} // namespace
} // namespace velmora::shell
