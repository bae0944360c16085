// The grids on a real device volume read through the device database layer: the Music grid,
// an album list and both photo groups.

#include "FrontUI/access/operations/operations_fixture.h"

#include "FrontUI/access/catalogue/device_db.h"
#include "FrontUI/access/devices/device_db_manager.h"
#include "FrontUI/access/operations/device_operations.h"
#include "FrontUI/access/operations/device_volume_operations.h"
#include "FrontUI/browsers/common_icon_view_ctl.h"
#include "FrontUI/browsers/icon_list_view_ctl.h"
#include "FrontUI/browsers/photo_icon_view_ctl.h"
#include "fixtures/photo_db.h"
#include "ipoddb_api/PhotoManager.h"
#include "platform/foundation/run_loop.h"
#include "support/test_files.h"

namespace velmora::testing {
namespace {

using namespace velmora::access;

// Adds nothing to OperationsTest. It only groups these checks under their own name.
class GridsOnAVolume : public OperationsTest {};

TEST_F(GridsOnAVolume, MusicGridAlbumListAndBothPhotoGroups) {
    // An empty ID means mounting failed, and nothing below could run.
    const QString id = mountDevice(QStringLiteral("Grid Pod"));
    ASSERT_FALSE(id.isEmpty());
    const QString volume = sharedEnvironment->volumes.file(QStringLiteral("Grid Pod"));
    // The Music category's ID is found by its kind among the device's categories.
    const QString musicID = categoryOfKind(IM_ZUVW_GetCategory_Only(nullptr, id), ml::kMusic);
    ASSERT_FALSE(musicID.isEmpty());
    // Three tagged files, two of which share an album. The grid must therefore show exactly two
    // albums, and the non-ASCII titles must survive the trip through the tags.
    for (const auto& [file, title, album] :
         {std::tuple{"a.mp3", "Aube", "Nuits 北極"}, std::tuple{"b.mp3", "夜明け", "Nuits 北極"},
          std::tuple{"c.mp3", "Solo", "Altiplano"}}) {
        const QString path = mp3(QString::fromUtf8(file), tagged(title, "Ensemble", album, "Folk"));
        ASSERT_TRUE(IM_ZUVW_AddItemInCategory(nullptr, id, musicID, path, {}));
    }

    // A fresh database object over the mounted device. Its category list is reloaded before any
    // category is looked up by kind.
    const DeviceDBPtr device =
        DeviceDB::create(id, QStringLiteral("Grid Pod"), QStringLiteral("icon"));
    device->reloadCategoryList();
    const CategoryDBPtr music = device->getCategoryDBFromCategoryKind(ml::kMusic);
    ASSERT_TRUE(music);

    browsers::CommonIconViewCtl grid;
    grid.setCategoryDB(music);
    grid.reloadDataToView();
    // The grid fills asynchronously, so the run loop is turned for up to 20 seconds until two
    // entries appear.
    ASSERT_TRUE(foundation::runLoopUntil([&] { return grid.arrData().size() == 2; }, 20000));
    QStringList titles;
    for (const auto& item : grid.arrData())
        titles << item->imageTitle();
    // The titles are sorted, because only which albums appear is asserted here, not their order.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"Altiplano", "Nuits 北極"}));

    // The album list is sized before it is shown, so the view has rows to lay out. The album view
    // of "Nuits 北極" then holds its two tracks in rows 0 and 1.
    browsers::iconListViewCtl list;
    list.view()->resize(600, 400);
    list.setCategoryDB(music);
    list.setViewKind(browsers::kAlbumView);
    list.setValueOfViewKind(QStringLiteral("Nuits 北極"));
    list.showCategory();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !list.isPreparing(); }, 20000));
    ASSERT_EQ(list.arrForShow().size(), 1u);
    EXPECT_EQ(list.cellValue("Name", 0).toString() + list.cellValue("Name", 1).toString(),
              QStringLiteral("Aube夜明け"));
    // Row 2 lies in the block's padding, not on a track, so it is not a valid row.
    EXPECT_FALSE(list.isValidRow(2));

    // Two synced photos in the photo database and one camera picture.
    const QString thumbs = volume + QStringLiteral("/Photos/Thumbs");
    ASSERT_TRUE(QDir().mkpath(thumbs));
    auto photos = CPhotoManager::Create(QFile::encodeName(thumbs).constData(), 14);
    ASSERT_TRUE(photos);
    for (int seed : {1, 2}) {
        const QString picture = volume + QStringLiteral("/p%1.png").arg(seed);
        fixtures::save_picture(fixtures::gradient_picture(64, 48, seed),
                               QFile::encodeName(picture).toStdString(), 13);
        ASSERT_EQ(photos->AddPhoto(QFile::encodeName(picture).constData()), 0);
        QFile::remove(picture);
    }
    ASSERT_GT(photos->Write(
                  QFile::encodeName(volume + QStringLiteral("/Photos/Photo Database")).constData()),
              0);
    // One picture in the camera folder forms the second group.
    ASSERT_TRUE(QDir().mkpath(volume + "/DCIM/100APPLE"));
    fixtures::save_picture(fixtures::gradient_picture(32, 32, 3),
                           QFile::encodeName(volume + "/DCIM/100APPLE/IMG_1.JPG").toStdString(), 2);
    // The connected device's photo manager must read the database just written before the grid
    // asks for it.
    const auto connected = connectedDevice(id);
    ASSERT_TRUE(connected && connected->photoMgr());
    ASSERT_GE(
        connected->photoMgr()->Read(QFile::encodeName(connected->photoMgrReadPath()).constData()),
        0);

    CategoryDB::resetPhotoFolderForTesting();
    browsers::PhotoIconViewCtl photoGrid;
    // Of the pane links, only the third and fifth are set. They both resolve to this one device.
    photoGrid.setPaneLinks(
        {{}, {}, [&] { return device; }, {}, [&] { return DeviceDBList{device}; }});
    photoGrid.setCategoryDB(CategoryDB::create(QStringLiteral("Photos"),
                                               QString::fromLatin1(kPhotoCategoryID),
                                               QStringLiteral("Photos"), id));
    photoGrid.reload(true);
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !photoGrid.isLoading(); }, 20000));
    const auto groups = photoGrid.groups();
    // The synced photos come first, two of them. The camera picture follows at offset 2 under a
    // title ending with the device's name.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].length, 2);
    EXPECT_EQ(groups[1].location, 2);
    EXPECT_EQ(groups[1].length, 1);
    EXPECT_TRUE(groups[1].title.endsWith(QStringLiteral("Taken by Grid Pod")));
    // Every cell points at a file that exists on disk.
    for (const auto& cell : photoGrid.arrData())
        EXPECT_TRUE(QFileInfo(cell->pathOfFile()).isFile()) << cell->pathOfFile().toStdString();
    // The music category's ACS thread is stopped before the objects made here go out of scope.
    music->stopACSThread();
}

} // namespace
} // namespace velmora::testing
