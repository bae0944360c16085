#pragma once

// The device operations on a device as a whole: the device list, its capacity, whether the
// media library runs, and manual management through devlatch. Script errors pass on as
// BridgeException.

#include "FrontUI/access/devices/ipod_device_db.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

namespace velmora::access {

// How long a start of the media library is waited for before the operation fails.
inline constexpr std::chrono::milliseconds kLibraryStartLimit{30000};

// The connected device with the ID, or null.
std::shared_ptr<ipodDeviceDB> connectedDevice(const QString& deviceID);
// The model code of the device list for a generation and a model number; 0 when unknown.
int deviceTypeCode(std::uint32_t generation, std::uint32_t model);
// Whether the picture of a device of that model code is a shuffle's.
bool isShuffleDeviceType(int deviceType);

// {"DeviceName", "DeviceID", "DeviceType"} per connected device; nothing when there is none.
std::optional<QVariantList> IM_ZUV_GetDevices();
// "totalSize", "freeSize", "audioSize", "videoSize" as the handler gave them, and
// "photoSize"; nothing on failure.
std::optional<QVariantMap> IM_ZUV_GetDeviceCapacity(const QString& deviceID);
// Bytes of the regular files below a folder; 0 when it is missing.
quint64 folderSize(const QString& folder);

bool IM_ZUV_ISiTunesRunning();
// Starts the media library when it does not run and waits for it up to the limit; answers
// whether it runs. With keepMainLoop a wait on the main thread runs the main loop instead of
// blocking it.
bool launchLibraryAndWait(std::chrono::milliseconds limit = kLibraryStartLimit,
                          bool keepMainLoop = false);
bool IM_ZUV_isDeviceSupportManuallyManage(const QString& deviceID);
bool IM_ZUV_MakeDeviceSupportManuallyManage(const QString& deviceID);
bool IM_ZUV_isDeviceMatchWithiTunes(const QString& deviceID);

} // namespace velmora::access
