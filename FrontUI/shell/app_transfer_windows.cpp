/*
 * Builds and owns the application's transfer windows, each controller made before the window that
 * takes it by reference. Parts left empty in TransferWindowParts fall back to the live window
 * access, transfer access and converter, and to a taskbar progress owned here. The transfer and
 * wait controllers show their failed-files windows through presentTransferFailedWindow. The resume
 * pair is built only when openResumeWindow finds resumable work, and it is rebuilt on each offer.
 */
#include "FrontUI/shell/app_transfer_windows.h"

#include "FrontUI/browsers/itunes_view_ctl.h"
#include "FrontUI/shell/main_wnd_ctl.h"
#include "FrontUI/transfer/transfer_mgr.h"
#include "FrontUI/transfer/windows/live_convert_engine.h"
#include "FrontUI/transfer/windows/transfer_and_convert.h"
#include "FrontUI/transfer/windows/unfinished_work.h"
#include "FrontUI/transfer/windows/windows.h"
#include "platform/appkit/taskbar_progress.h"
#include "platform/foundation/log.h"

namespace velmora::shell {

using namespace velmora::transfer_windows;

// access_ is settled in the initialiser list because both the transfer controller and the wait
// controller below are handed it.
AppTransferWindows::AppTransferWindows(MainWndCtl& mainWindow, foundation::UserDefaults& defaults,
                                       TransferWindowParts parts)
    : mainWindow_(mainWindow), defaults_(defaults),
      access_(parts.access ? parts.access : liveWindowAccess()) {
    appkit::TaskbarProgress* taskbar = parts.taskbar;
    // With no taskbar given, one is made and kept in ownTaskbar_, which is declared before the
    // controllers and so outlives them.
    if (!taskbar) {
        ownTaskbar_ = std::make_unique<appkit::LauncherTaskbarProgress>();
        taskbar = ownTaskbar_.get();
    }
    mgrTransfer_ = std::make_shared<transfer::TransferMgr>(
        parts.transferAccess ? parts.transferAccess : transfer::liveTransferAccess(), defaults_);
    ctlTransfer_ = std::make_unique<TransferAndConvertWndCtl>(
        mgrTransfer_, parts.converter ? parts.converter : liveConvertEngine(), access_, this,
        *taskbar, defaults_);
    ctlTransfer_->tranferFailedWnd().present = presentTransferFailedWindow;
    wndTransfer_ = std::make_unique<TransferAndConvertWindow>(*ctlTransfer_);
    ctlWait_ = std::make_unique<ConvertOverWaitForTransfer>(access_, defaults_);
    ctlWait_->failedFilesWindow().present = presentTransferFailedWindow;
    wndWait_ = std::make_unique<WaitForTransferWindow>(*ctlWait_);
}

AppTransferWindows::~AppTransferWindows() {
    // The global registration is cleared only while it still names this object, so one set to
    // another instance is left alone.
    if (&widgets::transferWindows() == this)
        widgets::setTransferWindows(nullptr);
    // The windows refer to their logic: they go first.
    wndResume_.reset();
    ctlResume_.reset();
    wndWait_.reset();
    ctlWait_.reset();
    wndTransfer_.reset();
    ctlTransfer_.reset();
}

QWidget* AppTransferWindows::transferWidget() const {
    return wndTransfer_.get();
}

QWidget* AppTransferWindows::waitWidget() const {
    return wndWait_.get();
}

QWidget* AppTransferWindows::openResumeWindow(const QVariantMap& record) {
    foundation::logMessage(QStringLiteral("unfinished work of %1 items offered")
                               .arg(record.value(QStringLiteral("Data")).toList().size()));
    // A record that cannot be resumed is dropped here, and the caller shows the
    // device-connect window instead.
    if (unfinishedWorkAtStartup(defaults_) != StartupWindow::Resume)
        return nullptr;
    // The old window goes before its controller is replaced, since the window holds the controller
    // by reference.
    wndResume_.reset();
    ctlResume_ = std::make_unique<TransferNotCompletedWinCrl>(access_, defaults_);
    // If the controller cannot set itself up, no resume pair is kept and the caller gets null, as
    // for work that cannot be resumed.
    if (!ctlResume_->awakeFromNib()) {
        ctlResume_.reset();
        return nullptr;
    }
    wndResume_ = std::make_unique<IncompleteTransferWindow>(*ctlResume_);
    return wndResume_.get();
}

void AppTransferWindows::takeRequest(const QVariantList& items) {
    ctlTransfer_->handleTransferDataNotification({{QStringLiteral("Data"), items}});
}

void AppTransferWindows::hideMainWindow() {
    mainWindow_.hide();
}

std::shared_ptr<access::DeviceDB> AppTransferWindows::libraryDeviceDB() {
    // This is null when the main window has no library pane, and callers then get an empty
    // pointer.
    const browsers::iTunesViewCtl* pane = mainWindow_.getiTunesViewCtl();
    return pane ? pane->getiTunesDB() : nullptr;
}

} // namespace velmora::shell
