#pragma once

// The process-wide list of connected devices as catalogue sources, the device the main
// window shows, and the picture name of this computer. It rebuilds its list when the device
// database manager reports a mount or an unmount and tells the windows.

#include "FrontUI/access/catalogue/device_db.h"
#include "platform/foundation/notifications.h"

#include <QString>

#include <memory>
#include <mutex>

namespace velmora::access {

inline constexpr const char* kDeviceMgrDeviceMountNotification =
    "DeviceMgr_DeviceMount_Notification";
inline constexpr const char* kDeviceMgrDeviceUnmountNotification =
    "DeviceMgr_DeviceUnmount_Notification";

// The picture of a device type of the device list.
QString deviceIconNameForType(int deviceType);
// The picture of a computer by its model name ("MacBookPro5,5").
QString machinePictureName(const QString& modelName);
// The picture of this computer.
QString getMachineTypeIcnsName();

class DeviceMgr {
public:
    static DeviceMgr& defaultDeviceMgr();
    // A manager of its own, following the given centre; the shared one follows the default.
    explicit DeviceMgr(foundation::NotificationCenter& center);
    ~DeviceMgr();
    DeviceMgr(const DeviceMgr&) = delete;
    DeviceMgr& operator=(const DeviceMgr&) = delete;

    QString MacIcnsName() const { return macIcnsName_; }
    DeviceDBList deviceDBArray() const;
    DeviceDBPtr curDeviceDB() const;
    void setCurDeviceDB(const DeviceDBPtr& device);

    void loadConnectedDevices();
    // Lists the devices again at once, on the calling thread.
    void reload();
    // The device database manager's word: the list is asked for on a worker, taken in on the
    // main thread, and the windows are told when a device came or went.
    void handleDeviceMount();
    void handleDeviceUnmount();
    bool isDeviceExist(const DeviceDBPtr& device) const;
    bool isiTunesActive() const;
    bool isDeviceSupportManuallyManage(const QString& deviceID) const;
    // A connected device that is no phone.
    bool isPlayer(const QString& deviceID) const;

    static void activeiTunes();
    static bool makeDeviceSupportManuallyManage(const QString& deviceID);

private:
    static DeviceDBList matchDeviceDBArray(DeviceDBList fresh, const DeviceDBList& old);
    void relistInBackground();
    void takeListed(DeviceDBList listed);

    foundation::NotificationCenter& center_;
    const QString macIcnsName_;
    mutable std::mutex mutex_;
    DeviceDBList arrDeviceDB_;
    DeviceDBPtr curDeviceDB_;
    // Main thread only: a list being asked for, one to ask again, the changes heard since.
    bool listing_ = false;
    bool relist_ = false;
    bool mountHeard_ = false;
    bool unmountHeard_ = false;
    // Gone with the manager: a list answered later is dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The name a list of devices shows for DEVICE: its own, followed by its volume's name when
// another device of LISTED goes by the same name, so that alike players can be told apart.
QString listedDeviceName(const DeviceDBPtr& device, const DeviceDBList& listed);
// The same among the devices connected now, for a name shown outside a list (a tool tip, a
// status line, an alert).
QString listedDeviceName(const DeviceDBPtr& device);
// A device known by its NAME and VOLUME only (a record of work left for it), likewise.
QString listedDeviceName(const QString& name, const QString& volume, const DeviceDBList& listed);

// The device a command started with (ASKED, the plugged device shown when it began) as it is
// after a dialog: CURRENT when it goes by ASKED's ID and is still connected (plugged back in, it
// is a new object), else null, once the user has been told it went.
DeviceDBPtr stillConnected(const DeviceDBPtr& asked, const DeviceDBPtr& current);

// Whether the items of the source DEVICEID may still be changed after a dialog: the library's
// always, a device's while it is the one shown and ASKED (the connected device of that ID listed
// when the dialog opened) is still listed. Unplugged and plugged back, or another volume plugged
// in its place under the same ID (two alike players), it is listed as a new object: nothing is
// changed, and the user is told.
bool ownerStillConnected(const QString& deviceID, const DeviceDBPtr& asked);

} // namespace velmora::access
