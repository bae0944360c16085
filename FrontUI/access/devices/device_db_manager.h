#pragma once
// The process-wide keeper of the attached devices: one ipodDeviceDB per mounted device
// volume, kept current as volumes come and go, announced to the device manager; it also
// ejects a device on the main window's request.

#include "FrontUI/access/devices/ipod_device_db.h"
#include "platform/foundation/notifications.h"
#include "platform/volumes/eject.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::access {

inline constexpr const char* kDeviceDBManagerDeviceMountNotification =
    "#define DeviceDBManager_DeviceMount_Notification";
inline constexpr const char* kDeviceDBManagerDeviceUnmountNotification =
    "#define DeviceDBManager_DeviceUnmount_Notification";
inline constexpr const char* kMainWndCtlEjectCurrentDeviceNotification =
    "MainWndCtl_EjectCurrentDevice_Notification";

// The script that asks the media library to eject the source with the device ID.
QString ejectScriptText(const QString& deviceID);
// The script that has the media library write the device's staged additions.
QString flushScriptText(const QString& deviceID);
// Unmounts the volume and waits; a failure (a busy volume) is logged, never forced.
volumes::UnmountResult unmountDeviceVolume(const QString& volumePath);

class DeviceDBManager {
public:
    // Unmounts a volume and waits for the answer; runs on a worker thread.
    using UnmountStep = std::function<volumes::UnmountResult(const QString& volumePath)>;
    // Runs a script text against the media library (the flush, then the eject).
    using EjectScriptStep = std::function<void(const QString& scriptText)>;

    static DeviceDBManager& defaultDeviceDBManager();

    // Scans the volumes and observes the workspace centre's mounts and unmounts and the
    // default centre's eject requests. Empty steps take the defaults: unmountDeviceVolume
    // and the script host.
    explicit DeviceDBManager(foundation::NotificationCenter& workspaceCenter,
                             UnmountStep unmount = {}, EjectScriptStep ejectScript = {});
    ~DeviceDBManager();
    DeviceDBManager(const DeviceDBManager&) = delete;
    DeviceDBManager& operator=(const DeviceDBManager&) = delete;

    // The devices in scan order; safe from any thread.
    std::vector<std::shared_ptr<ipodDeviceDB>> deviceDBMgrArray() const;

    void loadDeviceDB();
    // A new scan that keeps the objects of the volumes still there, on the calling thread.
    void reload();

    // A mount is scanned for on a worker; the device list follows on the main thread, which
    // then tells the device manager.
    void handleDevcieMount(const foundation::Notification& notification);
    void handleDevcieUnmount(const foundation::Notification& notification);
    // Stops the players, then on a worker writes the device's staged additions, unmounts
    // its volume and, only once that succeeded, has the media library drop its source; a
    // failed unmount leaves the device as it was and tells the user why.
    void handleEjectCurrentDevice(const foundation::Notification& notification);

private:
    void post(const char* name);
    // The volumes' devices, the objects of OLD kept for the volumes still there.
    static std::vector<std::shared_ptr<ipodDeviceDB>>
    scan(const std::vector<std::shared_ptr<ipodDeviceDB>>& old);
    void scanInBackground();

    foundation::NotificationCenter& workspaceCenter_;
    UnmountStep unmount_;
    EjectScriptStep ejectScript_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<ipodDeviceDB>> arrDeviceDB_;
    // Volumes whose eject runs or succeeded and waits for the workspace's word: a second
    // press meanwhile is dropped.
    QSet<QString> ejecting_;
    // Main thread only: a scan under way, and one to run after it.
    bool scanning_ = false;
    bool rescan_ = false;
    // Gone with the manager: an eject's answer that arrives later is dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace velmora::access
