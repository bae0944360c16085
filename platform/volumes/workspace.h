#pragma once
// The workspace's volume notifications: mounts and unmounts in the volumes folder, posted on
// the main thread on a centre of their own, with the volume's path under "NSDevicePath".

#include "platform/foundation/notifications.h"
#include "platform/volumes/watcher.h"

#include <QString>

#include <memory>

namespace velmora::volumes {

inline constexpr const char* kWorkspaceDidMountNotification = "NSWorkspaceDidMountNotification";
inline constexpr const char* kWorkspaceDidUnmountNotification = "NSWorkspaceDidUnmountNotification";
// A folder among the volumes whose top level changed (a disc folder still being copied in).
inline constexpr const char* kWorkspaceVolumeDidChangeNotification =
    "VelmoraWorkspaceVolumeDidChangeNotification";
inline constexpr const char* kDevicePathKey = "NSDevicePath";

// Posts what a watcher of the folder reports to the centre. Lives on the main thread.
class WorkspaceNotifier {
public:
    WorkspaceNotifier(foundation::NotificationCenter& center, const QString& folder,
                      int pollIntervalMs = 1000);
    VolumeWatcher& watcher() { return watcher_; }

private:
    VolumeWatcher watcher_;
};

// The process-wide workspace centre; its notifier follows volumesFolder() from the first
// call on (made on the main thread, or handed to it).
foundation::NotificationCenter& workspaceNotificationCenter();

} // namespace velmora::volumes
