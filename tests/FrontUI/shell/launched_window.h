#pragma once
// The main window and its delegate started as the application starts them, without the
// first-start hint or the closing effect.

#include "FrontUI/shell/app_delegate.h"
#include "FrontUI/shell/main_wnd_ctl.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"

#include <memory>

namespace velmora::testing {

// True once the main window shows the device picked by itself.
inline bool launchShowingDevice(std::unique_ptr<shell::MainWndCtl>& window,
                                std::unique_ptr<shell::KorvathAppDelegate>& delegate,
                                foundation::UserDefaults& defaults) {
    window = std::make_unique<shell::MainWndCtl>();
    delegate = std::make_unique<shell::KorvathAppDelegate>(*window, defaults);
    delegate->setShowFirstStartHint(false);
    delegate->setAnimationScale(0);
    delegate->applicationDidFinishLaunching();
    return foundation::runLoopUntil(
        [&] { return window->isVisible() && window->curDeviceDB() && !window->isLoading(); },
        15000);
}

} // namespace velmora::testing
