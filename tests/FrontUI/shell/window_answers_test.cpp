// The main window on a device volume written by libgpod goes on answering while the device
// side reads: "To computer" whose items are still being read from the device, and a volume
// renamed while the library service is asked for the devices again. Each read is held until
// the test lets it go; the window must take a click meanwhile. And a click that sends nothing
// says why.

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/catalogue/source_access.h"
#include "FrontUI/access/devices/device_db_manager.h"
#include "FrontUI/browsers/itunes_view_ctl.h"
#include "FrontUI/folders/folder_view_ctl.h"
#include "FrontUI/shell/app_delegate.h"
#include "FrontUI/shell/main_wnd_ctl.h"
#include "FrontUI/widgets/transfer_windows.h"
#include "launched_window.h"
#include "operations_fixture.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/user_defaults.h"
#include "platform/volumes/workspace.h"
#include "support/gpod_device.h"
#include "support/held_gate.h"

#include <QAbstractItemView>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <condition_variable>
#include <mutex>

namespace velmora::testing {
namespace {

// The live sources, with the chosen reads held until released. A read held longer than three
// seconds lets every read go, so a window that waits on one is slow, not stuck.
class HeldReads : public access::SourceAccess {
public:
    std::atomic<bool> holdDevices{false};
    QString holdItemsOf; // a device ID, set before the reads begin

    std::optional<QList<medialibrary::TrackInfo>>
    getItemInCategory(const QString& deviceID, const QString& categoryID) override {
        if (!holdItemsOf.isEmpty() && deviceID == holdItemsOf)
            gate_.wait();
        return SourceAccess::getItemInCategory(deviceID, categoryID);
    }
    std::optional<QVariantList> getDevices() override {
        if (holdDevices)
            gate_.wait();
        return SourceAccess::getDevices();
    }
    // A read is waiting now, none having given up.
    bool holding() { return gate_.holding(); }
    bool asked() { return gate_.held() > 0; }
    void release() { gate_.release(); }

private:
    HeldGate gate_{std::chrono::seconds(3), true};
};

class WindowAnswers : public OperationsTest {
protected:
    void SetUp() override {
        OperationsTest::SetUp();
        volumes::workspaceNotificationCenter();
        ASSERT_TRUE(mountGpodDevice(QStringLiteral("Pod"), gpod::withoutPreferences(3)));
        access::DeviceDBManager::defaultDeviceDBManager().reload();
        access::DeviceMgr::defaultDeviceMgr().reload();
        access::setSourceAccess(held);
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, QString::fromLatin1(widgets::kTransferDataNotification), nullptr,
            [this](const foundation::Notification& n) {
                requests.append(n.userInfo.value(QStringLiteral("Data")).toList());
            });
        ASSERT_TRUE(launchShowingDevice(mainWindow, delegate, defaults))
            << "the device was never shown";
    }
    void TearDown() override {
        held->release();
        foundation::NotificationCenter::defaultCenter().removeObserver(this);
        QThreadPool::globalInstance()->waitForDone();
        foundation::runLoopUntil([] { return false; }, 100);
        delegate.reset();
        mainWindow.reset();
        access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(nullptr);
        access::setSourceAccess(nullptr);
        OperationsTest::TearDown();
    }

    void click(const char* name) {
        QWidget* button = mainWindow->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    std::shared_ptr<HeldReads> held = std::make_shared<HeldReads>();
    TempFolder work, target;
    foundation::UserDefaults defaults{work.file(QStringLiteral("defaults.plist"))};
    std::unique_ptr<shell::MainWndCtl> mainWindow;
    std::unique_ptr<shell::KorvathAppDelegate> delegate;
    QList<QVariantList> requests;
};

TEST_F(WindowAnswers, AClickIsAnsweredWhileToComputerReadsTheDeviceAndTheRequestKeepsItsFolder) {
    click("folderViewBtn_");
    mainWindow->getFolderViewCtl()->folderLoadNewPath(target.path());
    // Changed on the device since they were read: every category the panes do not show is read
    // again, and held.
    const access::CategoryDBPtr shown = mainWindow->getDeviceCategoryDB();
    for (const access::CategoryDBPtr& category : mainWindow->curDeviceDB()->arrCategory())
        if (category != shown)
            category->setNeedReload();
    held->holdItemsOf = mainWindow->curDeviceDB()->deviceID();

    click("toMacBtn_");
    ASSERT_TRUE(foundation::runLoopUntil([&] { return held->asked(); }, 10000));
    EXPECT_TRUE(held->holding()) << "the click waited for the device's items to be read";
    click("itunesViewBtn_");
    EXPECT_EQ(mainWindow->getMacTab(), 0);
    EXPECT_TRUE(requests.isEmpty());

    held->release();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !requests.isEmpty(); }, 10000));
    // Every track, to the folder shown when the user clicked, not to the tab shown since.
    ASSERT_EQ(requests.size(), 1);
    ASSERT_EQ(requests.front().size(), 3);
    for (const QVariant& item : requests.front()) {
        const QVariantMap dst = item.toMap().value(QStringLiteral("dstDict")).toMap();
        EXPECT_EQ(dst.value(QStringLiteral("type")).toString(), QStringLiteral("Mac"));
        EXPECT_TRUE(dst.value(QStringLiteral("path")).toString().startsWith(target.path()))
            << dst.value(QStringLiteral("path")).toString().toStdString();
    }
}

TEST_F(WindowAnswers, TheDeviceListFollowsARenamedVolumeWhileTheWindowAnswers) {
    const QString before = sharedEnvironment->volumes.file(QStringLiteral("Pod"));
    const QString after = sharedEnvironment->volumes.file(QStringLiteral("Pod Renamed"));
    held->holdDevices = true;
    ASSERT_TRUE(QDir().rename(before, after));
    mounted.replaceInStrings(before, after);

    ASSERT_TRUE(foundation::runLoopUntil([&] { return held->asked(); }, 10000))
        << "the device list was never asked for again";
    EXPECT_TRUE(held->holding()) << "the window waited for the library service's device list";
    click("folderViewBtn_");
    EXPECT_EQ(mainWindow->getMacTab(), 1);

    held->release();
    const auto followed = [&] {
        const auto volumes = access::DeviceDBManager::defaultDeviceDBManager().deviceDBMgrArray();
        const access::DeviceDBList devices = access::DeviceMgr::defaultDeviceMgr().deviceDBArray();
        return volumes.size() == 1 && volumes.front()->deviceVolumePath() == after &&
               devices.size() == 1 && devices.front()->deviceName() == QLatin1String("Pod");
    };
    EXPECT_TRUE(foundation::runLoopUntil(followed, 15000))
        << "the device lists did not follow the volume to its new name";
}

// The arrow towards the device sends the library's items whichever tab is shown; with the
// Folder tab showing a movie made by ffmpeg and a library holding nothing for the device, the
// user reads why nothing goes instead of seeing nothing.
TEST_F(WindowAnswers, TheArrowToTheDeviceSaysWhyNothingGoesWhenTheLibraryHasNothingForIt) {
    const QString movie = target.file(QStringLiteral("red.m4v"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2",
                  "-f", "lavfi", "-i", "sine=duration=2", "-c:v", "libx264", "-c:a", "aac",
                  "-shortest", movie});
    ASSERT_TRUE(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0)
        << ffmpeg.readAllStandardError().toStdString();
    const access::DeviceDBPtr library = mainWindow->getiTunesViewCtl()->getiTunesDB();
    ASSERT_TRUE(library->makeTransferDataToDevice(mainWindow->curDeviceDB()).isEmpty())
        << "the library already holds items for the device";

    click("folderViewBtn_");
    mainWindow->getFolderViewCtl()->folderLoadNewPath(target.path());
    auto* icons = mainWindow->getFolderViewCtl()->view()->findChild<QAbstractItemView*>(
        QStringLiteral("viewIconBrowser"));
    ASSERT_NE(icons, nullptr);
    ASSERT_TRUE(foundation::runLoopUntil([&] { return icons->model()->rowCount() == 1; }, 5000));
    const QModelIndex cell = icons->model()->index(0, 0);
    QTest::mouseClick(icons->viewport(), Qt::LeftButton, {}, icons->visualRect(cell).center());
    ASSERT_TRUE(icons->selectionModel()->isSelected(cell)) << "the movie was not selected";
    click("toDriveBtn_");

    const auto told = [&] {
        return mainWindow->statusMessage().contains(QStringLiteral("library"));
    };
    EXPECT_TRUE(foundation::runLoopUntil(told, 5000))
        << "the arrow ended with nothing sent and nothing said; the status bar reads: "
        << mainWindow->statusMessage().toStdString();
    for (const QVariantList& request : requests)
        EXPECT_TRUE(request.isEmpty()) << "the library held nothing to send";
}

} // namespace
} // namespace velmora::testing
