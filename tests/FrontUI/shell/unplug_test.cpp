// A device volume made by libgpod, pulled out (moved from the volumes folder, as the watcher
// sees an unplug) while a command's dialog waits for the user, who then answers it.

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/devices/device_db_manager.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/browsers/common_list_view.h"
#include "FrontUI/browsers/common_list_view_ctl.h"
#include "FrontUI/browsers/device_view_ctl.h"
#include "FrontUI/shell/app_delegate.h"
#include "FrontUI/shell/device_connect.h"
#include "FrontUI/shell/main_wnd_ctl.h"
#include "FrontUI/shell/window_flow.h"
#include "FrontUI/widgets/dialogs/backup_dialog.h"
#include "FrontUI/widgets/transfer_windows.h"
#include "launched_window.h"
#include "operations_fixture.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/user_defaults.h"
#include "platform/volumes/workspace.h"
#include "support/gpod_device.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

namespace velmora::testing {
namespace {

// The tests compare this state with kDeviceConnectWindow to learn that the application has handled
// the unplug.
QString windowState() {
    return getGlobalDictionary()
        .objectForKey(QString::fromLatin1(shell::kCurrentWindowState))
        .toString();
}

// Each test starts with the Pod volume mounted and shown. Alerts are scripted and kept for
// inspection, and every kTransferDataNotification post is counted in requests.
class UnplugDuringDialog : public OperationsTest {
protected:
    void SetUp() override {
        OperationsTest::SetUp();
        volumes::workspaceNotificationCenter();
        mountDevice(QStringLiteral("Pod"));
        access::DeviceMgr::defaultDeviceMgr().reload();
        alerts = std::make_shared<foundation::ScriptedAlerts>();
        // Kept in alerts so that toldTheDeviceWent can read back every alert shown.
        foundation::setAlertPresenter(alerts);
        auto& standard = foundation::UserDefaults::standardUserDefaults();
        standard.setObject(false, widgets::CheckBackupDevice);
        // The tests expect no request when the device has gone and exactly one when it is back
        // before OK.
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, QString::fromLatin1(widgets::kTransferDataNotification), nullptr,
            [this](const foundation::Notification&) { ++requests; });

        ASSERT_TRUE(launchShowingDevice(mainWindow, delegate, defaults))
            << "the device was never shown";
    }
    void TearDown() override {
        // The observer is removed first because its lambda captures this. The pool is drained
        // before the delegate and window are destroyed, and the current device and alert presenter
        // are cleared so the next test starts without them.
        foundation::NotificationCenter::defaultCenter().removeObserver(this);
        QThreadPool::globalInstance()->waitForDone();
        delegate.reset();
        mainWindow.reset();
        access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(nullptr);
        foundation::setAlertPresenter(nullptr);
        OperationsTest::TearDown();
    }

    // The volume leaves the volumes folder; the watcher reports it and the application
    // goes back to the device-connect window, the dialog still up.
    void unplug() {
        // Moving the volume into away is what the watcher takes as an unplug. A failed ASSERT here
        // returns from unplug() only.
        ASSERT_TRUE(QDir().rename(sharedEnvironment->volumes.file(QStringLiteral("Pod")),
                                  away.file(QStringLiteral("Pod"))));
        EXPECT_TRUE(foundation::runLoopUntil(
            [] { return windowState() == QLatin1String(shell::kDeviceConnectWindow); }, 10000));
        EXPECT_FALSE(mainWindow->isVisible());
        // The dialog must outlive the device, or the later answer would test nothing.
        EXPECT_NE(QApplication::activeModalWidget(), nullptr) << "the dialog went with the device";
    }

    // Runs ACT once the modal window holding a child named NAME is up.
    static void whenModalShows(const QString& name, std::function<void(QWidget*)> act) {
        // Polls every 20 ms. The timer has no parent and deletes itself once it fires, so act runs
        // exactly once.
        auto* poll = new QTimer;
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, [poll, name, act] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->findChild<QWidget*>(name))
                return;
            poll->stop();
            poll->deleteLater();
            act(modal);
        });
        poll->start();
    }

    static void click(QWidget* window, const char* button) {
        auto* found = window->findChild<QPushButton*>(QString::fromLatin1(button));
        // A failed ASSERT returns from click only; the failure is recorded and the test goes on.
        ASSERT_NE(found, nullptr) << button;
        QTest::mouseClick(found, Qt::LeftButton);
    }

    // Looks for an alert whose message text contains "disconnected" and whose informative text
    // holds the device's name.
    bool toldTheDeviceWent(const QString& name = QStringLiteral("Pod")) const {
        for (const foundation::Alert& alert : alerts->shown())
            if (alert.messageText.contains(QStringLiteral("disconnected")) &&
                alert.informativeText.contains(name))
                return true;
        return false;
    }

    // away receives the pulled-out volume; work holds the defaults file.
    TempFolder work, away;
    foundation::UserDefaults defaults{work.file(QStringLiteral("defaults.plist"))};
    std::shared_ptr<foundation::ScriptedAlerts> alerts;
    std::unique_ptr<shell::MainWndCtl> mainWindow;
    std::unique_ptr<shell::KorvathAppDelegate> delegate;
    int requests = 0;
};

TEST_F(UnplugDuringDialog, TheBackupToTheLibraryStopsWithAMessageWhenTheDeviceGoesBeforeOK) {
    // The first dialog is continued. The device goes while the destination dialog waits, and then
    // OK is pressed.
    whenModalShows(QStringLiteral("continueBtn_"), [this](QWidget* first) {
        click(first, "continueBtn_");
        whenModalShows(QStringLiteral("desOKBun_"), [this](QWidget* destination) {
            unplug();
            click(destination, "desOKBun_"); // the library, the first choice
        });
    });
    mainWindow->menuFileBackup();
    // The predicate never holds, so this spins the loop for the full 300 to let posted work run.
    foundation::runLoopUntil([] { return false; }, 300);
    EXPECT_TRUE(toldTheDeviceWent());
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(windowState(), QLatin1String(shell::kDeviceConnectWindow));
    EXPECT_TRUE(delegate->deviceConnectWindow()->isVisible());
}

TEST_F(UnplugDuringDialog,
       TheBackupToAFolderStopsWithAMessageWhenTheDeviceGoesWhileTheFolderIsAsked) {
    TempFolder target;
    whenModalShows(QStringLiteral("continueBtn_"), [this, &target](QWidget* first) {
        click(first, "continueBtn_");
        whenModalShows(QStringLiteral("desOKBun_"), [this, &target](QWidget* destination) {
            // The second button of the destination dialog is the folder choice. It is clicked at x
            // 6, mid-height.
            auto* folderRow = destination->findChildren<QAbstractButton*>().value(1);
            ASSERT_NE(folderRow, nullptr);
            QTest::mouseClick(folderRow, Qt::LeftButton, {}, QPoint(6, folderRow->height() / 2));
            // The device goes while the folder panel waits; then a real path is typed and Return
            // is pressed.
            whenModalShows(QStringLiteral("fileNameEdit"), [this, &target](QWidget* panel) {
                unplug();
                // The folder typed into the panel's field, and Return.
                auto* field = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(field, nullptr);
                field->setFocus();
                QTest::keyClicks(field, target.path());
                QTest::keyClick(field, Qt::Key_Return);
            });
            // The panel's poll is registered before this click, so it is already running whenever
            // the panel comes up.
            click(destination, "desOKBun_");
        });
    });
    mainWindow->menuFileBackup();
    foundation::runLoopUntil([] { return false; }, 300);
    EXPECT_TRUE(toldTheDeviceWent());
    EXPECT_EQ(requests, 0);
    // The target folder must stay without subfolders, since no backup folder should be made.
    EXPECT_TRUE(QDir(target.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
        << "a backup folder was made for a device no longer there";
    EXPECT_TRUE(delegate->deviceConnectWindow()->isVisible());
}

TEST_F(UnplugDuringDialog, TheBackupGoesOnWhenTheDevicePulledOutIsBackBeforeOK) {
    whenModalShows(QStringLiteral("continueBtn_"), [this](QWidget* first) {
        click(first, "continueBtn_");
        whenModalShows(QStringLiteral("desOKBun_"), [this](QWidget* destination) {
            unplug();
            // Renaming the volume back brings the device back. The wait holds until the main
            // window shows with a current device.
            ASSERT_TRUE(QDir().rename(away.file(QStringLiteral("Pod")),
                                      sharedEnvironment->volumes.file(QStringLiteral("Pod"))));
            ASSERT_TRUE(foundation::runLoopUntil(
                [&] { return mainWindow->isVisible() && mainWindow->curDeviceDB(); }, 15000))
                << "the device did not come back";
            click(destination, "desOKBun_");
        });
    });
    mainWindow->menuFileBackup();
    foundation::runLoopUntil([] { return false; }, 300);
    // The device the user asked to back up is there again, shown behind the dialog.
    EXPECT_FALSE(toldTheDeviceWent()) << "told the device shown is no longer connected";
    // Exactly one transfer request is posted, since the backup went on.
    EXPECT_EQ(requests, 1);
}

TEST_F(UnplugDuringDialog, TheDeleteConfirmedAfterTheDeviceWentTellsItWentInsteadOfAskingForIt) {
    // A device with tracks, shown; then the empty one goes.
    const QString volumes = sharedEnvironment->volumes.path();
    // A second device with two tracks and preference files, set to manual.
    gpod::Device tracks = gpod::withoutPreferences(2);
    tracks.preferenceFiles = true;
    ASSERT_TRUE(gpod::makeDevice(QFile::encodeName(volumes).toStdString(), "Tracks", tracks));
    setManual(sharedEnvironment->volumes.file(QStringLiteral("Tracks")));
    // Pod leaves as "Old", making Tracks the only volume and keeping the name "Pod" in away free
    // for the later unplug.
    ASSERT_TRUE(QDir().rename(sharedEnvironment->volumes.file(QStringLiteral("Pod")),
                              away.file(QStringLiteral("Old"))));
    ASSERT_TRUE(foundation::runLoopUntil(
        [] { return windowState() == QLatin1String(shell::kDeviceConnectWindow); }, 10000));
    delegate->deviceConnectWindow()->btnContinuClicked();
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] {
            // Waits until Tracks is the current device and loading is done, so the category list
            // read next is complete.
            return mainWindow->isVisible() && mainWindow->curDeviceDB() &&
                   mainWindow->curDeviceDB()->deviceName() == QLatin1String("Tracks") &&
                   !mainWindow->isLoading();
        },
        20000));
    browsers::CommonListViewCtl* list = mainWindow->getDeviceViewCtl()->listController();
    // Selects the Music category, where the two tracks are, before reloading the list.
    for (const access::CategoryDBPtr& category : mainWindow->curDeviceDB()->arrCategory())
        if (category->categoryKind() == QLatin1String("Music"))
            list->setCategoryDB(category);
    list->reloadDataToView();
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return list->view()->model() && list->view()->model()->rowCount() > 0; }, 10000));
    list->view()->selectRow(0);
    alerts->setButtonWaitLimit(300);
    // Pulled out while "Are you sure?" waits; then OK.
    list->setConfirmDelete([this](int) {
        EXPECT_TRUE(QDir().rename(sharedEnvironment->volumes.file(QStringLiteral("Tracks")),
                                  away.file(QStringLiteral("Pod"))));
        foundation::runLoopUntil(
            [] { return windowState() == QLatin1String(shell::kDeviceConnectWindow); }, 10000);
        return true;
    });
    list->rightMenu_delete();
    foundation::runLoopUntil([] { return false; }, 300);
    // Every alert shown is checked: none may ask to set up manual management of the device that
    // went.
    for (const foundation::Alert& alert : alerts->shown())
        EXPECT_FALSE(alert.messageText.contains(QStringLiteral("Manually manage")))
            << "asked to set up a device no longer connected";
    EXPECT_TRUE(toldTheDeviceWent(QStringLiteral("Tracks")));
}

} // namespace
} // namespace velmora::testing
