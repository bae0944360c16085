// The two panes on the fake sources: modes by kind, search menus, sidebars that follow each
// other and the DVD tab, a device that answers late, and the end of a transfer.

#include "FrontUI/access/shared_data.h"
#include "FrontUI/browsers/device_view_ctl.h"
#include "FrontUI/browsers/itunes_view_ctl.h"
#include "browsers_fixture.h"

#include <QLineEdit>
#include <QTimer>

namespace velmora::testing {
namespace {

class Panes : public BrowsersTest {
protected:
    void SetUp() override {
        BrowsersTest::SetUp();
        devicePane = std::make_unique<browsers::DeviceViewCtl>();
        libraryPane = std::make_unique<browsers::iTunesViewCtl>();
        devicePane->setMainWinCtl(&window);
        libraryPane->setMainWinCtl(&window);
        devicePane->setFolderPane(&folder);
        devicePane->sidebar()->setRetryInterval(5);
        libraryPane->sidebar()->setRetryInterval(5);
        deviceDB = access::DeviceDB::create(device, "Pod", "Pod");
        libraryPane->getiTunesDB()->reloadCategoryList();
        libraryPane->iTunesDeviceDBGetCategory();
        ASSERT_TRUE(waitFor([&] { return libraryPane->getCategoryDB() != nullptr; }));
        devicePane->deviceChanged(deviceDB);
        ASSERT_TRUE(waitFor([&] { return devicePane->getCategoryDB() != nullptr; }));
    }
    void TearDown() override {
        devicePane.reset();
        libraryPane.reset();
        getGlobalDictionary().removeObjectForKey("DVDTabViewClickCaused");
        BrowsersTest::TearDown();
    }
    void choose(browsers::SourcePaneCtl& pane, const QString& kind) {
        ASSERT_TRUE(pane.sidebar()->switchCategory(kind)) << kind.toStdString();
        waitFor(
            [&] { return pane.getCategoryDB() && pane.getCategoryDB()->categoryKind() == kind; });
    }
    StubMainWindow window;
    StubFolderPane folder;
    access::DeviceDBPtr deviceDB;
    std::unique_ptr<browsers::DeviceViewCtl> devicePane;
    std::unique_ptr<browsers::iTunesViewCtl> libraryPane;
};

TEST_F(Panes, ModesFollowTheKind) {
    // The first library category (Music) opens as a grid; Books as a list.
    EXPECT_EQ(devicePane->getCategoryDB()->categoryKind(), "Music");
    EXPECT_EQ(devicePane->getCategoryDB()->userObjectForKey("ViewMode"), "IconView");
    EXPECT_EQ(devicePane->getCurViewIndex(), browsers::kIconMode);
    choose(*devicePane, "Books");
    EXPECT_EQ(devicePane->getCurViewIndex(), browsers::kListMode);
    EXPECT_EQ(window.deviceSegments, std::make_pair(true, false));
    // Podcasts follow the list/icon control.
    window.deviceMode = 0;
    choose(*devicePane, "Podcasts");
    EXPECT_EQ(devicePane->getCategoryDB()->userObjectForKey("ViewMode"), "ListView");
    // A playlist's mode is kept in "saveDataBeforeQuit".
    choose(*devicePane, "none");
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        "MainWndCtl_DeviceDisplayToIconViewNotification", &window);
    const QVariantMap saved =
        foundation::UserDefaults::standardUserDefaults().dictionaryForKey("saveDataBeforeQuit");
    EXPECT_EQ(saved.value("Device_none_ViewMode_InDefault"), "IconView");
}

TEST_F(Panes, SearchMenusAndSliderDefaults) {
    choose(*devicePane, "Books");
    EXPECT_EQ(devicePane->searchMenuTitles(), (QStringList{"All", "Title", "Author"}));
    choose(*libraryPane, "Books");
    EXPECT_EQ(libraryPane->searchMenuTitles(), (QStringList{"All", "Name", "Author"}));
    choose(*libraryPane, "Movies");
    EXPECT_TRUE(libraryPane->searchMenuTitles().isEmpty());
    // Searching filters the category by the chosen property.
    choose(*devicePane, "Music");
    devicePane->clickSearchKindMenu("Song");
    EXPECT_EQ(devicePane->getCategoryDB()->filterProperty(), "Name");
    devicePane->searchField()->setText("  Song 2 ");
    EXPECT_EQ(devicePane->getCategoryDB()->filter(), "Song 2");
    foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
        "Music_Deviece_IconView_sliderBar_value");
    EXPECT_DOUBLE_EQ(devicePane->storedSliderValue("Music"), 0.4);
    devicePane->sizeSlider()->setValue(0);
    devicePane->sizeSlider()->setValue(700);
    EXPECT_NEAR(foundation::UserDefaults::standardUserDefaults()
                    .objectForKey("Music_Deviece_IconView_sliderBar_value")
                    .toDouble(),
                0.7, 1e-6);
}

TEST_F(Panes, SidebarsFollowEachOtherAndTheDVDTab) {
    choose(*devicePane, "Movies");
    EXPECT_EQ(libraryPane->getCategoryDB()->categoryKind(), "Movies");
    choose(*libraryPane, "Books");
    EXPECT_EQ(devicePane->getCategoryDB()->categoryKind(), "Books");
    // A device playlist does not move the library.
    choose(*devicePane, "none");
    EXPECT_EQ(libraryPane->getCategoryDB()->categoryKind(), "Books");
    // The DVD tab selects the device's Movies; the pane clears the flag once it changed.
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        browsers::kMacTabViewDidChangedToDVDNotification, &window, {{"CategoryKind", "Movies"}});
    EXPECT_EQ(devicePane->getCategoryDB()->categoryKind(), "Movies");
    EXPECT_FALSE(getGlobalDictionary().objectForKey("DVDTabViewClickCaused").isValid());
}

TEST_F(Panes, ADeviceAnsweringAtTheThirdTryWhileTheWindowPaints) {
    browsers::DeviceViewCtl pane;
    pane.sidebar()->setRetryInterval(50);
    std::atomic<int> tries{0};
    const auto late = access::DeviceDB::create("LATE", "Late", "Late");
    source->categories["LATE"] = {};
    pane.sidebar()->setReadLists([&](const access::DeviceDBPtr& db) {
        if (++tries == 3)
            source->categories["LATE"] = {fakeCategoryRecord("Music", "M1", "Music")};
        db->reloadCategoryList();
    });
    int ticks = 0;
    QTimer paint;
    QObject::connect(&paint, &QTimer::timeout, [&] { ++ticks; });
    paint.start(10);
    pane.deviceChanged(late);
    ASSERT_TRUE(waitFor([&] { return pane.getCategoryDB() != nullptr; }));
    EXPECT_EQ(tries.load(), 3);
    EXPECT_GE(ticks, 5);
    EXPECT_EQ(pane.getCategoryDB()->categoryID(), "M1");
}

TEST_F(Panes, TheEndOfATransferReachesTheDeviceOrTheFolderPane) {
    auto& center = foundation::NotificationCenter::defaultCenter();
    const QString over = QString::fromLatin1(transfer::kTransferOverNotification);
    folder.mode = "ListView";
    center.postNotificationName(over, &window,
                                {{"refreshData", QVariantList{QVariantMap{{"type", "Mac"}}}}});
    EXPECT_EQ(folder.loaded, QStringList{"/tmp/out"});
    folder.mode = "IconView";
    center.postNotificationName(over, &window,
                                {{"refreshData", QVariantList{QVariantMap{{"type", "Mac"}}}}});
    EXPECT_EQ(folder.reloads, 1);
    // To the device: its lists are read again.
    source->clearCalls();
    center.postNotificationName(
        over, &window,
        {{"refreshData", QVariantList{QVariantMap{{"type", "Device"}, {"categoryID", "DM"}}}}});
    EXPECT_FALSE(source->callsNamed("GetCategory_Only").empty());
    // Nothing for an empty list.
    source->clearCalls();
    center.postNotificationName(over, &window, {{"refreshData", QVariantList{}}});
    EXPECT_TRUE(source->calls().empty());
    EXPECT_EQ(folder.reloads, 1);
}

TEST_F(Panes, AnUnpluggedDeviceLeavesAnEmptyPane) {
    devicePane->nilLoading();
    EXPECT_EQ(devicePane->getCategoryDB(), nullptr);
    EXPECT_EQ(devicePane->getDeviceDB(), nullptr);
    EXPECT_EQ(devicePane->listController()->dataSource()->rowCount(), 0);
    browsers::DropInfo drop;
    drop.items = {QVariantMap{{"type", "iTunes"}}};
    RequestRecorder recorder;
    EXPECT_FALSE(devicePane->listController()->view()->performDrop(drop));
    EXPECT_TRUE(recorder.posts.empty());
}

} // namespace
} // namespace velmora::testing
