// The real main window offscreen: its tabs and View menu, its workers outliving it, and the
// transfer windows it installs taking a request posted in the running application and
// offering unfinished work at start-up.

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/shell/app_delegate.h"
#include "FrontUI/shell/app_transfer_windows.h"
#include "FrontUI/shell/device_connect.h"
#include "FrontUI/shell/main_wnd_ctl.h"
#include "FrontUI/shell/window_flow.h"
#include "FrontUI/transfer/transfer_record.h"
#include "platform/medialibrary/media_library.h"
#include "window_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPainter>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolButton>

namespace velmora::shell {
namespace {

using testing::Collector;
using testing::FakeAccess;
using testing::FakeWindowAccess;
using testing::StandInConverter;
using testing::TempFolder;

// Process-wide defaults; the tab test reads MacTabViewMode from them.
foundation::UserDefaults& standard() {
    return foundation::UserDefaults::standardUserDefaults();
}

// EXPECT rather than ASSERT, so a missing item is reported with its tag number from inside this
// helper.
QAction* tagged(const MainWndCtl& window, int tag) {
    QAction* action = window.menuItemWithTag(tag);
    EXPECT_NE(action, nullptr) << tag;
    return action;
}

TEST(MainWindowTest, TabButtonsSwitchPanesAndTheViewMenuFollowsTheShownSwitch) {
    MainWndCtl window;
    window.show();
    auto* tabs = window.findChild<QStackedWidget*>(QStringLiteral("tabvMac_"));
    auto* dup = window.findChild<QCheckBox*>(QStringLiteral("dupContBtn_"));
    ASSERT_TRUE(tabs && dup);
    const char* buttons[] = {"itunesViewBtn_", "folderViewBtn_", "dvdViewBtn_"};
    const char* names[] = {"iTunesTab", "FolderTab", "DVDTab"};
    // Clicking in the order 1, 2, 0 makes each click a real switch away from the previous tab and
    // ends on the iTunes tab.
    for (int i : {1, 2, 0}) {
        window.findChild<QToolButton*>(QString::fromLatin1(buttons[i]))->click();
        // The index of the button clicked is also the window's tab index, the page of the stack,
        // and the position of the name stored in defaults.
        EXPECT_EQ(window.getMacTab(), i);
        EXPECT_EQ(tabs->currentIndex(), i);
        EXPECT_EQ(standard().stringForKey(QStringLiteral("MacTabViewMode")), names[i]);
        // Exactly one tab button is checked: the one just clicked.
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(window.findChild<QToolButton*>(QString::fromLatin1(buttons[j]))->isChecked(),
                      i == j);
        // Hiding duplicates is a library matter.
        EXPECT_EQ(dup->isVisible(), i == 0);
    }
    // The shown tab clicked again stays selected.
    window.findChild<QToolButton*>(QStringLiteral("itunesViewBtn_"))->click();
    EXPECT_TRUE(window.findChild<QToolButton*>(QStringLiteral("itunesViewBtn_"))->isChecked());

    // A tab can also be chosen by its name; an unknown name leaves the tab where it was, here 1.
    window.updateTabViewTo(QStringLiteral("FolderTab"), true);
    EXPECT_EQ(window.getMacTab(), 1);
    window.updateTabViewTo(QStringLiteral("NoSuchTab"), true);
    EXPECT_EQ(window.getMacTab(), 1);

    // View > List and View > Icon act on the computer side's visible switch.
    tagged(window, MainWndCtl::TagIcon)->trigger();
    // Icon sets the mode to 1 and List sets it back to 0.
    EXPECT_EQ(window.getMacViewMode(), 1);
    tagged(window, MainWndCtl::TagList)->trigger();
    EXPECT_EQ(window.getMacViewMode(), 0);
    // After this call, the menu's Icon leaves the mode at 0.
    window.setEnableiTunesSegmentButton(true, false);
    tagged(window, MainWndCtl::TagIcon)->trigger();
    EXPECT_EQ(window.getMacViewMode(), 0) << "a disabled segment is not chosen by the menu";
}

TEST(MainWindowTest, TabItemsCarryThePanesInTabOrderAndDrawTheirIconBeforeTheLabel) {
    MainWndCtl window;
    auto* tabs = window.findChild<QStackedWidget*>(QStringLiteral("tabvMac_"));
    ASSERT_EQ(window.tabItems().size(), 3u);
    EXPECT_EQ(window.tabItems()[0].label(), "iTunes");
    EXPECT_EQ(window.tabItems()[2].label(), "DVD");
    // Each tab item's view is the page at the same index of the stack.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tabs->widget(i), window.tabItems()[std::size_t(i)].view());

    // A solid red icon keeps its pixels apart from the label's ink, which is neither white nor
    // red.
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(Qt::red);
    IconTabViewItem item(QStringLiteral("Folder"), nullptr);
    item.setIcon(red);
    const QFont font = window.font();
    // The label measured with its icon is wider by exactly kIconWidth than the label measured
    // without it.
    EXPECT_DOUBLE_EQ(item.sizeOfLabel(false, font).width() - item.sizeOfLabel(true, font).width(),
                     IconTabViewItem::kIconWidth);
    const auto draw = [&](bool truncated) {
        QImage canvas(120, 24, QImage::Format_ARGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        item.drawLabel(painter, truncated, QRectF(0, 0, 120, 24), font);
        return canvas;
    };
    // Returns the first column, scanning left to right, with a pixel that is neither background
    // nor icon, so the text's left edge; -1 if nothing was drawn.
    const auto inkFrom = [](const QImage& canvas) {
        for (int x = 0; x < canvas.width(); ++x)
            for (int y = 0; y < canvas.height(); ++y)
                if (canvas.pixelColor(x, y) != Qt::white && canvas.pixelColor(x, y) != Qt::red)
                    return x;
        return -1;
    };
    const QImage whole = draw(false), truncated = draw(true);
    // An icon drawn from the left edge covers the point (10, 12).
    EXPECT_EQ(whole.pixelColor(10, 12), QColor(Qt::red));
    EXPECT_GE(inkFrom(whole), 20) << "the label starts after the icon";
    // A truncated label has no icon, so the same point is not red and its text begins before x =
    // 20.
    EXPECT_NE(truncated.pixelColor(10, 12), QColor(Qt::red)) << "no icon when truncated";
    EXPECT_LT(inkFrom(truncated), 20);
}

TEST(MainWindowTest, WorkersEndingAfterTheWindowIsGoneDoNotReachIt) {
    const auto pod =
        access::DeviceDB::create(QStringLiteral("00000000000000cc"), QStringLiteral("Gone"),
                                 QStringLiteral("DNC_iPod_Classic"));
    access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(pod);
    Collector capacity{kRefreshCapacityBar};
    auto window = std::make_unique<MainWndCtl>();
    // A 300 ms settle time keeps the capacity refresh pending when the window is destroyed.
    window->setCapacitySettleMs(300);
    window->frontAndLoadData();
    // The load is still running when the window goes, which is the case under test.
    EXPECT_TRUE(window->isLoading());
    window.reset();
    // Waiting for the pool and then spinning the loop for 200 ms, with a condition that is never
    // true, lets late results and queued calls arrive.
    QThreadPool::globalInstance()->waitForDone();
    foundation::runLoopUntil([] { return false; }, 200);
    // None of them may have refreshed the bar after the window was destroyed.
    EXPECT_EQ(capacity.count(kRefreshCapacityBar), 0);
    access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(nullptr);
}

class InstalledTransferWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The device gets one Music category with ID "1", the category the copy request below
        // names.
        pod->setArrCategory(
            {access::CategoryDB::create(QStringLiteral("Music"), QStringLiteral("1"),
                                        QStringLiteral("Music"), pod->deviceID())});
        // The fake access lists this device as connected.
        win->devices = {pod};
        // Installs the fixture's windows as the process-wide transfer windows, which the first
        // test then reads back.
        widgets::setTransferWindows(windows.get());
    }

    // Members are built in this order: the defaults need the folder, and the transfer windows
    // last, taking the main window, the defaults and the taskbar; they are destroyed in reverse,
    // transfer windows first.
    TempFolder folder;
    foundation::UserDefaults defaults{folder.file(QStringLiteral("defaults.plist"))};
    access::DeviceDBPtr pod = access::DeviceDB::create(testing::kPodID, QStringLiteral("Pod"),
                                                       QStringLiteral("DNC_iPod_Classic"));
    std::shared_ptr<FakeWindowAccess> win = std::make_shared<FakeWindowAccess>();
    std::shared_ptr<FakeAccess> engine = std::make_shared<FakeAccess>();
    appkit::RecordingTaskbarProgress taskbar;
    MainWndCtl mainWindow;
    std::unique_ptr<AppTransferWindows> windows = std::make_unique<AppTransferWindows>(
        mainWindow, defaults,
        TransferWindowParts{win, engine, std::make_shared<StandInConverter>(folder.path()),
                            &taskbar});
};

TEST_F(InstalledTransferWindowsTest, ARequestPostedInTheApplicationOpensTheWindowAndCopies) {
    EXPECT_EQ(&widgets::transferWindows(), windows.get());
    mainWindow.show();
    Collector front{widgets::kTransferAndConvertMainWindowShouldOrderFrontNotification};
    const QString song = folder.file(QStringLiteral("song.mp3"));
    // Opening for writing creates an empty file to copy.
    QFile(song).open(QIODevice::WriteOnly);
    const QVariantMap toPod{{QStringLiteral("type"), QStringLiteral("Device")},
                            {QStringLiteral("deviceID"), testing::kPodID},
                            {QStringLiteral("categoryID"), QStringLiteral("1")}};
    // As the main window's commands post it.
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        {QString::fromLatin1(widgets::kTransferDataNotification), nullptr,
         QVariantMap{
             {QStringLiteral("Data"), QVariantList{testing::item(testing::mac(song), toPod)}}}},
        foundation::PostingStyle::PostWhenIdle);
    ASSERT_TRUE(
        foundation::runLoopUntil([&] { return windows->transferWidget()->isVisible(); }, 5000));
    // While the transfer window is up the main window is hidden.
    EXPECT_FALSE(mainWindow.isVisible());
    ASSERT_TRUE(
        foundation::runLoopUntil([&] { return !windows->transferWidget()->isVisible(); }, 10000));
    // The engine has added exactly the one song.
    EXPECT_EQ(engine->added, QStringList{song});
    EXPECT_EQ(front.count(widgets::kTransferAndConvertMainWindowShouldOrderFrontNotification), 1);
    // A completed copy leaves no record of unfinished work.
    EXPECT_TRUE(transfer::TransferRecord(defaults).read().isEmpty());
    // Once the installed windows are destroyed, transferWindows() falls back to a logging
    // implementation.
    windows.reset();
    EXPECT_NE(dynamic_cast<widgets::LoggingTransferWindows*>(&widgets::transferWindows()), nullptr);
}

TEST_F(InstalledTransferWindowsTest, StartUpOffersUnfinishedWorkAndDropsAnUnusableRecord) {
    const QVariantList data{
        testing::item(testing::mac(folder.file(QStringLiteral("a.mp3"))),
                      QVariantMap{{QStringLiteral("type"), QStringLiteral("Device")},
                                  {QStringLiteral("deviceID"), testing::kPodID}})};
    transfer::TransferRecord record(defaults);
    // The record carries the device's ID, its name and a model string.
    record.write(data, testing::kPodID, QStringLiteral("Pod"),
                 QStringLiteral("DNC_iPod_Nano_4_Black"));
    {
        KorvathAppDelegate delegate(mainWindow, defaults);
        delegate.setShowFirstStartHint(false);
        delegate.setAnimationScale(0);
        delegate.applicationDidFinishLaunching();
        // Launching with a readable record starts the flow at the incomplete-transfer window.
        EXPECT_EQ(delegate.flow().state(), kTransferNotCompleteWindow);
        ASSERT_NE(windows->resumeWindow(), nullptr);
        // The resume window offers exactly the items recorded.
        EXPECT_EQ(windows->resumeWindow()->arrFileRemained(), data);
        const QWidgetList shown = QApplication::topLevelWidgets();
        // The resume window is found among top-level widgets by its object name.
        const auto resume = std::find_if(shown.begin(), shown.end(), [](QWidget* w) {
            return w->objectName() == QLatin1String("IncompleteTransfer") && w->isVisible();
        });
        ASSERT_NE(resume, shown.end());
        QDir().mkpath(QStringLiteral(VELMORA_SCREENSHOT_DIR));
        EXPECT_TRUE((*resume)->grab().save(
            QStringLiteral(VELMORA_SCREENSHOT_DIR "/resume_window_at_start.png")));
    }
    // Rewritten without the device's name, the record cannot be resumed: no window, and it
    // is gone. (A piece of the same device recorded before would lend its name.)
    record.remove();
    // An empty name is written this time.
    record.write(data, testing::kPodID, QString(), QStringLiteral("DNC_iPod_Classic"));
    // The record's stored dictionary is handed over directly; with no device name the call opens
    // no window and deletes the record.
    EXPECT_EQ(windows->openResumeWindow(
                  defaults.dictionaryForKey(QStringLiteral("Transfer_Remained_files"))),
              nullptr);
    EXPECT_TRUE(transfer::TransferRecord(defaults).read().isEmpty());
}

// The close boxes of the resume and the wait window mean "later": the record stays for the
// next start and the device-connect window comes up, so the user is never left without one.
TEST_F(InstalledTransferWindowsTest,
       TheResumeAndWaitWindowsCloseBoxesLeadToTheDeviceConnectWindow) {
    QVariantMap converted =
        testing::item(testing::mac(folder.file(QStringLiteral("a.mp4"))),
                      QVariantMap{{QStringLiteral("type"), QStringLiteral("Device")},
                                  {QStringLiteral("deviceID"), testing::kPodID}});
    // A converted item is one the close boxes must not throw away.
    converted.insert(QStringLiteral("converted"), QStringLiteral("converted"));
    transfer::TransferRecord(defaults).write({converted}, testing::kPodID, QStringLiteral("Pod"),
                                             QStringLiteral("DNC_iPod_Nano_4_Black"));
    // Finds a top-level widget by object name that is visible and not minimized, or returns null.
    const auto visible = [](const char* name) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(name) && w->isVisible() && !w->isMinimized())
                return w;
        return static_cast<QWidget*>(nullptr);
    };
    KorvathAppDelegate delegate(mainWindow, defaults);
    delegate.setShowFirstStartHint(false);
    delegate.setAnimationScale(0);
    // No device is listed at launch.
    win->devices = {};
    delegate.applicationDidFinishLaunching();
    QWidget* resume = visible("IncompleteTransfer");
    ASSERT_NE(resume, nullptr);
    // While the resume window is up, the device-connect window is not.
    ASSERT_EQ(visible("DeviceConnect"), nullptr);
    resume->close();
    EXPECT_EQ(visible("IncompleteTransfer"), nullptr);
    EXPECT_NE(visible("DeviceConnect"), nullptr);
    EXPECT_EQ(delegate.flow().state(), kDeviceConnectWindow);
    // The record still holds the converted item for the next start.
    EXPECT_EQ(transfer::TransferRecord(defaults).read().value(QStringLiteral("Data")).toList(),
              QVariantList{converted});

    // Hiding the device-connect window means only the wait window's close box can bring it back.
    delegate.deviceConnectWindow()->hide();
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        QStringLiteral("ConvertOverWaitForTransfer_Notification"), nullptr,
        {{QStringLiteral("Data"), QVariantList{converted}},
         {QStringLiteral("DeviceDB"), QVariant::fromValue(pod)}});
    // The wait notification, carrying the data and the device, shows the wait window at once.
    ASSERT_TRUE(windows->waitWidget()->isVisible());
    QDir().mkpath(QStringLiteral(VELMORA_SCREENSHOT_DIR));
    EXPECT_TRUE(windows->waitWidget()->grab().save(
        QStringLiteral(VELMORA_SCREENSHOT_DIR "/wait_window.png")));
    windows->waitWidget()->close();
    EXPECT_FALSE(windows->waitWidget()->isVisible());
    EXPECT_NE(visible("DeviceConnect"), nullptr);
    EXPECT_EQ(delegate.flow().state(), kDeviceConnectWindow);
    // Closing the wait window moves nothing to the trash and keeps the record.
    EXPECT_TRUE(win->trashed.isEmpty());
    EXPECT_FALSE(transfer::TransferRecord(defaults).read().isEmpty());
}

// The library service comes up while the device-connect window waits for the pick, so the
// main window does not wait for it after the pick.
TEST(StartUp, TheLibraryServiceStartsBeforeTheDeviceIsPicked) {
    auto& library = medialibrary::MediaLibrary::shared();
    // Quitting the service first means that a running service afterwards must have been started by
    // the launch.
    library.quit();
    TempFolder folder;
    foundation::UserDefaults defaults{folder.file(QStringLiteral("defaults.plist"))};
    MainWndCtl mainWindow;
    KorvathAppDelegate delegate(mainWindow, defaults);
    delegate.setShowFirstStartHint(false);
    delegate.applicationDidFinishLaunching();
    // The service is running while the flow still waits at the device-connect window and the main
    // window is hidden.
    EXPECT_TRUE(foundation::runLoopUntil([&] { return library.isRunning(); }, 5000));
    EXPECT_EQ(delegate.flow().state(), kDeviceConnectWindow);
    EXPECT_FALSE(mainWindow.isVisible());
}

} // namespace
} // namespace velmora::shell
