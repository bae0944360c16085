#include "FrontUI/access/devices/device_db_manager.h"

#include "FrontUI/access/devices/device_volumes.h"
#include "FrontUI/access/player_registry.h"
#include "FrontUI/access/source_writes.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"
#include "platform/osa/script.h"
#include "platform/volumes/eject.h"
#include "platform/volumes/workspace.h"

#include <QThreadPool>

#include <algorithm>

namespace velmora::access {

namespace {

// Kept lower-case throughout, like every script the media library runs.
constexpr const char* kEjectScript = "pcall(function()\n"
                                     "    app(\"itunes\"):eject(\"%@\")\n"
                                     "end)\n";
constexpr const char* kFlushScript = "pcall(function()\n"
                                     "    app(\"itunes\"):flush(\"%@\")\n"
                                     "end)\n";

void runScriptLocked(const DeviceDBManager::EjectScriptStep& script, const QString& text) {
    foundation::Synchronized scriptLock(QStringLiteral("g_script_lock"));
    script(text);
}

// What the user can do about a failed unmount, said plainly; the tool's own words follow.
QString ejectFailureReason(const QString& toolText) {
    const QString text = toolText.toLower();
    if (text.contains(QStringLiteral("busy"))) {
        return foundation::localizedString(
            QStringLiteral("A file on the device is in use. Close it, or quit the program "
                           "using it, then eject the device again."));
    }
    if (text.contains(QStringLiteral("not authorized")) ||
        text.contains(QStringLiteral("notauthorized")) ||
        text.contains(QStringLiteral("permission denied")) ||
        text.contains(QStringLiteral("superuser")) ||
        text.contains(QStringLiteral("not permitted"))) {
        return foundation::localizedString(
            QStringLiteral("You are not allowed to unmount the device."));
    }
    return foundation::localizedString(QStringLiteral("The device could not be unmounted."));
}

void tellEjectFailed(const QString& why) {
    foundation::Alert alert;
    alert.messageText =
        foundation::localizedString(QStringLiteral("The device could not be ejected."));
    alert.informativeText = ejectFailureReason(why);
    if (!why.isEmpty()) {
        alert.informativeText += QStringLiteral("\n\n") + why;
    }
    foundation::runModalAlert(alert);
}

void runEjectScript(const QString& scriptText) {
    osa::Script script(scriptText);
    QVariantMap error;
    script.compileAndReturnError(&error);
}

} // namespace

QString ejectScriptText(const QString& deviceID) {
    return QString::fromLatin1(kEjectScript).replace(QStringLiteral("%@"), deviceID);
}

QString flushScriptText(const QString& deviceID) {
    return QString::fromLatin1(kFlushScript).replace(QStringLiteral("%@"), deviceID);
}

volumes::UnmountResult unmountDeviceVolume(const QString& volumePath) {
    const volumes::UnmountResult result = volumes::unmountVolume(volumePath);
    if (!result.succeeded) {
        foundation::logMessage(
            QStringLiteral("Eject of %1 failed: %2").arg(volumePath, result.message));
    }
    return result;
}

const IpodModelRow* GetiPodModelInfo(const QString& deviceID) {
    return GetiPodModelInfo(deviceID, DeviceDBManager::defaultDeviceDBManager().deviceDBMgrArray());
}

DeviceDBManager& DeviceDBManager::defaultDeviceDBManager() {
    // Never freed: the handlers stay registered for the life of the process.
    static DeviceDBManager* manager = new DeviceDBManager(volumes::workspaceNotificationCenter());
    return *manager;
}

DeviceDBManager::DeviceDBManager(foundation::NotificationCenter& workspaceCenter,
                                 UnmountStep unmount, EjectScriptStep ejectScript)
    : workspaceCenter_(workspaceCenter),
      unmount_(unmount ? std::move(unmount) : UnmountStep(unmountDeviceVolume)),
      ejectScript_(ejectScript ? std::move(ejectScript) : EjectScriptStep(runEjectScript)) {
    loadDeviceDB();
    workspaceCenter_.addObserver(
        this, QString::fromLatin1(volumes::kWorkspaceDidMountNotification), nullptr,
        [this](const foundation::Notification& n) { handleDevcieMount(n); });
    workspaceCenter_.addObserver(
        this, QString::fromLatin1(volumes::kWorkspaceDidUnmountNotification), nullptr,
        [this](const foundation::Notification& n) { handleDevcieUnmount(n); });
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(kMainWndCtlEjectCurrentDeviceNotification), nullptr,
        [this](const foundation::Notification& n) { handleEjectCurrentDevice(n); });
}

DeviceDBManager::~DeviceDBManager() {
    workspaceCenter_.removeObserver(this);
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

std::vector<std::shared_ptr<ipodDeviceDB>> DeviceDBManager::deviceDBMgrArray() const {
    std::lock_guard lock(mutex_);
    return arrDeviceDB_;
}

void DeviceDBManager::loadDeviceDB() {
    std::vector<std::shared_ptr<ipodDeviceDB>> loaded;
    for (const QVariant& record : GetDevicesPath().getDeviceInfo()) {
        loaded.push_back(ipodDeviceDB::initWithDeviceID(record.toMap()));
    }
    std::lock_guard lock(mutex_);
    arrDeviceDB_.insert(arrDeviceDB_.end(), loaded.begin(), loaded.end());
}

std::vector<std::shared_ptr<ipodDeviceDB>>
DeviceDBManager::scan(const std::vector<std::shared_ptr<ipodDeviceDB>>& old) {
    std::vector<std::shared_ptr<ipodDeviceDB>> fresh;
    for (const QVariant& value : GetDevicesPath().getDeviceInfo()) {
        const QVariantMap record = value.toMap();
        const QString path = record.value(QLatin1String(kDeviceRecordPath)).toString();
        // A volume whose database could not be read when it came (still being written) is read
        // again: kept, it would stay without an ID, and so unlisted, until replugged.
        const auto kept = std::find_if(old.begin(), old.end(), [&](const auto& device) {
            return device->iPodDBReadPath() == path && !device->deviceID().isEmpty();
        });
        fresh.push_back(kept != old.end() ? *kept : ipodDeviceDB::initWithDeviceID(record));
    }
    return fresh;
}

void DeviceDBManager::reload() {
    // A worker's scan under way read the list before this one: its answer would take off the
    // devices listed here and bring them back as others, so it is read again instead.
    if (scanning_)
        rescan_ = true;
    std::vector<std::shared_ptr<ipodDeviceDB>> fresh = scan(deviceDBMgrArray());
    std::lock_guard lock(mutex_);
    arrDeviceDB_ = std::move(fresh);
}

void DeviceDBManager::post(const char* name) {
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        {QString::fromLatin1(name), this, {}}, foundation::PostingStyle::PostNow);
}

void DeviceDBManager::handleDevcieMount(const foundation::Notification&) {
    scanInBackground();
}

void DeviceDBManager::scanInBackground() {
    // Reading a device's databases takes long on a large or slow one: a worker reads, the main
    // thread takes the answer in. One scan at a time; a volume that came or went meanwhile
    // makes its answer stale, and the volumes are scanned again.
    if (scanning_) {
        rescan_ = true;
        return;
    }
    scanning_ = true;
    rescan_ = false;
    const std::weak_ptr<bool> alive = alive_;
    QThreadPool::globalInstance()->start([this, alive, old = deviceDBMgrArray()] {
        std::vector<std::shared_ptr<ipodDeviceDB>> fresh;
        try {
            fresh = scan(old);
        } catch (const std::exception& error) {
            foundation::logMessage(QStringLiteral("scanning the device volumes failed: %1")
                                       .arg(QString::fromUtf8(error.what())));
            fresh = old;
        }
        foundation::performOnMainThread(
            [this, alive, fresh = std::move(fresh)]() mutable {
                if (alive.expired())
                    return;
                scanning_ = false;
                if (rescan_) {
                    scanInBackground();
                    return;
                }
                // Only devices that read count: one that did not is listed nowhere.
                const auto missingFrom = [](const auto& from, const auto& in) {
                    return std::any_of(from.begin(), from.end(), [&](const auto& device) {
                        return !device->deviceID().isEmpty() &&
                               std::find(in.begin(), in.end(), device) == in.end();
                    });
                };
                bool gained = false;
                bool lost = false;
                {
                    std::lock_guard lock(mutex_);
                    gained = missingFrom(fresh, arrDeviceDB_);
                    // A volume that stopped being a device before the workspace saw it go (its
                    // unmount under way) would find nothing to take off the list later.
                    lost = missingFrom(arrDeviceDB_, fresh);
                    arrDeviceDB_ = std::move(fresh);
                }
                if (lost)
                    post(kDeviceDBManagerDeviceUnmountNotification);
                if (gained)
                    post(kDeviceDBManagerDeviceMountNotification);
            },
            false);
    });
}

void DeviceDBManager::handleDevcieUnmount(const foundation::Notification& notification) {
    const QString path =
        notification.userInfo.value(QString::fromLatin1(volumes::kDevicePathKey)).toString();
    // A scan under way may still list the volume.
    if (scanning_)
        rescan_ = true;
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        const auto found =
            std::find_if(arrDeviceDB_.begin(), arrDeviceDB_.end(),
                         [&](const auto& d) { return d->deviceVolumePath() == path; });
        if (found != arrDeviceDB_.end()) {
            arrDeviceDB_.erase(found);
            removed = true;
        }
        ejecting_.remove(path);
    }
    if (removed) {
        post(kDeviceDBManagerDeviceUnmountNotification);
    }
}

void DeviceDBManager::handleEjectCurrentDevice(const foundation::Notification& notification) {
    const QString deviceID = notification.userInfo.value(QStringLiteral("DeviceID")).toString();
    std::shared_ptr<ipodDeviceDB> device;
    for (const auto& candidate : deviceDBMgrArray()) {
        if (!candidate->deviceID().isNull() && candidate->deviceID() == deviceID) {
            device = candidate;
            break;
        }
    }
    if (!device) {
        return;
    }
    const QString volumePath = device->deviceVolumePath();
    {
        std::lock_guard lock(mutex_);
        if (ejecting_.contains(volumePath)) {
            return;
        }
        ejecting_.insert(volumePath);
    }
    // A track playing from the device holds a file open on it, and so keeps it mounted.
    MyPlayerCtl::stopAllPlayer(true);
    const std::weak_ptr<bool> alive = alive_;
    foundation::Thread::detach([this, unmount = unmount_, script = ejectScript_, deviceID,
                                volumePath, alive](foundation::Thread&) {
        // The user's edits on their way and the staged additions reach the device before its
        // volume goes.
        waitForSourceWrites(-1);
        runScriptLocked(script, flushScriptText(deviceID));
        const volumes::UnmountResult result = unmount(volumePath);
        if (result.succeeded) {
            // The workspace reports the unmount, which takes the device off the list.
            runScriptLocked(script, ejectScriptText(deviceID));
            return;
        }
        // Still mounted: the device stays in use, as the user left it.
        foundation::performOnMainThread(
            [this, alive, volumePath, why = result.message] {
                if (alive.expired()) {
                    return;
                }
                bool listed = false;
                {
                    std::lock_guard lock(mutex_);
                    ejecting_.remove(volumePath);
                    listed =
                        std::any_of(arrDeviceDB_.begin(), arrDeviceDB_.end(), [&](const auto& d) {
                            return d->deviceVolumePath() == volumePath;
                        });
                }
                // A device gone meanwhile (pulled out, ejected elsewhere) is no failure to tell.
                if (listed) {
                    tellEjectFailed(why);
                }
            },
            false);
    });
}

} // namespace velmora::access
