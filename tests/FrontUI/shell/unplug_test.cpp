// A device volume made by libgpod, pulled out (moved from the volumes folder, as the watcher
// sees an unplug) while a command's dialog waits for the user, who then answers it.

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/devices/device_db_manager.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/shell/app_delegate.h"
#include "FrontUI/shell/device_connect.h"
#include "FrontUI/shell/main_wnd_ctl.h"
#include "FrontUI/shell/window_flow.h"
#include "FrontUI/widgets/dialogs/backup_dialog.h"
#include "FrontUI/widgets/transfer_windows.h"
#include "operations_fixture.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/user_defaults.h"
#include "platform/volumes/workspace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

namespace velmora::testing {
namespace {

QString windowState() {
    return getGlobalDictionary()
        .objectForKey(QString::fromLatin1(shell::kCurrentWindowState))
        .toString();
}

class UnplugDuringDialog : public OperationsTest {
protected:
    void SetUp() override {
        OperationsTest::SetUp();
        volumes::workspaceNotificationCenter();
        mountDevice(QStringLiteral("Pod"));
        access::DeviceMgr::defaultDeviceMgr().reload();
        alerts = std::make_shared<foundation::ScriptedAlerts>();
        foundation::setAlertPresenter(alerts);
        auto& standard = foundation::UserDefaults::standardUserDefaults();
        standard.setObject(false, widgets::CheckBackupDevice);
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, QString::fromLatin1(widgets::kTransferDataNotification), nullptr,
            [this](const foundation::Notification&) { ++requests; });

        mainWindow = std::make_unique<shell::MainWndCtl>();
        delegate = std::make_unique<shell::KorvathAppDelegate>(*mainWindow, defaults);
        delegate->setShowFirstStartHint(false);
        delegate->setAnimationScale(0);
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(foundation::runLoopUntil(
            [&] {
                return mainWindow->isVisible() && mainWindow->curDeviceDB() &&
                       !mainWindow->isLoading();
            },
            15000))
            << "the device was never shown";
    }
    void TearDown() override {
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
        ASSERT_TRUE(QDir().rename(sharedEnvironment->volumes.file(QStringLiteral("Pod")),
                                  away.file(QStringLiteral("Pod"))));
        EXPECT_TRUE(foundation::runLoopUntil(
            [] { return windowState() == QLatin1String(shell::kDeviceConnectWindow); }, 10000));
        EXPECT_FALSE(mainWindow->isVisible());
        EXPECT_NE(QApplication::activeModalWidget(), nullptr) << "the dialog went with the device";
    }

    // Runs ACT once the modal window holding a child named NAME is up.
    static void whenModalShows(const QString& name, std::function<void(QWidget*)> act) {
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
        ASSERT_NE(found, nullptr) << button;
        QTest::mouseClick(found, Qt::LeftButton);
    }

    bool toldTheDeviceWent() const {
        for (const foundation::Alert& alert : alerts->shown())
            if (alert.messageText.contains(QStringLiteral("disconnected")) &&
                alert.informativeText.contains(QStringLiteral("Pod")))
                return true;
        return false;
    }

    TempFolder work, away;
    foundation::UserDefaults defaults{work.file(QStringLiteral("defaults.plist"))};
    std::shared_ptr<foundation::ScriptedAlerts> alerts;
    std::unique_ptr<shell::MainWndCtl> mainWindow;
    std::unique_ptr<shell::KorvathAppDelegate> delegate;
    int requests = 0;
};

TEST_F(UnplugDuringDialog, TheBackupToTheLibraryStopsWithAMessageWhenTheDeviceGoesBeforeOK) {
    whenModalShows(QStringLiteral("continueBtn_"), [this](QWidget* first) {
        click(first, "continueBtn_");
        whenModalShows(QStringLiteral("desOKBun_"), [this](QWidget* destination) {
            unplug();
            click(destination, "desOKBun_"); // the library, the first choice
        });
    });
    mainWindow->menuFileBackup();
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
            auto* folderRow = destination->findChildren<QAbstractButton*>().value(1);
            ASSERT_NE(folderRow, nullptr);
            QTest::mouseClick(folderRow, Qt::LeftButton, {}, QPoint(6, folderRow->height() / 2));
            whenModalShows(QStringLiteral("fileNameEdit"), [this, &target](QWidget* panel) {
                unplug();
                // The folder typed into the panel's field, and Return.
                auto* field = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(field, nullptr);
                field->setFocus();
                QTest::keyClicks(field, target.path());
                QTest::keyClick(field, Qt::Key_Return);
            });
            click(destination, "desOKBun_");
        });
    });
    mainWindow->menuFileBackup();
    foundation::runLoopUntil([] { return false; }, 300);
    EXPECT_TRUE(toldTheDeviceWent());
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(QDir(target.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
        << "a backup folder was made for a device no longer there";
    EXPECT_TRUE(delegate->deviceConnectWindow()->isVisible());
}

} // namespace
} // namespace velmora::testing
