// The group grid on the fake source: captions, tabs, opening a group, the transfer item's
// rule, drags, drops, the promise, stale reloads and the delete snapshot.

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/browsers/common_icon_view.h"
#include "FrontUI/browsers/common_icon_view_ctl.h"

#include "FrontUI/access/catalogue/catalogue_fixture.h"
#include "common_icon_view_fixture.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/run_loop.h"
#include "support/held_gate.h"
#include "support/longest_gap.h"
#include "support/stress.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <thread>

namespace velmora::testing {
namespace {

using browsers::CommonIconViewCtl;
using foundation::NotificationCenter;

// Records every post of one notification on the default centre.
struct Recorder {
    // Observes with this as its key and keeps each post's userInfo. The destructor's
    // removeObserver stops later posts from writing into a destroyed vector.
    explicit Recorder(const QString& name) {
        NotificationCenter::defaultCenter().addObserver(
            this, name, nullptr,
            [this](const foundation::Notification& n) { posts.push_back(n.userInfo); });
    }
    ~Recorder() { NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<QVariantMap> posts;
};

// Gives the destination map, stored under dstDict, of the i-th transfer request.
QVariantMap dst(const QVariantList& requests, int i = 0) {
    return requests.at(i).toMap().value("dstDict").toMap();
}

// Builds the DeviceDB and CategoryDB objects over the fake source and leaves ctl showing the
// device's Music category in its first tab, with the device current in the manager.
class IconGridTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        alerts = std::make_shared<foundation::ScriptedAlerts>();
        foundation::setAlertPresenter(alerts);
        source->categories[device] = {fakeCategoryRecord("Music", "M1", "Music"),
                                      fakeCategoryRecord("Podcasts", "P1", "Podcasts")};
        // Three albums result: Blue with T1 and T2 by Ann, Red with T4 by Bob, and no album for
        // T3, T5 and T6. The genres are Jazz and Rock.
        QList<medialibrary::TrackInfo> tracks{fakeTrack("T1", "One", "Ann", "Blue", "Jazz"),
                                              fakeTrack("T2", "Two", "Ann", "Blue", "Jazz"),
                                              fakeTrack("T3", "Three", "Bob", "", "Rock"),
                                              fakeTrack("T4", "Four", "Bob", "Red", "Rock"),
                                              fakeTrack("T5", "Five", "Cy", "", "Rock"),
                                              fakeTrack("T6", "Six", "Cy", "", "Rock")};
        source->setItems(device, "M1", tracks);
        music = access::CategoryDB::create("Music", "M1", "Music", device);
        deviceDB = access::DeviceDB::create(device, "Player", "icon");
        deviceDB->setArrCategory(
            {music, access::CategoryDB::create("Podcasts", "P1", "Podcasts", device)});
        // Pane links are positional. Only the third, the current device, and the fifth, the device
        // list, are set, and both return this fixture's deviceDB.
        ctl.setPaneLinks({{},
                          {},
                          [this] { return deviceDB; },
                          {},
                          [this] { return access::DeviceDBList{deviceDB}; }});
        // Plugged in and shown: a delete checks its device is still there after the question.
        {
            std::lock_guard g(source->mutex);
            source->devices = {QVariantMap{{"DeviceID", device}, {"DeviceName", "Player"}}};
        }
        access::DeviceMgr::defaultDeviceMgr().reload();
        access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(deviceDB);
        ctl.setCategoryDB(music);
        ctl.reload(true);
    }
    void TearDown() override {
        // Waits up to 10 s for the grid's workers to end before the category and source go away,
        // then stops the artwork thread.
        foundation::runLoopUntil([&] { return ctl.runningWorkers() == 0; }, 10000);
        access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(nullptr);
        music->stopACSThread();
        foundation::setAlertPresenter(nullptr);
        CatalogueTest::TearDown();
    }
    // Captions of the grid's items in display order; indexOf gives -1 for a title that is not
    // shown.
    QStringList titles() const {
        QStringList out;
        for (const auto& item : ctl.arrData())
            out << item->imageTitle();
        return out;
    }
    int indexOf(const QString& title) const { return int(titles().indexOf(title)); }

    std::shared_ptr<foundation::ScriptedAlerts> alerts;
    access::CategoryDBPtr music;
    access::DeviceDBPtr deviceDB;
    CommonIconViewCtl ctl;
};

TEST_F(IconGridTest, CaptionsOfAlbumsAndArtistsAndEmptyValues) {
    EXPECT_EQ(ctl.viewKind(), "AlbumView");
    // The album view groups the six tracks into three: Blue, Red, and one group for the tracks
    // with no album.
    ASSERT_EQ(ctl.arrData().size(), 3u);
    const int blue = indexOf("Blue");
    ASSERT_GE(blue, 0);
    // An album's subtitle is its artist followed by its song count: Ann, 2 songs.
    EXPECT_EQ(ctl.arrData()[blue]->imageSubtitle(), "Ann 2 songs");
    EXPECT_GE(indexOf("Unknown Album"), 0);
    // No artwork is set, so the group uses the default music cover id.
    EXPECT_FALSE(ctl.arrData()[blue]->haveArtwork());
    EXPECT_EQ(ctl.arrData()[blue]->imageUID(), "Default_MusicCover");

    ctl.clickTabButton(ctl.tabButton(1));
    EXPECT_EQ(ctl.viewKind(), "ArtistView");
    const int bob = indexOf("Bob");
    ASSERT_GE(bob, 0);
    // Bob has T3 with no album and T4 in Red. The empty album counts as one, giving 2 albums and 2
    // songs.
    EXPECT_EQ(ctl.arrData()[bob]->imageSubtitle(), "2 albums 2 songs");
    // No member has an album name: still one album.
    EXPECT_EQ(ctl.arrData()[indexOf("Cy")]->imageSubtitle(), "1 album 2 songs");

    // A playlist counts "Item"/"Items", a podcast group "item"/"items".
    source->setItems(device, "PL", {fakeTrack("T9", "Nine", "Cy", "Solo")});
    // Category kind "none" makes this a playlist, and its single track is counted as "1 Item".
    auto playlist = access::CategoryDB::create("Mine", "PL", "none", device);
    ctl.setCategoryDB(playlist);
    ctl.reload(true);
    ASSERT_EQ(ctl.arrData().size(), 1u);
    EXPECT_EQ(ctl.arrData()[0]->imageSubtitle(), "1 Item");
    // Its song gets the music cover once the grid has read it, path not asked before.
    source->paths["T9"] = "/media/Nine.mp3";
    ctl.reloadDataToView();
    // The worker ends before its result reaches the main thread: wait for the tile itself.
    EXPECT_TRUE(foundation::runLoopUntil(
        [&] {
            return ctl.runningWorkers() == 0 && ctl.arrData().size() == 1 &&
                   ctl.arrData()[0]->imageUID() == "Default_MusicCover";
        },
        5000));
    // Tabs are shown for a playlist.
    EXPECT_TRUE(ctl.tabButton(0)->isVisibleTo(ctl.view()));
    source->setItems(device, "U1",
                     {fakeTrack("U1a", "Lecture", "", ""), fakeTrack("U1b", "L2", "", "")});
    auto itunesU = access::CategoryDB::create("iTunes U", "U1", "iTunes U", device);
    ctl.setCategoryDB(itunesU);
    ctl.reload(true);
    // Its grouping does not follow the tabs, so none are offered.
    EXPECT_FALSE(ctl.tabButton(0)->isVisibleTo(ctl.view()));
    ASSERT_EQ(ctl.arrData().size(), 1u);
    // Members of this category with no album are grouped under one generic title and counted in
    // lower-case items.
    EXPECT_EQ(ctl.arrData()[0]->imageTitle(), "Unknown iTunesU Media");
    EXPECT_EQ(ctl.arrData()[0]->imageSubtitle(), "2 items");
}

TEST_F(IconGridTest, HostileNamesAreCaptionsNotFormats) {
    // A right-to-left name ending in %d, an artist and album made of format markers, and a
    // 1000-character album check that names become captions as plain text.
    const QString rtl = QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd %d");
    const QString longName(1000, QChar('x'));
    source->setItems(
        device, "M1",
        {fakeTrack("H1", "a", "%@ %d %n", "%@%@%@"), fakeTrack("H2", "b", rtl, longName)});
    // Marks the category for rereading so that reload(true) picks up the items just set.
    music->setNeedReload();
    ctl.reload(true);
    EXPECT_GE(indexOf("%@%@%@"), 0);
    ASSERT_GE(indexOf(longName), 0);
    // The subtitle is the artist, a space, then the count, with the markers kept literally.
    EXPECT_EQ(ctl.arrData()[indexOf("%@%@%@")]->imageSubtitle(), "%@ %d %n 1 song");
    EXPECT_EQ(ctl.arrData()[indexOf(longName)]->imageSubtitle(), rtl + " 1 song");
}

// Two albums whose titles differ only at their ends, by one long-named artist, in narrow
// cells: each title keeps its own end and each song count ("2 songs", "3 songs") shows whole,
// so neither the titles nor the counts read the same.
TEST_F(IconGridTest, NarrowCaptionsKeepTheirDistinctEnds) {
    const QString artist = QStringLiteral("The Longest Named Orchestra Of All");
    // The two album titles share the prefix "Album " and differ only after it. The long artist
    // name makes every subtitle wider than a narrow cell.
    source->setItems(device, "M1",
                     {fakeTrack("B1", "a", artist, "Album <b>Bold</b>"),
                      fakeTrack("B2", "b", artist, "Album <b>Bold</b>"),
                      fakeTrack("M1", "c", artist, "Album & More"),
                      fakeTrack("M2", "d", artist, "Album & More"),
                      fakeTrack("M3", "e", artist, "Album & More")});
    music->setNeedReload();
    ctl.reload(true);
    ctl.setCellSize(80);
    ctl.view()->resize(600, 400);
    ctl.view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ctl.view()));
    const int bold = indexOf("Album <b>Bold</b>");
    const int more = indexOf("Album & More");
    ASSERT_TRUE(bold >= 0 && more >= 0);
    appkit::ImageBrowserView* grid = ctl.controlView();
    QApplication::processEvents();
    // A caption line of a cell as drawn, placed at the cell's origin.
    const auto line = [&](int index, int fromBottom, int height) {
        const QRect frame = grid->itemFrameAtIndex(index);
        return grid->viewport()
            ->grab(QRect(frame.left(), frame.bottom() + 1 - fromBottom - height, frame.width(),
                         height))
            .toImage();
    };
    // The subtitle strip is one subtitle line plus 4 pixels, and the title strip sits directly
    // above it.
    const int subtitle = QFontMetrics(grid->subtitleFont()).height() + 4;
    const int title = QFontMetrics(grid->titleFont()).height();
    // Differing pixels show the two titles stay distinguishable after shortening; the next check
    // does the same for the counts.
    EXPECT_FALSE(line(bold, subtitle, title) == line(more, subtitle, title))
        << "both titles read the same";
    EXPECT_FALSE(line(bold, 0, subtitle) == line(more, 0, subtitle))
        << "both song counts read the same";
}

// A cover read for a group while the grid's category is read again from a slow device (a
// refresh after a write): the grid redraws from what it shows, and the window answers.
TEST_F(IconGridTest, ACoverArrivingWhileASlowDeviceIsReadLeavesTheWindowAnswering) {
    const int shown = int(ctl.arrData().size());
    ASSERT_GT(shown, 0);
    HeldGate slowDevice(std::chrono::seconds(1));
    // The item load blocks on the gate inside onItemsLoad until it is released, so the reload
    // stays in progress while the cover notification arrives.
    source->onItemsLoad = [&] { slowDevice.wait(); };
    music->setNeedReload();
    ctl.reloadDataToView();
    // Waits until the worker is actually held inside the load.
    ASSERT_TRUE(foundation::runLoopUntil([&] { return slowDevice.holding(); }, 5000));
    {
        LongestGap gap;
        // The cover-changed notification for music arrives while the load is held, and the grid
        // must redraw from the groups it already shows.
        NotificationCenter::defaultCenter().postNotificationName(
            QString::fromLatin1(access::kAlbumCollectionStubID3ChangedNotification), music.get());
        // Runs the event loop for 200 ms, since this condition never holds.
        foundation::runLoopUntil([] { return false; }, 200);
        EXPECT_LT(gap.ms(), kAnswersWithinMs) << "the window waited for the device";
        EXPECT_EQ(int(ctl.arrData().size()), shown);
    }
    // Once released, the held reload finishes and the number of groups is unchanged.
    slowDevice.release();
    EXPECT_TRUE(foundation::runLoopUntil([&] { return ctl.runningWorkers() == 0; }, 5000));
    EXPECT_EQ(int(ctl.arrData().size()), shown);
    source->onItemsLoad = nullptr;
}

TEST_F(IconGridTest, TabsRegroupWithoutReselectingAndReturnReselects) {
    // Asks the next reload to select item 2.
    ctl.setbackToIconViewNeedSelectItem(2);
    ctl.reload(false);
    EXPECT_EQ(ctl.controlView()->selectionIndexes(), QList<int>{2});
    // A rebuild from cached groups keeps the selection.
    ctl.controlView()->setSelectionIndexes({0, 1}, false);
    // refuseBackSetNeedSelectItem drops the pending selection, so the reload keeps the user's
    // items 0 and 1.
    ctl.refuseBackSetNeedSelectItem();
    ctl.reload(false);
    EXPECT_EQ(ctl.controlView()->selectionIndexes(), (QList<int>{0, 1}));

    // A pending selection set before a tab click is dropped, and the genre view starts with
    // nothing selected.
    ctl.setbackToIconViewNeedSelectItem(1);
    ctl.clickTabButton(ctl.tabButton(2));
    EXPECT_EQ(ctl.viewKind(), "GenreView");
    EXPECT_FALSE(ctl.bNeedSelectItem());
    EXPECT_EQ(ctl.selectRowOfBackToIconviewFromIconListView(), -1);
    EXPECT_TRUE(ctl.controlView()->selectionIndexes().isEmpty());
    // The genres are Jazz and Rock, so there are two groups.
    EXPECT_EQ(titles().size(), 2);
}

TEST_F(IconGridTest, ANarrowPaneKeepsEveryTabTitleWhole) {
    ctl.view()->resize(230, 400);
    ctl.view()->show();
    QCoreApplication::processEvents();
    // Each of the four tabs must be at most 60 pixels wide, with its text plus 8 pixels of margin
    // fitting inside.
    for (int i = 0; i < 4; ++i) {
        const QPushButton* tab = ctl.tabButton(i);
        ASSERT_LE(tab->width(), 60);
        EXPECT_LE(QFontMetrics(tab->font()).horizontalAdvance(tab->text()), tab->width() - 8)
            << tab->text().toStdString() << " is cut";
    }
    // With room, the type is the pane's own.
    ctl.view()->resize(600, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(ctl.tabButton(3)->font().pointSizeF(), ctl.view()->font().pointSizeF());
}

// Narrower still, where even the smallest type cannot hold a title, it is shortened with an
// ellipsis and read whole under the pointer; a wider pane gives it back.
TEST_F(IconGridTest, ATooNarrowPaneShortensATabTitleVisibly) {
    ctl.view()->resize(140, 400);
    ctl.view()->show();
    QCoreApplication::processEvents();
    const QPushButton* composers = ctl.tabButton(3);
    // Even shortened, the text plus 8 pixels of margin fits the button.
    EXPECT_LE(QFontMetrics(composers->font()).horizontalAdvance(composers->text()),
              composers->width() - 8)
        << composers->text().toStdString() << " is cut";
    EXPECT_TRUE(composers->text().endsWith(QChar(0x2026))) << composers->text().toStdString();
    EXPECT_EQ(composers->toolTip(), "Composers");
    ctl.view()->resize(600, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(composers->text(), "Composers");
    EXPECT_TRUE(composers->toolTip().isEmpty());
}

TEST_F(IconGridTest, OpeningAGroupNamesKindValueAndArtist) {
    Recorder opened(browsers::kDeviceDisplayToIconListViewNotification);
    // Opening Blue in the album view, then the first group of the composer tab, should post two
    // notifications.
    ctl.openGroup(indexOf("Blue"));
    ctl.clickTabButton(ctl.tabButton(3));
    ctl.openGroup(0);
    ASSERT_EQ(opened.posts.size(), 2u);
    EXPECT_EQ(opened.posts[0].value("groupKind").toString(), "AlbumView");
    EXPECT_EQ(opened.posts[0].value("value").toString(), "Blue");
    EXPECT_EQ(opened.posts[0].value("artist").toString(), "Ann");
    // The notification carries the category itself as groupDB.
    EXPECT_EQ(opened.posts[0].value("groupDB").value<access::CategoryDBPtr>(), music);
    EXPECT_EQ(opened.posts[1].value("groupKind").toString(), "ComposerView");
    // The post from the composer tab includes the controller under commonIconViewCtl.
    EXPECT_TRUE(opened.posts[1].contains("commonIconViewCtl"));

    source->setItems(device, "TV", {fakeTrack("S1", "Ep", "Cy", "")});
    // A TV Shows category groups by show, and a group with no album takes the generic show title.
    auto shows = access::CategoryDB::create("TV Shows", "TV", "TV Shows", device);
    ctl.setCategoryDB(shows);
    ctl.reload(true);
    ASSERT_EQ(ctl.arrData().size(), 1u);
    ctl.openGroup(0);
    ctl.openGroup(7); // out of range: nothing
    ASSERT_EQ(opened.posts.size(), 3u);
    EXPECT_EQ(opened.posts[2].value("groupKind").toString(), "ShowView");
    EXPECT_EQ(ctl.arrData()[0]->imageTitle(), "Unknown TVShow Media");
}

TEST(IconGridRules, TransferOptionByKindTabAndAudio) {
    using browsers::TransferOptionState;
    // The arguments are kind, the movies flag, the library flag, the Mac tab and the audio flag,
    // in the order TransferOptionState takes them.
    auto show = [](QString kind, bool movies, bool library, int tab, bool audio) {
        return browsers::isShowTransferOption({kind, movies, library, tab, audio});
    };
    EXPECT_TRUE(show("Music", false, true, 3, false));
    EXPECT_FALSE(show("Music", false, false, 3, false)); // DVD tab on the device grid
    EXPECT_TRUE(show("Music", false, false, 2, false));
    EXPECT_TRUE(show("Podcasts", false, false, 3, false));
    // For Podcasts on the library with tab 1, the item shows only when the selection is audio or
    // the movies flag is set.
    EXPECT_FALSE(show("Podcasts", false, true, 1, false)); // a video in the selection
    EXPECT_TRUE(show("Podcasts", false, true, 1, true));
    EXPECT_TRUE(show("Podcasts", true, true, 1, false));
    // isAudioExtension ignores case, so FLAC counts and m4v does not.
    EXPECT_TRUE(browsers::isAudioExtension("/a/b.FLAC"));
    EXPECT_FALSE(browsers::isAudioExtension("/a/b.m4v"));
}

TEST_F(IconGridTest, DeviceDragCarriesMembersPromiseAndBadge) {
    ctl.controlView()->setSelectionIndexes({0, 1, 2}, false);
    appkit::TransferMimeData data;
    // The three groups hold six tracks, so six items are written.
    EXPECT_EQ(ctl.imageBrowserWriteItemsAtIndexes(ctl.controlView(), {0, 1, 2}, &data), 6);
    EXPECT_EQ(ctl.numberOfDraggingDatas(), 6);
    EXPECT_TRUE(data.hasFilePromise());
    // The device drag promises a single placeholder name, fake.txt, not one name per track.
    EXPECT_EQ(appkit::promisedFileNames(&data), QStringList{"fake.txt"});
    const QVariantList items = appkit::transferItems(&data);
    ASSERT_EQ(items.size(), 6);
    const QVariantMap first = items[0].toMap();
    EXPECT_EQ(first.value("type").toString(), "Device");
    EXPECT_EQ(first.value("deviceID").toString(), device);
    EXPECT_EQ(first.value("categoryID").toString(), "M1");
    // Several selected groups give a drag image; a single group gives none.
    EXPECT_FALSE(ctl.controlView()->draggingImageFromSelection().isNull());
    ctl.controlView()->setSelectionIndexes({0}, false);
    EXPECT_TRUE(ctl.controlView()->draggingImageFromSelection().isNull());

    // The library grid promises nothing.
    source->setItems(library, "LM", {fakeTrack("L1", "x", "y", "z")});
    ctl.setCategoryDB(access::CategoryDB::create("Music", "LM", "Music", library));
    ctl.reload(true);
    appkit::TransferMimeData libraryData;
    // On the library's Music, the one track is written without a file promise and with the
    // library's type string.
    EXPECT_EQ(ctl.imageBrowserWriteItemsAtIndexes(ctl.controlView(), {0}, &libraryData), 1);
    EXPECT_FALSE(libraryData.hasFilePromise());
    EXPECT_EQ(appkit::transferItems(&libraryData)[0].toMap().value("type").toString(), "iTunes");
}

TEST_F(IconGridTest, PromiseSendsToWritableFolderOnly) {
    Recorder transfers(browsers::kTransferDataNotification);
    ctl.controlView()->setSelectionIndexes({indexOf("Blue")}, false);
    const appkit::PromiseHandler handler = ctl.promiseHandler();
    // Blue has two tracks, so one post carries two requests, each with the given folder as a Mac
    // destination.
    EXPECT_TRUE(handler(home.path()).isEmpty());
    ASSERT_EQ(transfers.posts.size(), 1u);
    const QVariantList requests = transfers.posts[0].value("Data").toList();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(dst(requests), (QVariantMap{{"type", "Mac"}, {"path", home.path()}}));

    const QString readOnly = home.path() + "/ro";
    ASSERT_TRUE(QDir().mkpath(readOnly));
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // The super-user writes anywhere but into /proc's process folders.
    handler(QFileInfo(readOnly).isWritable() ? QStringLiteral("/proc/self") : readOnly);
    handler(home.path() + "/missing");
    // Neither the unwritable folder nor a missing one posts anything, so the count stays at one.
    EXPECT_EQ(transfers.posts.size(), 1u);
    QFile::setPermissions(readOnly,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(IconGridTest, DropsByOriginTypeAndGrid) {
    using appkit::DragOrigin;
    // Builds transfer data with two items of one type, where the second always has a .txt path.
    auto items = [](QString type, QString path = {}) {
        auto* data = new appkit::TransferMimeData;
        QVariantMap item{{"type", type}};
        if (!path.isEmpty())
            item.insert("path", path);
        data->setTransferItems({item, QVariantMap{{"type", type}, {"path", "/x/readme.txt"}}});
        return std::unique_ptr<appkit::TransferMimeData>(data);
    };
    // The third argument picks the grid: device items are refused on a device grid and accepted on
    // the library grid. Library items are refused in both cases tried.
    EXPECT_FALSE(browsers::acceptsGridDrop(items("Device").get(), DragOrigin::OtherView, true));
    EXPECT_TRUE(browsers::acceptsGridDrop(items("Device").get(), DragOrigin::OtherView, false));
    EXPECT_FALSE(browsers::acceptsGridDrop(items("iTunes").get(), DragOrigin::OtherView, false));
    EXPECT_FALSE(browsers::acceptsGridDrop(items("iTunes").get(), DragOrigin::SameView, true));
    // A Mac drag containing one mp3 is accepted even though its other item is a .txt; with only
    // .txt files it is refused.
    EXPECT_TRUE(
        browsers::acceptsGridDrop(items("Mac", "/x/a.mp3").get(), DragOrigin::OtherView, true));
    EXPECT_FALSE(
        browsers::acceptsGridDrop(items("Mac", "/x/a.txt").get(), DragOrigin::OtherView, true));

    appkit::TransferMimeData files;
    files.setFilePaths({"/x/a.mp3", "/x/notes.txt"});
    // Files from outside are taken only by the device grid.
    EXPECT_FALSE(browsers::acceptsGridDrop(&files, DragOrigin::Outside, false));
    ASSERT_TRUE(browsers::acceptsGridDrop(&files, DragOrigin::Outside, true));

    // A device's Podcasts grid takes drops into the device's Music.
    auto podcasts = deviceDB->getCategoryDBFromCategoryKind("Podcasts");
    const QVariantMap onPodcasts = browsers::gridDropDestination(*podcasts, {deviceDB});
    EXPECT_EQ(onPodcasts,
              (QVariantMap{{"type", "Device"}, {"deviceID", device}, {"categoryID", "M1"}}));
    const QVariantList fromFinder =
        browsers::gridDropRequests(&files, DragOrigin::Outside, true, onPodcasts);
    // Of the two files, only a.mp3 becomes a request; notes.txt is skipped.
    ASSERT_EQ(fromFinder.size(), 1);
    EXPECT_EQ(fromFinder[0].toMap().value("srcDict").toMap(),
              (QVariantMap{{"type", "Mac"}, {"path", "/x/a.mp3"}}));
    const QVariantList macs = browsers::gridDropRequests(items("Mac", "/x/a.mp3").get(),
                                                         DragOrigin::OtherView, true, onPodcasts);
    EXPECT_EQ(macs.size(), 1); // the untransferable one is skipped

    auto onLibrary = browsers::gridDropDestination(
        *access::CategoryDB::create("Music", "LM", "Music", library), {deviceDB});
    // The library destination carries only the type and the category, with no deviceID.
    EXPECT_EQ(onLibrary, (QVariantMap{{"type", "iTunes"}, {"categoryID", "LM"}}));

    // The view posts what it takes, with itself as the sender.
    Recorder transfers(browsers::kTransferDataNotification);
    auto fromLibrary = items("iTunes");
    // With another view as the source the drop posts; with the grid itself as the source it is
    // refused, so only one post is recorded.
    EXPECT_TRUE(
        ctl.controlView()->performDragOperation(ctl.controlView(), fromLibrary.get(), &files));
    EXPECT_FALSE(ctl.controlView()->performDragOperation(ctl.controlView(), fromLibrary.get(),
                                                         ctl.controlView()));
    ASSERT_EQ(transfers.posts.size(), 1u);
    // The device's Music is the destination.
    EXPECT_EQ(dst(transfers.posts[0].value("Data").toList()),
              (QVariantMap{{"type", "Device"}, {"deviceID", device}, {"categoryID", "M1"}}));
}

TEST_F(IconGridTest, MenuTransferGoesToFolderOrOtherSourcesMusic) {
    Recorder transfers(browsers::kTransferDataNotification);
    auto libraryDB = access::DeviceDB::create(library, "Library", "icon");
    auto libraryMusic = access::CategoryDB::create("Music", "LM", "Music", library);
    auto libraryPodcasts = access::CategoryDB::create("Podcasts", "LP", "Podcasts", library);
    libraryDB->setArrCategory({libraryMusic, libraryPodcasts});
    access::CategoryDBPtr selected = libraryPodcasts;
    // The second link returns the selected library category, here Podcasts, and the fourth returns
    // the library's DeviceDB.
    ctl.setPaneLinks(
        {{}, [&] { return selected; }, [this] { return deviceDB; }, [&] { return libraryDB; }, {}});
    ctl.controlView()->setSelectionIndexes({indexOf("Blue")}, false);
    // The selected library category is Podcasts, yet the transfer goes to the library's Music.
    ctl.transferMedia();
    ASSERT_EQ(transfers.posts.size(), 1u);
    EXPECT_EQ(dst(transfers.posts[0].value("Data").toList()),
              (QVariantMap{{"type", "iTunes"}, {"categoryID", "LM"}, {"deviceID", library}}));
    libraryDB->setArrCategory({libraryPodcasts});
    ctl.transferMedia(); // no Music to fall back on: nothing
    EXPECT_EQ(transfers.posts.size(), 1u);

    // With the Folder tab the device grid sends to the folder pane's folder, when writable.
    FolderWindow window;
    window.macTab = 1;
    // The window's Mac tab is Folder, and its folder is still empty at this point.
    ctl.setMainWinCtl(&window);
    ctl.transferMedia(); // no folder: nothing
    window.folder = home.path();
    ctl.transferMedia();
    ASSERT_EQ(transfers.posts.size(), 2u);
    EXPECT_EQ(dst(transfers.posts[1].value("Data").toList()),
              (QVariantMap{{"type", "Mac"}, {"path", home.path()}}));
    // The DVD tab hides the device grid's transfer item for Music.
    window.macTab = 2;
    // prepareMenu works out the transfer action's visibility again from the current tab.
    ctl.prepareMenu();
    EXPECT_FALSE(ctl.transferAction()->isVisible());
    window.macTab = 0;
    ctl.prepareMenu();
    EXPECT_TRUE(ctl.transferAction()->isVisible());
}

TEST_F(IconGridTest, DeleteWhileArtworkArrives) {
    {
        std::lock_guard g(source->mutex);
        // Every track gets 32 bytes of artwork, so the artwork thread has something to read for
        // each one.
        for (const char* id : {"T1", "T2", "T3", "T4", "T5", "T6"})
            source->artworks[id] = QByteArray(32, 'p');
    }
    // The hook is set while no artwork thread runs.
    music->stopACSThread();
    ASSERT_TRUE(
        foundation::runLoopUntil([&] { return music->runningACSThreadCount() == 0; }, 5000));
    std::atomic<int> lookups{0};
    // Each lookup sleeps 5 ms, which lengthens the artwork thread's run so the delete overlaps it.
    source->onItemLookup = [&](const QString&) {
        ++lookups;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    music->setNeedReload();
    ctl.reload(true); // starts the artwork thread
    ctl.controlView()->setSelectionIndexes({0, 1, 2}, false);
    // Deleting the three groups removes all six tracks, each through its own call.
    ctl.deleteMedia();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return ctl.runningWorkers() == 0; }, 10000));
    EXPECT_EQ(source->callsNamed("RemoveItemInCategory").size(), 6u);
    // Waits for the artwork thread before clearing the hook, because the hook captures the local
    // lookups counter by reference.
    foundation::runLoopUntil([&] { return music->runningACSThreadCount() == 0; }, 5000);
    source->onItemLookup = nullptr;
}

TEST_F(IconGridTest, StaleReloadsAndUnplugLeaveTheLatestCategory) {
    source->setItems(device, "P1", {fakeTrack("P9", "Cast", "Pod", "Show")});
    auto podcasts = deviceDB->getCategoryDBFromCategoryKind("Podcasts");
    // Three alternating switches, music, podcasts, then music, each start a load; only the last
    // one's groups may end up shown.
    for (int i = 0; i < 3; ++i) {
        ctl.setCategoryDB(i % 2 ? podcasts : music);
        ctl.reloadDataToView();
    }
    // The last call shows music; a device unplugged meanwhile blanks the grid.
    ASSERT_TRUE(foundation::runLoopUntil([&] { return indexOf("Blue") >= 0; }, 5000));
    ctl.reloadDataToView();
    // With the category cleared while a load still runs, nilLoading must leave the grid empty
    // after the stale result arrives.
    ctl.setCategoryDB(nullptr);
    ctl.nilLoading();
    foundation::runLoopUntil([] { return false; }, 200);
    EXPECT_TRUE(ctl.arrData().empty());
}

TEST_F(IconGridTest, DeleteRemovesTheGroupsTakenWhenAsked) {
    const int blue = indexOf("Blue");
    ctl.controlView()->setSelectionIndexes({blue}, false);
    // Clears the call log so only this delete's calls are counted.
    source->clearCalls();
    ctl.deleteMedia();
    // The grid changes before the worker runs; the snapshot holds.
    ctl.clickTabButton(ctl.tabButton(1));
    ctl.controlView()->setSelectionIndexes({0, 1}, false);
    // Waits until the worker has started reading items, then checks what it removed.
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return source->callsNamed("GetItemInCategory").size() > 0; }, 5000));
    const auto removed = source->callsNamed("RemoveItemInCategory");
    // Only Blue's tracks, T1 and T2, are removed, in that order, with the track id as the third
    // argument.
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].args[2], "T1");
    EXPECT_EQ(removed[1].args[2], "T2");
}

} // namespace
} // namespace velmora::testing
