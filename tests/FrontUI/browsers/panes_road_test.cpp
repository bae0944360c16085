// Both panes on the real layers: a device volume written by libgpod and the library service.
// The sidebars list the categories, the track lists the tracks, and an edit made in the
// device's list reaches the device database.

#include "FrontUI/access/operations/operations_fixture.h"

#include "FrontUI/access/catalogue/device_db.h"
#include "FrontUI/browsers/common_icon_view_ctl.h"
#include "FrontUI/browsers/device_view_ctl.h"
#include "FrontUI/browsers/itunes_view_ctl.h"
#include "platform/foundation/run_loop.h"

namespace velmora::testing {
namespace {

using namespace velmora::access;

class PanesRoad : public OperationsTest {};

QStringList rowNames(const browsers::CommonListViewDataSource& data) {
    QStringList names;
    for (int row = 0; row < data.rowCount(); ++row)
        names.append(data.rowItemData(row)->name());
    return names;
}

TEST_F(PanesRoad, BothPanesListAndEditTheDevice) {
    const QString deviceID = mountDevice(QStringLiteral("Trail"));
    ASSERT_FALSE(deviceID.isEmpty());
    const QString deviceMusic =
        categoryOfKind(IM_ZUVW_GetCategory_Only(nullptr, deviceID), ml::kMusic);
    const QString libraryMusic =
        categoryOfKind(IM_ZUVW_GetCategory_Only(nullptr, library), ml::kMusic);
    ASSERT_FALSE(deviceMusic.isEmpty());
    const QString song = mp3(QStringLiteral("a.mp3"), tagged("Río", "Banda", "Sur", "Folk"));
    ASSERT_TRUE(IM_ZUVW_AddItemInCategory(nullptr, deviceID, deviceMusic, song, {}));
    ASSERT_TRUE(IM_ZUVW_AddItemInCategory(
        nullptr, library, libraryMusic,
        mp3(QStringLiteral("b.mp3"), tagged("Lago", "Coro", "Norte", "Pop")), {}));

    browsers::DeviceViewCtl devicePane;
    browsers::iTunesViewCtl libraryPane;
    const DeviceDBPtr device =
        DeviceDB::create(deviceID, QStringLiteral("Trail"), QStringLiteral("Trail"));
    libraryPane.getiTunesDB()->reloadCategoryList();
    libraryPane.iTunesDeviceDBGetCategory();
    devicePane.deviceChanged(device);
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return devicePane.getCategoryDB() && libraryPane.getCategoryDB(); }, 20000));
    EXPECT_GE(devicePane.sidebar()->dataSource()->rowCount(
                  devicePane.sidebar()->dataSource()->libraryGroup()),
              1);
    EXPECT_EQ(devicePane.getCategoryDB()->categoryKind(), ml::kMusic);
    EXPECT_EQ(libraryPane.getCategoryDB()->categoryKind(), ml::kMusic);

    // Music opens as the group grid: one album on each side.
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] {
            return devicePane.grids()->icons().arrData().size() == 1 &&
                   libraryPane.grids()->icons().arrData().size() >= 1;
        },
        20000));
    // The list/icon switches choose the track lists.
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.postNotificationName(QStringLiteral("MainWndCtl_DeviceDisplayToListViewNotification"),
                                &devicePane, {{QStringLiteral("MacTabIndex"), 0}});
    center.postNotificationName(QStringLiteral("MainWndCtl_MacDisplayToListViewNotification"),
                                &libraryPane, {{QStringLiteral("MacTabIndex"), 0}});
    EXPECT_EQ(devicePane.getCurViewIndex(), browsers::kListMode);
    EXPECT_EQ(libraryPane.getCurViewIndex(), browsers::kListMode);

    // The track lists show the tracks of each side.
    auto* deviceData = devicePane.listController()->dataSource();
    auto* libraryData = libraryPane.listController()->dataSource();
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return deviceData->rowCount() == 1 && libraryData->rowCount() >= 1; }, 20000));
    EXPECT_EQ(rowNames(*deviceData), QStringList{QStringLiteral("Río")});
    EXPECT_TRUE(rowNames(*libraryData).contains(QStringLiteral("Lago")));

    // An edit of the name goes to the device's database and comes back on the next read.
    const int nameColumn = deviceData->columnOf(QStringLiteral("Name"));
    ASSERT_GE(nameColumn, 0);
    ASSERT_TRUE(deviceData->setData(deviceData->index(0, nameColumn), QStringLiteral("Río Grande"),
                                    Qt::EditRole));
    const auto tracks = IM_ZUVW_GetItemInCategory(nullptr, deviceID, deviceMusic);
    ASSERT_TRUE(tracks);
    ASSERT_EQ(tracks->size(), 1);
    EXPECT_EQ(tracks->first().name, QStringLiteral("Río Grande"));
}

} // namespace
} // namespace velmora::testing
