// A player named like markup, written by libgpod, in the running main window: its name is
// shown as written in the status line, the eject tip and the File menu, and no letter of it
// becomes a menu key.

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/shell/app_delegate.h"
#include "FrontUI/shell/main_wnd_ctl.h"
#include "FrontUI/widgets/dialogs/backup_dialog.h"
#include "launched_window.h"
#include "operations_fixture.h"
#include "platform/appkit/shown_text.h"
#include "platform/appkit/ui_map.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/volumes/workspace.h"
#include "support/gpod_device.h"
#include "support/shown_text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

namespace velmora::testing {
namespace {

const QString kName = QStringLiteral("R&B <b>Bold</b> Pod");

class ShownNames : public OperationsTest {
protected:
    void SetUp() override {
        OperationsTest::SetUp();
        volumes::workspaceNotificationCenter();
        gpod::Device player = gpod::withoutPreferences(0);
        player.name = playerName().toStdString();
        player.preferenceFiles = true;
        const auto made =
            gpod::makeDevice(QFile::encodeName(sharedEnvironment->volumes.path()).toStdString(),
                             volumeName().toStdString(), player);
        ASSERT_TRUE(made);
        mounted.append(QString::fromStdString(made->volume));
        access::DeviceMgr::defaultDeviceMgr().reload();
        foundation::setAlertPresenter(std::make_shared<foundation::ScriptedAlerts>());
        foundation::UserDefaults::standardUserDefaults().setObject(false,
                                                                   widgets::CheckBackupDevice);
        ASSERT_TRUE(launchShowingDevice(mainWindow, delegate, defaults))
            << "the device was never shown";
    }
    void TearDown() override {
        // The backup's request is posted; it reaches no later test.
        foundation::runLoopUntil([] { return false; }, 300);
        closeLaunched(mainWindow, delegate);
        // Left by the backup until a device is shown again, which this run never does.
        getGlobalDictionary().removeObjectForKey(QStringLiteral("isBackuping"));
        OperationsTest::TearDown();
    }

    virtual QString playerName() const { return kName; }
    virtual QString volumeName() const { return QStringLiteral("Markup"); }

    // Presses the button named NAME of the modal window once it is up.
    static void clickWhenShown(const QString& name, std::function<void()> then = {}) {
        auto* poll = new QTimer;
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, [poll, name, then] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* button = modal ? modal->findChild<QPushButton*>(name) : nullptr;
            if (!button)
                return;
            poll->stop();
            poll->deleteLater();
            if (then)
                then();
            QTest::mouseClick(button, Qt::LeftButton);
        });
        poll->start();
    }

    TempFolder work;
    foundation::UserDefaults defaults{work.file(QStringLiteral("defaults.plist"))};
    std::unique_ptr<shell::MainWndCtl> mainWindow;
    std::unique_ptr<shell::KorvathAppDelegate> delegate;
};

TEST_F(ShownNames, TheStatusLineTheEjectTipAndTheSwitchMenuShowTheNameAsWritten) {
    auto* eject = mainWindow->findChild<QPushButton*>(QStringLiteral("ejectDeviceBtn_"));
    ASSERT_NE(eject, nullptr);
    EXPECT_TRUE(shownToolTip(eject->toolTip()).endsWith(kName)) << eject->toolTip().toStdString();

    // File > Switch Device, opened as the user opens it.
    QMenu* file = mainWindow->menuItemWithTag(shell::MainWndCtl::TagFile)->menu();
    ASSERT_NE(file, nullptr);
    file->popup(mainWindow->mapToGlobal(QPoint(10, 10)));
    QMenu* devices = mainWindow->menuItemWithTag(shell::MainWndCtl::TagSwitch)->menu();
    ASSERT_TRUE(devices && devices->actions().size() == 1);
    devices->popup(mainWindow->mapToGlobal(QPoint(40, 40)));
    QAction* item = devices->actions().front();
    EXPECT_EQ(appkit::shownTitle(item->text()), kName);
    EXPECT_TRUE(QKeySequence::mnemonic(item->text()).isEmpty())
        << "the key " << QKeySequence::mnemonic(item->text()).toString().toStdString()
        << " picks the device";
    EXPECT_TRUE(appkit::describeWindows().contains(QLatin1Char('\t') + kName + QLatin1Char('\t')))
        << "a journey reads another name";
    devices->close();
    file->close();

    // A backup of the empty player to the library ends at once and says so in the status line.
    clickWhenShown(QStringLiteral("continueBtn_"),
                   [] { clickWhenShown(QStringLiteral("desOKBun_")); });
    mainWindow->menuFileBackup();
    auto* note = mainWindow->findChild<QLabel*>(QStringLiteral("backupNote_"));
    ASSERT_TRUE(note && foundation::runLoopUntil([&] { return note->isVisible(); }, 5000));
    EXPECT_TRUE(shownText(note).contains(QStringLiteral("The backup of ") + kName))
        << note->text().toStdString();
    EXPECT_TRUE(shownToolTip(note->toolTip()).contains(kName)) << note->toolTip().toStdString();
}

// A name holding a line break reads on one line in the device pop-up and in the switch menu.
class ABrokenName : public ShownNames {
protected:
    QString playerName() const override {
        return QStringLiteral("My Very Long Player Name & <i>Friends</i>\nSecond line");
    }
    QString volumeName() const override { return QStringLiteral("Broken"); }
};

TEST_F(ABrokenName, ThePopUpAndTheSwitchMenuShowItOnOneLine) {
    const QString line = QStringLiteral("My Very Long Player Name & <i>Friends</i> Second line");
    auto* popUp = mainWindow->findChild<QComboBox*>(QStringLiteral("cbxDevice_"));
    ASSERT_TRUE(popUp && popUp->count() == 1);
    popUp->showPopup();
    QAbstractItemView* list = popUp->view();
    ASSERT_TRUE(list && list->isVisible());
    const QModelIndex row = list->model()->index(0, 0);
    EXPECT_EQ(row.data().toString().toStdString(), line.toStdString());
    popUp->hidePopup();

    QMenu* file = mainWindow->menuItemWithTag(shell::MainWndCtl::TagFile)->menu();
    ASSERT_NE(file, nullptr);
    file->popup(mainWindow->mapToGlobal(QPoint(10, 10)));
    QMenu* devices = mainWindow->menuItemWithTag(shell::MainWndCtl::TagSwitch)->menu();
    ASSERT_TRUE(devices && devices->actions().size() == 1);
    EXPECT_EQ(appkit::shownTitle(devices->actions().front()->text()).toStdString(),
              line.toStdString());
    file->close();
}

} // namespace
} // namespace velmora::testing
