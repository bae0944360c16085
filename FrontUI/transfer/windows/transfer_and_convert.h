#pragma once

// The one window through which every transfer and conversion passes: it takes a request
// list in, analyses it (manual management, the split between copies and conversions), runs
// the transfer and the conversions one after the other with progress in the window and on
// the taskbar, offers pause and cancel, keeps the conversion record, and hands the user back
// to the main window with the failed files and the destinations to refresh. This class is
// the window's logic; the widget shows view() and calls the button handlers.

#include "FrontUI/transfer/transfer_mgr.h"
#include "FrontUI/transfer/windows/convert_engine.h"
#include "FrontUI/transfer/windows/dock_progress_indicator.h"
#include "FrontUI/transfer/windows/failed_files.h"
#include "FrontUI/transfer/windows/window_access.h"
#include "FrontUI/widgets/transfer_host.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/run_loop.h"

#include <QImage>
#include <QPointF>
#include <QSet>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velmora::transfer_windows {

inline constexpr const char* kMainWindowShouldOrderFrontNotification =
    "TransferAndConvertWndCtl_MainWindowShouldOrderFront_Notification";
inline constexpr const char* kConvertCanceledWhenDeviceLosedNotification =
    "TransferAndConvertWndCtl_ConvertCanceledWhenDeviceLosed_Notification";
inline constexpr const char* kConvertOverWaitForTransferNotification =
    "ConvertOverWaitForTransfer_Notification";
inline constexpr const char* kConvertNotCompletedNotification =
    "TransferNotCompletedWndCtl_ConvertNotCompleted_Notification";
inline constexpr const char* kUserStartTransferNotification =
    "TransferNotCompletedWinCrl_UserStartTransfer_Notification";
inline constexpr const char* kCurrentWindowState = "CurrentWindowState";
inline constexpr const char* kDeviceDBKey = "DeviceDB";
inline constexpr const char* kDeviceIcns = "DeviceIcns";
// The converted files from their hand-over to a transfer until the question about the library
// is answered: a kill leaves them named, and the next start moves to the Trash those that no
// pending work names.
inline constexpr const char* kAskedConvertedFiles = "Converted_Files_Asked";
// In a held list: the piece its requests were recorded on while it waited.
inline constexpr const char* kIntakeRecordID = "IntakeRecordID";
inline constexpr const char* kDRMFileAlertDisplayState = "DRMFileAlertDisplayState";

// What the window shows.
struct TransferWindowView {
    bool visible = false;
    QString title, statusText, unplugHint;
    bool pauseHidden = true;
    QString pauseTitle;
    bool cancelEnabled = false;
    bool progressHidden = true, progressIndeterminate = false;
    double progressValue = 0;
    // The animation: its composition, the pictures and their offsets, the fly flag and the
    // percentage text.
    QString composition;
    QImage srcImage, dstImage;
    QPointF srcOffset, dstOffset;
    std::optional<bool> flyEnable;
    QString percent;
};

// Sets the application-wide "CurrentWindowState" and logs the change.
void setCurrentWindowState(const QString& state);
QString currentWindowState();

class TransferAndConvertWndCtl {
public:
    TransferAndConvertWndCtl(std::shared_ptr<transfer::TransferMgr> transferMgr,
                             std::shared_ptr<ConvertEngine> convertMgr,
                             std::shared_ptr<WindowAccess> access, widgets::TransferHost* host,
                             appkit::TaskbarProgress& taskbar, foundation::UserDefaults& defaults,
                             std::function<double()> clock = {});
    ~TransferAndConvertWndCtl();
    TransferAndConvertWndCtl(const TransferAndConvertWndCtl&) = delete;
    TransferAndConvertWndCtl& operator=(const TransferAndConvertWndCtl&) = delete;

    // Called after each change of view().
    std::function<void()> viewChanged;
    const TransferWindowView& view() const { return view_; }

    void handleTransferDataNotification(const QVariantMap& userInfo);
    void dataAnalysisAndDeal(const QVariantList& list);
    int processTransformCase();
    void setTransferImagesAndDeviceDB(const QVariantMap& request);
    void setArrayCategoryNeedToRefresh(const QVariantList& list);
    // A list that waits for the run under way, with the requests it will send recorded on a
    // piece of their own until it is taken in.
    QVariantMap recordedIntake(const QVariantMap& userInfo);

    void startTransfer(const QVariantList& requests);
    void startConvert(const QVariantList& requests, bool isDVD);

    void handleTransferSuccessNotification(const QVariantMap& userInfo);
    void handleTransferFailedNotification(const QVariantMap& userInfo);
    void handleTransferFinishNotification(const QVariantMap& userInfo);
    void handleConvertingNotification(const QVariantMap& userInfo);
    void handleConvertFinishOneNotification(const QVariantMap& userInfo);
    void handleConvertAllFinishNotification();
    void handleConvertNotCompletedNotification(const QVariantMap& userInfo);
    void handleDeviceUnmountNotification();

    void btn_cancel_clicked();
    void btn_pause_clicked();

    const QString& wndState() const { return wndState_; }
    const DeviceDBPtr& curDeviceDB() const { return curDeviceDB_; }
    const QVariantList& arrRemember() const { return arrRemember_; }
    const QVariantList& arrToTransfer() const { return arrToTransfer_; }
    const QVariantList& arrToConvert() const { return arrToConvert_; }
    const QVariantList& arrConvertedFiles() const { return arrConvertedFiles_; }
    const QVariantList& arrNeedToRefresh() const { return arrNeedToRefresh_; }
    int heldRequests() const { return int(held_.size()); }

    transfer::TransferMgr& mgrTransfer() { return *mgrTransfer_; }
    TransferFailedClueOnWnd& tranferFailedWnd() { return tranferFailedWnd_; }
    DockProgressIndicator& ctlDockPI() { return ctlDockPI_; }

private:
    void listenNotification();
    void changed();
    void setState(const char* windowState, const char* wndState);
    void placePictures(bool sourceYFollows);
    void setAnalysisView();
    void setStartTransferView();
    void setStartConvertView(bool isDVD);
    enum class Outcome { sent, failed, toConvert };
    void transferResult(const QVariantMap& userInfo, Outcome outcome);
    void continueAfterTransfer(const QVariantMap& userInfo);
    // Drops the conversions the device cannot take (no "Movies": all but audio).
    void dropUnplayable(QVariantList& list);
    void awakeMainWindow();
    void transferConvertedFileClueOn(const QVariantList& requests);
    void noteConvertedFiles(const QVariantList& requests);
    // NO when the question got no answer.
    bool askConvertedFiles(const QVariantList& requests);
    // The files of a question a kill left unanswered.
    void dropUnansweredConvertedFiles();
    // The converted files the device refused, unless a record still owes them.
    void dropRefusedConvertedFiles(const QVariantList& requests);
    // The files the unfinished-work records still name.
    QStringList pathsOnRecord();
    void showFailedFiles();
    void hideWindow();
    void postMainWindowShouldOrderFront(bool wait);
    void setConvertUserDefaults();
    void removeConvertRecord();
    // After a transfer: the conversions recorded for the same request list by an earlier
    // run, when there are any; NO when there are none.
    bool resumeRecordedConversion();
    // Converts the recorded requests {"Data", "ConvertedFiles", "DeviceID", "DeviceName",
    // "DeviceIcns", "ConvertingOutput"} and sends what they give to the device.
    void continueConversion(const QVariantMap& userInfo);
    // The run is over: the protected-files alert, then the next request held meanwhile.
    void runEnded();
    void later(double seconds, std::function<void()> then);

    std::shared_ptr<transfer::TransferMgr> mgrTransfer_;
    std::shared_ptr<ConvertEngine> mgrConvert_;
    std::shared_ptr<WindowAccess> access_;
    widgets::TransferHost* host_;
    foundation::UserDefaults& defaults_;
    TransferFailedClueOnWnd tranferFailedWnd_;
    DockProgressIndicator ctlDockPI_;

    TransferWindowView view_;
    QImage macImage_;
    int allConvertFilesCount_ = 0;
    // Of the files this run has handled, those that did not arrive and will not be converted,
    // and those left for conversion; the highest index handled, and the indices of those
    // that arrived.
    int failedInRun_ = 0, toConvertInRun_ = 0, handledInRun_ = 0;
    QSet<int> sentInRun_;
    QString wndState_ = QStringLiteral("none");
    DeviceDBPtr curDeviceDB_;
    QVariantList arrRemember_, arrNeedToRefresh_, arrToTransfer_, arrToConvert_, arrConvertedFiles_;
    QList<FailedFile> arrFailedFiles_;
    std::deque<QVariantMap> held_;
    // The recorded pieces of work that the list being taken in resumes, among them the
    // piece recorded while it waited, which goes with a list that sends nothing.
    QStringList supersede_;
    QString intake_;
    std::map<QString, std::unique_ptr<transfer::TransferRecord>> intakes_;
    void dropIntake();
    bool unplugCancel_ = false;
    bool provedFailures_ = false;
    std::vector<std::shared_ptr<foundation::Timer>> timers_;
    // Workers name it in what they hand to the main thread.
    foundation::PostedObjectLifetime lifetime_{this};
};

} // namespace velmora::transfer_windows
