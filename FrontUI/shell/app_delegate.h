#pragma once

// The application's start-up and quit: the first-launch test, the choice of the first
// window, the device and window events while running, and the view state saved at quit.

#include "FrontUI/shell/app_state.h"
#include "FrontUI/shell/window_flow.h"

#include <memory>

namespace velmora::foundation {
class Timer;
}
namespace velmora::medialibrary {
class MediaLibrary;
}

namespace velmora::shell {

class DeviceConnectWndCtl;
class MainWndCtl;

class KorvathAppDelegate : public WindowFlowHost {
public:
    KorvathAppDelegate(MainWndCtl& mainWindow, foundation::UserDefaults& defaults);
    ~KorvathAppDelegate() override;
    KorvathAppDelegate(const KorvathAppDelegate&) = delete;
    KorvathAppDelegate& operator=(const KorvathAppDelegate&) = delete;

    // The first-start hint is a modal window; tests leave it out.
    void setShowFirstStartHint(bool show) { showFirstStartHint_ = show; }
    // Scale of the device-connect window's closing effect (0: hand over at once).
    void setAnimationScale(double scale) { animationScale_ = scale; }
    // The service whose staged device additions the quit writes (the shared one when unset).
    void setMediaLibrary(medialibrary::MediaLibrary* library) { library_ = library; }

    void applicationDidFinishLaunching();
    void continueStartup();
    void timerShowWelcome();
    void applicationWillTerminate();
    void saveDataBeforeQuit();
    void saveFolderDataBeforeQuit();

    void handleConfigChange(double period);
    // A launch from the desktop while running: the window of the current state comes back
    // if its close box hid it.
    void reopenWindows();

    WindowFlow& flow() { return flow_; }
    Updater& updater() { return updater_; }
    DeviceConnectWndCtl* deviceConnectWindow() const { return ctlDeviceConnectWnd_.get(); }
    bool welcomeTimerPending() const;
    bool firstLaunch() const { return firstLaunch_; }

    // WindowFlowHost
    bool hasCurrentDevice() override;
    bool isDeviceExist(const access::DeviceDBPtr& device) override;
    void setCurDeviceDB(const access::DeviceDBPtr& device) override;
    void activeiTunes() override;
    void frontAndLoadData() override;
    void nilLoadingMethod() override;
    void orderOutMainWindow() override;
    void frontAndReloadDeviceImages() override;
    bool openResumeWindow(const QVariantMap& record) override;

private:
    MainWndCtl& ctlMainWnd_;
    foundation::UserDefaults& defaults_;
    Updater updater_;
    WindowFlow flow_;
    std::unique_ptr<DeviceConnectWndCtl> ctlDeviceConnectWnd_;
    std::shared_ptr<foundation::Timer> welcomeTimer_;
    bool showFirstStartHint_ = true;
    bool firstLaunch_ = false;
    double animationScale_ = 1.0;
    medialibrary::MediaLibrary* library_ = nullptr;
};

} // namespace velmora::shell
