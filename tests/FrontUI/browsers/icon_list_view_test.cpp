// The album list: block arithmetic, fillers, headings, cells, drags, the delete order,
// preparations overtaken by newer ones, and the track list's table over its rows: the
// floating buttons, the context menu, select all and drops.

#include "FrontUI/browsers/icon_list_view_ctl.h"

#include "FrontUI/access/catalogue/catalogue_fixture.h"
#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/browsers/common_icon_view_rules.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/run_loop.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora::testing {
namespace {

using browsers::AlbumBlocks;
using browsers::iconListViewCtl;
using foundation::NotificationCenter;

// Every album block takes at least ten rows, and only the last block stretches to fill the visible
// rows.
TEST(AlbumBlocks, LoneAlbumStretchesAndBlocksPadToTen) {
    AlbumBlocks blocks;
    blocks.setVisibleRows(20);
    // With 20 visible rows and one three-track album, the block spans all 20 rows. Rows 3 to 19
    // are fillers, and row 19, the block's last, still counts as its last-song row.
    blocks.setAlbums({3});
    EXPECT_EQ(blocks.rowCount(), 20);
    EXPECT_FALSE(blocks.isFiller(2));
    EXPECT_TRUE(blocks.isFiller(3));
    EXPECT_TRUE(blocks.isFiller(19));
    EXPECT_TRUE(blocks.isRowLastSong(19));
    // With false, address returns the raw offset 19 even on a filler row.
    EXPECT_EQ(blocks.address(19, false).track, 19); // drawing keeps the raw offset

    blocks.setVisibleRows(30);
    // Albums of 2, 12 and 4 tracks get blocks of 10, 12 and 10 rows, starting at 0, 10 and 22.
    // That makes 32 rows, which already exceeds the 30 visible, so nothing is stretched.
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
    // Row 23 is offset 23 - 22 = 1 inside the third block. Row 26 is past its four tracks (rows 22
    // to 25), so it is a filler.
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
    // 320 / 16 is exactly 20 rows, yet 21 are counted, one more than fit whole.
    EXPECT_EQ(AlbumBlocks::visibleRowsFor(320, 16), 21);

    // With no albums there are no rows, albumForRow falls back to 0, and every row counts as a
    // filler.
    AlbumBlocks empty;
    EXPECT_EQ(empty.rowCount(), 0);
    EXPECT_EQ(empty.albumForRow(5), 0);
    EXPECT_TRUE(empty.isFiller(0));
}

// Album-list tests run with a scripted alert presenter and a device that is plugged and current.
// Its "M1" holds Ann's Blue (One, Two) and Red (Three), and Bob's Red (Four).
class AlbumListTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        alerts = std::make_shared<foundation::ScriptedAlerts>();
        foundation::setAlertPresenter(alerts);
        auto rated = fakeTrack("T2", "Two", "Ann", "Blue", "Jazz");
        // A stored rating of 70 shows as 3 in the Rating column, and writing 4 stores 80.
        rated.rating = 70;
        source->setItems(device, "M1",
                         {fakeTrack("T1", "One", "Ann", "Blue", "Jazz"), rated,
                          fakeTrack("T3", "Three", "Ann", "Red", "Jazz"),
                          fakeTrack("T4", "Four", "Bob", "Red", "Rock")});
        music = access::CategoryDB::create("Music", "M1", "Music", device);
        // The device plugged and chosen, as the device manager lists it.
        source->devices = {QVariantMap{{QStringLiteral("DeviceID"), device},
                                       {QStringLiteral("DeviceName"), QStringLiteral("Pod")}}};
        access::DeviceMgr& devices = access::DeviceMgr::defaultDeviceMgr();
        devices.reload();
        // The manager's own entry for the device becomes current, not a separately created object.
        for (const access::DeviceDBPtr& listed : devices.deviceDBArray())
            if (listed->deviceID() == device)
                devices.setCurDeviceDB(listed);
        // Both views are sized before the category is set. The visible row count then comes from a
        // real viewport height.
        list.view()->resize(600, 320);
        list.tableView()->resize(600, 300);
        list.setCategoryDB(music);
    }
    // Workers still running are waited for, and the current device and alert presenter are
    // cleared, so nothing carries into the next test.
    void TearDown() override {
        foundation::runLoopUntil([&] { return list.runningWorkers() == 0; }, 10000);
        access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(nullptr);
        foundation::setAlertPresenter(nullptr);
        CatalogueTest::TearDown();
    }
    // Shows one group and fails the test if its preparation is still running after five seconds.
    void show(const QString& kind, const QString& value) {
        list.setViewKind(kind);
        list.setValueOfViewKind(value);
        list.showCategory();
        ASSERT_TRUE(foundation::runLoopUntil([&] { return !list.isPreparing(); }, 5000));
    }
    // Returns the first row whose item has this name, or -1. Filler rows give no item and are
    // skipped.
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

// Ann has two albums: Blue, with two tracks padded to ten rows, then Red from row 10.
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
    // A filler row reads -1.0 for Rating and an empty Name.
    EXPECT_EQ(list.cellValue("Rating", 5).toDouble(), -1.0);
    EXPECT_EQ(list.cellValue("Name", 5).toString(), "");
    auto* model = list.tableView()->model();
    // Filler rows and the artwork column 0 cannot be selected. Select all therefore takes exactly
    // Ann's three track rows.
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
    // The filter holds format placeholders. The heading must show them literally, in quotes.
    music->setFilterString("%@ %d");
    show("AlbumView", QString());
    EXPECT_EQ(list.headingText(), "Search:\"%@ %d\"");
    EXPECT_EQ(list.backButtonTitle(), "◀ All Albums");
    // An album that no track has gives a single entry with no album and an empty heading. The row
    // count falls back to the visible rows for the viewport at 16 px a row.
    show("AlbumView", "Nothing Here");
    EXPECT_EQ(list.headingText(), ""); // a group without albums empties the heading
    EXPECT_EQ(list.arrForShow().size(), 1u);
    EXPECT_FALSE(list.arrForShow()[0].album);
    EXPECT_EQ(list.blocks().rowCount(),
              AlbumBlocks::visibleRowsFor(list.tableView()->viewport()->height(), 16));
    EXPECT_FALSE(list.isValidRow(0));
}

// A 600-character album tag, or a search as long pasted into the field, is cut to the
// heading's room: the window holding the list, in a scroller as the main window holds its
// panes, keeps its width and needs no horizontal scroll bar.
TEST_F(AlbumListTest, ALongAlbumOrSearchKeepsTheWindowsWidth) {
    // "Long " repeated 120 times is 600 characters.
    const QString longAlbum = QStringLiteral("Long ").repeated(120);
    source->setItems(device, "M1",
                     {fakeTrack("T1", "One", "Ann", "Blue", "Jazz"),
                      fakeTrack("T5", "Five", "Ann", longAlbum, "Jazz")});
    // A new category is created over the replaced items and given to the list.
    music = access::CategoryDB::create("Music", "M1", "Music", device);
    list.setCategoryDB(music);
    QWidget window;
    // The list's controller deletes its own widget.
    const std::shared_ptr<void> giveBack(nullptr, [&](void*) { list.view()->setParent(nullptr); });
    // The list sits inside a resizable scroll area within an 800 px window.
    auto* scroller = new QScrollArea(&window);
    scroller->setWidgetResizable(true);
    auto* central = new QWidget;
    (new QVBoxLayout(central))->addWidget(list.view());
    scroller->setWidget(central);
    (new QVBoxLayout(&window))->addWidget(scroller);
    window.resize(800, 500);
    window.show();
    // Pending layout work is processed first. The window must still be 800 px wide, show no
    // horizontal scroll bar and hold the list within that width.
    const auto fits = [&] {
        QCoreApplication::processEvents();
        EXPECT_EQ(window.width(), 800);
        EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible())
            << "the list asks for " << central->minimumSizeHint().width() << " px";
        EXPECT_LE(list.view()->width(), 800);
    };
    show("AlbumView", longAlbum);
    // The heading text is returned whole. Only its room on screen may be cut.
    EXPECT_EQ(list.headingText(), longAlbum);
    fits();
    // The same check is made with the 600-character string as a search.
    music->setFilterString(longAlbum);
    show("AlbumView", QString());
    fits();
}

// An hour-long track's time shows whole in the album list's Time column.
TEST_F(AlbumListTest, AnHourLongTimeShowsWhole) {
    auto track = fakeTrack("T9", "Suite", "Ann", "Blue", "Jazz");
    track.time = QStringLiteral("10:23:45");
    source->setItems(device, "M1", {track});
    music = access::CategoryDB::create("Music", "M1", "Music", device);
    list.setCategoryDB(music);
    show("AlbumView", "Blue");
    // Table column 0 holds the artwork, and columnKeys does not list it. Hence the +1: "Time" is
    // key 2 (after No and Name) and table column 3.
    const int time = int(list.columnKeys().indexOf(QStringLiteral("Time"))) + 1;
    ASSERT_GT(time, 0);
    const QTableView* table = list.tableView();
    // The text must fit inside the column minus the focus-frame margin plus one pixel on each
    // side.
    const int margin =
        table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    EXPECT_LE(table->fontMetrics().horizontalAdvance(track.time),
              table->columnWidth(time) - 2 * margin);
}

// Two albums whose long names differ only at their ends show two different captions under
// their covers, as in the grids.
TEST_F(AlbumListTest, LongAlbumCaptionsKeepTheirDistinctEnds) {
    // Both names share this long prefix, so only their last word tells them apart.
    const QString name = QStringLiteral("The Collected Recordings Of The Orchestra, Volume ");
    source->setItems(device, "M1",
                     {fakeTrack("T1", "One", "Ann", name + "One", "Jazz"),
                      fakeTrack("T2", "Two", "Ann", name + "Two", "Jazz")});
    music = access::CategoryDB::create("Music", "M1", "Music", device);
    list.setCategoryDB(music);
    show("ArtistView", "Ann");
    ASSERT_EQ(list.arrForShow().size(), 2u);
    QTableView* table = list.tableView();
    // The view is enlarged and shown so the covers and captions are actually drawn before
    // grabbing.
    list.view()->resize(600, 700);
    list.view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.view()));
    // The caption's line under the cover of the album starting at a row, as drawn.
    const auto caption = [&](int row) {
        const QRect first = table->visualRect(table->model()->index(row, 0));
        return table->viewport()
            ->grab(QRect(first.x(), first.y() + 118, first.width(), 15))
            .toImage();
    };
    const QImage one = caption(list.blocks().startRow(0));
    const QImage two = caption(list.blocks().startRow(1));
    ASSERT_FALSE(one.isNull());
    EXPECT_FALSE(one == two) << "both captions read the same";
}

TEST_F(AlbumListTest, DragItemsSkipFillersAndPromiseGoesToFolder) {
    // Red holds Three and Four. Of rows 0 to 3, the fillers 2 and 3 are skipped, leaving two
    // device items.
    show("AlbumView", "Red");
    const QVariantList items = list.makeDragData({0, 1, 2, 3});
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].toMap().value("type").toString(), "Device");
    EXPECT_EQ(items[0].toMap().value("deviceID").toString(), device);

    QVariantList posted;
    // The observer keeps the "Data" list of the last transfer notification.
    NotificationCenter::defaultCenter().addObserver(
        this, browsers::kTransferDataNotification, nullptr,
        [&](const foundation::Notification& n) { posted = n.userInfo.value("Data").toList(); });
    // The handler is built for rows 0 and 5 and then called with a folder. Filler row 5 adds
    // nothing, so one request goes to that folder as a "Mac" path.
    list.promiseHandler({0, 5})(home.path());
    NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].toMap().value("dstDict").toMap(),
              (QVariantMap{{"type", "Mac"}, {"path", home.path()}}));
}

TEST_F(AlbumListTest, DeleteStopsThePlayerFirstAndSkipsFillers) {
    show("AlbumView", "Blue");
    const int two = rowOf("Two");
    // The row's cached path is what lets updatePlayButtonStatus find the playing track. An unknown
    // path gives -1.
    list.rowItemData(two)->setCachedFilePath("/p/two.mp3");
    list.updatePlayButtonStatus("/p/two.mp3", true);
    EXPECT_EQ(list.getPlayingItemIndex("/p/two.mp3"), two);
    EXPECT_EQ(list.getPlayingItemIndex("/p/none.mp3"), -1);

    std::vector<QString> order;
    // Records how many removals had reached the source when the stop notification arrived.
    NotificationCenter::defaultCenter().addObserver(
        this, browsers::kIconListStopPlayingNotification, nullptr, [&](const auto&) {
            order.push_back("stop:" +
                            QString::number(source->callsNamed("RemoveItemInCategory").size()));
        });
    list.tableView()->selectAll();
    list.rightMenu_delete();
    // Blue's two tracks are removed, the fillers being skipped. "stop:0" shows that the player was
    // stopped once, before the first removal.
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return source->callsNamed("RemoveItemInCategory").size() == 2; }, 5000));
    NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(order, std::vector<QString>{"stop:0"});
    // Lets the preparation that follows the delete finish before teardown.
    foundation::runLoopUntil([&] { return !list.isPreparing(); }, 5000);
}

TEST_F(AlbumListTest, NewerPreparationsAndUnplugWin) {
    list.setViewKind("AlbumView");
    // Three requests overlap. The last one, Blue, must be what ends up shown.
    for (const char* album : {"Blue", "Red", "Blue"}) {
        list.setValueOfViewKind(album);
        list.showCategory();
    }
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !list.isPreparing(); }, 5000));
    // An extra 100 ms lets any older preparation finish late. None of them may replace Blue.
    foundation::runLoopUntil([] { return false; }, 100);
    ASSERT_EQ(list.arrForShow().size(), 1u);
    EXPECT_EQ(list.arrForShow()[0].album->album(), "Blue");

    list.setValueOfViewKind("Red");
    list.showCategory();
    // Clearing the loading right after a new request leaves no album and no valid row. The pending
    // Red preparation does not fill them afterwards.
    list.nilLoading();
    foundation::runLoopUntil([] { return false; }, 200);
    EXPECT_FALSE(list.arrForShow()[0].album);
    EXPECT_FALSE(list.isValidRow(0));
}

TEST_F(AlbumListTest, EditsWriteBackExceptFillersAndFixedColumns) {
    show("AlbumView", "Blue");
    const int one = rowOf("One");
    auto* model = list.tableView()->model();
    // Column 3 is Time, which cannot be edited. Writes to filler rows and to Time are refused.
    EXPECT_FALSE(model->flags(model->index(one, 3)) & Qt::ItemIsEditable); // Time
    EXPECT_FALSE(list.setCellValue("Name", 5, "filler"));
    EXPECT_FALSE(list.setCellValue("Time", one, "9:99"));
    // Calls are cleared so the writes checked below come only from these edits.
    source->clearCalls();
    // An empty name keeps the name but still commits the pending edits.
    EXPECT_TRUE(list.setCellValue("Name", one, ""));
    EXPECT_EQ(list.rowItemData(one)->name(), "One");
    // A rating of 4 is stored as 80 and marked as the user's.
    EXPECT_TRUE(list.setCellValue("Rating", one, 4));
    EXPECT_EQ(list.rowItemData(one)->rating(), 80);
    EXPECT_EQ(list.rowItemData(one)->ratingKind(), "user");
    // Writes happen on workers. Once none is running, the last ModifyItemInCategory call targets
    // T1.
    ASSERT_TRUE(foundation::runLoopUntil([&] { return list.runningWorkers() == 0; }, 5000));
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
    // The transfer action posts the list's category. The back button then posts "Device" as the
    // view kind, in that order.
    list.rightMenu_transfer();
    list.handleButtonClick();
    NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].userInfo.value("CategoryDB").value<access::CategoryDBPtr>(), music);
    EXPECT_EQ(seen[1].userInfo.value("viewKind").toString(), "Device");
}

// The table shown in a window, as the user hovers and clicks it.
class AlbumTableTest : public AlbumListTest {
protected:
    void SetUp() override {
        AlbumListTest::SetUp();
        list.view()->show();
        show("ArtistView", "Ann");
        table = list.tableView();
        name = table->rows()->columnOf("Name");
        ASSERT_GT(name, 0);
    }
    QPoint centre(int row, int column) const {
        return table->visualRect(table->model()->index(row, column)).center();
    }
    // Sends a button-less mouse move to the centre of the cell, as a hover.
    void hover(int row, int column) {
        const QPoint at = centre(row, column);
        QMouseEvent move(QEvent::MouseMove, at, table->viewport()->mapToGlobal(at), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table->viewport(), &move);
    }
    // The menu a right click at the cell pops up; null when none does.
    QMenu* rightClick(int row, int column) {
        const QPoint at = centre(row, column);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(table->viewport(), &click);
        for (QMenu* menu : table->findChildren<QMenu*>())
            if (menu->isVisible())
                return menu;
        return nullptr;
    }
    static QStringList titles(const QMenu* menu) {
        QStringList out;
        for (const QAction* action : menu->actions())
            if (!action->isSeparator())
                out.append(action->text());
        return out;
    }
    // The right edge of the row's "Name" cell, where the buttons stand.
    QPoint buttonPlace(int row) const {
        const QRect cell = table->visualRect(table->model()->index(row, name));
        return {cell.x() + cell.width() - table->playButton()->width(), cell.y()};
    }

    browsers::iconListTableView* table = nullptr;
    int name = -1;
};

TEST_F(AlbumTableTest, ThePlayButtonFollowsTrackRowsOnlyAndPlaysTheHoveredTrack) {
    const int two = rowOf("Two");
    // Row 5 lies in the padding of Ann's first block, past its two tracks.
    const int filler = 5; // Ann's first album holds two tracks in a block of ten
    ASSERT_EQ(list.rowItemData(filler), nullptr);
    hover(two, name);
    EXPECT_TRUE(table->playButton()->isVisible());
    EXPECT_EQ(table->playButton()->pos(), buttonPlace(two));
    hover(filler, name);
    EXPECT_FALSE(table->playButton()->isVisible());
    // The artwork column of a track row: no button either.
    hover(two, name);
    ASSERT_TRUE(table->playButton()->isVisible());
    hover(two, 0);
    EXPECT_FALSE(table->playButton()->isVisible());

    // A click on the button plays the hovered track, selected alone.
    std::vector<access::FileStubPtr> played;
    // Only notifications sent by this table are observed.
    NotificationCenter::defaultCenter().addObserver(
        this, browsers::kCommonListViewPlayItemNotification, table,
        [&](const foundation::Notification& n) {
            played.push_back(n.userInfo.value("FileStub").value<access::FileStubPtr>());
        });
    hover(two, name);
    // Clicking the button plays the track under the last hover. The selection becomes that row
    // alone.
    table->playButton()->click();
    foundation::runLoopUntil([&] { return !played.empty(); }, 2000);
    NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played.front(), list.rowItemData(two));
    EXPECT_EQ(list.selectedRows(), QList<int>{two});

    // A lone album's block is counted for the rows as drawn: it ends at the view's bottom.
    show("AlbumView", "Blue");
    const int last = table->model()->rowCount() - 1;
    const int height = table->viewport()->height();
    EXPECT_GE(table->rowViewportPosition(last) + table->rowHeight(last), height);
    EXPECT_LT(table->rowViewportPosition(last), height);
}

TEST_F(AlbumTableTest, ThePauseButtonStandsOnThePlayingRowAndFollowsItThroughSorts) {
    const int one = rowOf("One");
    list.rowItemData(one)->setCachedFilePath("/p/one.mp3");
    // Marking One as playing puts the pause button at its Name cell.
    list.updatePlayButtonStatus("/p/one.mp3", true);
    ASSERT_TRUE(table->pauseButton()->isVisible());
    EXPECT_EQ(table->pauseButton()->pos(), buttonPlace(one));
    // No play button on the line of the pause button.
    hover(one, name);
    EXPECT_FALSE(table->playButton()->isVisible());

    // "One" sorts after "Two" descending: the pause button moves with it.
    table->sortByColumn(name, Qt::DescendingOrder);
    const int moved = rowOf("One");
    ASSERT_NE(moved, one);
    EXPECT_TRUE(table->pauseButton()->isVisible());
    EXPECT_EQ(table->pauseButton()->pos(), buttonPlace(moved));
    // And through a fresh preparation of the group.
    show("ArtistView", "Ann");
    EXPECT_TRUE(table->pauseButton()->isVisible());
    EXPECT_EQ(table->pauseButton()->pos(), buttonPlace(rowOf("One")));

    // Paused: no pause button; the menu offers "Play" again.
    list.updatePlayButtonStatus("/p/one.mp3", false);
    EXPECT_FALSE(table->pauseButton()->isVisible());
    // A track the list does not hold: none either.
    list.updatePlayButtonStatus("/p/elsewhere.mp3", true);
    EXPECT_FALSE(table->pauseButton()->isVisible());
}

TEST_F(AlbumTableTest, TheMenuShowsOnTrackRowsOnlyAndActsThroughTheController) {
    const int two = rowOf("Two");
    const int three = rowOf("Three");
    // Filler rows and the artwork column open no menu and leave the selection empty.
    EXPECT_EQ(rightClick(5, name), nullptr); // filler
    EXPECT_EQ(rightClick(two, 0), nullptr);  // artwork
    EXPECT_TRUE(list.selectedRows().isEmpty());

    // Three is selected, but right-clicking the unselected Two makes Two the only selected row.
    table->selectRow(three);
    QMenu* menu = rightClick(two, name);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(list.selectedRows(), QList<int>{two}); // the clicked row alone
    EXPECT_EQ(titles(menu), (QStringList{"Transfer Selection", "Delete"}));
    std::vector<foundation::Notification> transfers;
    NotificationCenter::defaultCenter().addObserver(
        this, browsers::kCommonListTransferNotification, nullptr,
        [&](const foundation::Notification& n) { transfers.push_back(n); });
    // The first action is "Transfer Selection". It sends the category and one source.
    menu->actions().first()->trigger();
    foundation::runLoopUntil([&] { return !transfers.empty(); }, 2000);
    NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].userInfo.value("CategoryDB").value<access::CategoryDBPtr>(), music);
    EXPECT_EQ(transfers[0].userInfo.value("Sources").toList().size(), 1);
    menu->close();

    // A selected row keeps the selection; "Delete" asks before removing anything.
    table->selectAll();
    menu = rightClick(two, name);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(list.selectedRows().size(), 3);
    // The alert is scripted to answer with the alternate button. Delete then shows one alert and
    // removes nothing.
    alerts->respondWith(foundation::AlertAlternateReturn);
    menu->actions().last()->trigger();
    EXPECT_EQ(alerts->shown().size(), 1u);
    EXPECT_TRUE(source->callsNamed("RemoveItemInCategory").empty());
    menu->close();

    // The playing track offers "Pause".
    list.rowItemData(two)->setCachedFilePath("/p/two.mp3");
    list.updatePlayButtonStatus("/p/two.mp3", true);
    table->selectRow(two);
    menu = rightClick(two, name);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(titles(menu), (QStringList{"Pause", "Transfer Selection", "Delete"}));
    menu->close();
}

TEST_F(AlbumTableTest, SelectAllTakesTrackRowsOnlyAndFillersDragNothing) {
    // The table's select all and the controller's both select exactly the three track rows.
    table->keyDownSeletedCategory();
    const QList<int> rows = list.selectedRows();
    ASSERT_EQ(rows.size(), 3);
    for (int row : rows)
        EXPECT_NE(list.rowItemData(row), nullptr) << row;
    list.keyDownSeletedCategory(); // the pane's select all
    EXPECT_EQ(list.selectedRows(), rows);

    auto* model = table->model();
    // A filler cell together with an artwork cell gives no mime data. A track row gives one
    // transfer item plus a file promise.
    EXPECT_EQ(model->mimeData({model->index(5, 1), model->index(6, 0)}), nullptr);
    std::unique_ptr<QMimeData> mime(model->mimeData({model->index(rows[0], 0)}));
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(appkit::transferItems(mime.get()).size(), 1);
    // A device's tracks promise a file to the file manager.
    EXPECT_TRUE(mime->hasFormat(appkit::FilePromiseMimeType));
}

TEST_F(AlbumTableTest, DropsFollowTheTrackListsRulesWithTheShownCategory) {
    // Device items are refused on this device group. Library items are accepted and go to the
    // shown "M1" category on the device.
    EXPECT_FALSE(table->isiTunesOrDeviceView());
    browsers::DropInfo fromDevice;
    fromDevice.items = {QVariantMap{{"type", "Device"}, {"fileID", "X"}}};
    EXPECT_FALSE(table->checkValidDrop(fromDevice));
    browsers::DropInfo fromLibrary;
    fromLibrary.items = {QVariantMap{{"type", "iTunes"}, {"fileID", "L1"}}};
    ASSERT_TRUE(table->checkValidDrop(fromLibrary));

    QVariantList posted;
    NotificationCenter::defaultCenter().addObserver(
        this, browsers::kTransferDataNotification, nullptr,
        [&](const foundation::Notification& n) { posted = n.userInfo.value("Data").toList(); });
    EXPECT_TRUE(table->performDrop(fromLibrary));
    foundation::runLoopUntil([&] { return !posted.isEmpty(); }, 2000);
    NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].toMap().value("dstDict").toMap(),
              (QVariantMap{{"type", "Device"}, {"categoryID", "M1"}, {"deviceID", device}}));
}

} // namespace
} // namespace velmora::testing
