// The track list on the fake sources: column sets, stored layouts, edits and ratings written
// back, sorting with the selection, the drag badge, and deletes that remove exactly the rows
// chosen at confirmation.

#include "FrontUI/browsers/base_outline_view.h"
#include "FrontUI/browsers/common_list_view_ctl.h"
#include "FrontUI/widgets/dialogs/loading_sheet.h"
#include "FrontUI/widgets/drag_badges.h"
#include "browsers_fixture.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

namespace velmora::testing {
namespace {

// Drives a CommonListViewCtl over the fake device source through a gtest fixture and the tests
// built on it. SetUp makes the device current in the device manager, wipes the Music, Movies and
// Books stored layouts from the process-wide defaults, and builds a fresh controller. show() binds
// a category, starts a reload and blocks until a reload-finished notification arrives, so tests
// that call it work on loaded rows. Tests act through the view with QTest or hand-built events,
// then check the data source, the category's own file list, the stored defaults and the calls the
// fake source recorded. Some tests block a worker thread or a hook on flags and wait for it before
// checking.
class TrackList : public BrowsersTest {
protected:
    // The base setup runs first, so the fake source and the device it serves exist before the
    // device manager is asked about them.
    void SetUp() override {
        BrowsersTest::SetUp();
        deviceDB = loadedSource(device);
        // The device plugged and chosen, as the device manager lists it: a delete asks for it.
        access::DeviceMgr& devices = access::DeviceMgr::defaultDeviceMgr();
        // The manager's list is refreshed before it is searched for the device's ID.
        devices.reload();
        // If several listed entries share the ID, the last one becomes current. If none matches,
        // the assertion below stops the test before its body runs.
        for (const access::DeviceDBPtr& listed : devices.deviceDBArray())
            if (listed->deviceID() == device)
                devices.setCurDeviceDB(listed);
        ASSERT_NE(devices.curDeviceDB(), nullptr);
        // The defaults object lives as long as the process; start from no stored layout.
        for (const char* kind : {"Music", "Movies", "Books"})
            foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
                QStringLiteral("%1_ListViewLayout").arg(QLatin1String(kind)));
        // A new controller per test, so no selection, sort or column state carries over. The fixed
        // view size gives cells and header sections real geometry for the click tests.
        ctl = std::make_unique<browsers::CommonListViewCtl>();
        ctl->view()->resize(600, 400);
    }
    void show(const QString& categoryID, const access::DeviceDBPtr& db) {
        // The counter is zeroed and the observer added before reloadDataToView, so a notification
        // posted during that call is still counted.
        reloads = 0;
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, browsers::kReloadFinishedNotification, nullptr,
            [this](const auto&) { ++reloads; });
        ctl->setCategoryDB(db->category(categoryID));
        ctl->reloadDataToView();
        ASSERT_TRUE(waitFor([this] { return reloads > 0; }));
        // Removing the observer afterwards keeps later reloads in the test from touching the
        // counter.
        foundation::NotificationCenter::defaultCenter().removeObserver(this);
    }
    // Tests assert the result is at least 0 before using it as a column.
    int column(const QString& id) const { return ctl->dataSource()->columnOf(id); }
    // The names of the rows as the list shows them.
    QStringList shownNames() const {
        QStringList names;
        // Reads the data source in row order, so the list follows whatever sort the view applied.
        for (int row = 0; row < ctl->dataSource()->rowCount(); ++row)
            names.append(ctl->dataSource()->rowItemData(row)->name());
        return names;
    }
    // The device's database, loaded in SetUp and passed to show() by most tests.
    access::DeviceDBPtr deviceDB;
    std::unique_ptr<browsers::CommonListViewCtl> ctl;
    // Counts reload-finished posts while an observer is registered; zeroed before each wait.
    int reloads = 0;
};

TEST_F(TrackList, ColumnSetsAreHiddenNotRemoved) {
    // The Music set shows 7 columns. Showing Movies then Music checks that columns are hidden
    // rather than dropped.
    show("DM", deviceDB);
    EXPECT_EQ(ctl->visibleTableColumnCount(), 7);
    const int columns = ctl->dataSource()->columnCount();
    show("DV", deviceDB); // Movies
    EXPECT_TRUE(ctl->isColumnHidden("Artist"));
    EXPECT_FALSE(ctl->isColumnHidden("Year"));
    EXPECT_FALSE(ctl->isColumnHidden("checked_"));
    show("DM", deviceDB);
    EXPECT_FALSE(ctl->isColumnHidden("Artist"));
    EXPECT_TRUE(ctl->isColumnHidden("Year"));
    // The column count is read only after going DM → DV → DM, so "Year" must be added exactly once
    // and then kept hidden instead of removed.
    EXPECT_EQ(ctl->dataSource()->columnCount(), columns + 1); // "Year" added once
    // A playlist shows the Music set as "playlist".
    show("DL", deviceDB);
    EXPECT_EQ(ctl->currentCategoryName(), "playlist");
    EXPECT_FALSE(ctl->isColumnHidden("Genre"));
    // The first column stays first.
    QHeaderView* header = ctl->view()->horizontalHeader();
    // Trying to drag the first section to position 2: logical 0 still at visual 0 means the header
    // refused or reverted the move.
    header->moveSection(0, 2);
    EXPECT_EQ(header->logicalIndex(0), 0);
}

// A cell as the view's own delegate draws it.
QImage drawnCell(const QAbstractItemView* view, QAbstractItemDelegate* delegate,
                 const QModelIndex& index) {
    // A fixed 160×18 rect on a white image, so two calls differ only by what the delegate paints.
    // The elide mode is copied so long text is cut as in the view.
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = QRect(0, 0, 160, 18);
    option.textElideMode = view->textElideMode();
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    delegate->paint(&painter, option, index);
    return image;
}

// Tags holding line breaks are drawn on one line, the break as a space, in every column.
TEST_F(TrackList, ALineBreakInATagIsDrawnAsASpace) {
    // The name holds "\n" and the author holds "\r\n". The reference rows below expect "one two"
    // and "one  two": each break character becomes one space, so "\r\n" yields two.
    source->setItems(device, "DB", {fakeTrack("N1", "one\ntwo", "one\r\ntwo", "Album")});
    show("DB", deviceDB);
    ASSERT_EQ(ctl->dataSource()->rowCount(), 1);
    // Reference cells with plain text. The empty third row is a control: it must draw differently,
    // proving the pixel comparison can fail.
    QStandardItemModel written;
    for (const char* text : {"one two", "one  two", ""})
        written.appendRow(new QStandardItem(QString::fromLatin1(text)));
    // Pairs each column with its reference row: Name → row 0 ("one two"), Author → row 1 ("one
    // two").
    const std::pair<const char*, int> columns[] = {{"Name", 0}, {"Author", 1}};
    for (const auto& [id, row] : columns) {
        ASSERT_GE(column(id), 0) << id;
        const QModelIndex index = ctl->dataSource()->index(0, column(id));
        // The same delegate paints both the real cell and the reference, so only the text can make
        // the images differ.
        QAbstractItemDelegate* delegate = ctl->view()->itemDelegateForIndex(index);
        const QImage oneLine = drawnCell(ctl->view(), delegate, written.index(row, 0));
        EXPECT_TRUE(drawnCell(ctl->view(), delegate, index) == oneLine) << id;
        EXPECT_FALSE(drawnCell(ctl->view(), delegate, written.index(2, 0)) == oneLine) << id;
    }
}

// A playlist named over a line break is drawn on one line in the sidebar.
TEST(Sidebar, APlaylistNameWithALineBreakIsDrawnOnOneLine) {
    // The same three-row pattern as the list test: the broken name, its one-line form and an empty
    // control row.
    browsers::BaseOutlineView sidebar;
    QStandardItemModel names;
    for (const char* text : {"Road\nTrip", "Road Trip", ""})
        names.appendRow(new QStandardItem(QString::fromLatin1(text)));
    sidebar.setModel(&names);
    QAbstractItemDelegate* delegate = sidebar.itemDelegateForIndex(names.index(0, 0));
    const QImage oneLine = drawnCell(&sidebar, delegate, names.index(1, 0));
    EXPECT_TRUE(drawnCell(&sidebar, delegate, names.index(0, 0)) == oneLine);
    EXPECT_FALSE(drawnCell(&sidebar, delegate, names.index(2, 0)) == oneLine);
}

// The room the view leaves a cell's text in a column, as the style cuts it.
int textRoom(const QTableView* view, int column) {
    // Column width minus the focus-frame margin plus one pixel on each side. For example, width 80
    // and margin 2 gives 80 − 2×3 = 74 pixels.
    return view->columnWidth(column) -
           2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
}

// An hour-long item's time shows whole in its column, in every kind's list, also after a
// stored layout of the old width is applied.
TEST_F(TrackList, AnHourLongTimeShowsWhole) {
    // "10:23:45" is wider than a minutes-and-seconds time. The same item goes into both DV and DB,
    // so the Time column of both kinds is measured.
    auto movie = fakeTrack("V1", "Long Film");
    movie.time = QStringLiteral("10:23:45");
    source->setItems(device, "DV", {movie});
    source->setItems(device, "DB", {movie});
    for (const char* category : {"DV", "DB"}) {
        show(QString::fromLatin1(category), deviceDB);
        ASSERT_EQ(ctl->dataSource()->rowCount(), 1);
        const QString shown =
            ctl->dataSource()->index(0, column("Time")).data(Qt::DisplayRole).toString();
        EXPECT_EQ(shown, movie.time);
        EXPECT_LE(ctl->view()->fontMetrics().horizontalAdvance(shown),
                  textRoom(ctl->view(), column("Time")))
            << category;
    }
}

TEST_F(TrackList, LayoutsOnlyWithFiveVisibleColumns) {
    show("DM", deviceDB);
    QHeaderView* header = ctl->view()->horizontalHeader();
    // The stored map is read straight after the resize with no explicit save, so a section resize
    // alone must write the layout.
    header->resizeSection(column("Album"), 99);
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    const QVariantMap stored = defaults.dictionaryForKey("Music_ListViewLayout");
    EXPECT_EQ(stored.value("Album").toMap().value("AutosavedColumnWidth").toFloat(), 99.0f);
    EXPECT_TRUE(stored.value("Album").toMap().contains("AutosavedColumnIndex"));
    // "Year" is hidden in the Music set, so the stored layout leaves it out.
    EXPECT_FALSE(stored.contains("Year"));
    // A stored layout with an unknown column applies the others.
    QVariantMap layout = stored;
    layout.insert("Nope",
                  QVariantMap{{"AutosavedColumnWidth", 10.0f}, {"AutosavedColumnIndex", 1}});
    layout["Genre"] = QVariantMap{{"AutosavedColumnWidth", 77.0f}, {"AutosavedColumnIndex", 2}};
    // "Nope" matches no column and is skipped. Genre still gets width 77 at visual position 2.
    ctl->adjustLayoutForAutosavedDictionary(layout);
    EXPECT_EQ(header->sectionSize(column("Genre")), 77);
    EXPECT_EQ(header->visualIndex(column("Genre")), 2);
    // Four visible columns: neither read nor written.
    defaults.removeObjectForKey("Music_ListViewLayout");
    // Takes alternating id and flag strings; here three columns plus the always-present one give
    // the 4 asserted below.
    ctl->setColumnsVisible({"Name", "1", "Time", "1", "Rating", "1"});
    EXPECT_EQ(ctl->visibleTableColumnCount(), 4);
    ctl->saveListViewSettings("Music");
    EXPECT_FALSE(defaults.objectForKey("Music_ListViewLayout").isValid());
}

TEST_F(TrackList, EditsAndRatingsReachTheSource) {
    show("DM", deviceDB);
    auto* data = ctl->dataSource();
    // Only calls made from here on are counted.
    source->clearCalls();
    // Three stars: 60 of kind "user", written back, and dragged as "filerating" 60.
    ASSERT_TRUE(data->setData(data->index(0, column("Rating")), 3.0, Qt::EditRole));
    ASSERT_TRUE(waitFor([&] { return !source->callsNamed("ModifyItemInCategory").empty(); }));
    const auto edits = source->callsNamed("ModifyItemInCategory");
    ASSERT_EQ(edits.size(), 1u);
    // The write names the device, the category and the edited row's file ID.
    EXPECT_EQ(edits[0].args, (QStringList{device, "DM", data->rowItemData(0)->fileID()}));
    // 3 stars × 20 = 60.
    EXPECT_EQ(edits[0].changes.value("filerating").toInt(), 60);
    EXPECT_EQ(data->rowItemData(0)->ratingKind(), "user");
    EXPECT_EQ(data->makeOneDragItem(0)["fileMsg"].toMap()["filerating"].toInt(), 60);
    EXPECT_DOUBLE_EQ(data->data(data->index(0, column("Rating")), Qt::DisplayRole).toDouble(), 3.0);
    // An empty name changes nothing; read-only columns refuse.
    EXPECT_FALSE(data->setData(data->index(1, column("Name")), QString(), Qt::EditRole));
    EXPECT_FALSE(data->flags(data->index(1, column("Time"))) & Qt::ItemIsEditable);
    // Still one call: the refused edits sent nothing to the source.
    EXPECT_EQ(source->callsNamed("ModifyItemInCategory").size(), 1u);
    // Movies of a device take no edits and no stars.
    ctl->setViewCanBeEditable(false);
    EXPECT_FALSE(data->flags(data->index(1, column("Name"))) & Qt::ItemIsEditable);
    EXPECT_FALSE(data->isRatingEnabled(1));
    EXPECT_EQ(browsers::RatingDelegate::starsAt(40, 65), 4);
}

TEST_F(TrackList, AClickOnTheOnlyStarClearsTheRating) {
    show("DM", deviceDB);
    auto* view = ctl->view();
    auto* data = ctl->dataSource();
    view->show();
    const QRect cell = view->visualRect(data->index(0, column("Rating")));
    // Three pixels into the cell is on the first star.
    const QPoint firstStar(cell.x() + 3, cell.center().y());
    const auto click = [&] {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, firstStar);
    };
    // The first click sets one star, which is rating 20.
    click();
    ASSERT_EQ(data->rowItemData(0)->rating(), 20);
    // Waiting for the first write before clearing calls keeps it out of the single-write count
    // checked after the second click.
    ASSERT_TRUE(waitFor([&] { return !source->callsNamed("ModifyItemInCategory").empty(); }));
    source->clearCalls();
    click();
    EXPECT_EQ(data->rowItemData(0)->rating(), 0);
    EXPECT_DOUBLE_EQ(data->index(0, column("Rating")).data().toDouble(), 0.0);
    ASSERT_TRUE(waitFor([&] { return !source->callsNamed("ModifyItemInCategory").empty(); }));
    const auto edits = source->callsNamed("ModifyItemInCategory");
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].changes.value("filerating").toInt(), 0);
    // The next click gives the star back.
    click();
    // A third click on the same star sets 20 again, so clearing only happens on a click that
    // repeats a one-star rating.
    EXPECT_EQ(data->rowItemData(0)->rating(), 20);
}

TEST_F(TrackList, ClicksAreTakenWhileAReloadWaitsForTheOtherSide) {
    show("DM", deviceDB);
    auto* view = ctl->view();
    view->show();
    // Hide-duplicates on, and the library's list not loaded: the reload waits for it.
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(true, "DupContsBtn");
    const access::CategoryDBPtr category = deviceDB->category("DM");
    // A library category never loaded, set as the mirror so the reload has to wait on it.
    const auto mirror = access::CategoryDB::create("Music", "LNEVER", "Music", library);
    category->setMirrorCategoryDB(mirror);
    // Atomics, because the hook blocks on another thread while the test thread goes on clicking.
    std::atomic<bool> waiting{false}, released{false};
    std::atomic<int> timedOut{0};
    // Spins in 5 ms steps until released, giving up after 1000 ms; giving up is counted in
    // timedOut.
    category->setMirrorPause([&](std::chrono::milliseconds) {
        waiting = true;
        QElapsedTimer waited;
        waited.start();
        while (!released && waited.elapsed() < 1000)
            QThread::msleep(5);
        if (!released)
            ++timedOut;
    });
    reloads = 0;
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, browsers::kReloadFinishedNotification, nullptr, [this](const auto&) { ++reloads; });
    ctl->reloadDataToView();
    // The click is sent only once the reload is inside the pause.
    ASSERT_TRUE(waitFor([&] { return waiting.load(); }));
    // A click on a row while the reload waits: taken at once, not after the wait.
    const QPoint row1 = view->visualRect(ctl->dataSource()->index(1, column("Name"))).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, row1);
    // Row 1 is already selected while the hook is still blocked, so the click did not queue behind
    // the wait.
    EXPECT_EQ(view->selectedRowIndexes(), std::vector<int>{1});
    released = true;
    // Zero means the release came before the 1000 ms limit, so the selection check above ran
    // during the wait.
    EXPECT_EQ(timedOut.load(), 0);
    EXPECT_TRUE(waitFor([this] { return reloads > 0; }));
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    // The defaults outlive the test, so the hide-duplicates flag is cleared here.
    defaults.removeObjectForKey("DupContsBtn");
}

TEST_F(TrackList, AReloadsEndClosesItsOwnSheetAndNoOther) {
    QWidget window;
    window.resize(700, 500);
    ctl->view()->setParent(&window);
    window.show();
    // Counts only visible children named "LoadingSheetWindow", so closed sheets that still exist
    // are not counted.
    const auto visibleSheets = [&] {
        int count = 0;
        for (const QWidget* sheet : window.findChildren<QWidget*>("LoadingSheetWindow"))
            count += sheet->isVisible() ? 1 : 0;
        return count;
    };
    // A delete's sheet is up in the same window.
    auto deleting = widgets::LoadingSheetWinCtl::create();
    // The delete's sheet is attached to the same window as the list.
    deleting->withParentWindow(&window);
    ASSERT_EQ(visibleSheets(), 1);
    // The device's list never read: its reload waits behind a sheet of its own.
    reloads = 0;
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, browsers::kReloadFinishedNotification, nullptr, [this](const auto&) { ++reloads; });
    ctl->setCategoryDB(deviceDB->category("DM"));
    ctl->reloadDataToView();
    // The reload put up a second sheet beside the delete's.
    EXPECT_EQ(visibleSheets(), 2);
    ASSERT_TRUE(waitFor([this] { return reloads > 0; }));
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(ctl->dataSource()->rowCount(), 6);
    EXPECT_TRUE(deleting->window()->isVisible());
    // After the reload only one sheet is left, and the line above shows it is the delete's.
    EXPECT_EQ(visibleSheets(), 1);
    deleting->stopIndicator();
    // Otherwise the window, destroyed at the end of the test, would delete the view as its child
    // while the controller still refers to it.
    ctl->view()->setParent(nullptr);
}

TEST_F(TrackList, PressesMadeDuringAWriteBackAreDropped) {
    show("DM", deviceDB);
    auto* view = ctl->view();
    auto* data = ctl->dataSource();
    view->show();
    const QPoint row2 = view->visualRect(data->index(2, data->columnOf("Artist"))).center();
    // Sends a press and a release stamped one millisecond apart straight to the viewport, so the
    // timestamps are exactly as given.
    const auto press = [&](ulong stamp) {
        QMouseEvent event(QEvent::MouseButtonPress, row2, view->viewport()->mapToGlobal(row2),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        event.setTimestamp(stamp);
        QCoreApplication::sendEvent(view->viewport(), &event);
        QMouseEvent release(QEvent::MouseButtonRelease, row2, view->viewport()->mapToGlobal(row2),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        release.setTimestamp(stamp + 1);
        QCoreApplication::sendEvent(view->viewport(), &release);
    };
    press(1000);
    EXPECT_EQ(view->selectedRowIndexes(), std::vector<int>{2});
    // Cleared, so a later non-empty selection can only come from a later press.
    view->clearSelection();
    // A write-back of 500 ms after that press: a press stamped inside it is dropped, a later
    // one is taken.
    emit data->editWrittenBack(500);
    // Last press at 1000 plus a 500 ms write-back reaches 1500: a press at 1400 falls inside and
    // is dropped.
    press(1400);
    EXPECT_TRUE(view->selectedRowIndexes().empty());
    // 1600 is after 1500, so this press selects row 2 again.
    press(1600);
    EXPECT_EQ(view->selectedRowIndexes(), std::vector<int>{2});
}

TEST_F(TrackList, PressesMadeWhileAReturnCommittedNameIsWrittenAreDropped) {
    show("DM", deviceDB);
    auto* view = ctl->view();
    auto* data = ctl->dataSource();
    view->show();
    // Sends only a key press with a chosen timestamp, so the editor's commit time is 9000, well
    // after the opening Return at 1000.
    const auto key = [](QObject* target, int code, ulong stamp) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        press.setTimestamp(stamp);
        QCoreApplication::sendEvent(target, &press);
    };
    view->selectRow(0);
    // Return on the row opens its name's editor; the name typed is committed by Return in
    // the editor, much later.
    key(view, Qt::Key_Return, 1000);
    auto* editor = view->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("Renamed");
    key(editor, Qt::Key_Return, 9000);
    // Lets the commit reach the data before the name is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(data->rowItemData(0)->name(), "Renamed");
    // A press made while that name was written (stamped with the commit's time) is dropped.
    const QPoint row2 = view->visualRect(data->index(2, column("Artist"))).center();
    QMouseEvent press(QEvent::MouseButtonPress, row2, view->viewport()->mapToGlobal(row2),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Stamped with the commit's time: the selection stays on row 0 instead of moving to row 2.
    press.setTimestamp(9000);
    QCoreApplication::sendEvent(view->viewport(), &press);
    EXPECT_EQ(view->selectedRowIndexes(), std::vector<int>{0});
}

TEST_F(TrackList, TabFromANameGoesOnToTheNextCellThatTakesAnEdit) {
    show("DM", deviceDB);
    auto* view = ctl->view();
    auto* data = ctl->dataSource();
    view->show();
    // Events are processed first so an editor opened by a queued action exists. Only a visible
    // editor counts, so a hidden one left in the viewport is not taken for the open one.
    const auto openEditor = [view]() -> QLineEdit* {
        QCoreApplication::processEvents();
        for (QLineEdit* editor : view->viewport()->findChildren<QLineEdit*>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    };
    // Time takes no edit, so the Tab below must skip it rather than stop there.
    ASSERT_FALSE(data->flags(data->index(0, column("Time"))) & Qt::ItemIsEditable);
    view->selectRow(0);
    QTest::keyClick(view, Qt::Key_Return);
    QLineEdit* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "Renamed");
    QTest::keyClick(editor, Qt::Key_Tab);
    // Past "Time", which takes no edit: what is typed next lands in the next cell that does.
    QLineEdit* next = openEditor();
    ASSERT_NE(next, nullptr) << "Tab left no editor open for what is typed next";
    const int at = view->currentIndex().column();
    EXPECT_TRUE(data->flags(data->index(0, at)) & Qt::ItemIsEditable);
    // The new editor sits to the right of Name in visual order.
    EXPECT_GT(view->horizontalHeader()->visualIndex(at),
              view->horizontalHeader()->visualIndex(column("Name")));
    next->selectAll();
    QTest::keyClicks(next, "Typed On");
    QTest::keyClick(next, Qt::Key_Return);
    QCoreApplication::processEvents();
    // The name is still "Renamed": Tab committed the first editor before moving on.
    EXPECT_EQ(data->rowItemData(0)->name(), "Renamed");
    EXPECT_EQ(data->data(data->index(0, at), Qt::DisplayRole).toString(), "Typed On");

    // Shift+Tab from there goes back, past "Time" again, into the name.
    view->setCurrentIndex(data->index(0, at));
    // The cast reaches QAbstractItemView's public edit(index) overload, which a same-named member
    // in a derived class would hide.
    static_cast<QAbstractItemView*>(view)->edit(data->index(0, at));
    editor = openEditor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Backtab, Qt::ShiftModifier);
    editor = openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(view->currentIndex().column(), column("Name"));
    // Escape closes the editor without committing.
    QTest::keyClick(editor, Qt::Key_Escape);
    view->hide();
}

TEST_F(TrackList, SortingKeepsTheChosenItemsSelected) {
    show("DM", deviceDB);
    auto* view = ctl->view();
    const access::FileStubPtr chosen = ctl->dataSource()->rowItemData(1);
    view->selectRow(1);
    // The category's own list must come back sorted by name, case-insensitively.
    view->sortByColumn(column("Name"), Qt::AscendingOrder);
    const access::FileStubList shown = ctl->categoryDB()->allFileWithoutCheckFresh();
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_LE(shown[i - 1]->name().compare(shown[i]->name(), Qt::CaseInsensitive), 0);
    const std::vector<int> rows = view->selectedRowIndexes();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(ctl->dataSource()->rowItemData(rows[0]), chosen);
    // The selected row's item is the one chosen before the sort and also the category's item at
    // that row, so the data source and the category agree on order.
    EXPECT_EQ(ctl->dataSource()->rowItemData(rows[0]), shown[std::size_t(rows[0])]);
}

TEST_F(TrackList, ASearchKeepsTheSelectionAsOneRangePerRunOfRows) {
    show("DM", deviceDB);
    auto* view = ctl->view();
    view->show();
    // Everything, then the third row taken out: two runs of rows.
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    const QRect third = view->visualRect(ctl->dataSource()->index(2, column("Time")));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, third.center());
    ASSERT_EQ(view->selectedRowIndexes(), (std::vector<int>{0, 1, 3, 4, 5}));
    access::FileStubList chosen;
    for (int row : view->selectedRowIndexes())
        chosen.push_back(ctl->dataSource()->rowItemData(row));
    // The search's refresh restores the selection.
    ctl->categoryDB()->setFilterString("Song");
    show("DM", deviceDB);
    const std::vector<int> rows = view->selectedRowIndexes();
    ASSERT_EQ(rows, (std::vector<int>{0, 1, 3, 4, 5}));
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(ctl->dataSource()->rowItemData(rows[i]), chosen[i]);
    const QItemSelection ranges = view->selectionModel()->selection();
    // Two runs give exactly two ranges.
    ASSERT_EQ(ranges.size(), 2);
    for (const QItemSelectionRange& range : ranges) {
        EXPECT_EQ(range.left(), 0);
        // Each range spans every column, from 0 to the last.
        EXPECT_EQ(range.right(), ctl->dataSource()->columnCount() - 1);
    }
    // The filter lives on the category, so it is cleared for the tests that follow.
    ctl->categoryDB()->clearFilterString();
}

TEST_F(TrackList, TransferSelectionIsOfferedByListAndTab) {
    show("DM", deviceDB);
    auto* view = ctl->view();
    int tab = 1;
    bool movies = false;
    // The hooks read the locals, so the test can flip the tab and the movie flag between checks.
    view->hooks().selectTabIndex = [&] { return tab; };
    view->hooks().deviceHasMovies = [&] { return movies; };
    view->selectRow(0);
    EXPECT_TRUE(view->isShowtransferItem());
    tab = 3; // the DVD tab on the Mac side
    EXPECT_FALSE(view->isShowtransferItem());
    // The library's Movies list of a device without movies: only when every file is audio.
    const access::DeviceDBPtr libraryDB = loadedSource(library);
    source->setItems(library, "LV", {fakeTrack("V1", "Clip")});
    source->paths["V1"] = "/films/clip.m4v";
    show("LV", libraryDB);
    view->selectRow(0);
    // The cached path decides the file kind: a .m4v clip is not offered when the device has no
    // movies.
    ctl->dataSource()->rowItemData(0)->setCachedFilePath("/films/clip.m4v");
    EXPECT_FALSE(view->isShowtransferItem());
    ctl->dataSource()->rowItemData(0)->setCachedFilePath("/music/clip.m4a");
    EXPECT_TRUE(view->isShowtransferItem());
    movies = true;
    ctl->dataSource()->rowItemData(0)->setCachedFilePath("/films/clip.m4v");
    // With movies on the device, the same video path is offered.
    EXPECT_TRUE(view->isShowtransferItem());
}

TEST_F(TrackList, BigDragsShowTheirCount) {
    QList<ml::TrackInfo> many;
    for (int i = 0; i < 120; ++i)
        many.append(fakeTrack(QStringLiteral("M%1").arg(i), QStringLiteral("n%1").arg(i)));
    source->setItems(device, "DB", many);
    show("DB", deviceDB);
    ctl->view()->selectAll();
    // All 120 selected rows become drag items.
    EXPECT_EQ(ctl->makeDragData().size(), 120);
    // The badge rule is checked at the count of 120.
    EXPECT_EQ(widgets::listBadgeRule()(120)->sliceName, "Drag_BG_Three");
}

TEST_F(TrackList, DeleteRemovesTheRowsChosenAtConfirmation) {
    show("DM", deviceDB);
    const auto category = ctl->categoryDB();
    ctl->view()->selectRow(1);
    ctl->view()->selectionModel()->select(ctl->dataSource()->index(3, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QStringList chosen{ctl->dataSource()->rowItemData(1)->fileID(),
                             ctl->dataSource()->rowItemData(3)->fileID()};
    // The delete goes ahead only when confirmation is asked about exactly the two selected rows.
    ctl->setConfirmDelete([](int count) { return count == 2; });
    bool finished = false;
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, browsers::kDeleteFinishedNotification, nullptr,
        [&](const auto&) { finished = true; });
    source->clearCalls();
    ctl->rightMenu_delete();
    // The category is marked and reloaded, and the selection changes, while it deletes.
    category->setNeedReload();
    std::thread reloader([category] { category->reload(true); });
    ctl->view()->selectRow(0);
    ASSERT_TRUE(waitFor([&] { return finished; }));
    reloader.join();
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    QStringList removed;
    for (const FakeCall& call : source->callsNamed("RemoveItemInCategory"))
        removed.append(call.args.value(2));
    // The removed IDs match the rows chosen at confirmation, in order, and no others.
    EXPECT_EQ(removed, chosen);
}

// A sort clicked while a worker holds the category (a reload, a search) and a delete after it:
// the rows left keep the order the user chose.
TEST_F(TrackList, ADeleteAfterASortMadeWhileAWorkerHeldTheListKeepsTheOrder) {
    show("DM", deviceDB);
    auto* view = ctl->view();
    view->show();
    const auto category = ctl->categoryDB();
    std::atomic<bool> held{false}, release{false};
    std::thread worker([&] {
        // The guard holds the category lock until release is set, so the header click lands while
        // the list is held.
        foundation::Synchronized guard(category->lock());
        held = true;
        while (!release)
            QThread::msleep(2);
    });
    ASSERT_TRUE(waitFor([&] { return held.load(); }));
    QHeaderView* header = view->horizontalHeader();
    const int name = column("Name");
    const QPoint section(header->sectionViewportPosition(name) + header->sectionSize(name) / 2,
                         header->height() / 2);
    // A click in the middle of the Name section sorts ascending.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, section);
    release = true;
    worker.join();
    const auto shownNames = [&] {
        QStringList names;
        for (const access::FileStubPtr& item : category->allFileWithoutCheckFresh())
            names.append(item->name());
        return names;
    };
    QStringList sorted = shownNames();
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    // After the worker lets go, the category's list is in the clicked order.
    ASSERT_EQ(shownNames(), sorted);

    view->selectRow(0);
    ctl->setConfirmDelete([](int) { return true; });
    bool finished = false;
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, browsers::kDeleteFinishedNotification, nullptr,
        [&](const auto&) { finished = true; });
    ctl->rightMenu_delete();
    ASSERT_TRUE(waitFor([&] { return finished; }));
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    // Row 0 was the first in sorted order, so the rows left are the sorted list without it.
    sorted.removeFirst();
    EXPECT_EQ(shownNames(), sorted);
    for (int row = 0; row < sorted.size(); ++row)
        EXPECT_EQ(ctl->dataSource()->rowItemData(row)->name(), sorted[row]);
}

// The header keeps a selection of its own: a click on it sorts whatever rows are chosen.
TEST_F(TrackList, AHeaderClickSortsWithEveryRowSelected) {
    show("DM", deviceDB);
    auto* view = ctl->view();
    view->show();
    view->setFocus();
    // Ctrl+A selects every row, and the header click below must keep them all.
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    const std::size_t rows = std::size_t(ctl->dataSource()->rowCount());
    ASSERT_EQ(view->selectedRowIndexes().size(), rows);
    QHeaderView* header = view->horizontalHeader();
    const int name = column("Name");
    const QPoint section(header->sectionViewportPosition(name) + header->sectionSize(name) / 2,
                         header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, section);
    // First click: ascending by name.
    EXPECT_EQ(shownNames(),
              (QStringList{"Song 0", "Song 1", "Song 2", "Song 3", "Song 4", "Song 5"}));
    EXPECT_EQ(view->selectedRowIndexes().size(), rows);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, section);
    // Second click on the same section reverses the order.
    EXPECT_EQ(shownNames().first(), QStringLiteral("Song 5"));
    EXPECT_EQ(view->selectedRowIndexes().size(), rows);
}

// A list no column header was clicked on keeps the source's order through a reload, whatever
// boxes are ticked.
TEST_F(TrackList, AnUnsortedListKeepsTheSourceOrderWithTicksThroughAReload) {
    show("DM", deviceDB);
    auto* view = ctl->view();
    view->show();
    const QStringList before = shownNames();
    ASSERT_GE(before.size(), 4);
    const int row = 3;
    QStyleOptionViewItem box;
    // The style places the check box inside the cell, so the click lands on the box rather than
    // elsewhere in the cell.
    box.rect = view->visualRect(ctl->dataSource()->index(row, column("checked_")));
    box.features = QStyleOptionViewItem::HasCheckIndicator;
    const QRect tick =
        view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &box, view);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, tick.center());
    ASSERT_TRUE(ctl->dataSource()->rowItemData(row)->checked());
    show("DM", deviceDB);
    // The reload leaves the ticked list in the source's order.
    EXPECT_EQ(shownNames(), before);
}

TEST_F(TrackList, AGoneSourceLeavesAnEmptyListAndRefusesDrops) {
    show("DM", deviceDB);
    int ends = 0;
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, widgets::ShouldEndLoadingSheet_Notification, nullptr, [&](const auto&) { ++ends; });
    ctl->view()->selectAll();
    ctl->setConfirmDelete([](int) { return true; });
    ctl->rightMenu_delete();
    // Simulates the source going away while the delete runs.
    ctl->nilLoading();
    EXPECT_EQ(ctl->dataSource()->rowCount(), 0);
    // At least one sheet-end notification was posted, so no loading sheet is left waiting.
    EXPECT_GE(ends, 1);
    ASSERT_TRUE(waitFor([&] { return !ctl->isDeleting(); }));
    // The list is still empty once the delete has finished.
    EXPECT_EQ(ctl->dataSource()->rowCount(), 0);
    browsers::DropInfo drop;
    // A one-item drop onto the emptied list.
    drop.items = {QVariantMap{{"type", "iTunes"}}};
    RequestRecorder recorder;
    EXPECT_FALSE(ctl->view()->performDrop(drop));
    // The drop was refused and the recorder saw no posts.
    EXPECT_TRUE(recorder.posts.empty());
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

} // namespace
} // namespace velmora::testing
