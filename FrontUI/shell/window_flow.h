#pragma once

// Which top-level window is in front ("CurrentWindowState" of the application-wide
// dictionary) and how the application moves between the device-connect, resume and main
// windows. The windows themselves are reached through the host, so tests drive the moves
// without a display.

#include "FrontUI/access/catalogue/device_db.h"

#include <QString>
#include <QVariantMap>

namespace velmora::foundation {
class UserDefaults;
}

namespace velmora::shell {

inline constexpr const char* kCurrentWindowState = "CurrentWindowState";
inline constexpr const char* kDeviceConnectWindow = "DeviceConnectWindow";
inline constexpr const char* kTransferNotCompleteWindow = "TransferNotCompleteWindow";
inline constexpr const char* kMainWindow = "MainWindow";

class WindowFlowHost {
public:
    virtual ~WindowFlowHost() = default;
    virtual bool hasCurrentDevice() = 0;
    virtual bool isDeviceExist(const access::DeviceDBPtr& device) = 0;
    virtual void setCurDeviceDB(const access::DeviceDBPtr& device) = 0;
    virtual void activeiTunes() = 0;
    virtual void frontAndLoadData() = 0;
    virtual void nilLoadingMethod() = 0;
    virtual void orderOutMainWindow() = 0;
    // Brings the device-connect window up with a fresh device list.
    virtual void frontAndReloadDeviceImages() = 0;
    // Brings up the resume window for the record; NO when there is none to show.
    virtual bool openResumeWindow(const QVariantMap& record) = 0;
};

// The unfinished-work record to offer: "Transfer_Remained_files" when its "Data" has
// elements, else "Convert_Remained_files" when its "Data" has; empty otherwise.
QVariantMap unfinishedWork(const foundation::UserDefaults& defaults);

class WindowFlow {
public:
    explicit WindowFlow(WindowFlowHost& host) : host_(host) {}

    QString state() const;
    void setState(const QString& state);

    // The start-up continuation's choice between the resume and the device-connect window.
    void start(const QVariantMap& unfinished);
    void deviceConnectAnimationStopped(const access::DeviceDBPtr& device);
    void userGaveUpUnfinishedWork();
    void transferWindowWantsMainWindow();
    void deviceMounted();
    void deviceUnmounted();
    void mainWindowLostDevice();
    void returnToDeviceConnect();

private:
    WindowFlowHost& host_;
};

} // namespace velmora::shell
