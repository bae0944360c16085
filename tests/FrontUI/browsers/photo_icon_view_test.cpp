// The photo grid: its two groups over the cells, headers that never count as cells, drags,
// the export to the folder pane's folder and drops into the device's Music.

#include "FrontUI/browsers/photo_icon_view_ctl.h"

#include "FrontUI/access/catalogue/catalogue_fixture.h"
#include "FrontUI/widgets/drag_badges.h"
#include "FrontUI/widgets/slice_manager.h"
#include "common_icon_view_fixture.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/run_loop.h"
#include "platform/media/media_fixtures.h"
#include "support/test_files.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>

namespace velmora::testing {
namespace {

using browsers::PhotoIconViewCtl;
using foundation::NotificationCenter;

// Fixture for the photo grid: three synced blue pictures (cells 0 to 2) and two camera entries, of
// which only IMG_0001.JPG is written to disk while gone.JPG stays a bare name, so cell 4 always
// points at a missing file.
class PhotoGridTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        // Alerts go to a scripted presenter, so nothing the grid raises waits on a modal dialog;
        // TearDown removes it again.
        foundation::setAlertPresenter(std::make_shared<foundation::ScriptedAlerts>());
        // Resets the photo folder kept by CategoryDB, so that a folder set in one test is not seen
        // by the next.
        access::CategoryDB::resetPhotoFolderForTesting();
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        // Writes db_0.jpg to db_2.jpg with the same blue picture; these become the first group
        // when load(true) is used.
        for (int i = 0; i < 3; ++i) {
            synced << pictures.file(QStringLiteral("db_%1.jpg").arg(i));
            picture.save(synced.last(), "JPG");
        }
        // gone.JPG is listed but never saved, so the grid gets a camera path with no file behind
        // it.
        camera << pictures.file("IMG_0001.JPG") << pictures.file("gone.JPG");
        picture.save(camera.first(), "JPG");
        // The name holds a %@ on purpose: the header test checks that it is shown as plain text
        // and is never filled in as a format.
        deviceDB = access::DeviceDB::create(device, "Kim's %@ player", "icon");
        // A Music category with ID M1 is the drop target that DragsExportAndDrops expects in the
        // posted destination.
        deviceDB->setArrCategory({access::CategoryDB::create("Music", "M1", "Music", device)});
        // The lambdas read the deviceDB member each time they are called, so tests that assign a
        // new DeviceDB before load() are seen by the grid without setting the links again.
        grid.setPaneLinks({{},
                           {},
                           [this] { return deviceDB; },
                           {},
                           [this] { return access::DeviceDBList{deviceDB}; }});
        grid.setMainWinCtl(&window);
        // A 500 by 400 view leaves room for the header width check (over 300) and for the render
        // into a canvas of the same size.
        grid.controlView()->resize(500, 400);
    }
    void TearDown() override {
        // Waits up to 10 s for every worker the grid started, so none is still running when the
        // grid, the window and the temporary folder are destroyed.
        foundation::runLoopUntil([&] { return grid.runningWorkers() == 0; }, 10000);
        foundation::setAlertPresenter(nullptr);
        CatalogueTest::TearDown();
    }
    // With withSynced false the database list is empty, so only the camera group is built; an
    // ASSERT failure inside this void helper ends the helper, and the calling test keeps running.
    void load(bool withSynced) {
        source->databasePhotos[device] = withSynced ? synced : QStringList();
        source->snapPhotos[device] = camera;
        // The category ID must be kPhotoCategoryID; the reload then rebuilds the cells from the
        // source's lists for this device.
        grid.setCategoryDB(access::CategoryDB::create(
            "Photos", QString::fromLatin1(access::kPhotoCategoryID), "Photos", device));
        grid.reload(true);
        ASSERT_TRUE(foundation::runLoopUntil([&] { return !grid.isLoading(); }, 5000));
    }

    TempFolder pictures;
    QStringList synced, camera;
    access::DeviceDBPtr deviceDB;
    FolderWindow window;
    PhotoIconViewCtl grid;
};

TEST_F(PhotoGridTest, TwoGroupsOverTheCellsAndHeadersNeverSelected) {
    load(true);
    // 5 cells: the three synced pictures followed by the two camera entries.
    ASSERT_EQ(grid.arrData().size(), 5u);
    const auto groups = grid.groups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_TRUE(groups[0].title.endsWith("Uploaded from Mac"));
    EXPECT_EQ(groups[0].location, 0);
    EXPECT_EQ(groups[0].length, 3);
    // The device's name is text in the caption, never a format.
    EXPECT_TRUE(groups[1].title.endsWith("Taken by Kim's %@ player"));
    EXPECT_EQ(groups[1].location, 3);
    EXPECT_EQ(groups[1].length, 2);
    // 7 rows = 5 cells + 2 headers, laid out as header, cells 0 to 2, header, cells 3 and 4.
    EXPECT_EQ(grid.rows().size(), 7u);

    grid.controlView()->keyDownSeletedCategory();
    // Selecting the whole category selects cells only; the two header rows never appear in the
    // selection.
    EXPECT_EQ(grid.selectedCells(), (QList<int>{0, 1, 2, 3, 4}));
    // These are row indexes: row 0 is the first header, row 1 is cell 0 and row 4 is the second
    // header, so only row 1 stays selected.
    grid.controlView()->setSelectionIndexes({0, 1, 4}, false); // a header, a cell, a header
    EXPECT_EQ(grid.selectedCells(), QList<int>{0});
    EXPECT_EQ(grid.controlView()->selectionIndexes(), QList<int>{1});

    // Hiding the first group keeps the selection of the cells still shown.
    grid.selectCells({0, 3});
    grid.setGroupCollapsed(0, true);
    // Collapsing group 0 leaves 4 rows: both headers plus cells 3 and 4; cell 0 drops out of the
    // selection because it is no longer shown.
    EXPECT_EQ(grid.rows().size(), 4u);
    EXPECT_EQ(grid.selectedCells(), QList<int>{3});

    // A header is as wide as the view, so it has a row of its own; a missing picture paints
    // the default one.
    QImage canvas(500, 400, QImage::Format_ARGB32);
    // The render paints every row, including cell 4, whose missing file gets the default picture.
    grid.controlView()->render(&canvas);
    EXPECT_GT(grid.controlView()->visualRect(grid.controlView()->model()->index(0, 0)).width(),
              300);
}

// Loading the grid again while it shows pictures (another device chosen, a reload) starts from
// no cells: the rows of the pictures shown before point at nothing.
TEST_F(PhotoGridTest, ReloadingAShownGridLeavesNoRowOfTheCellsBefore) {
    grid.controlView()->show();
    // Three rounds, each with a differently named device, so each load replaces a grid that
    // already shows cells and headers.
    for (int round = 0; round < 3; ++round) {
        deviceDB = access::DeviceDB::create(device, QStringLiteral("Pod %1").arg(round), "icon");
        load(true);
        // Lets the shown view handle its queued events between rounds, as it would between user
        // actions.
        QApplication::processEvents();
        ASSERT_EQ(grid.arrData().size(), 5u);
        EXPECT_EQ(grid.rows().size(), 7u);
        EXPECT_TRUE(grid.groups()[1].title.endsWith(QStringLiteral("Pod %1").arg(round)));
    }
}

// Another player's pictures under the same names (its camera folder in a volume of the same
// name, the exported copies' folder reused) show as themselves, not as the pictures shown
// before under those names.
TEST_F(PhotoGridTest, PicturesUnderTheNamesOfOnesShownBeforeShowThemselves) {
    // The picture shown in a cell, once read.
    const auto shownColour = [&](int cell) {
        // Polls for up to 5 s: it finds the row of the cell in rows(), reads its picture through
        // PictureRole and samples the centre pixel; JPEG colours are not exact, so callers compare
        // against thresholds such as over 200 or under 60.
        QColor colour;
        const bool read = foundation::runLoopUntil(
            [&] {
                appkit::ImageBrowserView* view = grid.controlView();
                const auto row = std::find(grid.rows().begin(), grid.rows().end(), cell);
                // The cell has no row yet, so polling goes on.
                if (row == grid.rows().end())
                    return false;
                const QImage picture =
                    view->model()
                        ->data(view->model()->index(int(row - grid.rows().begin()), 0),
                               appkit::ImageBrowserModel::PictureRole)
                        .value<QImage>();
                if (picture.isNull())
                    return false;
                colour = picture.pixelColor(picture.width() / 2, picture.height() / 2);
                return true;
            },
            5000);
        EXPECT_TRUE(read) << "no picture shown in cell " << cell;
        return colour;
    };
    // Cell 0 is db_0.jpg and cell 3 is IMG_0001.JPG; both start out blue.
    load(true);
    ASSERT_EQ(grid.arrData().size(), 5u);
    EXPECT_GT(shownColour(0).blue(), 200);
    EXPECT_GT(shownColour(3).blue(), 200);

    // The other player: its own pictures, red, under the first one's names.
    QImage red(16, 16, QImage::Format_RGB32);
    red.fill(Qt::red);
    // The same two paths are rewritten as red, so only the file contents change while the names
    // stay the same.
    for (const QString& path : {synced[0], camera[0]}) {
        QFile::remove(path);
        ASSERT_TRUE(red.save(path, "JPG"));
    }
    deviceDB = access::DeviceDB::create(device, "Other", "icon");
    load(true);
    ASSERT_EQ(grid.arrData().size(), 5u);
    for (const int cell : {0, 3}) {
        const QColor after = shownColour(cell);
        // Red above 200 and blue below 60 means the new file was read, not a picture kept from the
        // earlier load.
        EXPECT_GT(after.red(), 200) << "cell " << cell;
        EXPECT_LT(after.blue(), 60) << "cell " << cell << " shows the first player's picture";
    }
}

// A device name holding a line break heads its camera pictures on one line, as a space.
TEST_F(PhotoGridTest, AGroupHeaderShowsALineBreakAsASpace) {
    // Loads without synced pictures so that row 0 is the camera group's header, then grabs that
    // header's pixels from the viewport.
    const auto header = [&](const QString& name) {
        deviceDB = access::DeviceDB::create(device, name, "icon");
        load(false);
        appkit::ImageBrowserView* view = grid.controlView();
        const QRect rect = view->visualRect(view->model()->index(0, 0));
        return view->viewport()->grab(rect).toImage();
    };
    const QImage broken = header(QStringLiteral("Kim's\nplayer"));
    const QImage spaced = header(QStringLiteral("Kim's player"));
    ASSERT_FALSE(spaced.isNull());
    // The two grabs must match pixel for pixel, so the line break is drawn as a single space.
    EXPECT_TRUE(broken == spaced) << "the break shows in the header";
}

TEST_F(PhotoGridTest, CameraOnlyIsOneGroupAndUnknownDevice) {
    // The ID "other" differs from the fixture's device, so the header uses the unknown device
    // text.
    deviceDB = access::DeviceDB::create("other", "x", "icon");
    load(false);
    const auto groups = grid.groups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_TRUE(groups[0].title.endsWith("Taken by unknown device"));
    EXPECT_EQ(groups[0].location, 0);
    EXPECT_EQ(groups[0].length, 2);
}

TEST_F(PhotoGridTest, DragsExportAndDrops) {
    load(true);
    grid.selectCells({0, 1, 2, 3, 4});
    appkit::TransferMimeData data;
    // Rows 0, 1 and 5 are a header, cell 0 and cell 3; the header is skipped, so 2 items are
    // written, and item 1 is cell 3, camera[0].
    EXPECT_EQ(grid.imageBrowserWriteItemsAtIndexes(grid.controlView(), {0, 1, 5}, &data), 2);
    EXPECT_TRUE(data.hasFilePromise());
    EXPECT_EQ(appkit::transferItems(&data)[1].toMap(),
              (QVariantMap{{"type", "Photos"}, {"path", camera[0]}, {"deviceID", device}}));

    std::vector<QVariantList> posted;
    NotificationCenter::defaultCenter().addObserver(
        this, browsers::kTransferDataNotification, nullptr, [&](const foundation::Notification& n) {
            posted.push_back(n.userInfo.value("Data").toList());
        });
    // window.folder is still empty here, so nothing is posted; setting it makes the next call post
    // one batch with all 5 selected cells.
    grid.transferMedia(); // no folder: nothing
    window.folder = home.path();
    grid.transferMedia();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].size(), 5);
    EXPECT_EQ(posted[0][0].toMap().value("dstDict").toMap(),
              (QVariantMap{{"type", "Mac"}, {"path", home.path()}}));

    appkit::TransferMimeData fromFolder;
    fromFolder.setTransferItems({QVariantMap{{"type", "Mac"}, {"path", "/x/a.jpg"}},
                                 QVariantMap{{"type", "Mac"}, {"path", "/x/notes.txt"}}});
    appkit::TransferMimeData other;
    // Pictures and untransferable files skipped: refused, nothing posted.
    EXPECT_EQ(grid.controlView()->draggingEntered(grid.controlView(), &fromFolder, &other),
              Qt::IgnoreAction);
    EXPECT_FALSE(grid.controlView()->performDragOperation(grid.controlView(), &fromFolder, &other));
    fromFolder.setTransferItems({QVariantMap{{"type", "Mac"}, {"path", "/x/a.jpg"}},
                                 QVariantMap{{"type", "Mac"}, {"path", "/x/song.mp3"}}});
    // song.mp3 is the only item that gets through, and it is posted to the Music category M1 of
    // the device.
    EXPECT_TRUE(grid.controlView()->performDragOperation(grid.controlView(), &fromFolder, &other));
    ASSERT_EQ(posted.size(), 2u);
    ASSERT_EQ(posted[1].size(), 1);
    EXPECT_EQ(posted[1][0].toMap().value("dstDict").toMap(),
              (QVariantMap{{"type", "Device"}, {"deviceID", device}, {"categoryID", "M1"}}));
    // Without a Music category nothing is taken.
    deviceDB->setArrCategory({});
    // With the category list empty there is no Music target, so the same drop is refused.
    EXPECT_FALSE(grid.controlView()->performDragOperation(grid.controlView(), &fromFolder, &other));
    // The observer's lambda captures local variables by reference, so it has to be removed before
    // the test returns.
    NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(PhotoGridTest, TwelveCellsShowTheTwoDigitBadge) {
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::green);
    // Adds db_3 to db_9: 10 synced + 2 camera = 12 cells.
    for (int i = 3; i < 10; ++i) {
        synced << pictures.file(QStringLiteral("db_%1.jpg").arg(i));
        picture.save(synced.last(), "JPG");
    }
    load(true);
    ASSERT_EQ(grid.arrData().size(), 12u);
    grid.controlView()->keyDownSeletedCategory();
    appkit::TransferMimeData data;
    EXPECT_EQ(grid.imageBrowserWriteItemsAtIndexes(grid.controlView(),
                                                   grid.controlView()->selectionIndexes(), &data),
              12);
    const QImage badge = grid.controlView()->draggingImageFromSelection();
    ASSERT_FALSE(badge.isNull());
    // The drag badge for 12 items matches the one built for 12 and differs from the one for 5, so
    // the count is drawn into it.
    EXPECT_EQ(badge, widgets::listDragBadge(12));
    EXPECT_NE(badge, widgets::listDragBadge(5));
    const QImage two =
        widgets::IMSliceManager::defaultSliceManager().slice("Drag_BG_Two", "controll.png");
    // A two-digit count uses a badge the size of the Drag_BG_Two slice.
    EXPECT_EQ(badge.size(), two.size());
}

TEST_F(PhotoGridTest, ClipCellsShowACapturedFrame) {
    const QString clip = pictures.file("CLIP.MP4");
    // A video-only MP4 fixture is copied under a camera-style name, so the single camera cell is a
    // clip.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(media_fixtures::files().videoOnlyMp4), clip));
    camera = QStringList{clip};
    load(false);
    ASSERT_EQ(grid.arrData().size(), 1u);
    const auto& cell = grid.arrData()[0];
    EXPECT_TRUE(cell->isClip());
    // The frame may come while the grid still loads: only its arrival is certain.
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return !cell->imageRepresentation().value<QImage>().isNull(); }, 20000));
    // imageVersion 1 after the first frame shows that the image was set once; the width check
    // shows the frame was scaled to at most kThumbnailSide.
    EXPECT_EQ(cell->imageVersion(), 1u);
    EXPECT_LE(cell->imageRepresentation().value<QImage>().width(), appkit::kThumbnailSide);
}

TEST_F(PhotoGridTest, ClipsPlayPicturesOpen) {
    load(true);
    QStringList opened;
    grid.setOpenFile([&](const QString& path) { opened << path; });
    grid.openCell(0);
    // Cell 4 is gone.JPG, which was never written, and cell 99 is out of range; neither reaches
    // the open callback.
    grid.openCell(4); // gone: nothing opened
    grid.openCell(99);
    EXPECT_EQ(opened, QStringList{grid.arrData()[0]->pathOfFile()});
}

} // namespace
} // namespace velmora::testing
