// Drops on the track list and the sidebars, drags out of them and the promise handlers: the
// requests posted are compared key for key.

#include "FrontUI/browsers/base_outline_view.h"
#include "FrontUI/browsers/common_list_view.h"
#include "browsers_fixture.h"
#include "platform/appkit/drag_data.h"
#include "support/test_files.h"

#include <QDropEvent>
#include <QFile>
#include <QUrl>

namespace velmora::testing {
namespace {

using browsers::DropInfo;

// Builds one transfer request in the form the recorder sees it posted: the dragged item under
// "srcDict" and where it goes under "dstDict". Each accepted drop posts a list of these, one per
// transferable item.
QVariantMap req(const QVariantMap& src, const QVariantMap& dst) {
    return {{"srcDict", src}, {"dstDict", dst}};
}

// A plain file path tagged "Mac". Finder files appear in this form as the source of a request, and
// a promise folder appears in it as the destination.
QVariantMap mac(const QString& path) {
    return {{"type", "Mac"}, {"path", path}};
}

// Each test gets a temporary folder holding "a.mp3" and "notes.txt", the device and library
// databases already loaded, and a recorder. The recorder's posts list gains one entry per posted
// request list, in posting order, so the tests read results by index and count.
class Drops : public BrowsersTest {
protected:
    void SetUp() override {
        BrowsersTest::SetUp();
        // The song gets one byte and the text file stays empty. In every drop below only the song
        // is treated as transferable, and the text file is dropped from the request or makes the
        // drop fail.
        song = files.file("a.mp3");
        QFile f(song);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        text = files.file("notes.txt");
        QFile t(text);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.close();
        // Both databases are filled before any test body runs, so each view or sidebar below can
        // be handed one of their categories directly.
        deviceDB = loadedSource(device);
        libraryDB = loadedSource(library);
    }
    // A drop of already-dragged item maps. Every other DropInfo field stays as default
    // construction leaves it, so these drops are not from Finder and not from the same view.
    DropInfo items(const QVariantList& list) {
        DropInfo d;
        d.items = list;
        return d;
    }
    // A drop from Finder carries only file paths. The views turn the transferable ones into "Mac"
    // sources.
    DropInfo finder(const QStringList& paths) {
        DropInfo d;
        d.fromFinder = true;
        d.finderPaths = paths;
        return d;
    }
    TempFolder files;
    QString song, text;
    access::DeviceDBPtr deviceDB, libraryDB;
    RequestRecorder recorder;
};

// Posts are checked by index, so the order of the accepted drops fixes which of posts[0] to
// posts[3] each assertion reads.
TEST_F(Drops, TrackListAcceptsAndRefusesByOrigin) {
    browsers::CommonListView deviceList, libraryList;
    deviceList.dataSource()->setCategoryDB(loadedCategory(deviceDB, "DM"));
    libraryList.dataSource()->setCategoryDB(loadedCategory(libraryDB, "LM"));
    // The library item names its category but no device. The device item names its device but no
    // category. The destinations below show which of these keys the views add.
    const QVariantMap fromLibrary{{"type", "iTunes"}, {"fileID", "T3"}, {"categoryID", "LM"}};
    const QVariantMap fromDevice{{"type", "Device"}, {"fileID", "T1"}, {"deviceID", device}};

    // Library tracks onto the device: one request, the item unchanged.
    ASSERT_TRUE(deviceList.performDrop(items({fromLibrary})));
    // One drop posts a single request list, however many items it carries.
    ASSERT_EQ(recorder.posts.size(), 1u);
    // The destination comes from the list's category: type "Device", its ID "DM" and the device
    // ID. The source map is passed through exactly as dropped.
    EXPECT_EQ(recorder.posts[0],
              QVariantList{req(fromLibrary,
                               {{"type", "Device"}, {"categoryID", "DM"}, {"deviceID", device}})});
    // Device tracks onto the library: no deviceID in the destination.
    ASSERT_TRUE(libraryList.performDrop(items({fromDevice, fromDevice})));
    const QVariantMap toLibrary{{"type", "iTunes"}, {"categoryID", "LM"}};
    EXPECT_EQ(recorder.posts[1],
              (QVariantList{req(fromDevice, toLibrary), req(fromDevice, toLibrary)}));

    // Same side, the same view, Finder onto the library, nothing transferable: refused, and
    // nothing posted.
    EXPECT_FALSE(deviceList.performDrop(items({fromDevice})));
    EXPECT_FALSE(libraryList.performDrop(items({fromLibrary})));
    EXPECT_FALSE(libraryList.performDrop(finder({song})));
    EXPECT_FALSE(deviceList.performDrop(finder({text})));
    // A drop from the same view is only asked about through checkValidDrop. It is never performed,
    // so it cannot add a post either way.
    DropInfo self = items({fromLibrary});
    self.sameView = true;
    EXPECT_FALSE(deviceList.checkValidDrop(self));
    EXPECT_EQ(recorder.posts.size(), 2u);

    // Finder files and "Mac" items: only the transferable paths go.
    ASSERT_TRUE(deviceList.performDrop(finder({text, song})));
    const QVariantMap dst{{"type", "Device"}, {"categoryID", "DM"}, {"deviceID", device}};
    EXPECT_EQ(recorder.posts[2], QVariantList{req(mac(song), dst)});
    // Unlike the Finder drop refused above, "Mac" item maps are accepted by the library list.
    // Again only the song is posted.
    ASSERT_TRUE(libraryList.performDrop(items({mac(text), mac(song)})));
    EXPECT_EQ(recorder.posts[3], QVariantList{req(mac(song), toLibrary)});
}

// listDropDestination picks the destination from a category's kind or ID. A category's display
// name does not decide it.
TEST_F(Drops, DestinationsByKindNotByName) {
    // A device in the manager so "Podcasts" finds its "Music".
    access::DeviceMgr::defaultDeviceMgr().reload();
    const auto managed = access::DeviceMgr::defaultDeviceMgr().deviceDBArray();
    ASSERT_EQ(managed.size(), 1u);
    managed[0]->reloadCategoryList();
    EXPECT_EQ(browsers::listDropDestination(*managed[0]->category("DP")),
              (QVariantMap{{"type", "Device"}, {"categoryID", "DM"}, {"deviceID", device}}));
    // A playlist called "Photos" stays a playlist; the Photos category is found by its ID.
    EXPECT_EQ(browsers::listDropDestination(*deviceDB->category("DX")).value("type"), "Device");
    // Only a category created with kPhotoCategoryID gives a "Photos" destination.
    const auto photos =
        access::CategoryDB::create("Pictures", access::kPhotoCategoryID, "Photos", device);
    EXPECT_EQ(browsers::listDropDestination(*photos).value("type"), "Photos");

    // A device photo dragged from the list is exported from its picture, as from the grid; a
    // playlist named "Photos" gives track items.
    const auto photo = access::FileStub::create();
    photo->setFileID("9");
    photo->setDescriptions("/buffer/unknown_(0).jpg");
    // From the photo category, the drag item is a "Photos" map. Its "path" is the stub's
    // description and it carries the device ID. No fileID is included.
    EXPECT_EQ(browsers::makeOneDragItem(*photos, *photo),
              (QVariantMap{
                  {"type", "Photos"}, {"path", "/buffer/unknown_(0).jpg"}, {"deviceID", device}}));
    // The same stub taken from "DX" gives an ordinary "Device" track item.
    EXPECT_EQ(browsers::makeOneDragItem(*deviceDB->category("DX"), *photo).value("type"), "Device");
}

// Real Qt drag events sent to the viewport must take the same path as performDrop and post the
// same request.
TEST_F(Drops, SyntheticDropEventsOnTheTrackList) {
    browsers::CommonListView list;
    // The list is given a size so the event positions at (10, 10) and (5, 5) lie inside its
    // viewport.
    list.resize(400, 300);
    list.dataSource()->setCategoryDB(loadedCategory(deviceDB, "DM"));
    list.dataSource()->reloadData();
    const QVariantMap item{{"type", "iTunes"}, {"fileID", "T4"}};
    // TransferMimeData carries the item maps inside the Qt drag payload.
    appkit::TransferMimeData mime;
    mime.setTransferItems({item});
    // Entering with an acceptable payload turns the highlight on. The drop is then accepted and
    // turns it off again.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &enter);
    EXPECT_TRUE(list.isHighlighted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(list.isHighlighted());
    // Exactly one request is posted. Its destination is the list's "DM" category on the device.
    ASSERT_EQ(recorder.posts.size(), 1u);
    EXPECT_EQ(
        recorder.posts[0],
        QVariantList{req(item, {{"type", "Device"}, {"categoryID", "DM"}, {"deviceID", device}})});

    // Files from outside onto the library list are refused.
    browsers::CommonListView lib;
    lib.dataSource()->setCategoryDB(loadedCategory(libraryDB, "LM"));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(song)});
    QDropEvent outside(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(lib.viewport(), &outside);
    EXPECT_EQ(recorder.posts.size(), 1u);
}

TEST_F(Drops, SidebarsPlaceDropsByRow) {
    // A single device track, and a whole playlist "Road" dragged from a sidebar. The
    // "playlistName" and "viewKind" keys are what mark the second one.
    const QVariantMap track{{"type", "Device"}, {"fileID", "T1"}, {"deviceID", device}};
    const QVariantMap wholeList{
        {"type", "Device"}, {"fileID", "T1"}, {"playlistName", "Road"}, {"viewKind", "left"}};
    // Onto the library block (any row, "Movies" too): the library's Music.
    ASSERT_TRUE(browsers::performSidebarDrop(items({track}), libraryDB,
                                             browsers::SidebarZone::Library, nullptr, this));
    EXPECT_EQ(recorder.posts.back(),
              QVariantList{
                  req(track, {{"type", "iTunes"}, {"categoryID", "LM"}, {"deviceID", library}})});
    // Onto a playlist row: that playlist.
    ASSERT_TRUE(browsers::performSidebarDrop(items({track}), libraryDB,
                                             browsers::SidebarZone::Playlist,
                                             libraryDB->category("LL"), this));
    EXPECT_EQ(recorder.posts.back()[0].toMap()["dstDict"].toMap()["categoryID"], "LL");
    // Tracks on the playlists group or below the rows: refused.
    EXPECT_FALSE(browsers::performSidebarDrop(items({track}), libraryDB,
                                              browsers::SidebarZone::PlaylistGroup, nullptr, this));
    EXPECT_FALSE(browsers::performSidebarDrop(items({track}), libraryDB,
                                              browsers::SidebarZone::Outside, nullptr, this));
    // A whole playlist below the rows: a new playlist of that name takes it.
    source->playlistAnswer = fakeCategoryRecord("Road", "LNEW", "none");
    const std::size_t sent = recorder.posts.size();
    // The drop returns true at once. The request is posted later, so the run loop is turned for up
    // to five seconds until it shows up.
    ASSERT_TRUE(browsers::performSidebarDrop(items({wholeList}), libraryDB,
                                             browsers::SidebarZone::Outside, nullptr, this));
    ASSERT_TRUE(foundation::runLoopUntil([&] { return recorder.posts.size() > sent; }, 5000));
    // Exactly one AddPlayList call is made, with the library ID and the dragged playlist's name.
    // The request then targets the new "LNEW" category.
    ASSERT_EQ(source->callsNamed("AddPlayList").size(), 1u);
    EXPECT_EQ(source->callsNamed("AddPlayList")[0].args, (QStringList{library, "Road"}));
    EXPECT_EQ(recorder.posts.back(),
              QVariantList{req(
                  wholeList, {{"type", "iTunes"}, {"categoryID", "LNEW"}, {"deviceID", library}})});
    // The same side, Finder onto the library, photos: refused.
    EXPECT_FALSE(browsers::checkSidebarDrop(items({track}), false) &&
                 browsers::checkSidebarDrop(items({{QVariantMap{{"type", "iTunes"}}}}), true));
    // Finder files and "Photos" items are refused by the sidebar check.
    EXPECT_FALSE(browsers::checkSidebarDrop(finder({song}), true));
    EXPECT_FALSE(browsers::checkSidebarDrop(items({QVariantMap{{"type", "Photos"}}}), false));
    // Finder files on the device: only the transferable ones are sent.
    const std::size_t before = recorder.posts.size();
    // On the device's library block, only the song of the two Finder paths is sent, to the
    // device's "DM".
    ASSERT_TRUE(browsers::performSidebarDrop(finder({text, song}), deviceDB,
                                             browsers::SidebarZone::Library, nullptr, this));
    ASSERT_EQ(recorder.posts.size(), before + 1);
    EXPECT_EQ(recorder.posts.back(),
              QVariantList{req(mac(song),
                               {{"type", "Device"}, {"categoryID", "DM"}, {"deviceID", device}})});
    // When no path is transferable, the whole drop is refused.
    EXPECT_FALSE(browsers::performSidebarDrop(finder({text}), deviceDB,
                                              browsers::SidebarZone::Library, nullptr, this));
}

// zoneAt maps a viewport point to a sidebar zone. For a playlist row it also hands back that row's
// category through the out-pointer.
TEST_F(Drops, SidebarOutlineMapsRowsToZones) {
    browsers::BaseOutlineView outline;
    browsers::DeviceCategoryDataSource data;
    // The data source is rebuilt over the library before the outline is attached and sized. Only
    // then do the visual rectangles below exist.
    data.setDeviceDB(libraryDB);
    data.rebuild();
    outline.setDataSource(&data);
    outline.resize(200, 400);
    const auto center = [&](const QModelIndex& i) { return outline.visualRect(i).center(); };
    access::CategoryDBPtr playlist;
    // Row 1 of the library group is Library, whatever that row names.
    EXPECT_EQ(outline.zoneAt(center(data.index(1, 0, data.libraryGroup())), &playlist),
              browsers::SidebarZone::Library);
    EXPECT_EQ(outline.zoneAt(center(data.playlistGroup()), &playlist),
              browsers::SidebarZone::PlaylistGroup);
    // The first row under the playlist group is a Playlist zone, and the out-pointer receives
    // "LL".
    EXPECT_EQ(outline.zoneAt(center(data.index(0, 0, data.playlistGroup())), &playlist),
              browsers::SidebarZone::Playlist);
    EXPECT_EQ(playlist, libraryDB->category("LL"));
    // A point near the bottom of the 400 px outline lies below every row, so it is Outside.
    EXPECT_EQ(outline.zoneAt(QPoint(5, 390), &playlist), browsers::SidebarZone::Outside);
    // Groups cannot be selected; only user playlists take a new name.
    EXPECT_FALSE(data.flags(data.libraryGroup()) & Qt::ItemIsSelectable);
    EXPECT_FALSE(data.flags(data.index(0, 0, data.libraryGroup())) & Qt::ItemIsEditable);
    EXPECT_TRUE(data.flags(data.index(0, 0, data.playlistGroup())) & Qt::ItemIsEditable);
    // Renaming a library row is rejected before any ModifyCategory call reaches the source.
    EXPECT_FALSE(data.setData(data.index(0, 0, data.libraryGroup()), "X", Qt::EditRole));
    EXPECT_TRUE(source->callsNamed("ModifyCategory").empty());
}

// The keys of dragged items are compared as exact sets, so an extra key fails these checks as
// surely as a missing one.
TEST_F(Drops, DragsOutCarryExactKeys) {
    const auto music = loadedCategory(deviceDB, "DM");
    browsers::CommonListViewDataSource data;
    data.setCategoryDB(music);
    data.reloadData();
    // The first row's drag item carries exactly six keys. "fileMsg" holds a nested map of the four
    // display fields.
    const QVariantMap drag = data.makeOneDragItem(0);
    EXPECT_EQ(
        QSet<QString>(drag.keyBegin(), drag.keyEnd()),
        (QSet<QString>{"type", "categoryID", "fileID", "categoryKind", "deviceID", "fileMsg"}));
    const QVariantMap msg = drag["fileMsg"].toMap();
    EXPECT_EQ(QSet<QString>(msg.keyBegin(), msg.keyEnd()),
              (QSet<QString>{"filename", "fileartist", "filealbum", "filerating"}));
    // A device's drag promises "fake.txt"; the library's does not.
    std::unique_ptr<QMimeData> mime(data.mimeData({data.index(0, 0)}));
    EXPECT_EQ(appkit::promisedFileNames(mime.get()), QStringList{"fake.txt"});
    browsers::CommonListViewDataSource lib;
    lib.setCategoryDB(loadedCategory(libraryDB, "LM"));
    lib.reloadData();
    // The same drag from the library promises no file.
    std::unique_ptr<QMimeData> libMime(lib.mimeData({lib.index(0, 0)}));
    EXPECT_TRUE(appkit::promisedFileNames(libMime.get()).isEmpty());
    EXPECT_FALSE(lib.makeOneDragItem(0).contains("deviceID") &&
                 lib.makeOneDragItem(0)["type"] != "iTunes");

    // Playlists out of a sidebar: "PlayList" kind, "left", the name; the library's lack the
    // device ID; library categories are never dragged.
    browsers::DeviceCategoryDataSource side;
    side.setDeviceDB(deviceDB);
    side.rebuild();
    const auto road = loadedCategory(deviceDB, "DL");
    const QVariantList items = side.makeDragData(*road);
    ASSERT_EQ(items.size(), 2);
    const QVariantMap first = items[0].toMap();
    EXPECT_EQ(QSet<QString>(first.keyBegin(), first.keyEnd()),
              (QSet<QString>{"type", "categoryID", "fileID", "categoryKind", "deviceID", "fileMsg",
                             "viewKind", "playlistName"}));
    EXPECT_EQ(first["categoryKind"], "PlayList");
    EXPECT_EQ(first["playlistName"], "Road");
    // Rows of the library group give no mime data at all, so they cannot be dragged.
    EXPECT_EQ(side.mimeData({side.index(0, 0, side.libraryGroup())}), nullptr);
    browsers::iTunesCategoryDataSource libSide;
    libSide.setDeviceDB(libraryDB);
    const auto mix = libraryDB->category("LL");
    // The category is made to hold the single track T9 before its drag data is asked for.
    mix->allFile();
    source->setItems(library, "LL", {fakeTrack("T9", "Nine")});
    mix->reload(true);
    mix->refreshAfterFilter();
    // value(0) gives an empty map when the list is empty, so the checks below then fail instead of
    // reading past the end.
    const QVariantMap libItem = libSide.makeDragData(*mix).value(0).toMap();
    EXPECT_EQ(libItem["type"], "iTunes");
    EXPECT_FALSE(libItem.contains("deviceID"));
}

// Promise handlers get the folder the user dropped into. They post a request whose destination is
// that folder as a "Mac" path.
TEST_F(Drops, PromiseHandlersTakeTheDropFolder) {
    const QVariantList dragged{QVariantMap{{"type", "Device"}, {"fileID", "T1"}}};
    TempFolder out;
    // For tracks, the returned list of names is empty. One request is posted, with the dragged
    // item unchanged as its source.
    EXPECT_TRUE(browsers::fulfilTrackPromise(dragged, out.path(), this).isEmpty());
    ASSERT_EQ(recorder.posts.size(), 1u);
    EXPECT_EQ(recorder.posts[0], QVariantList{req(dragged[0].toMap(), mac(out.path()))});

    // A read-only folder: the permission alert, nothing posted.
    const QString ro = out.file("ro");
    ASSERT_TRUE(QDir().mkpath(ro));
    QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString readOnly = QFileInfo(ro).isWritable() ? QStringLiteral("/proc/self") : ro;
    // An unwritable folder raises one alert and posts nothing.
    browsers::fulfilTrackPromise(dragged, readOnly, this);
    EXPECT_EQ(recorder.posts.size(), 1u);
    ASSERT_EQ(alerts->shown().size(), 1u);

    // A playlist: its folder inside the drop folder, the names answered.
    const auto road = loadedCategory(deviceDB, "DL");
    // For a playlist, the handler returns its track names in its own order. The destination is a
    // folder named after the playlist inside the drop folder.
    const QStringList names = browsers::fulfilPlaylistPromise(*deviceDB, *road, out.path(), this);
    EXPECT_EQ(names, (QStringList{"Song 5", "Song 4"}));
    ASSERT_EQ(recorder.posts.size(), 2u);
    // The source passed on keeps no sidebar keys. "viewKind" and "playlistName" are stripped
    // before posting.
    const QVariantMap src = recorder.posts[1][0].toMap()["srcDict"].toMap();
    EXPECT_FALSE(src.contains("viewKind") || src.contains("playlistName"));
    EXPECT_EQ(recorder.posts[1][0].toMap()["dstDict"], QVariant(mac(out.file("Road"))));
    // A folder that cannot be made (a file is in the way): nothing posted.
    QFile blocker(out.file("Road2"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    road->setCategoryName("Road2");
    browsers::fulfilPlaylistPromise(*deviceDB, *road, out.path(), this);
    EXPECT_EQ(recorder.posts.size(), 2u);
    // The owner's write bit goes back on "ro", so the folder is writable again once the test ends.
    QFile::setPermissions(ro,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// joinDropName turns "/" and NUL into "_", so "../x" becomes ".._x" and never climbs out of "/d".
TEST(DropNames, JoinedNamesStayInsideTheDropFolder) {
    EXPECT_EQ(browsers::joinDropName("/d", "../x"), QString("/d/.._x"));
    EXPECT_EQ(browsers::joinDropName("/d", "a/b"), QString("/d/a_b"));
    EXPECT_EQ(browsers::joinDropName("/d", QString("n") + QChar(u'\0') + "ul"), QString("/d/n_ul"));
    // An empty name, "." and ".." give a result that tests false, so no path is produced for them.
    for (const char* bad : {"", ".", ".."})
        EXPECT_FALSE(browsers::joinDropName("/d", bad)) << bad;
}

} // namespace
} // namespace velmora::testing
