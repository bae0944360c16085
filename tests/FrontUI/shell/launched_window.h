#pragma once
// The application launched as a user launches it, on the devices of the volumes folder, until
// its main window shows one; and closed again.

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/shell/app_delegate.h"
#include "FrontUI/shell/main_wnd_ctl.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"

#include <QThreadPool>

#include <memory>

namespace velmora::testing {

inline bool launchShowingDevice(std::unique_ptr<shell::MainWndCtl>& mainWindow,
                                std::unique_ptr<shell::KorvathAppDelegate>& delegate,
                                foundation::UserDefaults& defaults) {
    mainWindow = std::make_unique<shell::MainWndCtl>();
    delegate = std::make_unique<shell::KorvathAppDelegate>(*mainWindow, defaults);
    delegate->setShowFirstStartHint(false);
    delegate->setAnimationScale(0);
    delegate->applicationDidFinishLaunching();
    return foundation::runLoopUntil(
        [&] {
            return mainWindow->isVisible() && mainWindow->curDeviceDB() && !mainWindow->isLoading();
        },
        15000);
}

inline void closeLaunched(std::unique_ptr<shell::MainWndCtl>& mainWindow,
                          std::unique_ptr<shell::KorvathAppDelegate>& delegate) {
    QThreadPool::globalInstance()->waitForDone();
    delegate.reset();
    mainWindow.reset();
    access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(nullptr);
    foundation::setAlertPresenter(nullptr);
}

} // namespace velmora::testing
