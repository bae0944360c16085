/*
 * Runs the application's launch and quit around the window flow. The constructor runs the
 * first-launch check and subscribes to preference, device and window notifications, forwarding
 * them to flow_ or the updater. applicationDidFinishLaunching hides the main window, starts the
 * media library and calls continueStartup. That builds the device-connect window once, hands any
 * unfinished work to flow_.start and may schedule the welcome timer. At quit, pane and folder
 * state go into the defaults and the library is flushed on a worker while the main loop keeps
 * running. The WindowFlowHost overrides give flow_ the device manager and both windows.
 */
#include "FrontUI/shell/app_delegate.h"

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/source_writes.h"
#include "FrontUI/browsers/device_view_ctl.h"
#include "FrontUI/browsers/itunes_view_ctl.h"
#include "FrontUI/folders/folder_view_ctl.h"
#include "FrontUI/shell/device_connect.h"
#include "FrontUI/shell/main_wnd_ctl.h"
#include "FrontUI/shell/preferences.h"
#include "FrontUI/widgets/dialogs/custom_alert.h"
#include "FrontUI/widgets/transfer_windows.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"
#include "platform/foundation/user_defaults.h"
#include "platform/medialibrary/media_library.h"

#include <atomic>
#include <memory>

namespace velmora::shell {

namespace {
foundation::NotificationCenter& center() {
    return foundation::NotificationCenter::defaultCenter();
}
} // namespace

KorvathAppDelegate::KorvathAppDelegate(MainWndCtl& mainWindow, foundation::UserDefaults& defaults)
    : ctlMainWnd_(mainWindow), defaults_(defaults), updater_(defaults), flow_(*this) {
    // The result is kept for firstLaunch(), and synchronize writes the first-launch flags at once.
    firstLaunch_ = checkUserDefaults(defaults_, updater_);
    defaults_.synchronize();
    center().addObserver(this, QString::fromLatin1(kPreferencesSaveConfigNotification), nullptr,
                         [this](const foundation::Notification& n) {
                             // A missing value reads as 0, which handleConfigChange takes as
                             // turning automatic checks off.
                             handleConfigChange(
                                 n.userInfo.value(QStringLiteral("PFAudateTime")).toDouble());
                         });
    center().addObserver(
        this, QString::fromLatin1(kDeviceConnectWndAnimationStopedNotification), nullptr,
        [this](const foundation::Notification& n) {
            flow_.deviceConnectAnimationStopped(
                n.userInfo.value(QStringLiteral("DeviceDB")).value<access::DeviceDBPtr>());
        });
    center().addObserver(
        this,
        QString::fromLatin1(widgets::kTransferAndConvertMainWindowShouldOrderFrontNotification),
        nullptr,
        [this](const foundation::Notification&) { flow_.transferWindowWantsMainWindow(); });
    center().addObserver(this, QString::fromLatin1(access::kDeviceMgrDeviceMountNotification),
                         nullptr,
                         [this](const foundation::Notification&) { flow_.deviceMounted(); });
    center().addObserver(this, QString::fromLatin1(access::kDeviceMgrDeviceUnmountNotification),
                         nullptr,
                         [this](const foundation::Notification&) { flow_.deviceUnmounted(); });
    // This one alone filters on the sender, so only the main window controller's notification
    // counts; the others accept any sender.
    center().addObserver(this, QString::fromLatin1(kMainWindowCtlDeviceLoseNotification),
                         &ctlMainWnd_,
                         [this](const foundation::Notification&) { flow_.mainWindowLostDevice(); });
}

KorvathAppDelegate::~KorvathAppDelegate() {
    // All of this object's observers are removed, so no lambda capturing this runs after
    // destruction, and the timer cannot call timerShowWelcome on a dead object.
    center().removeObserver(this);
    if (welcomeTimer_)
        welcomeTimer_->invalidate();
}

void KorvathAppDelegate::applicationDidFinishLaunching() {
    foundation::logMessage(QStringLiteral(
        "applicationDidFinishLaunching_________________________________________________"));
    // Hidden until the window flow decides to show it.
    ctlMainWnd_.hide();
    // The library service comes up while the user picks a device, not after the pick.
    medialibrary::MediaLibrary::shared().launch();
    continueStartup();
}

void KorvathAppDelegate::continueStartup() {
    // The hint is modal, so startup pauses here until it is dismissed.
    if (showFirstStartHint_)
        widgets::CustomAlert().firstStartupAlert();
    // Built only on the first pass, so a later call keeps the same window and its settings.
    if (!ctlDeviceConnectWnd_) {
        ctlDeviceConnectWnd_ = std::make_unique<DeviceConnectWndCtl>();
        ctlDeviceConnectWnd_->setMainWindow(&ctlMainWnd_);
        ctlDeviceConnectWnd_->setAnimationScale(animationScale_);
        ctlDeviceConnectWnd_->setReadAhead([this](const access::DeviceDBPtr& device, bool picked) {
            ctlMainWnd_.readAhead(device, picked);
        });
    }
    const QVariantMap unfinished = unfinishedWork(defaults_);
    // Listened for only when unfinished work exists; the handler removes itself, so the give-up
    // reaches flow_ once.
    if (!unfinished.isEmpty())
        center().addObserver(
            this, QString::fromLatin1(widgets::kTransferNotCompletedUserGiveUpNotification),
            nullptr, [this](const foundation::Notification&) {
                flow_.userGaveUpUnfinishedWork();
                center().removeObserver(
                    this, QString::fromLatin1(widgets::kTransferNotCompletedUserGiveUpNotification),
                    nullptr);
            });
    flow_.start(unfinished);
    defaults_.setObject(QStringLiteral("iTunesTab"), QStringLiteral("MacTabViewMode"));
    // Stores the stored automatic-check setting again through the updater; an absent key reads as
    // false.
    updater_.setAutomaticallyChecksForUpdates(
        defaults_.boolForKey(QStringLiteral("SUEnableAutomaticChecks")));
    // The welcome window comes from the main window's help menu action, 12 seconds after startup.
    if (defaults_.boolForKey(QStringLiteral("isLoadWelcomeWindowAtStart")))
        welcomeTimer_ = foundation::Timer::scheduledTimer(
            12.0, false, [this](foundation::Timer&) { timerShowWelcome(); });
}

bool KorvathAppDelegate::welcomeTimerPending() const {
    // False once the timer is invalidated, or when it was never scheduled.
    return welcomeTimer_ && welcomeTimer_->isValid();
}

void KorvathAppDelegate::timerShowWelcome() {
    ctlMainWnd_.menuHelpWelcome();
}

void KorvathAppDelegate::handleConfigChange(double period) {
    // Zero turns checks off and leaves the stored interval alone. Any other value turns them on
    // with that interval, so 86400 stores 86400 seconds.
    if (period == 0) {
        updater_.setAutomaticallyChecksForUpdates(false);
        return;
    }
    updater_.setAutomaticallyChecksForUpdates(true);
    updater_.setUpdateCheckInterval(period);
}

void KorvathAppDelegate::saveDataBeforeQuit() {
    PaneState panes;
    const browsers::DeviceViewCtl* devicePane = ctlMainWnd_.getDeviceViewCtl();
    // The category kind is saved only when the device pane shows a category.
    if (const access::CategoryDBPtr shown = devicePane->getCategoryDB())
        panes.deviceCategoryKind = shown->categoryKind();
    const auto kindName = [](int index) {
        // Index 0 is ListView and any other index is IconView, the inverse of
        // viewKindIndexFromUserDefaults.
        return index == 0 ? QStringLiteral("ListView") : QStringLiteral("IconView");
    };
    panes.deviceViewKind = kindName(devicePane->getCurViewIndex());
    panes.iTunesViewKind = kindName(ctlMainWnd_.getiTunesViewCtl()->getCurViewIndex());
    const QString key = QStringLiteral("saveDataBeforeQuit");
    // Merged over the dictionary already stored under the same key, so modes of categories not
    // opened this session survive.
    defaults_.setObject(saveDataDictionary(ctlMainWnd_.getiTunesViewCtl()->getiTunesDB(),
                                           devicePane->getDeviceDB(),
                                           defaults_.dictionaryForKey(key), panes),
                        key);
    defaults_.synchronize();
}

void KorvathAppDelegate::saveFolderDataBeforeQuit() {
    const folders::FolderViewCtl* pane = ctlMainWnd_.getFolderViewCtl();
    // Nothing is written when the folder pane has no current directory.
    if (const auto data = folderDataDictionary(pane->getCurDirectory(), pane->viewMode())) {
        defaults_.setObject(*data, QStringLiteral("FolderDataSaveBeforeQuit"));
        defaults_.synchronize();
    }
}

void KorvathAppDelegate::applicationWillTerminate() {
    foundation::logMessage(QStringLiteral("applicationWillTerminateMsg"));
    saveDataBeforeQuit();
    saveFolderDataBeforeQuit();
    const QString action = defaults_.stringForKey(QStringLiteral("DVDPlayerDefaultAction"));
    if (!action.isEmpty())
        foundation::logMessage(
            QStringLiteral("DVD insertion action left as it is: %1").arg(action));
    // The loop runs on while a device write goes on: no welcome window may open over the quit.
    if (welcomeTimer_)
        welcomeTimer_->invalidate();
    // Grouped additions and the user's edits still on their way must reach the databases
    // before the process ends. On a large device that write takes seconds: it runs on a
    // worker, and the quit waits for it with the main loop answering.
    auto& library = library_ ? *library_ : medialibrary::MediaLibrary::shared();
    // With the library not running there is nothing to flush, and the quit goes on at once.
    if (!library.isRunning())
        return;
    // Shared, so the flag stays alive for the worker independently of this stack frame.
    auto written = std::make_shared<std::atomic<bool>>(false);
    foundation::Thread::detach([&library, written](foundation::Thread&) {
        // Pending source writes finish first, so the flush includes them.
        access::waitForSourceWrites(-1);
        if (const medialibrary::Status st = library.flush(); !st)
            foundation::logMessage(QStringLiteral("device write failed at quit: ") + st.error);
        *written = true;
    });
    // Each pass runs the main loop for up to 1000 before returning, and the empty body repeats it
    // until the worker has set the flag.
    while (!foundation::runLoopUntil([&written] { return written->load(); }, 1000)) {
    }
}

void KorvathAppDelegate::reopenWindows() {
    const QString state = flow_.state();
    // The main window comes back only with a current device; a state matching neither window shows
    // nothing.
    if (state == QLatin1String(kMainWindow) && hasCurrentDevice())
        ctlMainWnd_.show();
    else if (state == QLatin1String(kDeviceConnectWindow) && ctlDeviceConnectWnd_)
        ctlDeviceConnectWnd_->show();
}

bool KorvathAppDelegate::hasCurrentDevice() {
    // These three forward to the shared device manager.
    return access::DeviceMgr::defaultDeviceMgr().curDeviceDB() != nullptr;
}

bool KorvathAppDelegate::isDeviceExist(const access::DeviceDBPtr& device) {
    return access::DeviceMgr::defaultDeviceMgr().isDeviceExist(device);
}

void KorvathAppDelegate::setCurDeviceDB(const access::DeviceDBPtr& device) {
    access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(device);
}

// The main window's load starts the library on its worker, so the window never waits here.
void KorvathAppDelegate::activeiTunes() {}

void KorvathAppDelegate::frontAndLoadData() {
    ctlMainWnd_.frontAndLoadData();
}

void KorvathAppDelegate::nilLoadingMethod() {
    ctlMainWnd_.nilLoadingMethod();
}

void KorvathAppDelegate::orderOutMainWindow() {
    ctlMainWnd_.hide();
}

void KorvathAppDelegate::frontAndReloadDeviceImages() {
    if (ctlDeviceConnectWnd_)
        ctlDeviceConnectWnd_->frontAndReloadDeviceImages();
}

bool KorvathAppDelegate::openResumeWindow(const QVariantMap& record) {
    // False when the transfer windows give no window; otherwise the window is shown, raised and
    // activated to bring it in front.
    QWidget* window = widgets::transferWindows().openResumeWindow(record);
    if (!window)
        return false;
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

} // namespace velmora::shell
