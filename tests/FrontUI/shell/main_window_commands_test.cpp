// The main window's commands as the user gives them offscreen: the computer-side tabs and the
// players they hide, the Help menu's pages, the preferences' Escape and close box, and the
// capacity bar after a run.

#include "FrontUI/access/catalogue/catalogue_preferences.h"
#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/player_registry.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/shell/app_delegate.h"
#include "FrontUI/shell/device_connect.h"
#include "FrontUI/shell/main_wnd_ctl.h"
#include "FrontUI/shell/preferences.h"
#include "FrontUI/shell/welcome.h"
#include "FrontUI/shell/window_flow.h"
#include "FrontUI/widgets/transfer_windows.h"
#include "platform/appkit/alert_presenter.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "support/scoped_env.h"
#include "window_fixture.h"
#include <QCheckBox>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <cerrno>

#include <signal.h>

namespace velmora::shell {
namespace {

using testing::Collector;
using testing::ScopedEnv;
using testing::TempFolder;

// A player of another pane, left playing.
struct PlayingPlayer : access::Player {
    // Starts out playing, so any stop the window makes shows up as a false value.
    bool playing = true;
    // Both ways of stopping clear the flag, so the test sees a stop whichever one the window
    // calls.
    void stop() override { playing = false; }
    void forceStop() override { playing = false; }
    bool isPlaying() const override { return playing; }
};

// Searches the items of every menu on the bar, not only Help, and compares titles with their
// access-key ampersands removed, so "&Support Center" matches "Support Center"; the first match
// wins and nullptr means no item has that title.
QAction* helpItem(MainWndCtl& window, const QString& title) {
    for (QAction* menu : window.menuBar()->actions())
        if (menu->menu())
            for (QAction* item : menu->menu()->actions())
                if (item->text().remove(QLatin1Char('&')) == title)
                    return item;
    return nullptr;
}

// The registered player belongs to no pane of the window, so every stop it receives comes from a
// tab switch.
TEST(MainWindowCommands, SwitchingTheComputerTabStopsThePlayersLeftOutOfReach) {
    MainWndCtl window;
    window.show();
    const auto other = std::make_shared<PlayingPlayer>();
    // The registry is process-wide, so the player stays registered after the window goes unless
    // the last line of the test unregisters it.
    access::MyPlayerCtl::registerPlayer(other);
    // Counts only the stop notifications posted from here on.
    Collector stops{"MyPlayerCtl_StopButtonClick_Notification"};
    window.findChild<QToolButton*>(QStringLiteral("folderViewBtn_"))->click();
    // A switch from the starting tab to the folder tab both stops the outside player and posts one
    // stop notification.
    EXPECT_FALSE(other->playing);
    // The pane now shown folds its own player away.
    EXPECT_EQ(stops.count("MyPlayerCtl_StopButtonClick_Notification"), 1);

    other->playing = true;
    window.findChild<QToolButton*>(QStringLiteral("dvdViewBtn_"))->click();
    EXPECT_FALSE(other->playing);
    // Moving on from the folder tab to the DVD tab stops the outside player again but posts no
    // second notification, so the count stays at 1.
    EXPECT_EQ(stops.count("MyPlayerCtl_StopButtonClick_Notification"), 1);
    // The tab already shown clicked again stops nothing.
    other->playing = true;
    window.findChild<QToolButton*>(QStringLiteral("dvdViewBtn_"))->click();
    EXPECT_TRUE(other->playing);
    access::MyPlayerCtl::unregisterPlayer(other.get());
}

// A script named xdg-open stands first on PATH, so the desktop opener the window starts is this
// script, which records its pid and its arguments.
TEST(MainWindowCommands, HelpOpensTheShippedPagesOnTheDesktop) {
    TempFolder bin;
    const QString record = bin.file(QStringLiteral("opened"));
    // The script writes its arguments to a .tmp file and then renames it to the record, so the
    // record only ever exists complete and the wait below never reads a half-written file.
    QFile opener(bin.file(QStringLiteral("xdg-open")));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    // Its pid first: the test waits for the opener to end, as the window does.
    opener.write("#!/bin/sh\necho $$ > \"$0.pid\"\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && "
                 "mv \"$0.tmp\" \"" +
                 record.toUtf8() + "\"\n");
    opener.close();
    // The execute bit is needed for the shell to run the script by name.
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Prepending the temp folder makes this script win over any opener already on PATH.
    ScopedEnv path("PATH", bin.path() + QLatin1Char(':') + qEnvironmentVariable("PATH"));

    MainWndCtl window;
    const std::pair<const char*, const char*> items[] = {
        {"Support Center", "WelcomeWebPage/support.html"},
        {"Contact Customer Service", "WelcomeWebPage/contact.html"}};
    for (const auto& [title, page] : items) {
        // Removing the record first means the wait below can only be ended by this item's run.
        QFile::remove(record);
        QAction* item = helpItem(window, QString::fromLatin1(title));
        ASSERT_NE(item, nullptr) << title;
        item->trigger();
        // The event loop has to run for the opener process to start and for its end to be seen;
        // the wait gives up after 5000 ms.
        ASSERT_TRUE(foundation::runLoopUntil([&] { return QFile::exists(record); }, 5000)) << title;
        QFile opened(record);
        ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
        const QString local =
            QDir(foundation::resourcesFolder()).filePath(QString::fromLatin1(page));
        EXPECT_EQ(QString::fromUtf8(opened.readAll()).trimmed(),
                  QUrl::fromLocalFile(local).toString());
        EXPECT_TRUE(QFile::exists(local)) << "the page is shipped";

        // The window's process object goes once the opener has ended; none may be left.
        QFile pidFile(opener.fileName() + QStringLiteral(".pid"));
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
        // The pid the script wrote with $$ is the opener process itself.
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toInt());
        ASSERT_GT(pid, 0);
        // A child that has ended but was never waited for is a zombie, and kill(pid, 0) still
        // succeeds on it; ESRCH only comes once the parent has reaped it.
        EXPECT_TRUE(
            foundation::runLoopUntil([pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, 5000))
            << "the opener was never reaped";
        // Runs pending deleteLater deletions now, so the window's finished process object is gone
        // before the next item starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(MainWindowCommands, EscapeAndTheCloseBoxOfThePreferencesDropTheEdits) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Registering the catalogue defaults and then storing 0 puts the quality slider at 0 whenever
    // the preferences open.
    access::registerCataloguePreferences(defaults);
    defaults.setObject(0.0f, QString::fromLatin1(access::kPFConvertQulity));
    MainWndCtl window;
    window.menuApplePreferences();
    PreferencesWndCtl* prefs = window.preferences();
    ASSERT_NE(prefs, nullptr);
    ASSERT_TRUE(prefs->isVisible());
    const auto edit = [&] {
        prefs->quality()->setFocus();
        // With the slider focused, one Right arrow moves it one step: 0 becomes 1.
        QTest::keyClick(prefs->quality(), Qt::Key_Right);
        EXPECT_EQ(prefs->quality()->value(), 1);
    };

    edit();
    QTest::keyClick(prefs->quality(), Qt::Key_Escape);
    EXPECT_FALSE(prefs->isVisible());
    // Reopening must show the stored 0 again, so the window has to reload its controls on every
    // opening instead of keeping the dropped edit.
    window.menuApplePreferences();
    EXPECT_EQ(prefs->quality()->value(), 0) << "Escape kept the edit";

    edit();
    prefs->close(); // the close box
    window.menuApplePreferences();
    EXPECT_EQ(prefs->quality()->value(), 0) << "the close box kept the edit";
    // A later OK saves what the window shows, not the dropped edit.
    const auto buttons = prefs->findChildren<QPushButton*>();
    // OK is found as the default button, not by its text.
    const auto ok =
        std::find_if(buttons.begin(), buttons.end(), [](QPushButton* b) { return b->isDefault(); });
    ASSERT_NE(ok, buttons.end());
    (*ok)->click();
    // The stored value is still 0.0, so OK saved the reloaded slider and not the edit dropped by
    // the close box.
    EXPECT_EQ(defaults.floatForKey(QString::fromLatin1(access::kPFConvertQulity)), 0.0f);
}

// The question after a conversion opens over the main window without hiding its controls.
TEST(MainWindowCommands, AQuestionOverTheMainWindowLeavesItsTransferButtonsInSight) {
    MainWndCtl window;
    window.show();
    window.activateWindow();
    // Making the main window active before the question is asked gives the box a window to open
    // over.
    QApplication::setActiveWindow(&window);
    appkit::MessageBoxAlerts alerts;
    foundation::Alert question;
    question.messageText = QStringLiteral("Add the converted files to the library for later use?");
    question.defaultButton = QStringLiteral("Add to Library");
    question.alternateButton = QStringLiteral("Move to Trash");
    bool seen = false;
    // runModal blocks in its own loop, so a zero-delay timer is the way to run checks while the
    // box is up.
    QTimer::singleShot(0, [&] {
        QMessageBox* box = appkit::MessageBoxAlerts::currentBox();
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_FALSE(box->windowTitle().isEmpty());
        for (const char* name : {"toMacBtn_", "toDriveBtn_"}) {
            auto* arrow = window.findChild<QPushButton*>(QString::fromLatin1(name));
            ASSERT_NE(arrow, nullptr) << name;
            const QRect onScreen(arrow->mapToGlobal(QPoint()), arrow->size());
            // The frame of the box is compared with each arrow's rectangle in global coordinates;
            // any overlap fails.
            EXPECT_FALSE(box->frameGeometry().intersects(onScreen)) << name;
        }
        // Ending the box lets runModal return.
        box->done(0);
    });
    alerts.runModal(question);
    // Shows that the checks ran while the box was on screen.
    EXPECT_TRUE(seen);
}

TEST(MainWindowCommands, TheCapacityBarFollowsARunThatChangedTheDeviceWhereverItEnded) {
    const auto pod =
        access::DeviceDB::create(QStringLiteral("00000000000000cd"), QStringLiteral("Pod"),
                                 QStringLiteral("DNC_iPod_Classic"));
    // With a current device set, the capacity bar has something to refresh.
    access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(pod);
    Collector capacity{kRefreshCapacityBar};
    MainWndCtl window;
    // With a settle time of 0 the refresh is not delayed, so each count below follows its cause
    // quickly.
    window.setCapacitySettleMs(0);
    window.frontAndLoadData();
    // Loading the data refreshes the bar once, so the counts that follow start from 1.
    ASSERT_TRUE(
        foundation::runLoopUntil([&] { return capacity.count(kRefreshCapacityBar) == 1; }, 5000));
    const QVariantMap toPhotos{{QStringLiteral("type"), QStringLiteral("Photos")},
                               {QStringLiteral("deviceID"), pod->deviceID()}};
    const QVariantMap toDevice{{QStringLiteral("type"), QStringLiteral("Device")},
                               {QStringLiteral("deviceID"), pod->deviceID()}};
    const QVariantMap toComputer{{QStringLiteral("type"), QStringLiteral("Mac")},
                                 {QStringLiteral("path"), QDir::homePath()}};
    // Posts the end of a transfer with its list of destinations under refreshData, the way the
    // transfer windows report it.
    const auto runEnded = [](const QVariantList& destinations) {
        foundation::NotificationCenter::defaultCenter().postNotificationName(
            QString::fromLatin1(widgets::kTransferAndConvertTransferOverNotification), nullptr,
            {{QStringLiteral("refreshData"), destinations}});
    };
    // The device's photos are named by the device's ID, and that is enough for a second refresh.
    runEnded({toPhotos});
    EXPECT_TRUE(
        foundation::runLoopUntil([&] { return capacity.count(kRefreshCapacityBar) == 2; }, 5000))
        << "a run onto the device's photos";
    // The list ends on the computer, yet it also holds the device, so a third refresh must still
    // follow.
    runEnded({toDevice, toComputer});
    EXPECT_TRUE(
        foundation::runLoopUntil([&] { return capacity.count(kRefreshCapacityBar) == 3; }, 5000))
        << "a run that ended on the computer";
    // Clearing the current device keeps later tests from starting with this one.
    access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(nullptr);
}

// Quitting after a session that opened no category keeps every stored view mode.
TEST(MainWindowCommands, QuittingKeepsTheViewModesOfCategoriesNotOpened) {
    TempFolder folder;
    // Defaults backed by a plist in a temp folder leave the standard defaults untouched.
    foundation::UserDefaults defaults(folder.file(QStringLiteral("defaults.plist")));
    const QVariantMap stored{
        {QStringLiteral("iTunes_Movies_ViewMode_InDefault"), QStringLiteral("ListView")},
        {QStringLiteral("Device_Music_ViewMode_InDefault"), QStringLiteral("ListView")}};
    defaults.setObject(stored, QStringLiteral("saveDataBeforeQuit"));
    MainWndCtl window;
    {
        // The inner scope destroys the delegate before the file is read back.
        KorvathAppDelegate delegate(window, defaults);
        delegate.applicationWillTerminate();
    }
    // A new defaults object over the same file reads what was written there, not what the
    // delegate's object holds.
    const QVariantMap saved =
        foundation::UserDefaults(folder.file(QStringLiteral("defaults.plist")))
            .dictionaryForKey(QStringLiteral("saveDataBeforeQuit"));
    // Each stored key must keep its value; keys added during quitting are not checked.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        EXPECT_EQ(saved.value(it.key()), it.value()) << it.key().toStdString();
}

// The launcher's entry names the application as its windows do, so the applications menu
// finds it by the name on the window.
TEST(MainWindowCommands, TheLauncherSaysTheNameTheWindowsSay) {
    QFile entry(QStringLiteral(VELMORA_DESKTOP_ENTRY));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    QString name;
    bool inEntry = false;
    // A line starting with '[' starts a section, and only Name= lines inside [Desktop Entry]
    // count; localized keys such as Name[de]= do not match, and the last plain Name= wins.
    for (const QByteArray& raw : entry.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.startsWith(QLatin1String("Name=")))
            name = line.mid(5);
    }
    MainWndCtl window;
    EXPECT_EQ(name, window.windowTitle());
    // The device-connect window gets a lister that always returns an empty list, which is enough
    // to read its title.
    DeviceConnectWndCtl connect([] { return access::DeviceDBList(); });
    EXPECT_EQ(name, connect.windowTitle());
    // The first menu of the bar is taken as the application menu; its title without ampersands has
    // to appear inside the entry's name.
    const QString appMenu = window.menuBar()->actions().value(0)->text().remove(QLatin1Char('&'));
    EXPECT_TRUE(name.contains(appMenu)) << appMenu.toStdString();
}

// Every menu of the bar opens from the keyboard, and File > Close takes the window away.
TEST(MainWindowCommands, AltOpensTheMenusAndFileCloseHidesTheWindow) {
    // Sets the shared window state to the main window, the state the Close command is tried in
    // here.
    getGlobalDictionary().setObject(QString::fromLatin1(kMainWindow),
                                    QString::fromLatin1(kCurrentWindowState));
    MainWndCtl window;
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QString keys;
    // Every title on the bar needs an ampersand, and the letter after it, lowercased, must be
    // unique; "&File" gives 'f'.
    for (QAction* title : window.menuBar()->actions()) {
        const QString text = title->text();
        const qsizetype amp = text.indexOf(QLatin1Char('&'));
        ASSERT_GE(amp, 0) << text.toStdString() << " has no access key";
        const QChar key = text.at(amp + 1).toLower();
        EXPECT_FALSE(keys.contains(key)) << text.toStdString();
        keys.append(key);
    }
    // The second menu of the bar is taken to be File.
    QAction* file = window.menuBar()->actions().value(1);
    ASSERT_NE(file, nullptr);
    // Qt's letter keys use the uppercase codes, so 'f' becomes 'F', which is the value of
    // Qt::Key_F.
    const QChar fileKey = file->text().at(file->text().indexOf(QLatin1Char('&')) + 1).toUpper();
    // Alt plus the access letter, sent to the window, has to open the File menu.
    QTest::keyClick(&window, Qt::Key(fileKey.unicode()), Qt::AltModifier);
    // The File menu counts as open once it is the active popup.
    EXPECT_TRUE(foundation::runLoopUntil(
        [&] { return QApplication::activePopupWidget() == file->menu(); }, 2000))
        << "Alt did not open the File menu";
    QAction* close = window.menuItemWithTag(MainWndCtl::TagClose);
    ASSERT_NE(close, nullptr);
    // The menu's own key for Close.
    const QString closeText = close->text();
    // Close's access letter comes from its own text, so renaming the item does not break the test.
    const QChar closeKey = closeText.at(closeText.indexOf(QLatin1Char('&')) + 1).toUpper();
    // Inside an open menu, the bare letter triggers the item without Alt.
    QTest::keyClick(file->menu(), Qt::Key(closeKey.unicode()));
    EXPECT_TRUE(foundation::runLoopUntil([&] { return !window.isVisible(); }, 2000))
        << "File > Close left the window on the screen";
}

// Returns the first push button anywhere under the window whose text, without ampersands, equals
// text, or nullptr.
QPushButton* buttonReading(const QWidget* window, const QString& text) {
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text().remove(QLatin1Char('&')) == text)
            return button;
    return nullptr;
}

// The welcome window lives until quit: its box follows a reset made while it was closed.
TEST(MainWindowCommands, TheWelcomeBoxFollowsAResetOfTheHints) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // With showing at start on, the welcome box starts out checked.
    defaults.setObject(true, QStringLiteral("isLoadWelcomeWindowAtStart"));
    MainWndCtl window;
    window.show();
    window.menuItemWithTag(MainWndCtl::TagWelcome)->trigger();
    WelcomeWndCtl* welcome = window.welcome();
    ASSERT_TRUE(welcome && welcome->isVisible());
    ASSERT_TRUE(welcome->showAtStart()->isChecked());
    // The click lands 8 pixels from the left edge, on the box's indicator, at half its height.
    QTest::mouseClick(welcome->showAtStart(), Qt::LeftButton, {},
                      QPoint(8, welcome->showAtStart()->height() / 2));
    // Unchecking stores false at once, with no OK.
    ASSERT_FALSE(defaults.boolForKey(QStringLiteral("isLoadWelcomeWindowAtStart")));
    QPushButton* close = buttonReading(welcome, QStringLiteral("Close"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_FALSE(welcome->isVisible());

    window.menuApplePreferences();
    PreferencesWndCtl* prefs = window.preferences();
    ASSERT_NE(prefs, nullptr);
    QPushButton* reset = buttonReading(prefs, QStringLiteral("Reset all hints"));
    ASSERT_NE(reset, nullptr);
    // Resetting the hints and confirming with OK sets the welcome value back to true.
    QTest::mouseClick(reset, Qt::LeftButton);
    QPushButton* ok = buttonReading(prefs, QStringLiteral("OK"));
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_TRUE(defaults.boolForKey(QStringLiteral("isLoadWelcomeWindowAtStart")));

    // The same welcome object comes back, so its box is only right if it rereads the stored value
    // when shown again.
    window.menuItemWithTag(MainWndCtl::TagWelcome)->trigger();
    ASSERT_TRUE(welcome->isVisible());
    EXPECT_TRUE(welcome->showAtStart()->isChecked()) << "the box shows the choice reset since";
    // Hiding leaves no welcome window on screen for later tests.
    welcome->hide();
}

// With no opener for the desktop to run, each help page is named to the user by its address.
TEST(MainWindowCommands, AHelpPageNothingCanOpenIsToldWithItsAddress) {
    TempFolder emptyPath;
    // An empty folder as the whole PATH means no desktop opener can be found.
    velmora::testing::ScopedEnv path("PATH", emptyPath.path());
    // The scripted presenter records every alert rather than showing it; the last line of the test
    // removes it again.
    auto alerts = std::make_shared<foundation::ScriptedAlerts>();
    foundation::setAlertPresenter(alerts);
    MainWndCtl window;
    window.show();
    // The fourth menu of the bar is taken to be Help.
    QMenu* help = window.menuBar()->actions().value(3)->menu();
    ASSERT_NE(help, nullptr);
    int asked = 0;
    for (const char* key : {"SupportURL", "ContactCustomerServiceURL"}) {
        // Each page's address comes from the application's info dictionary and has to be set.
        const QString address =
            foundation::infoDictionary().value(QString::fromLatin1(key)).toString();
        ASSERT_FALSE(address.isEmpty()) << key;
        // Support Center, then Contact Customer Service.
        help->actions().value(1 + asked++)->trigger();
        EXPECT_TRUE(foundation::runLoopUntil(
            [&] { return alerts->shown().size() == std::size_t(asked); }, 5000))
            << key << ": nothing was said";
        // The guard keeps back() from being called on an empty list when the wait timed out.
        if (alerts->shown().size() == std::size_t(asked)) {
            EXPECT_TRUE(alerts->shown().back().informativeText.contains(address))
                << alerts->shown().back().informativeText.toStdString();
        }
    }
    foundation::setAlertPresenter(nullptr);
}

// Asked as the transfer window hides (nothing has the keyboard), the question belongs to the
// main window, and stays in front of it when the main window then comes forward.
TEST(MainWindowCommands, TheQuestionAfterAConversionStaysInFrontOfTheMainWindow) {
    const auto pod =
        access::DeviceDB::create(QStringLiteral("00000000000000ce"), QStringLiteral("Pod"),
                                 QStringLiteral("DNC_iPod_Classic"));
    access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(pod);
    MainWndCtl window;
    window.show();
    // With no active window, as when the transfer window has just hidden, nothing can offer itself
    // as the question's parent.
    QApplication::setActiveWindow(nullptr);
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
        // Even then the box has to be parented to the main window.
        EXPECT_EQ(box->parentWidget(), &window) << "the question belongs to no window";
        // Bringing the main window forward while the box is open must leave the box active.
        window.frontAndLoadData();
        EXPECT_TRUE(
            foundation::runLoopUntil([&] { return QApplication::activeWindow() == box; }, 2000))
            << "the main window came over the question";
        box->done(0);
    });
    alerts.runModal(question);
    EXPECT_TRUE(seen);
    // Any pool work started by the load has to finish before the current device is cleared.
    QThreadPool::globalInstance()->waitForDone();
    access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(nullptr);
}

} // namespace
} // namespace velmora::shell
