/*
 * Turns volume changes into notifications: each notifier owns a watcher of one folder and turns
 * its three signals into posts on a given centre, each with the volume's path under the
 * device-path key. The process-wide centre starts its notifier once, from the first call, and the
 * notifier is created on the main thread.
 */
#include "platform/volumes/workspace.h"

#include "platform/foundation/run_loop.h"
#include "platform/volumes/volumes_folder.h"

#include <mutex>

namespace velmora::volumes {

WorkspaceNotifier::WorkspaceNotifier(foundation::NotificationCenter& center, const QString& folder,
                                     int pollIntervalMs)
    : watcher_(folder, nullptr, pollIntervalMs) {
    // Captures the centre by reference, so the centre must outlive the watcher; the process-wide
    // one is a function static.
    const auto post = [&center](const char* name, const QString& path) {
        center.postNotificationName(QString::fromLatin1(name), nullptr,
                                    {{QString::fromLatin1(kDevicePathKey), path}});
    };
    // The watcher is the context object, so each connection ends with it and the lambda runs on
    // the watcher's thread.
    QObject::connect(&watcher_, &VolumeWatcher::volumeMounted, &watcher_,
                     [post](const QString& path) { post(kWorkspaceDidMountNotification, path); });
    QObject::connect(&watcher_, &VolumeWatcher::volumeUnmounted, &watcher_,
                     [post](const QString& path) { post(kWorkspaceDidUnmountNotification, path); });
    QObject::connect(
        &watcher_, &VolumeWatcher::volumeChanged, &watcher_,
        [post](const QString& path) { post(kWorkspaceVolumeDidChangeNotification, path); });
}

namespace {
// Kept for the life of the process, like the workspace itself; held so that it stays reachable.
WorkspaceNotifier* processNotifier = nullptr;
} // namespace

foundation::NotificationCenter& workspaceNotificationCenter() {
    static foundation::NotificationCenter center;
    static std::once_flag started;
    // call_once lets only the first caller hand the creation to the main thread, where the watcher
    // has to live.
    std::call_once(started, [] {
        foundation::performOnMainThread(
            [] { processNotifier = new WorkspaceNotifier(center, volumesFolder()); }, false);
    });
    return center;
}

} // namespace velmora::volumes
