// The main window's commands as the user gives them offscreen: the computer-side tabs and the
// players they hide, the Help menu's pages, the preferences' Escape and close box, and the
// capacity bar after a run.

#include "FrontUI/access/catalogue/catalogue_preferences.h"
#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/player_registry.h"
#include "FrontUI/shell/app_delegate.h"
#include "FrontUI/shell/main_wnd_ctl.h"
#include "FrontUI/shell/preferences.h"
#include "FrontUI/widgets/transfer_windows.h"
#include "platform/appkit/alert_presenter.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "support/scoped_env.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

namespace velmora::shell {
namespace {

using testing::Collector;
using testing::ScopedEnv;
using testing::TempFolder;

// A player of another pane, left playing.
struct PlayingPlayer : access::Player {
    bool playing = true;
    void stop() override { playing = false; }
    void forceStop() override { playing = false; }
    bool isPlaying() const override { return playing; }
};

QAction* helpItem(MainWndCtl& window, const QString& title) {
    for (QAction* menu : window.menuBar()->actions())
        if (menu->menu())
            for (QAction* item : menu->menu()->actions())
                if (item->text() == title)
                    return item;
    return nullptr;
}

TEST(MainWindowCommands, SwitchingTheComputerTabStopsThePlayersLeftOutOfReach) {
    MainWndCtl window;
    window.show();
    const auto other = std::make_shared<PlayingPlayer>();
    access::MyPlayerCtl::registerPlayer(other);
    Collector stops{"MyPlayerCtl_StopButtonClick_Notification"};
    window.findChild<QToolButton*>(QStringLiteral("folderViewBtn_"))->click();
    EXPECT_FALSE(other->playing);
    // The pane now shown folds its own player away.
    EXPECT_EQ(stops.count("MyPlayerCtl_StopButtonClick_Notification"), 1);

    other->playing = true;
    window.findChild<QToolButton*>(QStringLiteral("dvdViewBtn_"))->click();
    EXPECT_FALSE(other->playing);
    EXPECT_EQ(stops.count("MyPlayerCtl_StopButtonClick_Notification"), 1);
    // The tab already shown clicked again stops nothing.
    other->playing = true;
    window.findChild<QToolButton*>(QStringLiteral("dvdViewBtn_"))->click();
    EXPECT_TRUE(other->playing);
    access::MyPlayerCtl::unregisterPlayer(other.get());
}

TEST(MainWindowCommands, HelpOpensTheShippedPagesOnTheDesktop) {
    TempFolder bin;
    const QString record = bin.file(QStringLiteral("opened"));
    QFile opener(bin.file(QStringLiteral("xdg-open")));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"" +
                 record.toUtf8() + "\"\n");
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ScopedEnv path("PATH", bin.path() + QLatin1Char(':') + qEnvironmentVariable("PATH"));

    MainWndCtl window;
    const std::pair<const char*, const char*> items[] = {
        {"Support Center", "WelcomeWebPage/support.html"},
        {"Contact Customer Service", "WelcomeWebPage/contact.html"}};
    for (const auto& [title, page] : items) {
        QFile::remove(record);
        QAction* item = helpItem(window, QString::fromLatin1(title));
        ASSERT_NE(item, nullptr) << title;
        item->trigger();
        ASSERT_TRUE(foundation::runLoopUntil([&] { return QFile::exists(record); }, 5000)) << title;
        QFile opened(record);
        ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
        const QString local =
            QDir(foundation::resourcesFolder()).filePath(QString::fromLatin1(page));
        EXPECT_EQ(QString::fromUtf8(opened.readAll()).trimmed(),
                  QUrl::fromLocalFile(local).toString());
        EXPECT_TRUE(QFile::exists(local)) << "the page is shipped";
    }
}

TEST(MainWindowCommands, EscapeAndTheCloseBoxOfThePreferencesDropTheEdits) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    access::registerCataloguePreferences(defaults);
    defaults.setObject(0.0f, QString::fromLatin1(access::kPFConvertQulity));
    MainWndCtl window;
    window.menuApplePreferences();
    PreferencesWndCtl* prefs = window.preferences();
    ASSERT_NE(prefs, nullptr);
    ASSERT_TRUE(prefs->isVisible());
    const auto edit = [&] {
        prefs->quality()->setFocus();
        QTest::keyClick(prefs->quality(), Qt::Key_Right);
        EXPECT_EQ(prefs->quality()->value(), 1);
    };

    edit();
    QTest::keyClick(prefs->quality(), Qt::Key_Escape);
    EXPECT_FALSE(prefs->isVisible());
    window.menuApplePreferences();
    EXPECT_EQ(prefs->quality()->value(), 0) << "Escape kept the edit";

    edit();
    prefs->close(); // the close box
    window.menuApplePreferences();
    EXPECT_EQ(prefs->quality()->value(), 0) << "the close box kept the edit";
    // A later OK saves what the window shows, not the dropped edit.
    const auto buttons = prefs->findChildren<QPushButton*>();
    const auto ok =
        std::find_if(buttons.begin(), buttons.end(), [](QPushButton* b) { return b->isDefault(); });
    ASSERT_NE(ok, buttons.end());
    (*ok)->click();
    EXPECT_EQ(defaults.floatForKey(QString::fromLatin1(access::kPFConvertQulity)), 0.0f);
}

// The question after a conversion opens over the main window without hiding its controls.
TEST(MainWindowCommands, AQuestionOverTheMainWindowLeavesItsTransferButtonsInSight) {
    MainWndCtl window;
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    appkit::MessageBoxAlerts alerts;
    foundation::Alert question;
    question.messageText = QStringLiteral("Add the converted files to the library for later use?");
    question.defaultButton = QStringLiteral("Add to Library");
    question.alternateButton = QStringLiteral("Move to Trash");
    bool seen = false;
    QTimer::singleShot(0, [&] {
        QMessageBox* box = appkit::MessageBoxAlerts::currentBox();
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_FALSE(box->windowTitle().isEmpty());
        for (const char* name : {"toMacBtn_", "toDriveBtn_"}) {
            auto* arrow = window.findChild<QPushButton*>(QString::fromLatin1(name));
            ASSERT_NE(arrow, nullptr) << name;
            const QRect onScreen(arrow->mapToGlobal(QPoint()), arrow->size());
            EXPECT_FALSE(box->frameGeometry().intersects(onScreen)) << name;
        }
        box->done(0);
    });
    alerts.runModal(question);
    EXPECT_TRUE(seen);
}

TEST(MainWindowCommands, TheCapacityBarFollowsARunThatChangedTheDeviceWhereverItEnded) {
    const auto pod =
        access::DeviceDB::create(QStringLiteral("00000000000000cd"), QStringLiteral("Pod"),
                                 QStringLiteral("DNC_iPod_Classic"));
    access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(pod);
    Collector capacity{kRefreshCapacityBar};
    MainWndCtl window;
    window.setCapacitySettleMs(0);
    window.frontAndLoadData();
    ASSERT_TRUE(
        foundation::runLoopUntil([&] { return capacity.count(kRefreshCapacityBar) == 1; }, 5000));
    const QVariantMap toPhotos{{QStringLiteral("type"), QStringLiteral("Photos")},
                               {QStringLiteral("deviceID"), pod->deviceID()}};
    const QVariantMap toDevice{{QStringLiteral("type"), QStringLiteral("Device")},
                               {QStringLiteral("deviceID"), pod->deviceID()}};
    const QVariantMap toComputer{{QStringLiteral("type"), QStringLiteral("Mac")},
                                 {QStringLiteral("path"), QDir::homePath()}};
    const auto runEnded = [](const QVariantList& destinations) {
        foundation::NotificationCenter::defaultCenter().postNotificationName(
            QString::fromLatin1(widgets::kTransferAndConvertTransferOverNotification), nullptr,
            {{QStringLiteral("refreshData"), destinations}});
    };
    runEnded({toPhotos});
    EXPECT_TRUE(
        foundation::runLoopUntil([&] { return capacity.count(kRefreshCapacityBar) == 2; }, 5000))
        << "a run onto the device's photos";
    runEnded({toDevice, toComputer});
    EXPECT_TRUE(
        foundation::runLoopUntil([&] { return capacity.count(kRefreshCapacityBar) == 3; }, 5000))
        << "a run that ended on the computer";
    access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(nullptr);
}

// Quitting after a session that opened no category keeps every stored view mode.
TEST(MainWindowCommands, QuittingKeepsTheViewModesOfCategoriesNotOpened) {
    TempFolder folder;
    foundation::UserDefaults defaults(folder.file(QStringLiteral("defaults.plist")));
    const QVariantMap stored{
        {QStringLiteral("iTunes_Movies_ViewMode_InDefault"), QStringLiteral("ListView")},
        {QStringLiteral("Device_Music_ViewMode_InDefault"), QStringLiteral("ListView")}};
    defaults.setObject(stored, QStringLiteral("saveDataBeforeQuit"));
    MainWndCtl window;
    {
        KorvathAppDelegate delegate(window, defaults);
        delegate.applicationWillTerminate();
    }
    const QVariantMap saved =
        foundation::UserDefaults(folder.file(QStringLiteral("defaults.plist")))
            .dictionaryForKey(QStringLiteral("saveDataBeforeQuit"));
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        EXPECT_EQ(saved.value(it.key()), it.value()) << it.key().toStdString();
}

} // namespace
} // namespace velmora::shell
