// The start on a device volume made by libgpod, as the user waits through it: the device's
// lists are read while the device-connect window waits for its automatic pick and plays its
// closing effect, so the main window shows the device's rows the moment it appears.

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/devices/device_db_manager.h"
#include "FrontUI/browsers/device_view_ctl.h"
#include "FrontUI/shell/app_delegate.h"
#include "FrontUI/shell/device_connect.h"
#include "FrontUI/shell/main_wnd_ctl.h"
#include "FrontUI/shell/window_flow.h"
#include "device_fixture.h"
#include "operations_fixture.h"
#include "platform/foundation/user_defaults.h"

#include <QAbstractItemView>
#include <QThreadPool>

namespace velmora::testing {
namespace {

class StartOnDeviceTest : public OperationsTest {};

// Rows in a shown list of the device pane, its sidebar of categories aside.
bool deviceRowsShown(const shell::MainWndCtl& window) {
    if (!window.isVisible())
        return false;
    for (const QAbstractItemView* view :
         window.getDeviceViewCtl()->view()->findChildren<QAbstractItemView*>())
        if (view->isVisible() && view->model() && view->model()->rowCount() > 0 &&
            view->objectName() != QLatin1String("DeviceCategoryOutline"))
            return true;
    return false;
}

TEST_F(StartOnDeviceTest, TheDevicesListsAreReadBeforeThePickEndsAndItsRowsShowWithTheWindow) {
    const QString id = mountDevice(QStringLiteral("Pod"));
    ASSERT_TRUE(addManyTracks(
        QFile::encodeName(sharedEnvironment->volumes.file(QStringLiteral("Pod"))).toStdString(),
        ":iPod_Control:Music:F00:song.mp3", 40));
    access::DeviceDBManager::defaultDeviceDBManager().reload();
    access::DeviceMgr::defaultDeviceMgr().reload();
    const access::DeviceDBList devices = access::DeviceMgr::defaultDeviceMgr().deviceDBArray();
    ASSERT_EQ(devices.size(), 1u);
    const access::DeviceDBPtr device = devices.front();
    ASSERT_EQ(device->deviceID(), id);

    TempFolder work;
    foundation::UserDefaults defaults(work.file("defaults.plist"));
    auto mainWindow = std::make_unique<shell::MainWndCtl>();
    // The sidebar's pause between its tries is not what is tested; a short one keeps the
    // test clear of the closing effect's length on a slow machine.
    mainWindow->getDeviceViewCtl()->sidebar()->setRetryInterval(5);
    auto delegate = std::make_unique<shell::KorvathAppDelegate>(*mainWindow, defaults);
    delegate->setShowFirstStartHint(false);
    delegate->setAnimationScale(1.0);
    delegate->applicationDidFinishLaunching();
    const shell::DeviceConnectWndCtl* connect = delegate->deviceConnectWindow();
    ASSERT_NE(connect, nullptr);
    ASSERT_TRUE(connect->autoPick().pending());

    // Read while the automatic pick still waits, the main window not yet shown.
    EXPECT_TRUE(foundation::runLoopUntil([&] { return !device->arrCategory().empty(); }, 1500));
    EXPECT_TRUE(connect->autoPick().pending());
    EXPECT_FALSE(mainWindow->isVisible());

    // The rows are there as soon as the window is.
    ASSERT_TRUE(foundation::runLoopUntil([&] { return mainWindow->isVisible(); }, 10000));
    EXPECT_TRUE(deviceRowsShown(*mainWindow));
    EXPECT_TRUE(foundation::runLoopUntil([&] { return deviceRowsShown(*mainWindow); }, 10000));

    QThreadPool::globalInstance()->waitForDone();
    delegate.reset();
    mainWindow.reset();
    access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(nullptr);
}

} // namespace
} // namespace velmora::testing
