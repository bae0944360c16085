#pragma once

// Work left over from an earlier run: the start-up step that decides whether the resume
// window shows, the resume window's logic (TransferNotCompletedWinCrl, "IncompleteTransfer")
// and the logic of the window that holds converted files until their device is plugged in
// (ConvertOverWaitForTransfer). The widgets show view() and call the button handlers.

#include "FrontUI/transfer/transfer_record.h"
#include "FrontUI/transfer/windows/failed_files.h"
#include "FrontUI/transfer/windows/window_access.h"

#include <QImage>
#include <QPoint>

#include <functional>
#include <memory>

namespace velmora::transfer_windows {

inline constexpr const char* kUserGiveUpRemainedFilesNotification =
    "TransferNotCompletedWinCrl_UserGiveUpRemainedFiles_Notification";
inline constexpr const char* kWaitDeviceMountNotification =
    "ConvertOverWaitForTransfer_DeviceMount_Notification";
inline constexpr const char* kWaitGiveUpTransferNotification =
    "ConvertOverWaitForTransfer_GiveUpTransfer_Notification";

enum class StartupWindow {
    None,          // no unfinished work
    Resume,        // "CurrentWindowState" is "TransferNotCompleteWindow": show the resume window
    DeviceConnect, // an unusable record was dropped: the device-connect window shows
};

// The start-up step after the first window closed. A record without the device's name, icon
// or ID cannot be resumed: it is removed and logged.
StartupWindow unfinishedWorkAtStartup(foundation::UserDefaults& defaults);

struct ResumeView {
    bool visible = false;
    QImage image;
    QString titleField, textField, deviceLoseText;
    bool startEnabled = true, startHighlighted = false;
    bool deviceToMacLayout = false;
    // Origins of the table's scroll view, the picture and the title, from the bottom-left.
    QPoint scrollOrigin, imageOrigin, titleOrigin;
    QVariantList rows;
};

class TransferNotCompletedWinCrl {
public:
    TransferNotCompletedWinCrl(std::shared_ptr<WindowAccess> access,
                               foundation::UserDefaults& defaults);
    ~TransferNotCompletedWinCrl();
    TransferNotCompletedWinCrl(const TransferNotCompletedWinCrl&) = delete;
    TransferNotCompletedWinCrl& operator=(const TransferNotCompletedWinCrl&) = delete;

    std::function<void()> viewChanged;
    const ResumeView& view() const { return view_; }

    // Reads the records; NO (nothing shown) when there is nothing to resume.
    bool awakeFromNib();
    void SetStartButtonState();
    void handleDeviceChangedNotification();
    void DeviceToMacNotCompletedContent(const QVariantList& rows);
    void MacToDeviceNotCompletedContent(const QVariantList& rows);
    void StartBtnClicked();
    void CancelBtnClicked();
    // The close box: later. Nothing is trashed, the records stay for the next start, and the
    // application goes on to the device-connect window.
    void closeBoxClicked();

    const QString& remainedType() const { return remainedType_; }
    const QVariantList& arrFileRemained() const { return arrFileRemained_; }

private:
    void stopObserving();
    void changed();
    QStringList offeredPieceIDs() const;
    // The plugged device the offered work is for, or null.
    DeviceDBPtr recordedDevice() const;
    // Its name as shown, told apart from a plugged device of the same name.
    QString shownDeviceName() const;

    std::shared_ptr<WindowAccess> access_;
    foundation::UserDefaults& defaults_;
    ResumeView view_;
    QVariantList arrFileRemained_, arrRemainedConvertedFiles_;
    // The pending transfer pieces offered, all of one device, each {"RecordID", "Data", device
    // keys}.
    QVariantList pieces_;
    QString remainedType_, deviceName_, deviceIcns_, deviceID_, volumeName_, convertingOutput_;
    bool observing_ = false;
};

struct WaitView {
    bool visible = false;
    QImage image, directImage;
    QString titleField, textField, littleTextField;
    QVariantList rows;
};

class ConvertOverWaitForTransfer {
public:
    ConvertOverWaitForTransfer(std::shared_ptr<WindowAccess> access,
                               foundation::UserDefaults& defaults);
    ~ConvertOverWaitForTransfer();
    ConvertOverWaitForTransfer(const ConvertOverWaitForTransfer&) = delete;
    ConvertOverWaitForTransfer& operator=(const ConvertOverWaitForTransfer&) = delete;

    std::function<void()> viewChanged;
    const WaitView& view() const { return view_; }
    TransferFailedClueOnWnd& failedFilesWindow() { return failedWnd_; }

    void handleWaitForTransfer(const QVariantMap& userInfo);
    void ConvertOverWaitForTransferWithArray();
    void tableViewReloadData();
    void convertOverHandleDeviceMount();
    void GiveUpButtonClicked();
    void AddToiTunesButtonClicked();
    // The close box: later. The converted files and their record stay (the next start offers
    // them) and the application goes on to the device-connect window.
    void closeBoxClicked();

    const QVariantList& arrFileRemained() const { return arrFileRemained_; }

private:
    void observeMount(bool on);
    void done();
    void stepAside();
    void changed();

    std::shared_ptr<WindowAccess> access_;
    transfer::TransferRecord record_;
    TransferFailedClueOnWnd failedWnd_;
    WaitView view_;
    QVariantList arrFileRemained_;
    DeviceDBPtr curDeviceDB_;
};

} // namespace velmora::transfer_windows
