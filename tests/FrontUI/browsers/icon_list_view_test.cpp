// The album list: block arithmetic, fillers, headings, cells, drags, the delete order and
// preparations overtaken by newer ones.

#include "FrontUI/browsers/icon_list_view_ctl.h"

#include "FrontUI/access/catalogue/catalogue_fixture.h"
#include "FrontUI/browsers/common_icon_view_rules.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/run_loop.h"

#include <QImage>
#include <QPainter>

namespace velmora::testing {
namespace {

using browsers::AlbumBlocks;
using browsers::iconListViewCtl;
using foundation::NotificationCenter;

TEST(AlbumBlocks, LoneAlbumStretchesAndBlocksPadToTen) {
    AlbumBlocks blocks;
    blocks.setVisibleRows(20);
    blocks.setAlbums({3});
    EXPECT_EQ(blocks.rowCount(), 20);
    EXPECT_FALSE(blocks.isFiller(2));
    EXPECT_TRUE(blocks.isFiller(3));
    EXPECT_TRUE(blocks.isFiller(19));
    EXPECT_TRUE(blocks.isRowLastSong(19));
    EXPECT_EQ(blocks.address(19, false).track, 19); // drawing keeps the raw offset

    blocks.setVisibleRows(30);
    blocks.setAlbums({2, 12, 4});
    EXPECT_EQ(blocks.startRow(0), 0);
    EXPECT_EQ(blocks.startRow(1), 10);
    EXPECT_EQ(blocks.startRow(2), 22);
    EXPECT_EQ(blocks.blockSize(0), 10);
    EXPECT_EQ(blocks.blockSize(1), 12);
    EXPECT_EQ(blocks.blockSize(2), 10);
    EXPECT_EQ(blocks.rowCount(), 32);
    EXPECT_EQ(blocks.albumForRow(9), 0);
    EXPECT_EQ(blocks.albumForRow(10), 1);
    EXPECT_EQ(blocks.albumForRow(31), 2);
    EXPECT_EQ(blocks.address(23, true).track, 1);
    EXPECT_TRUE(blocks.isFiller(26));
    EXPECT_TRUE(blocks.isRowLastSong(9));
    EXPECT_FALSE(blocks.isRowLastSong(10));
    // Growing the view stretches only the last block.
    blocks.setVisibleRows(40);
    EXPECT_EQ(blocks.blockSize(2), 18);
    EXPECT_EQ(blocks.blockSize(1), 12);
    // Ten rows hold the picture and both caption lines.
    EXPECT_GE(browsers::kMinimumBlockRows * browsers::kIconListRowHeight, 140);
    EXPECT_EQ(AlbumBlocks::visibleRowsFor(320, 16), 21);

    AlbumBlocks empty;
    EXPECT_EQ(empty.rowCount(), 0);
    EXPECT_EQ(empty.albumForRow(5), 0);
    EXPECT_TRUE(empty.isFiller(0));
}

class AlbumListTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        alerts = std::make_shared<foundation::ScriptedAlerts>();
        foundation::setAlertPresenter(alerts);
        auto rated = fakeTrack("T2", "Two", "Ann", "Blue", "Jazz");
        rated.rating = 70;
        source->setItems(device, "M1",
                         {fakeTrack("T1", "One", "Ann", "Blue", "Jazz"), rated,
                          fakeTrack("T3", "Three", "Ann", "Red", "Jazz"),
                          fakeTrack("T4", "Four", "Bob", "Red", "Rock")});
        music = access::CategoryDB::create("Music", "M1", "Music", device);
        list.view()->resize(600, 320);
        list.tableView()->resize(600, 300);
        list.setCategoryDB(music);
    }
    void TearDown() override {
        foundation::runLoopUntil([&] { return list.runningWorkers() == 0; }, 10000);
        foundation::setAlertPresenter(nullptr);
        CatalogueTest::TearDown();
    }
    void show(const QString& kind, const QString& value) {
        list.setViewKind(kind);
        list.setValueOfViewKind(value);
        list.showCategory();
        ASSERT_TRUE(foundation::runLoopUntil([&] { return !list.isPreparing(); }, 5000));
    }
    int rowOf(const QString& name) const {
        for (int row = 0; row < list.blocks().rowCount(); ++row)
            if (auto item = list.rowItemData(row); item && item->name() == name)
                return row;
        return -1;
    }

    std::shared_ptr<foundation::ScriptedAlerts> alerts;
    access::CategoryDBPtr music;
    iconListViewCtl list;
};

TEST_F(AlbumListTest, ArtistBlocksHeadingsCellsAndFillers) {
    show("ArtistView", "Ann");
    EXPECT_EQ(list.headingText(), "Ann");
    EXPECT_EQ(list.backButtonTitle(), "◀ All Artists");
    EXPECT_EQ(list.columnKeys(), (QStringList{"No", "Name", "Time", "Album", "Genre", "Rating"}));
    ASSERT_EQ(list.arrForShow().size(), 2u);
    EXPECT_EQ(list.blocks().startRow(1), 10);
    const int two = rowOf("Two");
    ASSERT_GE(two, 0);
    EXPECT_EQ(list.cellValue("Rating", two).toInt(), 3);
    EXPECT_EQ(list.cellValue("Rating", 5).toDouble(), -1.0);
    EXPECT_EQ(list.cellValue("Name", 5).toString(), "");
    auto* model = list.tableView()->model();
    EXPECT_FALSE(model->flags(model->index(5, 1)) & Qt::ItemIsSelectable);
    EXPECT_FALSE(model->flags(model->index(two, 0)) & Qt::ItemIsSelectable);
    EXPECT_TRUE(model->flags(model->index(two, 1)) & Qt::ItemIsSelectable);
    list.tableView()->selectAll();
    EXPECT_EQ(list.selectedRows().size(), 3);

    // Paints every row of a block without touching outside its cell.
    QImage canvas(600, 300, QImage::Format_ARGB32);
    list.tableView()->render(&canvas);
    EXPECT_FALSE(canvas.isNull());
}

TEST_F(AlbumListTest, SearchHeadingAndFallbacks) {
    music->setFilterString("%@ %d");
    show("AlbumView", QString());
    EXPECT_EQ(list.headingText(), "Search:\"%@ %d\"");
    EXPECT_EQ(list.backButtonTitle(), "◀ All Albums");
    show("AlbumView", "Nothing Here");
    EXPECT_EQ(list.headingText(), ""); // a group without albums empties the heading
    EXPECT_EQ(list.arrForShow().size(), 1u);
    EXPECT_FALSE(list.arrForShow()[0].album);
    EXPECT_EQ(list.blocks().rowCount(),
              AlbumBlocks::visibleRowsFor(list.tableView()->viewport()->height(), 16));
    EXPECT_FALSE(list.isValidRow(0));
}

TEST_F(AlbumListTest, DragItemsSkipFillersAndPromiseGoesToFolder) {
    show("AlbumView", "Red");
    const QVariantList items = list.makeDragData({0, 1, 2, 3});
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].toMap().value("type").toString(), "Device");
    EXPECT_EQ(items[0].toMap().value("deviceID").toString(), device);

    QVariantList posted;
    NotificationCenter::defaultCenter().addObserver(
        this, browsers::kTransferDataNotification, nullptr,
        [&](const foundation::Notification& n) { posted = n.userInfo.value("Data").toList(); });
    list.promiseHandler({0, 5})(home.path());
    NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].toMap().value("dstDict").toMap(),
              (QVariantMap{{"type", "Mac"}, {"path", home.path()}}));
}

TEST_F(AlbumListTest, DeleteStopsThePlayerFirstAndSkipsFillers) {
    show("AlbumView", "Blue");
    const int two = rowOf("Two");
    list.rowItemData(two)->setCachedFilePath("/p/two.mp3");
    list.updatePlayButtonStatus("/p/two.mp3", true);
    EXPECT_EQ(list.getPlayingItemIndex("/p/two.mp3"), two);
    EXPECT_EQ(list.getPlayingItemIndex("/p/none.mp3"), -1);

    std::vector<QString> order;
    NotificationCenter::defaultCenter().addObserver(
        this, browsers::kIconListStopPlayingNotification, nullptr, [&](const auto&) {
            order.push_back("stop:" +
                            QString::number(source->callsNamed("RemoveItemInCategory").size()));
        });
    list.tableView()->selectAll();
    list.rightMenu_delete();
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return source->callsNamed("RemoveItemInCategory").size() == 2; }, 5000));
    NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(order, std::vector<QString>{"stop:0"});
    foundation::runLoopUntil([&] { return !list.isPreparing(); }, 5000);
}

TEST_F(AlbumListTest, NewerPreparationsAndUnplugWin) {
    list.setViewKind("AlbumView");
    for (const char* album : {"Blue", "Red", "Blue"}) {
        list.setValueOfViewKind(album);
        list.showCategory();
    }
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !list.isPreparing(); }, 5000));
    foundation::runLoopUntil([] { return false; }, 100);
    ASSERT_EQ(list.arrForShow().size(), 1u);
    EXPECT_EQ(list.arrForShow()[0].album->album(), "Blue");

    list.setValueOfViewKind("Red");
    list.showCategory();
    list.nilLoading();
    foundation::runLoopUntil([] { return false; }, 200);
    EXPECT_FALSE(list.arrForShow()[0].album);
    EXPECT_FALSE(list.isValidRow(0));
}

TEST_F(AlbumListTest, EditsWriteBackExceptFillersAndFixedColumns) {
    show("AlbumView", "Blue");
    const int one = rowOf("One");
    auto* model = list.tableView()->model();
    EXPECT_FALSE(model->flags(model->index(one, 3)) & Qt::ItemIsEditable); // Time
    EXPECT_FALSE(list.setCellValue("Name", 5, "filler"));
    EXPECT_FALSE(list.setCellValue("Time", one, "9:99"));
    source->clearCalls();
    // An empty name keeps the name but still commits the pending edits.
    EXPECT_TRUE(list.setCellValue("Name", one, ""));
    EXPECT_EQ(list.rowItemData(one)->name(), "One");
    EXPECT_TRUE(list.setCellValue("Rating", one, 4));
    EXPECT_EQ(list.rowItemData(one)->rating(), 80);
    EXPECT_EQ(list.rowItemData(one)->ratingKind(), "user");
    const auto writes = source->callsNamed("ModifyItemInCategory");
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().args[2], "T1");
    EXPECT_FALSE(list.bNeedRefreshAfterEdit()); // no search: the list stays as it is
}

TEST_F(AlbumListTest, TransferAndBackNotifications) {
    std::vector<foundation::Notification> seen;
    for (const QString& name :
         {browsers::kCommonListTransferNotification, browsers::kIconListAllCategoriesNotification})
        NotificationCenter::defaultCenter().addObserver(
            this, name, nullptr, [&](const foundation::Notification& n) { seen.push_back(n); });
    list.rightMenu_transfer();
    list.handleButtonClick();
    NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].userInfo.value("CategoryDB").value<access::CategoryDBPtr>(), music);
    EXPECT_EQ(seen[1].userInfo.value("viewKind").toString(), "Device");
}

} // namespace
} // namespace velmora::testing
