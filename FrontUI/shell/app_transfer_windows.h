#pragma once

// The transfer windows as the running application has them: the transfer-and-conversion
// window on the transfer engine and the conversion manager, the window that holds converted
// files until their device comes back, the resume window when unfinished work is offered,
// and the failed-files window shown modally. The main window steps aside for them.

#include "FrontUI/transfer/transfer_access.h"
#include "FrontUI/transfer/windows/convert_engine.h"
#include "FrontUI/transfer/windows/window_access.h"
#include "FrontUI/widgets/transfer_host.h"
#include "FrontUI/widgets/transfer_windows.h"

#include <memory>

namespace velmora::appkit {
class TaskbarProgress;
}
namespace velmora::foundation {
class UserDefaults;
}
namespace velmora::transfer {
class TransferMgr;
}
namespace velmora::transfer_windows {
class ConvertOverWaitForTransfer;
class IncompleteTransferWindow;
class TransferAndConvertWindow;
class TransferAndConvertWndCtl;
class TransferNotCompletedWinCrl;
class WaitForTransferWindow;
} // namespace velmora::transfer_windows

namespace velmora::shell {

class MainWndCtl;

// What the transfer windows work through; each one left empty is the live one.
struct TransferWindowParts {
    std::shared_ptr<transfer_windows::WindowAccess> access;
    std::shared_ptr<transfer::TransferAccess> transferAccess;
    std::shared_ptr<transfer_windows::ConvertEngine> converter;
    appkit::TaskbarProgress* taskbar = nullptr;
};

class AppTransferWindows : public widgets::TransferWindows, public widgets::TransferHost {
public:
    AppTransferWindows(MainWndCtl& mainWindow, foundation::UserDefaults& defaults,
                       TransferWindowParts parts = {});
    ~AppTransferWindows() override;
    AppTransferWindows(const AppTransferWindows&) = delete;
    AppTransferWindows& operator=(const AppTransferWindows&) = delete;

    // widgets::TransferWindows
    QWidget* openResumeWindow(const QVariantMap& record) override;
    void takeRequest(const QVariantList& items) override;

    // widgets::TransferHost
    void hideMainWindow() override;
    std::shared_ptr<access::DeviceDB> libraryDeviceDB() override;

    transfer_windows::TransferAndConvertWndCtl& transferWindow() { return *ctlTransfer_; }
    QWidget* transferWidget() const;
    QWidget* waitWidget() const;
    // The resume window's logic while it is offered; null before.
    transfer_windows::TransferNotCompletedWinCrl* resumeWindow() const { return ctlResume_.get(); }
    transfer::TransferMgr& transferMgr() { return *mgrTransfer_; }

private:
    MainWndCtl& mainWindow_;
    foundation::UserDefaults& defaults_;
    std::shared_ptr<transfer_windows::WindowAccess> access_;
    std::unique_ptr<appkit::TaskbarProgress> ownTaskbar_;
    std::shared_ptr<transfer::TransferMgr> mgrTransfer_;
    // Each window after its logic, so that it goes first.
    std::unique_ptr<transfer_windows::TransferAndConvertWndCtl> ctlTransfer_;
    std::unique_ptr<transfer_windows::TransferAndConvertWindow> wndTransfer_;
    std::unique_ptr<transfer_windows::ConvertOverWaitForTransfer> ctlWait_;
    std::unique_ptr<transfer_windows::WaitForTransferWindow> wndWait_;
    std::unique_ptr<transfer_windows::TransferNotCompletedWinCrl> ctlResume_;
    std::unique_ptr<transfer_windows::IncompleteTransferWindow> wndResume_;
};

} // namespace velmora::shell
