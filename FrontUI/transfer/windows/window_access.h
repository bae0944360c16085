#pragma once

// Everything the transfer windows ask of the device manager, the manual-management tool, the
// media library, the players and the Trash, through one seam: the live one, or a fake in the
// tests. Main thread.

#include "FrontUI/access/catalogue/device_db.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace velmora::transfer_windows {

using access::DeviceDBList;
using access::DeviceDBPtr;

class WindowAccess {
public:
    virtual ~WindowAccess() = default;

    virtual DeviceDBList deviceDBArray() = 0;
    virtual DeviceDBPtr curDeviceDB() = 0;
    virtual void setCurDeviceDB(const DeviceDBPtr& device) = 0;
    virtual bool isDeviceExist(const DeviceDBPtr& device) = 0;
    virtual QString MacIcnsName() = 0;
    virtual void activeiTunes() = 0;

    // IM_ZUV_isDeviceMatchWithiTunes, IM_ZUV_isDeviceSupportManuallyManage,
    // IM_ZUV_MakeDeviceSupportManuallyManage, and the device manager's route, which asks the
    // user.
    virtual bool isDeviceMatchWithiTunes(const QString& deviceID) = 0;
    virtual bool isDeviceSupportManuallyManage(const QString& deviceID) = 0;
    virtual bool makeDeviceSupportManuallyManage(const QString& deviceID) = 0;
    virtual bool deviceMgrMakeDeviceSupportManuallyManage(const QString& deviceID) = 0;
    virtual bool isiTunesCopyFiles() = 0;

    // IM_iTunes_AddItemInLibrary: the answer ({"fileid"} on success), or nothing.
    virtual std::optional<QVariantMap> addItemInLibrary(const QString& path,
                                                        const QString& name) = 0;
    virtual bool moveToTrash(const QString& path) = 0;
    virtual void stopAllPlayer() = 0;

    // The alert about protected files: YES when its "do not show again" box was ticked.
    virtual bool showProtectedFilesAlert(const QString& message, const QString& button,
                                         const QString& checkBoxText) = 0;
};

// The device manager, the access layer's calls and the process-wide library.
std::shared_ptr<WindowAccess> liveWindowAccess();

// Moves a converted file that exists to the Trash and logs it; the folder it was written into
// alone goes after it. YES when the file went.
bool trashConvertedFile(WindowAccess& access, const QString& path);

// The device of the list with that ID; null when none.
DeviceDBPtr deviceWithID(const DeviceDBList& devices, const QString& deviceID);
// The plugged device a record of unfinished work names: its ID and, when the record keeps one,
// its volume's name both match. Two volumes restored from one image go by one ID once only one
// is plugged; the work is not the other's.
DeviceDBPtr recordedDevice(const DeviceDBList& devices, const QVariantMap& record);
// YES when one of the device's categories is of kind "Movies"; NO without a device.
bool hasMoviesCategory(const DeviceDBPtr& device);
// The text of a localisation key, with each "%d" or "%@" filled in order.
QString localizedFormat(const char* key, const QStringList& values = {});

} // namespace velmora::transfer_windows
