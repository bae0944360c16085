// The two panes on the fake sources: modes by kind, search menus, sidebars that follow each
// other and the DVD tab, a device that answers late, the end of a transfer, and the grids
// each pane owns: which one shows, groups opened, searches, unplugging and menu transfers.

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/browsers/common_icon_view.h"
#include "FrontUI/browsers/common_icon_view_ctl.h"
#include "FrontUI/browsers/common_media_view_ctl.h"
#include "FrontUI/browsers/device_view_ctl.h"
#include "FrontUI/browsers/icon_list_view_ctl.h"
#include "FrontUI/browsers/itunes_view_ctl.h"
#include "FrontUI/browsers/photo_icon_view_ctl.h"
#include "browsers_fixture.h"
#include "platform/media/audio_sink.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <utility>

namespace velmora::testing {
namespace {

// Fixture holding one device pane and one library pane that share the stub main window, so a test
// can watch both sidebars and both sets of grids react to the same notifications. Each test starts
// with the device's Music category shown in icon mode and the library's first category loaded.
class Panes : public BrowsersTest {
protected:
    // The library pane reads its category list and the test waits for its category before the
    // device pane is handed its device. Both panes therefore hold a shown category when the test
    // body runs.
    void SetUp() override {
        BrowsersTest::SetUp();
        devicePane = std::make_unique<browsers::DeviceViewCtl>();
        libraryPane = std::make_unique<browsers::iTunesViewCtl>();
        devicePane->setMainWinCtl(&window);
        libraryPane->setMainWinCtl(&window);
        devicePane->setFolderPane(&folder);
        // A small retry interval keeps the sidebars' repeated reads of a category list short, so
        // the waits below end quickly.
        devicePane->sidebar()->setRetryInterval(5);
        libraryPane->sidebar()->setRetryInterval(5);
        // The device database is kept in a member so tests can reach its categories by ID ("DL",
        // "DX", "DM") and reload its list.
        deviceDB = access::DeviceDB::create(device, "Pod", "Pod");
        libraryPane->getiTunesDB()->reloadCategoryList();
        libraryPane->iTunesDeviceDBGetCategory();
        // An ASSERT inside SetUp stops the test before its body runs when the library never gets a
        // category.
        ASSERT_TRUE(waitFor([&] { return libraryPane->getCategoryDB() != nullptr; }));
        devicePane->deviceChanged(deviceDB);
        ASSERT_TRUE(waitFor([&] { return devicePane->getCategoryDB() != nullptr; }));
    }
    // The panes are freed before the base teardown so they drop their observers while the
    // fixture's sources still exist. The DVD click flag is removed from the global dictionary so a
    // value left by one test cannot steer the next.
    void TearDown() override {
        devicePane.reset();
        libraryPane.reset();
        getGlobalDictionary().removeObjectForKey("DVDTabViewClickCaused");
        BrowsersTest::TearDown();
    }
    // A failed switch records a fatal failure and leaves this helper without waiting. The wait's
    // own result is not checked, so a slow switch shows up in the caller's later expectations
    // instead.
    void choose(browsers::SourcePaneCtl& pane, const QString& kind) {
        ASSERT_TRUE(pane.sidebar()->switchCategory(kind)) << kind.toStdString();
        waitFor(
            [&] { return pane.getCategoryDB() && pane.getCategoryDB()->categoryKind() == kind; });
    }
    // The device's Music as a track list, as the user's list/icon switch makes it.
    browsers::CommonListViewCtl& showDeviceMusicAsList() {
        // Segment 0 is the list side of the display control.
        devicePane->setDisplaySegment(0);
        // Passing through Books makes the return to Music a real category change even when Music
        // is already the shown category.
        choose(*devicePane, "Books");
        choose(*devicePane, "Music");
        window.deviceMode = 0;
        // The notification the main window posts when the user picks the list side. Together with
        // deviceMode 0 it leaves the pane on its track list.
        foundation::NotificationCenter::defaultCenter().postNotificationName(
            "MainWndCtl_DeviceDisplayToListViewNotification", &window);
        return *devicePane->listController();
    }
    // The device's album opened from its grid as the album list, in a shown window.
    browsers::iconListTableView* openDeviceAlbum() {
        browsers::PaneGrids& grids = *devicePane->grids();
        // The fixture's device Music holds a single group; it is opened as the album list.
        EXPECT_TRUE(waitFor([&] { return grids.icons().arrData().size() == 1; }));
        grids.icons().openGroup(0);
        // The album list prepares its rows asynchronously; its table is only meaningful once
        // preparation ends.
        EXPECT_TRUE(waitFor([&] { return !grids.albums().isPreparing(); }));
        devicePane->view()->resize(1000, 700);
        devicePane->view()->show();
        QCoreApplication::processEvents();
        return grids.albums().tableView();
    }
    // Records what the panes ask of the main window, such as the segment state and the device
    // display mode the tests set.
    StubMainWindow window;
    // Records the folder pane's loads and reloads, and answers its display mode from the mode
    // field.
    StubFolderPane folder;
    access::DeviceDBPtr deviceDB;
    // Declared after the stubs they point to, so by C++ member order they are destroyed before
    // them; TearDown frees them earlier anyway.
    std::unique_ptr<browsers::DeviceViewCtl> devicePane;
    std::unique_ptr<browsers::iTunesViewCtl> libraryPane;
};

// The view mode of a category is chosen by its kind. A playlist's mode is written into the
// defaults saved before quitting.
TEST_F(Panes, ModesFollowTheKind) {
    // The first library category (Music) opens as a grid; Books as a list.
    EXPECT_EQ(devicePane->getCategoryDB()->categoryKind(), "Music");
    EXPECT_EQ(devicePane->getCategoryDB()->userObjectForKey("ViewMode"), "IconView");
    EXPECT_EQ(devicePane->getCurViewIndex(), browsers::kIconMode);
    choose(*devicePane, "Books");
    EXPECT_EQ(devicePane->getCurViewIndex(), browsers::kListMode);
    // The segment state the pane last pushed to the stub window once Books showed as a list.
    EXPECT_EQ(window.deviceSegments, std::make_pair(true, false));
    // Podcasts follow the list/icon control.
    window.deviceMode = 0;
    choose(*devicePane, "Podcasts");
    EXPECT_EQ(devicePane->getCategoryDB()->userObjectForKey("ViewMode"), "ListView");
    // A playlist's mode is kept in "saveDataBeforeQuit".
    choose(*devicePane, "none");
    // Posting the icon-view notification while the playlist "none" is shown is what writes the
    // playlist's mode under a key that carries "none".
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        "MainWndCtl_DeviceDisplayToIconViewNotification", &window);
    const QVariantMap saved =
        foundation::UserDefaults::standardUserDefaults().dictionaryForKey("saveDataBeforeQuit");
    EXPECT_EQ(saved.value("Device_none_ViewMode_InDefault"), "IconView");
}

// Each pane builds its search menu from the shown category's kind, and the library's Movies has
// none. The slider's stored value is kept per kind.
TEST_F(Panes, SearchMenusAndSliderDefaults) {
    choose(*devicePane, "Books");
    EXPECT_EQ(devicePane->searchMenuTitles(), (QStringList{"All", "Title", "Author"}));
    choose(*libraryPane, "Books");
    EXPECT_EQ(libraryPane->searchMenuTitles(), (QStringList{"All", "Name", "Author"}));
    choose(*libraryPane, "Movies");
    EXPECT_TRUE(libraryPane->searchMenuTitles().isEmpty());
    // Searching filters the category by the chosen property.
    choose(*devicePane, "Music");
    // Picking "Song" sets the category's filter property to "Name".
    devicePane->clickSearchKindMenu("Song");
    EXPECT_EQ(devicePane->getCategoryDB()->filterProperty(), "Name");
    // The filter is the field's text with its spaces trimmed: "  Song 2 " becomes "Song 2".
    devicePane->searchField()->setText("  Song 2 ");
    EXPECT_EQ(devicePane->getCategoryDB()->filter(), "Song 2");
    // With the stored value removed, the pane falls back on its default of 0.4 for Music.
    foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
        "Music_Deviece_IconView_sliderBar_value");
    EXPECT_DOUBLE_EQ(devicePane->storedSliderValue("Music"), 0.4);
    // Setting 0 first makes the move to 700 a real value change, even if the slider already sat at
    // 700.
    devicePane->sizeSlider()->setValue(0);
    devicePane->sizeSlider()->setValue(700);
    // The stored value is the slider position over 1000: 700 is saved as 0.7.
    EXPECT_NEAR(foundation::UserDefaults::standardUserDefaults()
                    .objectForKey("Music_Deviece_IconView_sliderBar_value")
                    .toDouble(),
                0.7, 1e-6);
}

// Picking a kind in one pane's sidebar moves the other pane to the same kind, but a device
// playlist does not. A DVD tab notification selects the given kind in the device pane.
TEST_F(Panes, SidebarsFollowEachOtherAndTheDVDTab) {
    choose(*devicePane, "Movies");
    EXPECT_EQ(libraryPane->getCategoryDB()->categoryKind(), "Movies");
    choose(*libraryPane, "Books");
    EXPECT_EQ(devicePane->getCategoryDB()->categoryKind(), "Books");
    // A device playlist does not move the library.
    choose(*devicePane, "none");
    // The library stays on Books, the last kind it followed.
    EXPECT_EQ(libraryPane->getCategoryDB()->categoryKind(), "Books");
    // The DVD tab selects the device's Movies; the pane clears the flag once it changed.
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        browsers::kMacTabViewDidChangedToDVDNotification, &window, {{"CategoryKind", "Movies"}});
    EXPECT_EQ(devicePane->getCategoryDB()->categoryKind(), "Movies");
    EXPECT_FALSE(getGlobalDictionary().objectForKey("DVDTabViewClickCaused").isValid());
}

// A pane of its own whose device lists no categories until the third read. Its sidebar must keep
// retrying without blocking the event loop.
TEST_F(Panes, ADeviceAnsweringAtTheThirdTryWhileTheWindowPaints) {
    browsers::DeviceViewCtl pane;
    pane.sidebar()->setRetryInterval(50);
    // Atomic so the count stays sound if the reader callback runs off the test's thread.
    std::atomic<int> tries{0};
    const auto late = access::DeviceDB::create("LATE", "Late", "Late");
    // The device "LATE" starts with an empty category list, so the first two reads find nothing
    // and the sidebar retries.
    source->categories["LATE"] = {};
    pane.sidebar()->setReadLists([&](const access::DeviceDBPtr& db) {
        // On the third read, and only then, the fake source gains a Music category with ID "M1"
        // before the list is read again.
        if (++tries == 3)
            source->categories["LATE"] = {fakeCategoryRecord("Music", "M1", "Music")};
        db->reloadCategoryList();
    });
    int ticks = 0;
    // A 10 ms timer stands in for the window painting; its ticks only advance while the event loop
    // runs.
    QTimer paint;
    QObject::connect(&paint, &QTimer::timeout, [&] { ++ticks; });
    paint.start(10);
    pane.deviceChanged(late);
    ASSERT_TRUE(waitFor([&] { return pane.getCategoryDB() != nullptr; }));
    EXPECT_EQ(tries.load(), 3);
    // At least five ticks show the timer kept firing while the pane was retrying, so the retries
    // left the event loop free.
    EXPECT_GE(ticks, 5);
    // The category shown is the one that appeared at the third try.
    EXPECT_EQ(pane.getCategoryDB()->categoryID(), "M1");
}

// A transfer-over notification is routed by the "type" of its refresh entry. "Mac" goes to the
// folder pane, where the folder's display mode picks a load or a reload. "Device" goes to the
// device, and an empty list reaches nobody.
TEST_F(Panes, TheEndOfATransferReachesTheDeviceOrTheFolderPane) {
    auto& center = foundation::NotificationCenter::defaultCenter();
    const QString over = QString::fromLatin1(transfer::kTransferOverNotification);
    folder.mode = "ListView";
    center.postNotificationName(over, &window,
                                {{"refreshData", QVariantList{QVariantMap{{"type", "Mac"}}}}});
    // In list mode the folder pane is loaded with a path.
    EXPECT_EQ(folder.loaded, QStringList{"/tmp/out"});
    folder.mode = "IconView";
    center.postNotificationName(over, &window,
                                {{"refreshData", QVariantList{QVariantMap{{"type", "Mac"}}}}});
    // In icon mode it is reloaded instead, once for this one post.
    EXPECT_EQ(folder.reloads, 1);
    // To the device: its lists are read again.
    source->clearCalls();
    // A device entry names the category to read again, here the device Music "DM".
    center.postNotificationName(
        over, &window,
        {{"refreshData", QVariantList{QVariantMap{{"type", "Device"}, {"categoryID", "DM"}}}}});
    EXPECT_FALSE(source->callsNamed("GetCategory_Only").empty());
    // The grids regroup on a worker: let that reading end before counting again.
    std::size_t seen = source->calls().size();
    waitFor([&] {
        QThread::msleep(50);
        const std::size_t now = source->calls().size();
        return std::exchange(seen, now) == now;
    });
    // Nothing for an empty list.
    source->clearCalls();
    center.postNotificationName(over, &window, {{"refreshData", QVariantList{}}});
    // Clearing the calls first means an empty refresh list must cause no reads at all.
    EXPECT_TRUE(source->calls().empty());
    // The folder reload count stays at the one from the icon-mode post.
    EXPECT_EQ(folder.reloads, 1);
}

// After the pane is emptied it holds no category and no device, and its list refuses a drop
// without posting any request.
TEST_F(Panes, AnUnpluggedDeviceLeavesAnEmptyPane) {
    devicePane->nilLoading();
    EXPECT_EQ(devicePane->getCategoryDB(), nullptr);
    EXPECT_EQ(devicePane->getDeviceDB(), nullptr);
    EXPECT_EQ(devicePane->listController()->dataSource()->rowCount(), 0);
    browsers::DropInfo drop;
    drop.items = {QVariantMap{{"type", "iTunes"}}};
    // Records posted requests while the test runs, so an empty list proves the refused drop sent
    // nothing.
    RequestRecorder recorder;
    EXPECT_FALSE(devicePane->listController()->view()->performDrop(drop));
    EXPECT_TRUE(recorder.posts.empty());
}

// Sends only the key press, synchronously, straight to the widget; no key release follows.
void pressSpace(QWidget* widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(widget, &press);
}

// Which of the pane's content views is the one its stack shows.
bool shown(const browsers::SourcePaneCtl& pane, const QWidget* view) {
    return view && view->isVisibleTo(pane.view());
}

// The sources of every menu transfer the lists post; the main window builds its requests
// from them.
struct TransferRecorder {
    TransferRecorder() {
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, browsers::kListTransferNotification, nullptr,
            [this](const foundation::Notification& n) {
                sources.push_back(n.userInfo.value("Sources").toList());
            });
    }
    // Removes the observer so the callback, which captures this, is not called after the recorder
    // is gone.
    ~TransferRecorder() { foundation::NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<QVariantList> sources;
};

// Only the content view of the current mode is visible in the pane's stack. Each grid is bound to
// the shown category, and the display segment switches between list and grid only where the kind
// has a grid.
TEST_F(Panes, EachModeShowsItsOwnGridAndTheSegmentFollowsTheKind) {
    browsers::PaneGrids& grids = *devicePane->grids();
    const QWidget* list = devicePane->listController()->view();
    ASSERT_EQ(devicePane->getCurViewIndex(), browsers::kIconMode);
    EXPECT_TRUE(shown(*devicePane, grids.icons().view()));
    EXPECT_FALSE(shown(*devicePane, list));
    EXPECT_EQ(grids.icons().dbCategory(), devicePane->getCategoryDB());
    // The groups arrive from the pane's refresh.
    ASSERT_TRUE(waitFor([&] { return grids.icons().arrData().size() == 1; }));
    // The panes' grids are told apart in the UI map.
    EXPECT_EQ(grids.icons().controlView()->objectName(), "DeviceIconBrowser");
    EXPECT_EQ(libraryPane->grids()->icons().controlView()->objectName(), "iTunesIconBrowser");
    EXPECT_TRUE(shown(*libraryPane, libraryPane->grids()->icons().view()));

    // Movies in icon mode: the media grid, not the group grid.
    window.deviceMode = 1;
    choose(*devicePane, "Movies");
    EXPECT_EQ(devicePane->getCurViewIndex(), browsers::kMediaMode);
    EXPECT_TRUE(shown(*devicePane, grids.media().view()));
    EXPECT_FALSE(shown(*devicePane, grids.icons().view()));
    EXPECT_EQ(grids.media().dbCategory(), devicePane->getCategoryDB());
    // Segment 0 swaps the media grid for the track list, and segment 1 brings the media grid back.
    devicePane->setDisplaySegment(0);
    EXPECT_TRUE(shown(*devicePane, list));
    devicePane->setDisplaySegment(1);
    EXPECT_EQ(devicePane->getCurViewIndex(), browsers::kMediaMode);
    EXPECT_TRUE(shown(*devicePane, grids.media().view()));
    // Books have no grid: the segment's icon side still shows the list.
    choose(*devicePane, "Books");
    devicePane->setDisplaySegment(1);
    EXPECT_TRUE(shown(*devicePane, list));
}

// A Photos category is added to the device and the sidebar redrawn. Choosing it shows the photo
// grid and the size slider, but hides the search field.
TEST_F(Panes, PhotosShowThePhotoGridWithoutTheSearchField) {
    source->categories[device].append(fakeCategoryRecord("Photos", "DPH", "Photos"));
    deviceDB->reloadCategoryList();
    devicePane->sidebar()->reloadDataToView();
    choose(*devicePane, "Photos");
    EXPECT_EQ(devicePane->getCurViewIndex(), browsers::kPhotoMode);
    EXPECT_TRUE(shown(*devicePane, devicePane->grids()->photos().view()));
    EXPECT_FALSE(devicePane->searchField()->isVisibleTo(devicePane->view()));
    EXPECT_FALSE(devicePane->sizeSlider()->isHidden());
    // Waits for the photo grid's workers before teardown frees the pane under them.
    waitFor([&] { return devicePane->grids()->photos().runningWorkers() == 0; });
}

// Opening a group shows its tracks in the album list of the same pane and records IconListView as
// the category's mode. Typing a search lists the matching tracks of every group in that list, and
// clearing the field returns to the group grid.
TEST_F(Panes, AGroupOpensInItsOwnPaneAndASearchListsEveryGroup) {
    browsers::PaneGrids& grids = *devicePane->grids();
    ASSERT_TRUE(waitFor([&] { return grids.icons().arrData().size() == 1; }));
    grids.icons().openGroup(0);
    EXPECT_EQ(devicePane->getCurViewIndex(), browsers::kIconListMode);
    EXPECT_TRUE(shown(*devicePane, grids.albums().view()));
    // The heading is the opened group's name, here the fake album "Album".
    EXPECT_EQ(grids.albums().headingText(), "Album");
    EXPECT_EQ(devicePane->getCategoryDB()->userObjectForKey("ViewMode"), "IconListView");
    ASSERT_TRUE(waitFor([&] { return !grids.albums().isPreparing(); }));
    ASSERT_EQ(grids.albums().arrForShow().size(), 1u);
    // The fake device Music holds six tracks, all in the one album.
    EXPECT_EQ(grids.albums().arrForShow().front().tracks.size(), 6u);
    // The library's pane did not move.
    EXPECT_EQ(libraryPane->getCurViewIndex(), browsers::kIconMode);
    // "All Albums" goes back to the grid.
    grids.albums().handleButtonClick();
    EXPECT_EQ(devicePane->getCurViewIndex(), browsers::kIconMode);
    EXPECT_TRUE(shown(*devicePane, grids.icons().view()));
    // The library's group opens in the library pane only.
    ASSERT_TRUE(waitFor([&] { return libraryPane->grids()->icons().arrData().size() == 1; }));
    libraryPane->grids()->icons().openGroup(0);
    EXPECT_EQ(libraryPane->getCurViewIndex(), browsers::kIconListMode);
    EXPECT_EQ(devicePane->getCurViewIndex(), browsers::kIconMode);

    // Typing in the grid's search lists the tracks matching; an empty field goes back.
    QTest::keyClicks(devicePane->searchField(), "Song 2");
    // The mode changes on the first keys, before the list has been rebuilt.
    EXPECT_EQ(devicePane->getCurViewIndex(), browsers::kIconListMode);
    // The list follows once the typing pauses.
    ASSERT_TRUE(waitFor([&] {
        return grids.albums().headingText() == "Search:\"Song 2\"" && !grids.albums().isPreparing();
    }));
    ASSERT_EQ(grids.albums().arrForShow().size(), 1u);
    ASSERT_EQ(grids.albums().arrForShow().front().tracks.size(), 1u);
    const QAbstractItemModel* rows = grids.albums().tableView()->model();
    // Columns are looked up by key because the table's column order is not fixed by the test.
    const int name = grids.albums().tableView()->rows()->columnOf("Name");
    EXPECT_EQ(rows->index(0, name).data().toString(), "Song 2");
    // Only one track matches, so row 1 holds no item.
    EXPECT_EQ(grids.albums().rowItemData(1), nullptr);
    devicePane->searchField()->clear();
    EXPECT_EQ(devicePane->getCurViewIndex(), browsers::kIconMode);
    EXPECT_EQ(devicePane->getCategoryDB()->userObjectForKey("ViewMode"), "IconView");
}

// Emptying the pane empties every grid, including an album list that is on screen. Destroying a
// pane whose view sits in another window removes its grids' widgets with it.
TEST_F(Panes, TheGridsGoWithTheirPaneAndAnUnpluggedDeviceEmptiesThem) {
    browsers::PaneGrids& grids = *devicePane->grids();
    ASSERT_TRUE(waitFor([&] { return grids.icons().arrData().size() == 1; }));
    grids.icons().openGroup(0);
    ASSERT_TRUE(waitFor([&] { return !grids.albums().isPreparing(); }));
    ASSERT_FALSE(grids.albums().arrForShow().front().tracks.empty());
    // Unplugged while the album list is shown: every grid lets go of the device's items.
    devicePane->nilLoading();
    // The album list lets go of its category, and its one group keeps no tracks.
    EXPECT_EQ(grids.albums().categoryDB(), nullptr);
    EXPECT_TRUE(grids.albums().arrForShow().front().tracks.empty());
    EXPECT_TRUE(grids.icons().arrData().empty());

    // A pane whose view lives on in a window: its grids' widgets go with their controllers.
    QWidget host;
    {
        browsers::DeviceViewCtl pane;
        pane.view()->setParent(&host);
        // The grids' widgets are found by object name under host while the pane exists.
        EXPECT_NE(host.findChild<QWidget*>("DeviceIconGrid"), nullptr);
        EXPECT_NE(host.findChild<QTableView*>("DeviceIconListTable"), nullptr);
    }
    EXPECT_EQ(host.findChild<QWidget*>("DeviceIconGrid"), nullptr);
    EXPECT_EQ(host.findChild<QTableView*>("DeviceIconListTable"), nullptr);
    EXPECT_EQ(host.findChild<QWidget*>("DeviceMediaView"), nullptr);
    EXPECT_EQ(host.findChild<QWidget*>("DevicePhotoView"), nullptr);
    // What stays of the pane still shows: the stack falls back on its track list.
    EXPECT_NE(host.findChild<QWidget*>("CommonListView"), nullptr);
}

// A reload redraws the grid and the list from the category's current items, in both directions:
// three tracks in, then two.
TEST_F(Panes, AReloadDrawsTheListAndTheGridFromWhatTheCategoryNowHolds) {
    browsers::PaneGrids& grids = *devicePane->grids();
    ASSERT_TRUE(waitFor([&] { return grids.icons().arrData().size() == 1; }));
    // Each fake track gets its own album "Album i", so count tracks make count groups: 3 tracks
    // give 3 groups.
    const auto holdTracks = [&](int count) {
        QList<ml::TrackInfo> tracks;
        for (int i = 0; i < count; ++i)
            tracks.append(fakeTrack(QStringLiteral("N%1").arg(i), QStringLiteral("New %1").arg(i),
                                    QStringLiteral("Artist"), QStringLiteral("Album %1").arg(i)));
        source->setItems(device, "DM", tracks);
        // The category reads the new items from the fake source before the pane redraws.
        devicePane->getCategoryDB()->reload(true);
    };
    holdTracks(3);
    devicePane->reloadListAndIconViewData();
    EXPECT_TRUE(waitFor([&] { return grids.icons().arrData().size() == 3; }));

    browsers::CommonListViewCtl& list = showDeviceMusicAsList();
    ASSERT_TRUE(waitFor([&] { return list.dataSource()->rowCount() == 3; }));
    holdTracks(2);
    // The second round checks the list shrinking, from 3 rows to 2, not only growing.
    devicePane->reloadListAndIconViewData();
    EXPECT_TRUE(waitFor([&] { return list.dataSource()->rowCount() == 2; }));
}

// A transfer from a list's context menu posts as sources exactly the data a drag of the same
// selection would carry. This is checked both for the album list and for the track list.
TEST_F(Panes, MenuTransfersOfTheListsCarryTheirSelection) {
    TransferRecorder recorder;
    // The album list of the device's album.
    browsers::PaneGrids& grids = *devicePane->grids();
    ASSERT_TRUE(waitFor([&] { return grids.icons().arrData().size() == 1; }));
    grids.icons().openGroup(0);
    ASSERT_TRUE(waitFor([&] { return !grids.albums().isPreparing(); }));
    QTableView* table = grids.albums().tableView();
    // Row 1 selected, then row 3 added with Select|Rows so the first row stays selected: two rows
    // in all.
    table->selectRow(1);
    table->selectionModel()->select(table->model()->index(3, 1),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(grids.albums().selectedRows().size(), 2);
    grids.albums().rightMenu_transfer();
    ASSERT_TRUE(waitFor([&] { return recorder.sources.size() == 1; }));
    // The posted sources match the album list's drag data item for item, two entries for the two
    // rows.
    EXPECT_EQ(recorder.sources.back(), grids.albums().makeDragData());
    EXPECT_EQ(recorder.sources.back().size(), 2);
    // The track list's.
    browsers::CommonListViewCtl& list = showDeviceMusicAsList();
    ASSERT_TRUE(waitFor([&] { return list.dataSource()->rowCount() == 6; }));
    list.view()->selectRow(0);
    list.rightMenu_transfer();
    ASSERT_TRUE(waitFor([&] { return recorder.sources.size() == 2; }));
    ASSERT_EQ(recorder.sources.back().size(), 1);
    EXPECT_EQ(recorder.sources.back(), list.makeDragData());
}

// Space in the album list posts a play request for the selected row's item, which the pane takes
// up. A filler row posts nothing.
TEST_F(Panes, TheAlbumListPlaysThroughItsPaneAndFillersPlayNothing) {
    browsers::PaneGrids& grids = *devicePane->grids();
    ASSERT_TRUE(waitFor([&] { return grids.icons().arrData().size() == 1; }));
    grids.icons().openGroup(0);
    ASSERT_TRUE(waitFor([&] { return !grids.albums().isPreparing(); }));
    QTableView* table = grids.albums().tableView();
    std::vector<access::FileStubPtr> played;
    auto& center = foundation::NotificationCenter::defaultCenter();
    // The address of played serves as the observer key. Only posts sent by this table are heard.
    center.addObserver(&played, browsers::kCommonListViewPlayItemNotification, table,
                       [&](const foundation::Notification& n) {
                           played.push_back(
                               n.userInfo.value("FileStub").value<access::FileStubPtr>());
                       });
    // Answers the alert the pane's player raises with button 0.
    alerts->respondWith(0);
    table->selectRow(2);
    pressSpace(table);
    ASSERT_TRUE(waitFor([&] { return played.size() == 1; }));
    EXPECT_EQ(played.front(), grids.albums().rowItemData(2));
    // The pane took it: the fake track has no file, so its player said so.
    ASSERT_TRUE(waitFor([&] { return alerts->shown().size() == 1; }));
    // Six tracks fill a block of ten rows: row 8 is a filler.
    ASSERT_EQ(grids.albums().rowItemData(8), nullptr);
    // Rows 6 to 9 of the block of ten are fillers, so row 8 has no item to play.
    table->selectRow(8);
    pressSpace(table);
    // Lets any queued play request arrive before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(played.size(), 1u);
    // Removed because the callback captures played by reference and played ends with this test.
    center.removeObserver(&played);
}

// A library master list added ahead of the others is not listed under the library group of the
// sidebar. The group grid's tab buttons keep within a narrow 300-wide grid.
TEST_F(Panes, TheLibraryMasterListIsNoSidebarRowAndTheGridTabsFitANarrowPane) {
    source->categories[library].prepend(fakeCategoryRecord("Library", "LLIB", "kSpL"));
    libraryPane->getiTunesDB()->reloadCategoryList();
    libraryPane->sidebar()->reloadDataToView();
    browsers::DeviceCategoryDataSource* rows = libraryPane->sidebar()->outlineView()->dataSource();
    const QModelIndex group = rows->libraryGroup();
    QStringList names;
    for (int row = 0; row < rows->rowCount(group); ++row)
        names.append(rows->index(row, 0, group).data().toString());
    // The fixture's library categories in order, without the "Library" record that was prepended.
    EXPECT_EQ(names, (QStringList{"Music", "Movies", "Books"}));

    QWidget* grid = libraryPane->grids()->icons().view();
    // The grid is taken out of the pane so its own width, 300, decides the layout of the tabs.
    grid->setParent(nullptr);
    grid->resize(300, 400);
    grid->show();
    QCoreApplication::processEvents();
    // Tab button 3 is checked: its right edge stays inside its parent and it keeps more than 60
    // pixels of width.
    const QPushButton* last = libraryPane->grids()->icons().tabButton(3);
    EXPECT_LE(last->geometry().right(), last->parentWidget()->width());
    EXPECT_GT(last->width(), 60);
    grid->hide();
}

// Clicking a column header sorts the tracks within the album. The artwork column leaves the order
// as it is, and a fresh preparation keeps the chosen order.
TEST_F(Panes, TheAlbumListSortsTheTracksOfEachAlbumByTheClickedColumn) {
    browsers::PaneGrids& grids = *devicePane->grids();
    ASSERT_TRUE(waitFor([&] { return grids.icons().arrData().size() == 1; }));
    grids.icons().openGroup(0);
    ASSERT_TRUE(waitFor([&] { return !grids.albums().isPreparing(); }));
    // Column 0 of the table is the artwork, so a key's column is its index in columnKeys plus one.
    // If "Name" is key 0, it sorts column 1. A missing key gives indexOf -1 and so 0, which the
    // next line rejects.
    const int name = int(grids.albums().columnKeys().indexOf("Name")) + 1;
    ASSERT_GT(name, 0);
    // Reads the names of rows 0 to 5, the six tracks; it would fail on a filler row's null item.
    const auto names = [&] {
        QStringList out;
        for (int row = 0; row < 6; ++row)
            out.append(grids.albums().rowItemData(row)->name());
        return out;
    };
    QTableView* table = grids.albums().tableView();
    table->sortByColumn(name, Qt::AscendingOrder);
    EXPECT_EQ(names(), (QStringList{"Song 0", "Song 1", "Song 2", "Song 3", "Song 4", "Song 5"}));
    table->sortByColumn(name, Qt::DescendingOrder);
    EXPECT_EQ(names().first(), "Song 5");
    // The artwork column sorts nothing; a fresh preparation keeps the chosen order.
    table->sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(names().first(), "Song 5");
    // After reload, descending order still holds, so "Song 0" ends the list.
    grids.albums().reload(true);
    ASSERT_TRUE(waitFor([&] { return !grids.albums().isPreparing(); }));
    EXPECT_EQ(names().last(), "Song 0");
    // Row 6 is the first filler after the six tracks.
    EXPECT_EQ(grids.albums().rowItemData(6), nullptr);
}

// A minute of media made for the test from a generated source; empty when ffmpeg fails.
QString makeMedia(const QTemporaryDir& dir, const QString& name, const QStringList& encode) {
    const QString path = dir.filePath(name);
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
                 QStringList{"-v", "error", "-y", "-f", "lavfi"} + encode + QStringList{path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0 ? path : QString();
}

// Sixty seconds of the testsrc pattern at 320x240 and 25 fps, encoded as MPEG-4 video.
QString makeMovie(const QTemporaryDir& dir) {
    return makeMedia(dir, "movie.mp4",
                     {"-i", "testsrc=size=320x240:rate=25:d=60", "-c:v", "mpeg4"});
}

// Sixty seconds of a 440 Hz sine tone, encoded as AAC in an m4a file.
QString makeSong(const QTemporaryDir& dir) {
    return makeMedia(dir, "song.m4a", {"-i", "sine=frequency=440:d=60", "-c:a", "aac"});
}

// Scans every row of the blocks, skipping fillers, whose item is null. It returns the first row
// holding the file, or -1 when none does.
int rowOfFile(const browsers::iconListViewCtl& albums, const QString& fileID) {
    for (int row = 0; row < albums.blocks().rowCount(); ++row)
        if (const auto item = albums.rowItemData(row); item && item->fileID() == fileID)
            return row;
    return -1;
}

// Hovering a track's Name cell shows a play button that plays the track through the pane's player.
// While it plays, a pause button on the same row pauses it.
TEST_F(Panes, TheAlbumTablesButtonsPlayAndPauseThePanesPlayer) {
    // The null output lets playback run without a sound device.
    media::setAudioOutput(media::AudioOutput::Null);
    QTemporaryDir dir;
    const QString song = makeSong(dir);
    ASSERT_FALSE(song.isEmpty());
    // The fake source hands out the generated song as the file of track "T2".
    source->paths["T2"] = song;
    browsers::PaneGrids& grids = *devicePane->grids();
    browsers::iconListTableView* table = openDeviceAlbum();
    const int name = table->rows()->columnOf("Name");
    const auto nameCell = [&](int row) {
        return table->visualRect(table->model()->index(row, name));
    };
    const int row = rowOfFile(grids.albums(), "T2");
    ASSERT_GE(row, 0);

    const QPoint at = nameCell(row).center();
    // A move with no buttons pressed, sent straight to the viewport, is the hover that places the
    // play button on that row.
    QMouseEvent move(QEvent::MouseMove, at, table->viewport()->mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table->viewport(), &move);
    ASSERT_TRUE(table->playButton()->isVisible());
    table->playButton()->click();
    ASSERT_TRUE(waitFor([&] { return devicePane->getPlayingFile() == song; }));
    ASSERT_TRUE(waitFor([&] { return table->pauseButton()->isVisible(); }));
    // The pause button sits on the playing row, level with its Name cell.
    EXPECT_EQ(table->pauseButton()->y(), nameCell(row).y());
    // No alert means the player found and opened the file.
    EXPECT_TRUE(alerts->shown().empty());

    // Its pause button pauses the pane's player.
    table->pauseButton()->click();
    ASSERT_TRUE(waitFor([&] { return devicePane->getPlayingFile().isEmpty(); }));
    EXPECT_FALSE(table->pauseButton()->isVisible());
    // Stops the player before the test ends, whatever state the pause left it in.
    devicePane->forceStopPlaying();
    devicePane->view()->hide();
}

// A play request from the media grid carrying a movie path plays it in the pane. The grid stays
// visible, and the player area opens below it at least 100 pixels high.
TEST_F(Panes, AMovieStartedFromTheMediaGridIsShownUnderTheGrid) {
    media::setAudioOutput(media::AudioOutput::Null);
    QTemporaryDir dir;
    const QString movie = makeMovie(dir);
    ASSERT_FALSE(movie.isEmpty());
    devicePane->view()->resize(1000, 700);
    devicePane->view()->show();
    // Forces the media mode directly, without going through a category.
    devicePane->setDisplayView(browsers::kMediaMode);
    browsers::CommonMediaViewCtl& grid = devicePane->grids()->media();
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        browsers::kPhotoPlayItemNotification, &grid, {{"pathOfMedia", movie}});
    ASSERT_TRUE(waitFor([&] { return devicePane->getPlayingFile() == movie; }));
    EXPECT_TRUE(grid.view()->isVisible());
    EXPECT_TRUE(devicePane->playerArea()->isVisible());
    EXPECT_GE(devicePane->playerArea()->height(), 100);
    devicePane->forceStopPlaying();
    devicePane->view()->hide();
}

// Ctrl+A sent to the sidebar selects in the shown album list, and only the six track rows, not the
// fillers.
TEST_F(Panes, AKeyInTheSidebarSelectsEveryTrackOfTheShownAlbumList) {
    browsers::PaneGrids& grids = *devicePane->grids();
    ASSERT_TRUE(waitFor([&] { return grids.icons().arrData().size() == 1; }));
    grids.icons().openGroup(0);
    ASSERT_TRUE(waitFor([&] { return !grids.albums().isPreparing(); }));
    devicePane->view()->show();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(devicePane->sidebar()->outlineView(), &key);
    EXPECT_EQ(grids.albums().selectedRows(), (QList<int>{0, 1, 2, 3, 4, 5}));
    devicePane->view()->hide();
}

// Centre of a cell found by column key, in viewport coordinates, which is what clickAt expects.
QPoint cellCenter(const browsers::CommonListView& table, int row, const QString& key) {
    return table.visualRect(table.model()->index(row, table.rows()->columnOf(key))).center();
}

void clickAt(browsers::CommonListView& table, const QPoint& at) {
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// The line edit the table opened on a cell, once the click's delayed editing started.
QLineEdit* openEditor(const QTableView& table) {
    QLineEdit* editor = nullptr;
    waitFor(
        [&] {
            editor = table.viewport()->findChild<QLineEdit*>();
            return editor && editor->isVisible();
        },
        QApplication::doubleClickInterval() + 1000);
    return editor && editor->isVisible() ? editor : nullptr;
}

// A second click on a selected cell opens an editor holding the cell's value. Clicking elsewhere
// closes it without writing to the device.
TEST_F(Panes, AnAlbumListEditorOpensOnTheValueAndLeavingItChangesNothing) {
    browsers::iconListTableView* table = openDeviceAlbum();
    browsers::iconListViewCtl& albums = devicePane->grids()->albums();
    source->clearCalls();
    // Select the row, click its Artist cell again: the editor opens on the artist.
    clickAt(*table, cellCenter(*table, 0, "Artist"));
    // Waiting past the double-click interval makes the next click a second single click, which
    // starts editing, instead of a double click.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    clickAt(*table, cellCenter(*table, 0, "Artist"));
    QLineEdit* editor = openEditor(*table);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "Artist");
    // Another cell clicked: the editor goes, and the device keeps its artist.
    clickAt(*table, cellCenter(*table, 2, "Name"));
    QCoreApplication::processEvents();
    EXPECT_EQ(albums.rowItemData(0)->artist(), "Artist");
    EXPECT_EQ(table->model()->index(0, table->rows()->columnOf("Artist")).data().toString(),
              "Artist");
    EXPECT_TRUE(source->callsNamed("ModifyItemInCategory").empty());
    devicePane->view()->hide();
}

// A click inside the rating cell sets stars from the click's position and writes the rating to the
// device once. The cell never opens a text editor.
TEST_F(Panes, TheAlbumListRatesWithStarsNotText) {
    browsers::iconListTableView* table = openDeviceAlbum();
    browsers::iconListViewCtl& albums = devicePane->grids()->albums();
    const int rating = table->rows()->columnOf("Rating");
    const QRect cell = table->visualRect(table->model()->index(1, rating));
    source->clearCalls();
    // A click on the third of the five stars: three stars, 60 on the device.
    clickAt(*table, QPoint(cell.x() + cell.width() / 2, cell.center().y()));
    EXPECT_EQ(albums.rowItemData(1)->rating(), 60);
    ASSERT_TRUE(waitFor([&] { return !source->callsNamed("ModifyItemInCategory").empty(); }));
    const auto edits = source->callsNamed("ModifyItemInCategory");
    ASSERT_EQ(edits.size(), 1u);
    // The device write carries the rating under "filerating".
    EXPECT_EQ(edits[0].changes.value("filerating").toInt(), 60);
    EXPECT_DOUBLE_EQ(table->model()->index(1, rating).data().toDouble(), 3.0);
    // A second click on the selected cell opens no text field to type a number in.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    clickAt(*table, QPoint(cell.x() + cell.width() / 2, cell.center().y()));
    EXPECT_EQ(openEditor(*table), nullptr);
    devicePane->view()->hide();
}

// With the duplicate-contents option on, the device's album list leaves out the tracks the
// mirrored library also holds.
TEST_F(Panes, TheAlbumListHidesTheTracksTheLibraryHasToo) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Turns the duplicate-contents option on; it is removed again at the end so later tests see
    // the default.
    defaults.setObject(true, "DupContsBtn");
    // Makes sure the library's Music "LM" is loaded before it is mirrored.
    ASSERT_FALSE(loadedCategory(libraryPane->getiTunesDB(), "LM")->isEmpty());
    deviceDB->setMirrorToDeviceDB(libraryPane->getiTunesDB());
    openDeviceAlbum();
    const browsers::iconListViewCtl& albums = devicePane->grids()->albums();
    // The library holds the last three of the six: the first three stay.
    ASSERT_EQ(albums.arrForShow().size(), 1u);
    QStringList names;
    for (const access::FileStubPtr& item : albums.arrForShow().front().tracks)
        names.append(item->name());
    // Sorted because the test does not depend on the order the list shows.
    names.sort();
    EXPECT_EQ(names, (QStringList{"Song 3", "Song 4", "Song 5"}));
    defaults.removeObjectForKey("DupContsBtn");
    devicePane->view()->hide();
}

// After Photos, bringing back a playlist selects it in the sidebar as well as in the pane, so a
// later click on another row really changes the category.
TEST_F(Panes, BackFromPhotosTheSidebarHighlightsThePlaylistShown) {
    source->categories[device].append(fakeCategoryRecord("Photos", "DPH", "Photos"));
    deviceDB->reloadCategoryList();
    devicePane->sidebar()->reloadDataToView();
    devicePane->view()->resize(1000, 700);
    devicePane->view()->show();
    QCoreApplication::processEvents();
    browsers::BaseOutlineView* sidebar = devicePane->sidebar()->outlineView();
    const access::CategoryDBPtr second = deviceDB->category("DX");
    ASSERT_NE(second, nullptr);
    // Clicks the centre of the category's sidebar row and lets the click's events be handled
    // before returning.
    const auto clickRow = [&](const access::CategoryDBPtr& category) {
        const QRect row = sidebar->visualRect(sidebar->dataSource()->indexOf(category));
        QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        QCoreApplication::processEvents();
    };
    clickRow(second);
    ASSERT_EQ(devicePane->getCategoryDB(), second);
    choose(*devicePane, "Photos");
    // The iTunes tab brings the playlist back, as the main window does.
    devicePane->changeBackToCategory(second);
    EXPECT_EQ(devicePane->getCategoryDB(), second);
    EXPECT_EQ(devicePane->sidebar()->selectedCategory(), second);
    // A click on the first playlist's row now shows that playlist.
    clickRow(deviceDB->category("DL"));
    EXPECT_EQ(devicePane->getCategoryDB(), deviceDB->category("DL"));
    devicePane->view()->hide();
}

// The main window keeps the category shown before Photos and hands the pane that very
// pointer when the iTunes tab is clicked; the pane makes it forget it while showing it.
struct WindowRememberingBeforePhotos : StubMainWindow {
    void setCdbBeforeChangeToPhoto(const access::CategoryDBPtr& category) override {
        before = category;
    }
    access::CategoryDBPtr before;
};

// Same as the previous test, but the category goes back through the window's own member, which the
// pane may clear while handling it. The pane must still end on that category, and the Photos row
// must no longer be the highlighted one.
TEST_F(Panes, BackFromPhotosByTheiTunesTabTheSidebarHighlightsThePlaylistShown) {
    WindowRememberingBeforePhotos remembering;
    devicePane->setMainWinCtl(&remembering);
    source->categories[device].append(fakeCategoryRecord("Photos", "DPH", "Photos"));
    deviceDB->reloadCategoryList();
    devicePane->sidebar()->reloadDataToView();
    devicePane->view()->resize(1000, 700);
    devicePane->view()->show();
    QCoreApplication::processEvents();
    browsers::BaseOutlineView* sidebar = devicePane->sidebar()->outlineView();
    const access::CategoryDBPtr second = deviceDB->category("DX");
    ASSERT_NE(second, nullptr);
    const auto clickRow = [&](const QString& id) {
        const QRect row =
            sidebar->visualRect(sidebar->dataSource()->indexOf(deviceDB->category(id)));
        QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        QCoreApplication::processEvents();
    };
    clickRow("DX");
    ASSERT_EQ(devicePane->getCategoryDB(), second);
    // Going to Photos is what makes the pane report DX to the window.
    clickRow("DPH");
    ASSERT_EQ(devicePane->getCategoryDB()->categoryKind(), "Photos");
    ASSERT_EQ(remembering.before, second);
    // As the main window's iTunes tab does it: its own member, by reference.
    devicePane->changeBackToCategory(remembering.before);
    EXPECT_EQ(devicePane->getCategoryDB(), second);
    EXPECT_EQ(devicePane->sidebar()->selectedCategory(), second);
    // The Photos row is no longer the highlighted one: a click on it shows the photos again.
    clickRow("DPH");
    EXPECT_EQ(devicePane->getCategoryDB()->categoryKind(), "Photos");
    // The stub window is a local that dies before the fixture's pane, so the pane is pointed back
    // at the fixture's window.
    devicePane->setMainWinCtl(&window);
    devicePane->view()->hide();
}

// Ctrl+A in the sidebar also reaches the group grid: its single tile, index 0, becomes selected.
TEST_F(Panes, CtrlAInTheSidebarSelectsEveryTileOfTheShownGrid) {
    browsers::PaneGrids& grids = *devicePane->grids();
    ASSERT_TRUE(waitFor([&] { return grids.icons().arrData().size() == 1; }));
    devicePane->view()->show();
    ASSERT_EQ(devicePane->getCurViewIndex(), browsers::kIconMode);
    // The grid starts with nothing selected, so the selection below comes from the key.
    ASSERT_TRUE(grids.icons().controlView()->selectionIndexes().isEmpty());
    QTest::keyClick(devicePane->sidebar()->outlineView(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(grids.icons().controlView()->selectionIndexes(), QList<int>{0});
    devicePane->view()->hide();
}

// "All Albums" returns to the group grid with the group that was open selected again, whatever the
// grid's own selection became while it was hidden.
TEST_F(Panes, AllAlbumsGoesBackToTheGridWithTheOpenedGroupSelected) {
    QList<ml::TrackInfo> tracks;
    // Four tracks, each in its own album, make four groups, so tile index 2 is "Album 2".
    for (int i = 0; i < 4; ++i)
        tracks.append(fakeTrack(QStringLiteral("A%1").arg(i), QStringLiteral("Tune %1").arg(i),
                                QStringLiteral("Artist"), QStringLiteral("Album %1").arg(i)));
    source->setItems(device, "DM", tracks);
    devicePane->getCategoryDB()->reload(true);
    devicePane->reloadListAndIconViewData();
    browsers::PaneGrids& grids = *devicePane->grids();
    ASSERT_TRUE(waitFor([&] { return grids.icons().arrData().size() == 4; }));
    devicePane->view()->resize(1000, 700);
    devicePane->view()->show();
    QCoreApplication::processEvents();
    browsers::CommonIconView* grid = grids.icons().controlView();
    const QPoint cell = grid->itemFrameAtIndex(2).center();
    // A click then a double click on the same tile opens that tile's group.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    ASSERT_EQ(devicePane->getCurViewIndex(), browsers::kIconListMode);
    ASSERT_TRUE(waitFor([&] { return !grids.albums().isPreparing(); }));
    ASSERT_EQ(grids.albums().headingText(), "Album 2");
    // Whatever the hidden grid's own selection became meanwhile, the way back selects the
    // group that was open.
    grids.icons().deselectAll();
    auto* back = grids.albums().view()->findChild<QPushButton*>("btnAll");
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(devicePane->getCurViewIndex(), browsers::kIconMode);
    // The selection is restored asynchronously; the streamed count shows what was selected if the
    // wait fails.
    EXPECT_TRUE(waitFor([&] { return grid->selectionIndexes() == QList<int>{2}; }))
        << grid->selectionIndexes().size();
    devicePane->view()->hide();
}

// Deleting the playing movie from the media grid's menu stops the player, folds the player area
// and removes the item from the device.
TEST_F(Panes, DeletingThePlayingMovieFromTheMediaGridStopsThePlayer) {
    media::setAudioOutput(media::AudioOutput::Null);
    QTemporaryDir dir;
    const QString movie = makeMovie(dir);
    ASSERT_FALSE(movie.isEmpty());
    // The device's movies "DV" hold one item, whose file is the generated movie.
    source->setItems(device, "DV", {fakeTrack("M1", "Film")});
    source->paths["M1"] = movie;
    // Plugged in and shown, as the application has it: a delete checks its device is still there.
    {
        // The fake source's device list is changed under its mutex, since it may be read off the
        // test's thread.
        std::lock_guard g(source->mutex);
        source->devices = {QVariantMap{{"DeviceID", device}, {"DeviceName", "Pod"}}};
    }
    // The device manager reads the device back and marks it current, because a delete checks that
    // its device is still present.
    access::DeviceMgr::defaultDeviceMgr().reload();
    access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(deviceDB);
    // The guard clears the current device when the test leaves, even through a failed ASSERT.
    const auto unplugged =
        qScopeGuard([] { access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(nullptr); });
    window.deviceMode = 1;
    choose(*devicePane, "Movies");
    ASSERT_EQ(devicePane->getCurViewIndex(), browsers::kMediaMode);
    browsers::CommonMediaViewCtl& grid = devicePane->grids()->media();
    ASSERT_TRUE(waitFor([&] { return grid.arrData().size() == 1; }));
    devicePane->view()->resize(1000, 700);
    devicePane->view()->show();
    QCoreApplication::processEvents();
    browsers::CommonMediaView* tiles = grid.controlView();
    const QPoint tile = tiles->itemFrameAtIndex(0).center();
    QTest::mouseClick(tiles->viewport(), Qt::LeftButton, Qt::NoModifier, tile);
    QTest::mouseDClick(tiles->viewport(), Qt::LeftButton, Qt::NoModifier, tile);
    ASSERT_TRUE(waitFor([&] { return devicePane->getPlayingFile() == movie; }));
    // Delete from the tile's menu, confirmed.
    alerts->respondWith(foundation::AlertDefaultReturn);
    // Builds the tile menu so its "Delete" action can be looked up by text and triggered.
    grid.prepareMenu();
    QAction* remove = nullptr;
    for (QAction* action : grid.rMenu()->actions())
        if (action->text() == "Delete")
            remove = action;
    ASSERT_NE(remove, nullptr);
    remove->trigger();
    // Checked without waiting: the player stops as part of handling the delete.
    EXPECT_TRUE(devicePane->getPlayingFile().isEmpty());
    // The player area folds away with it.
    EXPECT_TRUE(waitFor([&] { return devicePane->playerArea()->height() == 0; }));
    waitFor([&] { return grid.runningWorkers() == 0; });
    EXPECT_FALSE(source->callsNamed("RemoveItemInCategory").empty());
    devicePane->forceStopPlaying();
    devicePane->view()->hide();
}

// Counts the waiting sheets shown while it lives.
class SheetCounter : public QObject {
public:
    SheetCounter() { qApp->installEventFilter(this); }
    // Removed on destruction, so the application never calls a filter that no longer exists.
    ~SheetCounter() override { qApp->removeEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show &&
            watched->objectName() == QLatin1String("LoadingSheetWindow"))
            ++shown;
        return false;
    }
};

// Typing a search in a long device list filters it as the keys arrive, without showing a loading
// sheet for each key.
TEST_F(Panes, TypingASearchFiltersTheDeviceListWithoutASheetPerKey) {
    QList<ml::TrackInfo> tracks;
    // 150 tracks named "book 0" to "book 149".
    for (int i = 0; i < 150; ++i)
        tracks.append(fakeTrack(QStringLiteral("B%1").arg(i), QStringLiteral("book %1").arg(i),
                                QStringLiteral("Reader"), QStringLiteral("Shelf")));
    source->setItems(device, "DM", tracks);
    devicePane->getCategoryDB()->reload(true);
    browsers::CommonListViewCtl& list = showDeviceMusicAsList();
    devicePane->view()->resize(1000, 700);
    devicePane->view()->show();
    ASSERT_TRUE(waitFor([&] { return list.dataSource()->rowCount() == 150; }));
    SheetCounter sheets;
    QTest::keyClicks(devicePane->searchField(), "book 1");
    EXPECT_EQ(devicePane->searchField()->text(), "book 1");
    // "book 1", "book 10".."book 19", "book 100".."book 149".
    EXPECT_TRUE(waitFor([&] { return list.dataSource()->rowCount() == 61; }))
        << list.dataSource()->rowCount();
    EXPECT_EQ(sheets.shown, 0);
    devicePane->view()->hide();
}

// Selects the first row, clicks its Artist cell again and types a new artist; Tab writes it
// and opens the next column's editor, where the user types on. Answers that editor once the
// pane's refresh after the write has come and gone.
QLineEdit* editArtistThenTab(browsers::CommonListView& table) {
    clickAt(table, cellCenter(table, 0, "Artist"));
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    clickAt(table, cellCenter(table, 0, "Artist"));
    QLineEdit* editor = openEditor(table);
    if (!editor) {
        ADD_FAILURE() << "no editor opened on the Artist cell";
        return nullptr;
    }
    editor->selectAll();
    QTest::keyClicks(editor, "New Artist");
    // Tab commits "New Artist" and moves to the next editable cell.
    QTest::keyClick(editor, Qt::Key_Tab);
    QTest::qWait(300);
    return openEditor(table);
}

// The editor opened by Tab survives the refresh that follows the first write, and Return in it
// writes the second value. A refresh held back while the editor was open shows once the editor
// closes.
TEST_F(Panes, TabFromAnEditedCellLeavesTheNextCellsEditorOpenForTyping) {
    browsers::CommonListViewCtl& list = showDeviceMusicAsList();
    ASSERT_TRUE(waitFor([&] { return list.dataSource()->rowCount() > 0; }));
    devicePane->view()->resize(1000, 700);
    devicePane->view()->show();
    QCoreApplication::processEvents();
    browsers::CommonListView& table = *list.view();
    source->clearCalls();
    QLineEdit* next = editArtistThenTab(table);
    // The first write, the artist from Tab, has reached the device.
    ASSERT_TRUE(waitFor([&] { return source->callsNamed("ModifyItemInCategory").size() == 1u; }));
    ASSERT_NE(next, nullptr) << "the editor opened by Tab is gone, and what is typed with it";
    next->selectAll();
    QTest::keyClicks(next, "Typed On");
    // Watched from Return on: the refresh can come while the edit's write is awaited.
    QSignalSpy resets(list.dataSource(), &QAbstractItemModel::modelReset);
    QTest::keyClick(next, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return source->callsNamed("ModifyItemInCategory").size() == 2u; }));
    const auto edits = source->callsNamed("ModifyItemInCategory");
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_TRUE(edits[1].changes.values().contains(QVariant("Typed On")));
    // No editor is open after Return: the refresh held back meanwhile shows the rows now.
    ASSERT_TRUE(waitFor([&] { return resets.count() > 0; }));
    const int artist = table.rows()->columnOf("Artist");
    // After the reset, row 0 shows the first edit's artist.
    EXPECT_EQ(table.model()->index(0, artist).data().toString(), "New Artist");
    devicePane->view()->hide();
}

// The same Tab-then-type sequence inside a search's album list. The search must not rebuild under
// the open editor, and once Return closes it, the search is read again from the device.
TEST_F(Panes, TabInTheAlbumListOfASearchLeavesTheNextCellsEditorOpenUntilReturn) {
    browsers::PaneGrids& grids = *devicePane->grids();
    browsers::iconListViewCtl& albums = grids.albums();
    ASSERT_TRUE(waitFor([&] { return grids.icons().arrData().size() == 1; }));
    devicePane->view()->resize(1000, 700);
    devicePane->view()->show();
    QTest::keyClicks(devicePane->searchField(), "Song 2");
    ASSERT_TRUE(waitFor(
        [&] { return albums.headingText() == "Search:\"Song 2\"" && !albums.isPreparing(); }));
    browsers::iconListTableView& table = *albums.tableView();
    source->clearCalls();
    QLineEdit* next = editArtistThenTab(table);
    ASSERT_TRUE(waitFor([&] { return source->callsNamed("ModifyItemInCategory").size() == 1u; }));
    ASSERT_NE(next, nullptr) << "the search's refresh closed the editor opened by Tab";
    next->selectAll();
    QTest::keyClicks(next, "Typed On");
    // Return commits once the key's event is handled.
    QTest::keyClick(next, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return source->callsNamed("ModifyItemInCategory").size() == 2u; }));
    const auto edits = source->callsNamed("ModifyItemInCategory");
    EXPECT_TRUE(edits[1].changes.values().contains(QVariant("Typed On")));
    // Once the editor is closed the search is shown again from the device.
    ASSERT_TRUE(waitFor(
        [&] { return !source->callsNamed("GetItemInCategory").empty() && !albums.isPreparing(); }));
    ASSERT_EQ(albums.arrForShow().size(), 1u);
    ASSERT_EQ(albums.arrForShow().front().tracks.size(), 1u);
    EXPECT_EQ(albums.rowItemData(0)->name(), "Song 2");
    // Clearing the field takes the pane out of the search before the view is hidden.
    devicePane->searchField()->clear();
    devicePane->view()->hide();
}

// Tab from an edited Name skips the Time column, which takes no edit, and opens the Artist editor.
// The two writes arrive in edit order: the name, then the artist.
TEST_F(Panes, TabFromANameInTheAlbumListGoesOnToTheNextCellThatTakesAnEdit) {
    browsers::PaneGrids& grids = *devicePane->grids();
    browsers::iconListViewCtl& albums = grids.albums();
    ASSERT_TRUE(waitFor([&] { return grids.icons().arrData().size() == 1; }));
    devicePane->view()->resize(1000, 700);
    devicePane->view()->show();
    QTest::keyClicks(devicePane->searchField(), "Song 5");
    ASSERT_TRUE(waitFor(
        [&] { return albums.headingText() == "Search:\"Song 5\"" && !albums.isPreparing(); }));
    browsers::iconListTableView& table = *albums.tableView();
    source->clearCalls();
    clickAt(table, cellCenter(table, 0, "Name"));
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    clickAt(table, cellCenter(table, 0, "Name"));
    QLineEdit* editor = openEditor(table);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "Song 5b");
    QTest::keyClick(editor, Qt::Key_Tab);
    // "Time" takes no edit: the keys go on into the Artist cell.
    QTest::qWait(300);
    QLineEdit* next = openEditor(table);
    ASSERT_NE(next, nullptr) << "Tab left no editor open for what is typed next";
    // The current cell after Tab is in the Artist column.
    EXPECT_EQ(table.currentIndex().column(), table.rows()->columnOf("Artist"));
    next->selectAll();
    QTest::keyClicks(next, "NewArtist");
    QTest::keyClick(next, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return source->callsNamed("ModifyItemInCategory").size() == 2u; }));
    const auto edits = source->callsNamed("ModifyItemInCategory");
    EXPECT_TRUE(edits[0].changes.values().contains(QVariant("Song 5b")));
    EXPECT_TRUE(edits[1].changes.values().contains(QVariant("NewArtist")));
    devicePane->searchField()->clear();
    devicePane->view()->hide();
}

// The sidebar's outline is the controller's to free, whoever its parent widget is.
TEST_F(BrowsersTest, ASidebarFreesItsOutlineWhateverItsParent) {
    const auto db = access::DeviceDB::create(device, "Pod", "Pod");
    // Loads the device's categories into the sidebar, shows the outline and returns a QPointer to
    // it. The pointer becomes null once the widget is deleted.
    auto shown = [&](browsers::DeviceCategoryCtl& sidebar) {
        sidebar.setRetryInterval(5);
        sidebar.setDeviceDB(db);
        sidebar.reload();
        EXPECT_TRUE(waitFor([&] { return !sidebar.isReloading(); }));
        sidebar.outlineView()->show();
        QCoreApplication::processEvents();
        return QPointer<QWidget>(sidebar.outlineView());
    };

    auto alone = std::make_unique<browsers::DeviceCategoryCtl>();
    const QPointer<QWidget> aloneView = shown(*alone);
    ASSERT_FALSE(aloneView.isNull());
    // With no parent passed, the outline has no parent widget, so only the controller can free it.
    EXPECT_EQ(aloneView->parentWidget(), nullptr);
    alone.reset();
    EXPECT_TRUE(aloneView.isNull()) << "the parentless sidebar left its outline behind";

    // A window that goes first takes the outline with it; the controller then frees nothing.
    auto window = std::make_unique<QWidget>();
    // Reparenting the outline into a window makes Qt delete it with the window. held.reset()
    // afterwards is the step that must not free it again.
    auto held = std::make_unique<browsers::DeviceCategoryCtl>(nullptr);
    const QPointer<QWidget> heldView = shown(*held);
    heldView->setParent(window.get());
    window.reset();
    EXPECT_TRUE(heldView.isNull());
    held.reset();

    // A controller that goes first leaves its window without the outline.
    QWidget owner;
    // Here the outline is a child of owner; freeing the controller must remove it from owner's
    // children.
    auto inner = std::make_unique<browsers::DeviceCategoryCtl>(&owner);
    const QPointer<QWidget> innerView = shown(*inner);
    EXPECT_EQ(innerView->parentWidget(), &owner);
    inner.reset();
    EXPECT_TRUE(innerView.isNull());
    EXPECT_TRUE(owner.findChildren<browsers::BaseOutlineView*>().isEmpty());
}

} // namespace
} // namespace velmora::testing
