// Disc title tiles dragged onto the device panes: the codec-built drag of the tile selection
// dropped by synthetic events on the track list and the sidebar, requests compared key for key.

#include "FrontUI/browsers/base_outline_view.h"
#include "FrontUI/browsers/browsers_fixture.h"
#include "FrontUI/browsers/common_list_view.h"
#include "FrontUI/folders/dvd_item_view.h"
#include "support/qt_print.h"

#include <QDropEvent>
#include <QMimeData>

#include <memory>

namespace velmora::testing {
namespace {

QVariantMap titleDict(int set, int program) {
    return {{"SrcFilePath", QString("/disc/VIDEO_TS/VTS_%1_0.IFO").arg(set, 2, 10, QChar('0'))},
            {"TitleIndex", program - 1},
            {"DecParam_ProgramID", program},
            {"MediaLength", 610.0}};
}

QVariantMap req(const QVariantMap& src, const QVariantMap& dst) {
    return {{"srcDict", src}, {"dstDict", dst}};
}

class TileDrops : public BrowsersTest {
protected:
    void SetUp() override {
        BrowsersTest::SetUp();
        deviceDB = loadedSource(device);
        libraryDB = loadedSource(library);
        for (int program : {1, 2}) {
            auto tile = std::make_unique<folders::DVDItemViewController>(&content);
            tile->driverName = "FILM";
            tile->setItemDict(titleDict(3 - program, program));
            tiles.push_back(std::move(tile));
        }
        // The second title chosen first, then the first joins with a modifier: the drag
        // keeps that order.
        tiles[1]->selectedAudio = 1;
        tiles[1]->selectedSubtitle = 0;
        tiles[0]->selectedSubtitle = 2;
        content.clickTile(tiles[1]->view(), false);
        content.clickTile(tiles[0]->view(), true);
        mime.reset(content.makeDragMimeData());
    }
    void TearDown() override {
        tiles.clear();
        BrowsersTest::TearDown();
    }
    // What the tiles must carry, written out rather than taken from the tiles.
    const QVariantList expectedItems{QVariantMap{{"type", "Mac"},
                                                 {"path", "/disc/VIDEO_TS/VTS_01_0.IFO"},
                                                 {"programIndex", 2},
                                                 {"selectAudio", 1},
                                                 {"selectSubtitle", -1},
                                                 {"TitleIndex", 1},
                                                 {"DVDTitleName", "FILM_Title_01_2"}},
                                     QVariantMap{{"type", "Mac"},
                                                 {"path", "/disc/VIDEO_TS/VTS_02_0.IFO"},
                                                 {"programIndex", 1},
                                                 {"selectAudio", 0},
                                                 {"selectSubtitle", 1},
                                                 {"TitleIndex", 0},
                                                 {"DVDTitleName", "FILM_Title_02_1"}}};
    QVariantList requestsTo(const QVariantMap& dst) const {
        QVariantList list;
        for (const QVariant& item : expectedItems)
            list.append(req(item.toMap(), dst));
        return list;
    }
    // Enter then drop at one point of a view's viewport; whether the drop was taken.
    bool dropAt(QAbstractItemView& view, const QPoint& at) {
        QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &drop);
        return drop.isAccepted();
    }
    folders::DVDContentView content;
    std::vector<std::unique_ptr<folders::DVDItemViewController>> tiles;
    std::unique_ptr<QMimeData> mime;
    access::DeviceDBPtr deviceDB, libraryDB;
    RequestRecorder recorder;
};

TEST_F(TileDrops, TrackListsTakeEveryTitleWithItsChoices) {
    const QVariantMap deviceMusic{{"type", "Device"}, {"categoryID", "DM"}, {"deviceID", device}};
    browsers::CommonListView deviceList;
    deviceList.resize(400, 300);
    deviceList.dataSource()->setCategoryDB(loadedCategory(deviceDB, "DM"));
    deviceList.dataSource()->reloadData();
    ASSERT_TRUE(dropAt(deviceList, QPoint(10, 10)));
    ASSERT_EQ(recorder.posts.size(), 1u);
    EXPECT_EQ(recorder.posts[0], requestsTo(deviceMusic));

    // A device playlist and the library's Music take them as their own.
    browsers::CommonListView road, libraryList;
    road.dataSource()->setCategoryDB(loadedCategory(deviceDB, "DL"));
    libraryList.dataSource()->setCategoryDB(loadedCategory(libraryDB, "LM"));
    ASSERT_TRUE(dropAt(road, QPoint(5, 5)));
    EXPECT_EQ(recorder.posts[1],
              requestsTo({{"type", "Device"}, {"categoryID", "DL"}, {"deviceID", device}}));
    ASSERT_TRUE(dropAt(libraryList, QPoint(5, 5)));
    EXPECT_EQ(recorder.posts[2], requestsTo({{"type", "iTunes"}, {"categoryID", "LM"}}));

    // Podcasts send to the device's Music.
    access::DeviceMgr::defaultDeviceMgr().reload();
    const auto managed = access::DeviceMgr::defaultDeviceMgr().deviceDBArray();
    ASSERT_EQ(managed.size(), 1u);
    managed[0]->reloadCategoryList();
    browsers::CommonListView podcasts;
    podcasts.dataSource()->setCategoryDB(loadedCategory(managed[0], "DP"));
    ASSERT_TRUE(dropAt(podcasts, QPoint(5, 5)));
    EXPECT_EQ(recorder.posts[3], requestsTo(deviceMusic));
}

TEST_F(TileDrops, TitlesThatCannotBeSentAreRefused) {
    // A title whose file is not one the device takes: nothing is posted.
    tiles[0]->setItemDict(
        {{"SrcFilePath", "/disc/VIDEO_TS/vts_01_0.txt"}, {"DecParam_ProgramID", 1}});
    content.initSelectItems();
    content.clickTile(tiles[0]->view(), false);
    mime.reset(content.makeDragMimeData());
    browsers::CommonListView list;
    list.dataSource()->setCategoryDB(loadedCategory(deviceDB, "DM"));
    EXPECT_FALSE(dropAt(list, QPoint(5, 5)));
    browsers::BaseOutlineView outline;
    browsers::DeviceCategoryDataSource data;
    data.setDeviceDB(deviceDB);
    data.rebuild();
    outline.setDataSource(&data);
    outline.resize(200, 400);
    EXPECT_FALSE(
        dropAt(outline, outline.visualRect(data.index(0, 0, data.libraryGroup())).center()));
    EXPECT_TRUE(recorder.posts.empty());
}

TEST_F(TileDrops, SidebarPlacesTitlesByRow) {
    browsers::BaseOutlineView outline;
    browsers::DeviceCategoryDataSource data;
    data.setDeviceDB(deviceDB);
    data.rebuild();
    outline.setDataSource(&data);
    outline.resize(200, 400);
    const auto center = [&](const QModelIndex& i) { return outline.visualRect(i).center(); };

    // Any library row ("Movies" too): the device's Music.
    ASSERT_TRUE(dropAt(outline, center(data.index(1, 0, data.libraryGroup()))));
    ASSERT_EQ(recorder.posts.size(), 1u);
    EXPECT_EQ(recorder.posts[0],
              requestsTo({{"type", "Device"}, {"categoryID", "DM"}, {"deviceID", device}}));
    // A playlist row: that playlist.
    ASSERT_TRUE(dropAt(outline, center(data.index(0, 0, data.playlistGroup()))));
    EXPECT_EQ(recorder.posts[1],
              requestsTo({{"type", "Device"}, {"categoryID", "DL"}, {"deviceID", device}}));
    // Titles are no whole playlist: the group row and below the rows refuse them.
    EXPECT_FALSE(dropAt(outline, center(data.playlistGroup())));
    EXPECT_FALSE(dropAt(outline, QPoint(5, 390)));
    EXPECT_EQ(recorder.posts.size(), 2u);
    EXPECT_TRUE(source->callsNamed("AddPlayList").empty());
}

} // namespace
} // namespace velmora::testing
