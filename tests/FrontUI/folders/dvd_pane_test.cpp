// The DVD pane offscreen: the drive list's readings and eject button, the tiles, their
// selection and drag, and ejecting.

#include "FrontUI/folders/dvd_item_view.h"
#include "FrontUI/folders/dvd_list_view_ctl.h"
#include "FrontUI/folders/dvd_view_ctl.h"

#include "FrontUI/player/my_player_ctl.h"
#include "FrontUI/player/play_slider_bar.h"

#include "FrontUI/access/shared_data.h"
#include "FrontUI/widgets/dialogs/loading_sheet.h"
#include "FrontUI/widgets/drag_badges.h"
#include "dvd_fake_drives.h"
#include "dvd_fixture.h"
#include "platform/appkit/drag_data.h"
#include "platform/appkit/fitted_text.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/process.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"
#include "platform/media/media_fixtures.h"
#include "platform/volumes/workspace.h"
#include "support/longest_gap.h"
#include "support/qt_print.h"
#include "support/stress.h"

#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::folders {
namespace {

using foundation::runLoopUntil;
using testing::FakeDrives;

// The names of the pane's notifications, in the order they came.
struct Recorder {
    // Keeps the part of each name between its first and second underscores, so
    // "DVDListViewCtl_EjectNotification" is recorded as "EjectNotification"; userInfo holds only
    // the latest notification's.
    Recorder() {
        for (const QString& name : {DVDListViewCtl_ChangeToDefalutInsertDVDTips_Notification,
                                    DVDListViewCtl_ChangeToDefalutPlayerInterface_Notification,
                                    DVDListViewCtl_SelectedMountPointFinishReadDVDTitleNotification,
                                    DVDListViewCtl_EjectNotification})
            foundation::NotificationCenter::defaultCenter().addObserver(
                this, name, nullptr, [this](const foundation::Notification& note) {
                    names << note.name.section('_', 1, 1);
                    userInfo = note.userInfo;
                });
    }
    // The callbacks capture this, so the observer is removed before the recorder goes.
    ~Recorder() { foundation::NotificationCenter::defaultCenter().removeObserver(this); }
    QStringList names;
    QVariantMap userInfo;
};

// The files of a disc this process holds open (the fixture's files may be links).
int handlesOn(const QString& volume) {
    namespace fs = std::filesystem;
    // Both the absolute and the canonical path of each file are listed: a descriptor's
    // /proc/self/fd link names the resolved file, while the volume may hold links into the fixture
    // cache. Each matching descriptor counts, so a file opened twice counts twice; entries whose
    // link cannot be read are skipped.
    QStringList files;
    for (QDirIterator it(volume, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QFileInfo file(it.next());
        files << file.absoluteFilePath() << file.canonicalFilePath();
    }
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && files.contains(QString::fromStdString(target.string())))
            ++count;
    }
    return count;
}

// The index of the first drive-list row with that name, or -1 when none has it.
int rowNamed(DVDListViewCtl& list, const QString& name) {
    const auto& rows = list.dsDVDList().arrDVDList();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->name == name)
            return static_cast<int>(i);
    return -1;
}

// A title dict as a disc reading gives it: set 1 names VTS_01_0.IFO, TitleIndex is the program
// less one, and two audio and two subtitle choices come with their stream IDs, "None" first among
// the subtitles.
QVariantMap title(int set, int program, double seconds) {
    return {{"SrcFilePath", QString("/disc/VIDEO_TS/VTS_%1_0.IFO").arg(set, 2, 10, QChar('0'))},
            {"TitleIndex", program - 1},
            {"DecParam_ProgramID", program},
            {"MediaLength", seconds},
            {"AudioArray", QVariantList{"English", "Français"}},
            {"AudioIDArray", QVariantList{128, 129}},
            {"SubtitleArray", QVariantList{"None", "English"}},
            {"SubtitleIDArray", QVariantList{0, 32}}};
}

// Each test starts with one empty drive, sr0, and one disc folder, FILM, in the volumes folder:
// two drive-list rows, the drive first.
struct Pane : ::testing::Test {
    void SetUp() override {
        foundation::setAlertPresenter(alerts);
        fake.addDrive("sr0", "EMPTY DRIVE");
        QDir().mkpath(fake.volumes() + "/FILM/VIDEO_TS");
    }
    void TearDown() override {
        foundation::setAlertPresenter(nullptr);
        // The window state entry is removed from the global dictionary so it does not carry into
        // the next test.
        getGlobalDictionary().removeObjectForKey("CurrentWindowState");
    }
    std::shared_ptr<DeviceDataSource> drives() {
        return std::make_shared<DeviceDataSource>(fake.env, 0);
    }
    FakeDrives fake;
    std::shared_ptr<foundation::ScriptedAlerts> alerts =
        std::make_shared<foundation::ScriptedAlerts>();
};

TEST_F(Pane, ReadingsPostInOrderOnePerRowDataOnMainThread) {
    DVDListViewCtl list(drives());
    Recorder recorder;
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    std::atomic<int> calls{0};
    std::atomic<bool> onMain{true};
    // The reader blocks on the condition variable until the test opens it, so the row can be
    // checked mid-read; it counts its calls and notes whether it ran on the main thread.
    list.reader = [&](const QString& mountPoint) {
        ++calls;
        onMain = foundation::isMainThread();
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return open; });
        return DVDReading{QVariantList{title(1, 1, 610)}, false};
    };
    ASSERT_EQ(list.dsDVDList().arrDVDList().size(), 2u);
    // The empty drive: the tips, no reading.
    list.outlineView()->selectionModel()->select(list.model().index(0, 0),
                                                 QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(recorder.names, QStringList{"ChangeToDefalutInsertDVDTips"});
    const DVDRowPtr disc = list.dsDVDList().arrDVDList()[1];
    list.outlineView()->selectionModel()->select(list.model().index(1, 0),
                                                 QItemSelectionModel::ClearAndSelect);
    // With the disc row selected, this explicit read and the reload together still start only one
    // reading while that one is under way.
    list.threadReadDVDTitles(disc);
    list.listViewReloadData();
    EXPECT_EQ(list.readingsStarted(), 1);
    EXPECT_TRUE(disc->reading);
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    released.notify_all();
    ASSERT_TRUE(runLoopUntil([&] { return !disc->data.isEmpty(); }, 5000));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(onMain);
    // After the tips, the pane is told three times to show the player interface, then once that
    // the selected disc's titles were read.
    EXPECT_EQ(recorder.names.mid(1),
              (QStringList{"ChangeToDefalutPlayerInterface", "ChangeToDefalutPlayerInterface",
                           "ChangeToDefalutPlayerInterface",
                           "SelectedMountPointFinishReadDVDTitleNotification"}));
    // Read before: at once, no reading.
    list.threadReadDVDTitles(disc);
    EXPECT_EQ(recorder.names.last(), "SelectedMountPointFinishReadDVDTitleNotification");
    EXPECT_EQ(list.readingsStarted(), 1);
}

TEST_F(Pane, AFailedReadingClosesTheSheetAndIsTriedAgain) {
    DVDViewCtl pane(drives());
    int sheetsEnded = 0;
    foundation::NotificationCenter::defaultCenter().addObserver(
        &sheetsEnded, widgets::ShouldEndLoadingSheet_Notification, nullptr,
        [&](const foundation::Notification&) { ++sheetsEnded; });
    // A reading with no titles and its second field true is shown as an encrypted disc, and the
    // loading sheet is closed.
    pane.DVDList().reader = [](const QString&) { return DVDReading{std::nullopt, true}; };
    DVDListViewCtl& list = pane.DVDList();
    list.outlineView()->selectionModel()->select(list.model().index(1, 0),
                                                 QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(runLoopUntil([&] { return sheetsEnded == 1; }, 5000));
    EXPECT_TRUE(pane.tiles().empty());
    EXPECT_EQ(pane.messageField()->text(), "This DVD is encrypted and cannot be read.");
    // Asking again starts a second reading, so a failed reading is not kept as the disc's result.
    list.threadReadDVDTitles(list.dsDVDList().arrDVDList()[1]);
    ASSERT_TRUE(runLoopUntil([&] { return sheetsEnded == 2; }, 5000));
    EXPECT_EQ(list.readingsStarted(), 2);
    foundation::NotificationCenter::defaultCenter().removeObserver(&sheetsEnded);
}

TEST_F(Pane, DiscRemovedWhileReadLeavesAtTheNextRefresh) {
    DVDViewCtl pane(drives());
    std::atomic<bool> open{false};
    // The reader polls instead of blocking, so the disc can be removed while it is still reading.
    pane.DVDList().reader = [&](const QString&) {
        while (!open)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return DVDReading{QVariantList{title(1, 1, 610)}, false};
    };
    DVDListViewCtl& list = pane.DVDList();
    list.outlineView()->selectionModel()->select(list.model().index(1, 0),
                                                 QItemSelectionModel::ClearAndSelect);
    const DVDRowPtr disc = list.dsDVDList().arrDVDList()[1];
    ASSERT_TRUE(disc->reading);
    QDir(fake.volumes() + "/FILM").removeRecursively();
    // The refresh drops the vanished FILM row while its reading is still running.
    list.refreshView();
    EXPECT_EQ(list.dsDVDList().arrDVDList().size(), 1u);
    open = true;
    ASSERT_TRUE(runLoopUntil([&] { return !disc->reading; }, 5000));
    // The run loop gets 50 ms more, so a late result would have time to add tiles or the row back.
    runLoopUntil([] { return false; }, 50);
    EXPECT_TRUE(pane.tiles().empty());
    EXPECT_EQ(list.dsDVDList().arrDVDList().size(), 1u);
}

// A name holding a line break is shown on one line, using the row's room.
TEST_F(Pane, ADiscNameThatFitsItsRowIsShownWhole) {
    // These five names and the fixture's FILM give six disc rows; "DISC\nTWO" holds a line break.
    for (const char* name : {"HOLIDAY", "Winter Trip", "ÉTÉ À LA MER", "Mill", "DISC\nTWO"})
        QDir().mkpath(fake.volumes() + "/" + QString::fromUtf8(name) + "/VIDEO_TS");
    DVDListViewCtl list(drives());
    list.reader = [](const QString&) { return DVDReading{QVariantList{}, false}; };
    TrackableOutlineView* view = list.outlineView();
    view->resize(260, 300);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    ImagePreviewCell* cell = view->cell();
    int discs = 0;
    for (int row = 0; row < list.model().rowCount(); ++row) {
        const QModelIndex index = list.model().index(row, 0);
        cell->prepare(index);
        // Rows without an eject image, the empty drive's, are not disc rows and are skipped.
        if (!cell->hasEjectImage())
            continue;
        ++discs;
        EXPECT_EQ(cell->shownTitle(view->visualRect(index), view->fontMetrics()).toStdString(),
                  appkit::oneLine(cell->title()).toStdString());
    }
    EXPECT_EQ(discs, 6);
    // Where it does not fit it is cut with an ellipsis.
    cell->setTitle(QString(60, QChar('W')));
    const QString cut = cell->shownTitle(QRect(20, 0, 200, 36), view->fontMetrics());
    EXPECT_LT(cut.size(), 60);
    EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
}

// What a tile draws as its title.
QString drawnName(const DVDItemView* tile) {
    // An ElidedLabel draws its shownText, which can differ from its text; any other label draws
    // its text.
    const QLabel* label = tile->nameField();
    if (const auto* fitted = dynamic_cast<const appkit::ElidedLabel*>(label))
        return fitted->shownText();
    return label->text();
}

// The titles of a disc with a long label differ only at their ends: each narrow tile shows its
// own end, and a label holding a line break is drawn on one line.
TEST(DvdTiles, TitlesOfALongLabelAreToldApartOnOneLine) {
    DVDContentView content;
    content.resize(300, 600);
    content.show();
    for (const QString& label :
         {QStringLiteral("SUMMER HOLIDAYS IN BRITTANY"), QStringLiteral("DISC\nTWO")}) {
        std::vector<std::unique_ptr<DVDItemViewController>> tiles;
        QStringList drawn;
        // Three tiles per label, naming sets 01 to 03, so the tile names differ only near their
        // ends; each drawn name must end with the last four characters of its tile's name.
        for (int title = 1; title <= 3; ++title) {
            auto tile = std::make_unique<DVDItemViewController>(&content);
            tile->driverName = label;
            tile->setItemDict({{QStringLiteral("SrcFilePath"),
                                QStringLiteral("/media/disc/VIDEO_TS/VTS_0%1_0.IFO").arg(title)},
                               {QStringLiteral("DecParam_ProgramID"), 1}});
            tile->view()->show();
            tile->view()->resize(300, DVDItemView::kHeight);
            const QString shown = drawnName(tile->view());
            EXPECT_FALSE(shown.contains(QLatin1Char('\n'))) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(tile->name().right(4)))
                << shown.toStdString() << " for " << tile->name().toStdString();
            drawn << shown;
            tiles.push_back(std::move(tile));
        }
        // Three names left after removing duplicates means no two tiles look alike.
        drawn.removeDuplicates();
        EXPECT_EQ(drawn.size(), 3) << drawn.join(QStringLiteral(" | ")).toStdString();
    }
}

TEST_F(Pane, EjectButtonStatesAndClicks) {
    DVDListViewCtl list(drives());
    Recorder recorder;
    list.reader = [](const QString&) { return DVDReading{QVariantList{}, false}; };
    TrackableOutlineView* view = list.outlineView();
    view->resize(260, 200);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    // Row 0, the empty drive, has no eject button; row 1, FILM, has one.
    EXPECT_TRUE(view->infoButtonRectAt(0).isEmpty());
    const QRect button = view->infoButtonRectAt(1);
    ASSERT_FALSE(button.isEmpty());
    ImagePreviewCell* cell = view->cell();
    // Slice names follow the button's state: plain normal, mouseon while hovered, Selected while
    // pressed; only the hovered row's name changes.
    EXPECT_EQ(cell->infoButtonSliceName(1), "DVDEject_normal_Inversion");
    QTest::mouseMove(view->viewport(), button.center());
    EXPECT_EQ(view->iMouseRow(), 1);
    EXPECT_EQ(cell->infoButtonSliceName(1), "DVDEject_normal_mouseon_Inversion");
    EXPECT_EQ(cell->infoButtonSliceName(0), "DVDEject_normal_Inversion");

    list.outlineView()->selectionModel()->select(list.model().index(0, 0),
                                                 QItemSelectionModel::ClearAndSelect);
    recorder.names.clear();
    // Kept to check that the eject click below starts no reading.
    const int before = list.readingsStarted();
    // Press on the button: the selection empties; released outside, nothing is ejected.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, button.center());
    EXPECT_TRUE(view->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(cell->infoButtonSliceName(1), "DVDEject_Selected_mouseon_Inversion");
    // A move with the button held, sent straight to the viewport, takes the pointer off the button
    // so the pressed look is dropped.
    QMouseEvent away(QEvent::MouseMove, QPointF(5, 150),
                     view->viewport()->mapToGlobal(QPointF(5, 150)), Qt::NoButton, Qt::LeftButton,
                     {});
    QApplication::sendEvent(view->viewport(), &away);
    EXPECT_EQ(cell->infoButtonSliceName(1), "DVDEject_normal_Inversion");
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(5, 150));
    EXPECT_FALSE(view->isEjectClick());
    EXPECT_TRUE(recorder.names.isEmpty());
    // Released on it: the eject request for the row, and no reading of it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, button.center());
    ASSERT_EQ(recorder.names, QStringList{"EjectNotification"});
    EXPECT_EQ(recorder.userInfo["ejectRow"], 1);
    // The notice carries the row and that row's dict; FILM, a folder in the volumes folder, is of
    // kind ISOVolume.
    EXPECT_EQ(recorder.userInfo["dic"].toMap()["Kind"], "ISOVolume");
    EXPECT_EQ(list.readingsStarted(), before);
    EXPECT_TRUE(view->selectionModel()->selectedRows().isEmpty());
    EXPECT_TRUE(
        ImagePreviewCell::infoButtonRectForBounds(QRect(12, 0, 200, 36), QRect(24, 4, 50, 14))
            .isEmpty());
}

TEST_F(Pane, TilesSelectionAndDrag) {
    DVDViewCtl pane(drives());
    pane.view()->resize(900, 700);
    pane.view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.view()));
    pane.changeToPlayerInterFace();
    QApplication::processEvents();
    QVariantList titles;
    // i % 2 + 1 alternates the set: title 1 is in set 02, title 2 in set 01; only title 1 lasts
    // 610 seconds, shown below as 00:10:10.
    for (int i = 1; i <= 12; ++i)
        titles << title(i % 2 + 1, i, i == 1 ? 610 : 59);
    // A mount point name with shell syntax and a slash; tile names show the slash as "_", and the
    // test's end checks that no file x was made.
    pane.txtfMountPointName()->setText("$(touch x)/..");
    // The second argument picks the tile that starts selected, here tiles[1].
    pane.addItemViewToView(titles.mid(0, 2), 1);
    ASSERT_EQ(pane.tiles().size(), 2u);
    EXPECT_EQ(pane.scroller()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    auto* first = pane.tiles()[0]->view();
    auto* second = pane.tiles()[1]->view();
    // Tiles are stacked kHeight plus 5 pixels apart.
    EXPECT_EQ(second->y() - first->y(), DVDItemView::kHeight + 5);
    EXPECT_EQ(first->nameField()->text(), "$(touch x)_.._Title_02_1");
    EXPECT_EQ(first->timeField()->text(), "00:10:10");
    EXPECT_EQ(first->sizeField()->text(), "--");
    EXPECT_EQ(pane.itemViewCtl(), pane.tiles()[1].get());
    EXPECT_TRUE(second->isSelected());
    EXPECT_EQ(second->backgroundSliceName(), "DVDItemBG_selected");
    // Two subtitle choices, "None" and "English", from the title dict.
    EXPECT_EQ(pane.pptbtnTitle()->count(), 2);

    // Plain click: that tile alone; with a modifier: joins, the others highlighted.
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_EQ(pane.viewDVDContent()->selectedItems(), std::vector<DVDItemView*>{first});
    EXPECT_EQ(pane.itemViewCtl(), pane.tiles()[0].get());
    EXPECT_FALSE(second->isSelected());
    EXPECT_EQ(second->backgroundSliceName(), "DVDItemBG_normal");
    QTest::mouseClick(second, Qt::LeftButton, Qt::MetaModifier);
    EXPECT_EQ(pane.viewDVDContent()->selectedItems(), (std::vector<DVDItemView*>{first, second}));
    EXPECT_EQ(first->backgroundSliceName(), "DVDItemBG_highlight");
    EXPECT_TRUE(second->isSelected());
    // A plain click inside the selection keeps it.
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_EQ(pane.viewDVDContent()->selectedItems().size(), 2u);
    EXPECT_TRUE(first->isSelected());
    EXPECT_TRUE(second->highlighted());

    // Audio and subtitle choices go into the drag; "None" is -1.
    pane.changeAudio(1);
    // selectSubtitle is the choice index less one: choice 0, "None", gives -1 here, and choice 1
    // gives 0 below.
    pane.changeTitle(0);
    // The drag lists the tiles in selection order, first before second.
    QVariantList items = pane.viewDVDContent()->makeDragData();
    ASSERT_EQ(items.size(), 2);
    const QVariantMap expected{{"type", "Mac"},
                               {"path", "/disc/VIDEO_TS/VTS_02_0.IFO"},
                               {"programIndex", 1},
                               {"selectAudio", 1},
                               {"selectSubtitle", -1},
                               {"TitleIndex", 0},
                               {"DVDTitleName", "$(touch x)_.._Title_02_1"}};
    EXPECT_EQ(items[0].toMap(), expected);
    pane.changeTitle(1);
    // The mime data carries the same items, read back through transferItems, and promises one
    // file, fake.txt, whose fulfilment answers an empty list.
    std::unique_ptr<QMimeData> mime(pane.viewDVDContent()->makeDragMimeData());
    items = appkit::transferItems(mime.get());
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].toMap()["selectSubtitle"], 0);
    EXPECT_EQ(items[1].toMap()["path"], "/disc/VIDEO_TS/VTS_01_0.IFO");
    EXPECT_EQ(appkit::promisedFileNames(mime.get()), QStringList{"fake.txt"});
    EXPECT_TRUE(appkit::fulfilFilePromise(mime.get(), "/tmp").isEmpty());
    // The badge background changes between nine and ten dragged tiles.
    EXPECT_EQ(widgets::dvdTileBadgeRule()(9)->sliceName, "Drag_BG_One");
    EXPECT_EQ(widgets::dvdTileBadgeRule()(10)->sliceName, "Drag_BG_Two");

    // The empty area: the last added stays.
    QTest::mouseClick(pane.viewDVDContent(), Qt::LeftButton, {},
                      QPoint(10, pane.viewDVDContent()->height() - 2));
    // The click near the content view's bottom hit no tile: the selection shrinks to the tile
    // added last, with no highlight.
    EXPECT_EQ(pane.viewDVDContent()->selectedItems(), std::vector<DVDItemView*>{second});
    EXPECT_TRUE(second->isSelected());
    EXPECT_FALSE(second->highlighted());

    // Many tiles scroll; a device gives sizes; unplugged, "--" again.
    pane.setDeviceType("hardware_3.5mm");
    // With a device type set, sizes end in M or G; with twelve tiles the content view is 12 ×
    // (kHeight + 5) high and scrolls.
    pane.addItemViewToView(titles, 0);
    EXPECT_EQ(pane.scroller()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(pane.viewDVDContent()->height(), 12 * (DVDItemView::kHeight + 5));
    EXPECT_TRUE(pane.tiles()[0]->view()->sizeField()->text().endsWith('M') ||
                pane.tiles()[0]->view()->sizeField()->text().endsWith('G'));
    pane.setDeviceType(QString());
    EXPECT_EQ(pane.tiles()[0]->view()->sizeField()->text(), "--");
    // The mount point name was never run as a shell command: no file x exists in the working
    // folder.
    EXPECT_FALSE(QFileInfo::exists("x"));
}

TEST_F(Pane, EjectRefusedKeepsTilesDoneRemovesThem) {
    DVDViewCtl pane(drives());
    std::atomic<int> ejects{0};
    bool refuse = true;
    // Counts each eject and refuses with a message while refuse is true; that message becomes the
    // alert's informative text.
    pane.ejector = [&](const QString& kind, const QString& mountPoint, const QString&) {
        ++ejects;
        EXPECT_EQ(kind, "ISOVolume");
        EXPECT_TRUE(mountPoint.endsWith("/FILM"));
        return refuse ? DVDEjectResult{false, "target is busy"} : DVDEjectResult{true, {}};
    };
    pane.DVDList().reader = [](const QString&) {
        return DVDReading{QVariantList{title(1, 1, 610)}, false};
    };
    DVDListViewCtl& list = pane.DVDList();
    list.outlineView()->selectionModel()->select(list.model().index(1, 0),
                                                 QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(runLoopUntil([&] { return pane.tiles().size() == 1; }, 5000));
    EXPECT_EQ(pane.txtfMountPointName()->text(), "FILM");
    EXPECT_TRUE(pane.showsPlayerInterface());
    // A refused eject leaves the tile; the second, accepted, clears the tiles, the heading and the
    // audio choices.
    list.eject(1);
    ASSERT_TRUE(runLoopUntil([&] { return !alerts->shown().empty(); }, 5000));
    EXPECT_EQ(alerts->shown()[0].informativeText, "target is busy");
    EXPECT_EQ(pane.tiles().size(), 1u);
    refuse = false;
    list.eject(1);
    ASSERT_TRUE(runLoopUntil([&] { return pane.tiles().empty(); }, 5000));
    EXPECT_EQ(ejects, 2);
    EXPECT_EQ(pane.txtfMountPointName()->text(), "");
    EXPECT_EQ(pane.pptbtnLanguage()->count(), 0);

    // The empty drive: the insert-disc picture.
    list.outlineView()->selectionModel()->select(list.model().index(0, 0),
                                                 QItemSelectionModel::ClearAndSelect);
    EXPECT_FALSE(pane.showsPlayerInterface());
}

TEST_F(Pane, RealEjectOfHostileNamesRunsNothingAndReports) {
    // Names with a command substitution, a chained command and quotes, and a device path carrying
    // a command too. Each eject must fail with a message and leave the folder, and no file x may
    // appear in the working folder or under mnt.
    for (const QString& label : {QString("$(touch x)"), QString("; rm -rf ~"), QString("a\"b'c")}) {
        const QString point = fake.path("mnt/" + label);
        QDir().mkpath(point);
        const DVDEjectResult result = ejectDVDVolume("DVDVolume", point, "/dev/sr0; touch x");
        EXPECT_FALSE(result.succeeded) << label.toStdString();
        EXPECT_FALSE(result.message.isEmpty());
        EXPECT_TRUE(QFileInfo(point).isDir());
    }
    EXPECT_FALSE(QFileInfo::exists("x"));
    EXPECT_FALSE(QFileInfo::exists(fake.path("mnt/x")));
}

TEST_F(Pane, DividerDragStaysWithinTheDriveListLimitsAndResizesGoToTheTiles) {
    DVDViewCtl pane(drives());
    QWidget* view = pane.view();
    view->resize(1000, 600);
    view->show();
    auto* split = view->findChild<QSplitter*>("splitView");
    ASSERT_NE(split, nullptr);
    QSplitterHandle* handle = split->handle(1);
    // A hand's drag of the divider's left edge to X in the split view's coordinates.
    auto dragTo = [&](int x) {
        // The handle's center lies from.x() right of its left edge, so the target center is x +
        // from.x() in split coordinates, mapped back into the handle. Answers the list's width
        // after the release.
        const QPoint from = handle->rect().center();
        const QPoint to =
            handle->mapFrom(split, QPoint(x + from.x(), handle->mapTo(split, from).y()));
        auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
            QMouseEvent event(type, at, handle->mapToGlobal(at), Qt::LeftButton, held,
                              Qt::NoModifier);
            QApplication::sendEvent(handle, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
        return split->sizes().value(0);
    };
    const int width = split->width();
    // A quarter of the width is allowed; 60 % and nearly all of it are held to 30 %, so a split
    // 1000 wide would stop at 300.
    EXPECT_EQ(dragTo(width / 4), width / 4);
    EXPECT_EQ(dragTo(width * 6 / 10), static_cast<int>(width * 0.3));
    EXPECT_EQ(dragTo(width - 5), static_cast<int>(width * 0.3));
    // To the edge: a sliver stays to drag back.
    const int narrowest = dragTo(0);
    EXPECT_GE(narrowest, 1);
    EXPECT_LE(narrowest, 20);
    EXPECT_EQ(dragTo(width / 4), width / 4);

    // Window resizes, wider and narrower than the drag limit allows, leave the list alone.
    const int list = split->sizes().value(0);
    for (int newWidth : {1400, 600}) {
        view->resize(newWidth, 600);
        QApplication::processEvents();
        EXPECT_EQ(split->sizes().value(0), list) << newWidth;
    }
}

TEST_F(Pane, FixtureDiscShowsItsTitles) {
    // Turns off the runDiscwarden step of the reading tools for this test; the tools are set back
    // to defaults at its end.
    dvdReadingTools().runDiscwarden = false;
    // The default layout {2, 1} gives three titles, two in set 01 and one in set 02.
    ASSERT_TRUE(dvd_fixture::placeDisc(dvd_fixture::videoTs(), fake.volumes() + "/MY DISC"));
    DVDViewCtl pane(drives());
    // "FILM" (no titles) is first among the volumes; choose the disc.
    DVDListViewCtl& list = pane.DVDList();
    const int row = rowNamed(list, "MY DISC");
    ASSERT_GE(row, 0);
    list.outlineView()->selectionModel()->select(list.model().index(row, 0),
                                                 QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(runLoopUntil([&] { return pane.tiles().size() == 3; }, 60000));
    const QString name = pane.tiles()[0]->view()->nameField()->text();
    EXPECT_TRUE(name.startsWith("MY DISC_Title_01_")) << name.toStdString();
    // The joined title lasts about 610 seconds, so its time starts with 00:10:.
    EXPECT_TRUE(pane.tiles()[0]->view()->timeField()->text().startsWith("00:10:"));
    EXPECT_TRUE(pane.tiles()[2]->view()->nameField()->text().startsWith("MY DISC_Title_02_"));
    EXPECT_EQ(pane.pptbtnTitle()->itemText(0), "None");
    dvdReadingTools() = DVDReadingTools{};
}

// Shows the pane with an eject that counts the files open on the disc, as a real unmount meets
// them (it fails while any is open); answers the disc's row, -1 when not shown.
int showCountingHandlesAtEject(DVDViewCtl& pane, std::atomic<int>& held, const QString& name) {
    pane.ejector = [&held](const QString&, const QString& mountPoint, const QString&) {
        held = handlesOn(mountPoint);
        return held == 0 ? DVDEjectResult{true, {}} : DVDEjectResult{false, "target is busy"};
    };
    pane.view()->resize(1000, 600);
    pane.view()->show();
    // -1 also when the window is never exposed.
    if (!QTest::qWaitForWindowExposed(pane.view()))
        return -1;
    return rowNamed(pane.DVDList(), name);
}

// A click on the row's eject button; answers whether the row shows one.
bool clickEject(DVDListViewCtl& list, int row) {
    // The empty drive's row has no eject rect, so the answer there is false.
    const QRect eject = list.outlineView()->infoButtonRectAt(row);
    if (eject.isEmpty())
        return false;
    QTest::mouseClick(list.outlineView()->viewport(), Qt::LeftButton, {}, eject.center());
    return true;
}

TEST_F(Pane, EjectAfterPlayingATitleLeavesNoHandleOnTheDisc) {
    dvdReadingTools().runDiscwarden = false;
    const QString volume = fake.volumes() + "/MY DISC";
    ASSERT_TRUE(dvd_fixture::placeDisc(dvd_fixture::videoTs(), volume));
    DVDViewCtl pane(drives());
    std::atomic<int> held{-1};
    const int row = showCountingHandlesAtEject(pane, held, "MY DISC");
    ASSERT_GE(row, 0);
    DVDListViewCtl& list = pane.DVDList();
    QTest::mouseClick(list.outlineView()->viewport(), Qt::LeftButton, {},
                      list.outlineView()->visualRect(list.model().index(row, 0)).center());
    ASSERT_TRUE(runLoopUntil([&] { return pane.tiles().size() == 3; }, 60000));

    // The first title, played as a double click on its tile plays it.
    QWidget* tile = pane.tiles()[0]->view();
    // A click, a double click and a release at one point, the events a hand's double click gives.
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseDClick(tile, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(tile, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(runLoopUntil([&] { return pane.pvCtl()->isPlaying(); }, 10000));
    // Waits until the player holds a disc file open, so the eject below meets an open handle that
    // the pane must release.
    ASSERT_TRUE(runLoopUntil([&] { return handlesOn(volume) > 0; }, 5000));

    ASSERT_TRUE(clickEject(list, row));
    ASSERT_TRUE(runLoopUntil([&] { return held >= 0; }, 5000));
    // held is the count the ejector saw: zero means every file on the disc was closed before the
    // eject was asked.
    EXPECT_EQ(held, 0);
    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_TRUE(runLoopUntil([&] { return pane.tiles().empty(); }, 5000));
    EXPECT_FALSE(pane.pvCtl()->isPlaying());
    dvdReadingTools() = DVDReadingTools{};
}

// A disc that stops answering once its titles are shown: its title set, opened as the title is
// played, is a pipe with nobody writing, as a read stuck in the drive. The window answers
// meanwhile; once the pipe answers the title plays or tells why it cannot.
TEST_F(Pane, PlayingATitleOfADiscThatStopsAnsweringLeavesTheWindowAnswering) {
    dvdReadingTools().runDiscwarden = false;
    const QString volume = fake.volumes() + "/MY DISC";
    ASSERT_TRUE(dvd_fixture::placeDisc(dvd_fixture::videoTs(), volume));
    DVDViewCtl pane(drives());
    pane.view()->resize(1000, 600);
    pane.view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.view()));
    DVDListViewCtl& list = pane.DVDList();
    const int row = rowNamed(list, "MY DISC");
    ASSERT_GE(row, 0);
    QTest::mouseClick(list.outlineView()->viewport(), Qt::LeftButton, {},
                      list.outlineView()->visualRect(list.model().index(row, 0)).center());
    ASSERT_TRUE(runLoopUntil([&] { return pane.tiles().size() == 3; }, 60000));

    // The title set's IFO, opened when its title is played.
    const QByteArray stuck = QFile::encodeName(volume + "/VIDEO_TS/VTS_01_0.IFO");
    // unlink removes only the volume's entry, a link or a copy made by placeDisc, so the cached
    // disc is untouched; the fifo takes its name.
    ASSERT_EQ(::unlink(stuck.constData()), 0);
    ASSERT_EQ(::mkfifo(stuck.constData(), 0600), 0);
    // The drive answers after a while whatever the window does, so that a frozen one thaws.
    std::atomic<bool> answering{false};
    std::atomic<bool> done{false};
    // Waits up to 1.5 s or until answering, then keeps opening the fifo for writing without
    // blocking. Such an open fails while nobody reads; once a reader waits it succeeds, and the
    // close gives that reader end of file, ending its stuck open.
    std::thread drive([&] {
        for (int waited = 0; waited < 1500 && !answering; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        while (!done) {
            if (const int fd = ::open(stuck.constData(), O_WRONLY | O_NONBLOCK); fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    {
        // The longest gap recorded while the clicks and 600 ms of run loop pass must stay under
        // kAnswersWithinMs; it is also stored as a test property.
        velmora::testing::LongestGap gap;
        QWidget* tile = pane.tiles()[0]->view();
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseDClick(tile, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseRelease(tile, Qt::LeftButton, {}, QPoint(20, 20));
        runLoopUntil([] { return false; }, 600);
        RecordProperty("longest_stall_ms", int(gap.ms()));
        EXPECT_LT(gap.ms(), velmora::testing::kAnswersWithinMs);
    }
    // Nothing plays while the fifo has not answered.
    EXPECT_FALSE(pane.pvCtl()->isPlaying());

    answering = true;
    EXPECT_TRUE(
        runLoopUntil([&] { return pane.pvCtl()->isPlaying() || !alerts->shown().empty(); }, 20000));
    // The player is stopped before the drive thread is told to end and joined.
    pane.pvCtl()->forceStop();
    done = true;
    drive.join();
    dvdReadingTools() = DVDReadingTools{};
}

// The disc browsed in the Folder tab: a file on it played there, then the DVD tab chosen (which
// stops the other players) and the disc ejected. No player may keep the disc busy.
TEST_F(Pane, EjectAfterAnotherPanePlayedAFileOnTheDiscLeavesNoHandle) {
    dvdReadingTools().runDiscwarden = false;
    const QString volume = fake.volumes() + "/MY DISC";
    ASSERT_TRUE(dvd_fixture::placeDisc(dvd_fixture::videoTs(), volume));
    QWidget host;
    // A player outside the DVD pane, on its own host widget, plays a VOB straight from the disc.
    const auto folderPlayer = player::MyPlayerCtl::create();
    folderPlayer->createPlayerOnView(&host);
    ASSERT_TRUE(folderPlayer->loadProbewick(volume + "/VIDEO_TS/VTS_01_1.VOB"));
    folderPlayer->clickPlay();
    ASSERT_TRUE(runLoopUntil([&] { return folderPlayer->isPlaying(); }, 10000));

    DVDViewCtl pane(drives());
    // Choosing the DVD tab stops every player but the pane's own, which releases the folder
    // player's hold on the disc.
    player::MyPlayerCtl::stopAllOthersAndNotPauseiTunes(pane.pvCtl());
    ASSERT_FALSE(folderPlayer->isPlaying());
    std::atomic<int> held{-1};
    const int row = showCountingHandlesAtEject(pane, held, "MY DISC");
    ASSERT_GE(row, 0);
    DVDListViewCtl& list = pane.DVDList();
    ASSERT_TRUE(clickEject(list, row));
    ASSERT_TRUE(runLoopUntil([&] { return held >= 0; }, 5000));
    EXPECT_EQ(held, 0);
    EXPECT_TRUE(alerts->shown().empty());
    dvdReadingTools() = DVDReadingTools{};
}

// A computer with no optical drive at all: only disc folders and images in the volumes folder.
struct NoDrive : ::testing::Test {
    // No addDrive call, so the drive list holds only what the volumes folder holds.
    void SetUp() override {
        foundation::setAlertPresenter(alerts);
        dvdReadingTools().runDiscwarden = false;
        getGlobalDictionary().setObject("MainWindow", "CurrentWindowState");
    }
    void TearDown() override {
        foundation::setAlertPresenter(nullptr);
        getGlobalDictionary().removeObjectForKey("CurrentWindowState");
        dvdReadingTools() = DVDReadingTools{};
    }
    std::shared_ptr<DeviceDataSource> drives() {
        return std::make_shared<DeviceDataSource>(fake.env, 0);
    }
    // The one disc placed, chosen in the drive list: its one title shows.
    static void chooseTheOneDisc(DVDViewCtl& pane) {
        DVDListViewCtl& list = pane.DVDList();
        // The helper uses ASSERT, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test
        // when it fails.
        ASSERT_EQ(list.dsDVDList().arrDVDList().size(), 1u);
        list.outlineView()->selectionModel()->select(list.model().index(0, 0),
                                                     QItemSelectionModel::ClearAndSelect);
        ASSERT_TRUE(runLoopUntil([&] { return pane.tiles().size() == 1; }, 60000));
    }
    // Its audio choice holds two named apart.
    void expectTwoDistinctAudioChoices() {
        DVDViewCtl pane(drives());
        ASSERT_NO_FATAL_FAILURE(chooseTheOneDisc(pane));
        QComboBox* audio = pane.pptbtnLanguage();
        ASSERT_EQ(audio->count(), 2);
        EXPECT_NE(audio->itemText(0), audio->itemText(1)) << audio->itemText(0).toStdString();
    }
    FakeDrives fake;
    std::shared_ptr<foundation::ScriptedAlerts> alerts =
        std::make_shared<foundation::ScriptedAlerts>();
};

TEST_F(NoDrive, ADiscRemovedWhileShownLeavesTheInsertDiscTipsAndNoTile) {
    ASSERT_TRUE(dvd_fixture::placeDisc(dvd_fixture::videoTs(), fake.volumes() + "/MY DISC"));
    DVDViewCtl pane(drives());
    pane.view()->resize(1000, 600);
    pane.view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.view()));
    DVDListViewCtl& list = pane.DVDList();
    ASSERT_EQ(list.dsDVDList().arrDVDList().size(), 1u);
    list.outlineView()->selectionModel()->select(list.model().index(0, 0),
                                                 QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(runLoopUntil([&] { return pane.tiles().size() == 3; }, 60000));
    auto* heading = pane.view()->findChild<QLabel*>("txtfMountPointName");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), "MY DISC");
    ASSERT_TRUE(pane.showsPlayerInterface());

    QDir(fake.volumes() + "/MY DISC").removeRecursively();
    list.refreshViewAndlistViewReloadData();
    EXPECT_TRUE(runLoopUntil([&] { return !pane.showsPlayerInterface(); }, 5000))
        << "the pane still shows the disc that has gone";
    EXPECT_TRUE(list.dsDVDList().arrDVDList().empty());
    EXPECT_TRUE(pane.tiles().empty());
    EXPECT_EQ(heading->text(), "");
    pane.view()->hide();
}

TEST_F(NoDrive, ADiscFolderCopiedInIsListedEveryTime) {
    const QString disc = dvd_fixture::videoTs();
    volumes::WorkspaceNotifier notifier(volumes::workspaceNotificationCenter(), fake.volumes(),
                                        100);
    DVDViewCtl pane(drives());
    DVDListViewCtl& list = pane.DVDList();
    // Records the device path of each mount notice posted on the workspace center.
    struct MountLog {
        MountLog() {
            volumes::workspaceNotificationCenter().addObserver(
                this, QString::fromLatin1(volumes::kWorkspaceDidMountNotification), nullptr,
                [this](const foundation::Notification& note) {
                    paths << note.userInfo.value(QString::fromLatin1(volumes::kDevicePathKey))
                                 .toString();
                });
        }
        ~MountLog() { volumes::workspaceNotificationCenter().removeObserver(this); }
        QStringList paths;
    } mounts;
    const QStringList& mounted = mounts.paths;
    for (int i = 0; i < 10; ++i) {
        const QString volume = fake.volumes() + QStringLiteral("/COPY %1").arg(i);
        // A copy makes the folder first; its VIDEO_TS comes once the folder was seen.
        ASSERT_TRUE(QDir().mkpath(volume));
        ASSERT_TRUE(runLoopUntil([&] { return mounted.contains(volume); }, 5000));
        ASSERT_TRUE(dvd_fixture::placeDisc(disc, volume));
        // The copy must still be listed once its VIDEO_TS arrives, though its folder was first
        // seen without one.
        EXPECT_TRUE(
            runLoopUntil([&] { return rowNamed(list, QFileInfo(volume).fileName()) >= 0; }, 5000))
            << "copy " << i << " is not listed";
    }
    // Ten copies, ten rows: none is dropped or listed twice.
    EXPECT_EQ(list.dsDVDList().arrDVDList().size(), 10u);
}

TEST_F(NoDrive, TwoAudioTracksWithoutALanguageAreToldApart) {
    ASSERT_TRUE(
        dvd_fixture::placeDisc(dvd_fixture::videoTs({1}, true), fake.volumes() + "/TWO TRACKS"));
    expectTwoDistinctAudioChoices();
}

TEST_F(NoDrive, TwoAudioTracksOfOneLanguageAreToldApart) {
    ASSERT_TRUE(
        dvd_fixture::placeDisc(dvd_fixture::twoTrackVideoTs("en"), fake.volumes() + "/COMMENTARY"));
    expectTwoDistinctAudioChoices();
}

// A 610-second title declaring en, fr and de whose VOB holds two streams, numbered 0x81 (440
// Hz) and 0x82 (880 Hz): the first declared track is the one missing.
void authorFirstTrackGoneDisc(const QString& work, const QString& volume) {
    // Each run has a five-minute limit (300000 ms); a failing run fails the test with the tool's
    // standard error.
    const auto run = [&](const QString& program, const QStringList& arguments) {
        foundation::ProcessOptions options;
        options.workingFolder = work;
        options.timeLimitMs = 300000;
        const auto result = foundation::runProcess(program, arguments, options);
        ASSERT_TRUE(result.succeeded()) << result.standardError.toStdString();
    };
    const QStringList quiet{"-hide_banner", "-loglevel", "error", "-y"};
    // One 10-second clip with two AC3 tones, 440 Hz and 880 Hz, then joined 62 times as in the
    // fixture.
    run("ffmpeg",
        quiet + QStringList{
                    "-f",      "lavfi",    "-i",   "color=c=0x3060a0:s=352x240:r=30000/1001:d=10",
                    "-f",      "lavfi",    "-i",   "sine=frequency=440:sample_rate=48000:d=10",
                    "-f",      "lavfi",    "-i",   "sine=frequency=880:sample_rate=48000:d=10",
                    "-map",    "0:v",      "-map", "1:a",
                    "-map",    "2:a",      "-t",   "10",
                    "-target", "ntsc-dvd", "-s",   "352x240",
                    "-b:v",    "300k",     "-c:a", "ac3",
                    "-b:a",    "64k",      "-ac",  "2",
                    "clip.mpg"});
    QFile list(work + "/list.txt");
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    for (int i = 0; i < 62; ++i)
        list.write("file 'clip.mpg'\n");
    list.close();
    run("ffmpeg", quiet + QStringList{"-f", "concat", "-safe", "0", "-i", "list.txt", "-map", "0:v",
                                      "-map", "0:a", "-c", "copy", "-f", "dvd", "title.mpg"});
    qputenv("VIDEO_FORMAT", "NTSC");
    // The first run makes a title set declaring three AC3 tracks, en, fr and de; the second, -T,
    // writes the table of titles.
    run("dvdauthor", {"-o", volume, "-t", "-a", "ac3+en,ac3+fr,ac3+de", "title.mpg"});
    run("dvdauthor", {"-o", volume, "-T"});
    const std::string vob = (volume + "/VIDEO_TS/VTS_01_1.VOB").toStdString();
    // Renumbered from the top, so no two streams share a number on the way: 0x81 becomes 0x82
    // before 0x80 becomes 0x81, while the other order would leave two streams at 0x81. Each call
    // must report more than zero changes.
    ASSERT_GT(media_fixtures::renumberSoundStream(vob, 0x81, 0x82), 0);
    ASSERT_GT(media_fixtures::renumberSoundStream(vob, 0x80, 0x81), 0);
}

TEST_F(NoDrive, TheAudioChoiceOffersTheDeclaredTracksTheDiscHoldsByTheirNumbers) {
    QTemporaryDir work;
    ASSERT_NO_FATAL_FAILURE(authorFirstTrackGoneDisc(work.path(), fake.volumes() + "/FIRSTGONE"));
    DVDViewCtl pane(drives());
    ASSERT_NO_FATAL_FAILURE(chooseTheOneDisc(pane));
    QComboBox* audio = pane.pptbtnLanguage();
    QStringList texts;
    QList<int> ids;
    for (int i = 0; i < audio->count(); ++i) {
        // The language; the rest is what the tables say of the stream.
        texts << audio->itemText(i).section(' ', 0, 0);
        ids << audio->itemData(i).toInt();
    }
    // Three declared tracks against streams 0x81 and 0x82: only fr and de are offered, by those
    // numbers, and fr is chosen.
    EXPECT_EQ(texts, (QStringList{"fr", "de"}));
    EXPECT_EQ(ids, (QList<int>{0x81, 0x82}));
    EXPECT_EQ(audio->currentIndex(), 0);
}

TEST_F(NoDrive, ALongDiscNameNeitherHidesTheDriveListNorWidensThePane) {
    // Fifteen characters eight times plus "END": a 123-character name.
    const QString name = QString("LONG_DISC_NAME_").repeated(8) + "END";
    ASSERT_TRUE(dvd_fixture::placeDisc(dvd_fixture::videoTs({1}), fake.volumes() + "/" + name));
    DVDViewCtl pane(drives());
    pane.view()->resize(800, 600);
    pane.view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.view()));
    DVDListViewCtl& list = pane.DVDList();
    const int listWidth = list.outlineView()->width();
    ASSERT_GT(listWidth, 100);
    list.outlineView()->selectionModel()->select(list.model().index(0, 0),
                                                 QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(runLoopUntil([&] { return pane.tiles().size() == 1; }, 60000));
    // Lets layout settle after the tile arrives, before the widths are read.
    QTest::qWait(100);
    EXPECT_EQ(list.outlineView()->width(), listWidth) << "the drive list was squeezed";
    EXPECT_LE(pane.view()->width(), 800);
    EXPECT_LE(pane.view()->minimumSizeHint().width(), 800);
    pane.view()->hide();
}

TEST_F(NoDrive, TheAudioChoiceShowsItsTracksWholeAndNothingBlackStandsBeforePlay) {
    ASSERT_TRUE(
        dvd_fixture::placeDisc(dvd_fixture::twoTrackVideoTs("en"), fake.volumes() + "/COMMENTARY"));
    DVDViewCtl pane(drives());
    pane.view()->resize(1000, 600);
    pane.view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.view()));
    DVDListViewCtl& list = pane.DVDList();
    list.outlineView()->selectionModel()->select(list.model().index(0, 0),
                                                 QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(runLoopUntil([&] { return pane.tiles().size() == 1; }, 60000));
    QTest::qWait(100);
    QComboBox* audio = pane.pptbtnLanguage();
    ASSERT_EQ(audio->count(), 2);
    // Each track's text plus 20 pixels must fit the choice's width, so no text is cut.
    for (int i = 0; i < audio->count(); ++i)
        EXPECT_GE(audio->width(), audio->fontMetrics().horizontalAdvance(audio->itemText(i)) + 20)
            << audio->itemText(i).toStdString() << " is cut at " << audio->width();
    // Under the tiles, above the choices: the pane's own colour, no black box of a player.
    const QImage shot = pane.view()->grab().toImage();
    // The tiles' scroll area, found by its object name, with its top left mapped from its parent
    // into the pane's coordinates.
    const QRect tiles = pane.view()->findChild<QScrollArea*>("_scorller")->geometry();
    const QPoint topLeft = pane.view()
                               ->findChild<QScrollArea*>("_scorller")
                               ->parentWidget()
                               ->mapTo(pane.view(), tiles.topLeft());
    const int below = topLeft.y() + tiles.height() + 10;
    const int above = audio->mapTo(pane.view(), QPoint(0, 0)).y() - 5;
    int black = 0;
    // Every fourth pixel from 10 below the tiles to 5 above the audio choice; a gray value under
    // 16 counts as black.
    for (int y = below; y < above; y += 4)
        for (int x = topLeft.x(); x < topLeft.x() + tiles.width(); x += 4)
            black += qGray(shot.pixel(x, y)) < 16;
    EXPECT_EQ(black, 0) << "black points under the tiles before any play";
    pane.view()->hide();
}

// Cut in its middle, so that the title's own number at the end still shows.
TEST(DvdTiles, ALongTitleNameIsCutInItsMiddle) {
    DVDContentView content;
    DVDItemViewController tile(&content);
    tile.driverName = "LONG_DISC_NAME";
    tile.setItemDict(title(1, 1, 610));
    DVDItemView* view = tile.view();
    QLabel* name = view->nameField();
    // At 230 pixels the 25-character name cannot fit, so it is cut in its middle, keeping its end
    // "1_1", and still fits the label; at 900 it shows whole.
    content.resize(230, 200);
    content.show();
    view->show();
    view->resize(230, DVDItemView::kHeight);
    EXPECT_EQ(view->name(), "LONG_DISC_NAME_Title_01_1");
    const QString cut = drawnName(view);
    EXPECT_TRUE(cut.contains(QChar(0x2026))) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith("1_1")) << cut.toStdString();
    EXPECT_LE(name->fontMetrics().horizontalAdvance(cut), name->width());
    view->resize(900, DVDItemView::kHeight);
    EXPECT_EQ(drawnName(view), "LONG_DISC_NAME_Title_01_1");
}

TEST(DvdWatch, DrivesAreAskedOnWorkersOnlyWhateverVolumeMounts) {
    FakeDrives fake;
    fake.addDrive("sr0", "SLOW DRIVE");
    fake.setDisc("sr0", "dvd");
    fake.mount("sr0", "FILM", "udf", true, "FILM");
    std::atomic<int> asked{0};
    std::atomic<int> onMain{0};
    const auto answer = fake.env.mediaState;
    // Wraps the drive query to count all calls and those on the main thread, sleeping 150 ms first
    // as a slow drive would.
    fake.env.mediaState = [&, answer](const QString& node) {
        ++asked;
        if (foundation::isMainThread())
            ++onMain;
        // A drive spinning up answers this slowly, or slower.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return answer(node);
    };
    {
        // The pane is built and destroyed inside this block, before the counters are checked.
        DVDViewCtl pane(std::make_shared<DeviceDataSource>(fake.env, 100));
        const auto& rows = pane.DVDList().dsDVDList().arrDVDList();
        // Waits until the first row is the mounted DVD.
        ASSERT_TRUE(runLoopUntil(
            [&] { return !rows.empty() && rows.front()->kind == kDVDVolumeKind; }, 5000));
        // Any volume's mount or unmount refreshes the drive list.
        auto& workspace = volumes::workspaceNotificationCenter();
        for (int i = 0; i < 4; ++i) {
            // Four mount and unmount pairs; the first row must still be FILM afterwards.
            workspace.postNotificationName(
                QString::fromLatin1(volumes::kWorkspaceDidMountNotification), nullptr,
                {{QString::fromLatin1(volumes::kDevicePathKey), fake.volumes() + "/STICK"}});
            workspace.postNotificationName(
                QString::fromLatin1(volumes::kWorkspaceDidUnmountNotification), nullptr, {});
        }
        runLoopUntil([] { return false; }, 400);
        EXPECT_EQ(rows.front()->name, "FILM");
    }
    // Workers may still be inside a drive query, which touches asked and onMain; waiting up to 5 s
    // for detached threads lets them finish before the counters are read.
    foundation::Thread::waitForDetached(5000);
    EXPECT_GT(asked, 0);
    EXPECT_EQ(onMain, 0);
}

} // namespace
} // namespace velmora::folders
