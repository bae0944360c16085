// The transfer windows as the application installs them, on the live device manager,
// transfer engine and media library: a request posted as the main window posts it copies a
// song onto a device volume.

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/operations/dispatch.h"
#include "FrontUI/shell/app_transfer_windows.h"
#include "FrontUI/shell/main_wnd_ctl.h"
#include "FrontUI/transfer/transfer_mgr.h"
#include "FrontUI/transfer/transfer_record.h"
#include "engine_fixture.h"
#include "operations_fixture.h"
#include "platform/appkit/taskbar_progress.h"

#include <QThreadPool>

namespace velmora::testing {
namespace {

class LiveTransferWindowsTest : public OperationsTest {};

TEST_F(LiveTransferWindowsTest, ARequestPostedInTheApplicationCopiesOntoTheDevice) {
    const QString id = mountDevice(QStringLiteral("Pod"));
    const QString music = categoryOfKind(access::IM_ZUVW_GetCategory_Only(nullptr, id), ml::kMusic);
    ASSERT_FALSE(music.isEmpty());
    const QString song = mp3(QStringLiteral("song.mp3"), tagged("Live Song"));

    TempFolder work;
    foundation::UserDefaults defaults(work.file("defaults.plist"));
    appkit::RecordingTaskbarProgress taskbar;
    auto mainWindow = std::make_unique<shell::MainWndCtl>();
    shell::AppTransferWindows windows(*mainWindow, defaults, {nullptr, nullptr, nullptr, &taskbar});
    widgets::setTransferWindows(&windows);

    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        {QStringLiteral("TransferDataNotification"), nullptr,
         QVariantMap{
             {QStringLiteral("Data"),
              QVariantList{item(mac(song),
                                {{"type", "Device"}, {"deviceID", id}, {"categoryID", music}})}}}},
        foundation::PostingStyle::PostWhenIdle);
    ASSERT_TRUE(
        foundation::runLoopUntil([&] { return windows.transferWidget()->isVisible(); }, 5000));
    ASSERT_TRUE(
        foundation::runLoopUntil([&] { return !windows.transferWidget()->isVisible(); }, 30000));
    foundation::runLoopUntil([&] { return !windows.transferMgr().isRunning(); }, 10000);

    const auto tracks = access::IM_ZUVW_GetItemInCategory(nullptr, id, music);
    ASSERT_TRUE(tracks);
    ASSERT_EQ(tracks->size(), 1u);
    EXPECT_EQ(tracks->front().name, "Live Song");
    const QString onDevice =
        access::IM_ZUVW_GetItemPathInFinder(nullptr, id, music, tracks->front().persistentID);
    EXPECT_TRUE(onDevice.startsWith(sharedEnvironment->volumes.file("Pod")))
        << onDevice.toStdString();
    EXPECT_TRUE(transfer::TransferRecord(defaults).read().isEmpty());

    QThreadPool::globalInstance()->waitForDone();
    mainWindow.reset();
    access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(nullptr);
}

} // namespace
} // namespace velmora::testing
