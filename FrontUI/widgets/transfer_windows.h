#pragma once

// The transfer windows as the application's start-up and quit see them: the window that
// offers unfinished work again, and the transfer-and-conversion window that takes requests.
// The default one only logs, so the application runs before those windows are linked in.

#include <QString>
#include <QVariantList>
#include <QVariantMap>

class QWidget;

namespace velmora::widgets {

inline constexpr const char* kTransferNotCompletedUserGiveUpNotification =
    "TransferNotCompletedWinCrl_UserGiveUpRemainedFiles_Notification";
inline constexpr const char* kTransferAndConvertMainWindowShouldOrderFrontNotification =
    "TransferAndConvertWndCtl_MainWindowShouldOrderFront_Notification";
inline constexpr const char* kTransferAndConvertTransferOverNotification =
    "TransferAndConvertWndCtl_TransferOver_Notification";
inline constexpr const char* kTransferDataNotification = "TransferDataNotification";

class TransferWindows {
public:
    virtual ~TransferWindows() = default;
    // Brings up the resume window for the unfinished-work record ({"Data": [...], ...});
    // answers the window, or null when there is none.
    virtual QWidget* openResumeWindow(const QVariantMap& record) = 0;
    // A transfer request's items ("TransferDataNotification"'s "Data").
    virtual void takeRequest(const QVariantList& items) = 0;
};

// Logs what it is asked and shows nothing.
class LoggingTransferWindows : public TransferWindows {
public:
    QWidget* openResumeWindow(const QVariantMap& record) override;
    void takeRequest(const QVariantList& items) override;
};

// The transfer windows the application uses; the logging one until another is installed.
TransferWindows& transferWindows();
void setTransferWindows(TransferWindows* windows);

} // namespace velmora::widgets
