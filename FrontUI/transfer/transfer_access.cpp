/*
 * Implements the transfer seam on the script-bridge calls, the device manager and the shared media
 * library. Additions to a device or the library become an AddOutcome: a returned record gives its
 * "fileid", while a bridge exception is rethrown when the device is unplugged or the library is
 * not running, and otherwise becomes a storage failure. A flush failure met while looking up a
 * path is kept per device, in a map guarded by a mutex, until flush hands it back. One instance is
 * shared by the whole process.
 */
#include "FrontUI/transfer/transfer_access.h"

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/operations/device_operations.h"
#include "FrontUI/access/operations/device_photo_operations.h"
#include "FrontUI/access/operations/device_volume_operations.h"
#include "FrontUI/access/operations/itunes_operations.h"
#include "FrontUI/access/protected_files.h"
#include "FrontUI/access/scripting/script_bridge.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/transfer/enc_format_mgr.h"
#include "platform/foundation/files.h"
#include "platform/foundation/reason.h"
#include "platform/medialibrary/media_library.h"

#include <QFileInfo>

#include <map>
#include <mutex>

namespace velmora::transfer {

namespace {

// A null device pointer gives no info, so the device manager's answers can be passed straight
// through.
std::optional<DeviceInfo> infoOf(const access::DeviceDBPtr& device) {
    if (!device)
        return std::nullopt;
    return DeviceInfo{device->deviceID(), device->deviceName(), device->deviceIconName()};
}

class LiveTransferAccess : public TransferAccess {
public:
    AddOutcome addItemInCategory(const QString& deviceID, const QString& categoryID,
                                 const QString& path, const QVariantMap& info) override {
        // The device judges the file by what its model plays, as the profile its conversions
        // aim at says: what is converted for it is then taken.
        const std::optional<DeviceInfo> model = device(deviceID);
        // Set before every addition because the library holds limits per device ID; a device that
        // is not found gets the limits for an empty icon name.
        medialibrary::MediaLibrary::shared().setVideoLimits(
            deviceID, videoLimitsForDevice(model ? model->deviceIconName : QString()));
        try {
            return outcome(access::IM_ZUV_AddItemInCategory(deviceID, categoryID, path, info));
        } catch (const access::BridgeException& e) {
            // A device still there failed to store the file: a storage failure, not a loss.
            if (!isDeviceConnected(deviceID))
                throw;
            return storageFailure(e.reason(), volumeOf(deviceID), path);
        }
    }

    QString itemPathInFinder(const QString& deviceID, const QString& categoryID,
                             const QString& fileID) override {
        // The location comes from the device's own database file: a track the service still
        // holds staged must be written there first. A failed write is kept for the run's own
        // flush, which would otherwise no longer hear of it.
        keepFailure(deviceID, medialibrary::MediaLibrary::shared().flush(deviceID.toUpper()));
        return access::IM_ZUV_GetItemPathInFinder(deviceID, categoryID, fileID);
    }
    QString libraryItemPath(const QString& categoryID, const QString& fileID) override {
        return access::IM_iTunes_GetItemPathInFinder(categoryID, fileID);
    }
    QString sdVideoPath(const QString& path) override {
        return access::IM_iTunes_SDVideoPath(path);
    }

    AddOutcome addToLibrary(const QString& categoryID, const QString& path,
                            const QVariantMap& info) override {
        try {
            return outcome(access::IM_iTunes_AddItemInCategory(categoryID, path, info));
        } catch (const access::BridgeException& e) {
            // With the library not running, the bridge failure goes up to the caller, which takes
            // it as a loss; with it running, the file itself failed to store.
            if (!medialibrary::MediaLibrary::shared().isRunning())
                throw;
            return storageFailure(e.reason(), QString(), path);
        }
    }

    QString uniqueFileName(const QString& path) override { return access::uniqueFileName(path); }
    QString libraryCopyFolder() override { return access::libraryCopyFolder(); }

    bool isDRMFile(const QString& path) override { return access::isDRMFile(path); }
    bool isVideo(const QString& path) override { return isVedioType(path); }
    bool isAudio(const QString& path) override { return isAudioType(path); }

    std::optional<DeviceInfo> currentDevice() override {
        return infoOf(access::DeviceMgr::defaultDeviceMgr().curDeviceDB());
    }
    std::optional<DeviceInfo> device(const QString& deviceID) override {
        for (const access::DeviceDBPtr& d : access::DeviceMgr::defaultDeviceMgr().deviceDBArray())
            if (d->deviceID() == deviceID)
                return infoOf(d);
        return std::nullopt;
    }

    bool isDeviceConnected(const QString& deviceID) override {
        const QString volume = volumeOf(deviceID);
        // An unknown device, whose volume is empty, counts as disconnected, and so does a volume
        // path that is no longer a directory.
        return !volume.isEmpty() && foundation::isDirectory(volume);
    }

    QString deviceVolume(const QString& deviceID) override { return volumeOf(deviceID); }

    std::optional<QString> flush(const QString& deviceID) override {
        // try_emplace keeps the first failure recorded for a device, so a failure kept earlier by
        // itemPathInFinder wins over this flush's own.
        keepFailure(deviceID, medialibrary::MediaLibrary::shared().flush(deviceID.toUpper()));
        std::lock_guard lock(failuresMutex_);
        const auto failure = failures_.find(deviceID);
        if (failure == failures_.end())
            return std::nullopt;
        const QString error = failure->second;
        // Erased once answered, so each kept failure is reported by one flush only.
        failures_.erase(failure);
        return error;
    }

private:
    void keepFailure(const QString& deviceID, const medialibrary::Status& st) {
        // A successful status keeps nothing.
        if (st)
            return;
        std::lock_guard lock(failuresMutex_);
        failures_.try_emplace(deviceID, st.error);
    }

    std::mutex failuresMutex_;
    std::map<QString, QString> failures_; // by device, until a flush answers them
    // A missing record leaves fileID empty and failure empty, which the callers read as the file
    // being refused as it is.
    static AddOutcome outcome(const std::optional<QVariantMap>& record) {
        AddOutcome out;
        if (record)
            out.fileID = record->value(QStringLiteral("fileid")).toString();
        return out;
    }

    // Full when the volume has no room left for the file.
    static AddOutcome storageFailure(const QString& reason, const QString& volume,
                                     const QString& path) {
        AddOutcome out;
        // An empty reason gets a generic text, because callers tell a storage failure from a
        // refusal by whether failure is empty.
        out.failure = reason.isEmpty() ? QStringLiteral("the file could not be stored") : reason;
        if (!volume.isEmpty()) {
            const std::optional<std::uint64_t> free = foundation::freeSpace(volume);
            const std::optional<foundation::reason::Reason> carried =
                foundation::reason::parse(reason);
            // Full when the reason parses with the no-space code, or when the free space is known
            // and smaller than the file: a 500 MB file with 300 MB free counts as full whatever
            // reason the bridge gave.
            out.deviceFull =
                (carried && carried->code == QLatin1String(foundation::reason::kNoSpace)) ||
                (free && *free < std::uint64_t(QFileInfo(path).size()));
            // The same reason for every file it stops, whichever file's copy found it out.
            if (out.deviceFull)
                out.failure = foundation::reason::make(foundation::reason::kNoSpace);
        }
        return out;
    }

    static QString volumeOf(const QString& deviceID) {
        const auto device = access::connectedDevice(deviceID);
        // Empty when the device is not connected, which isDeviceConnected and storageFailure both
        // read as no volume.
        return device ? device->deviceVolumePath() : QString();
    }
};

} // namespace

bool TransferAccess::isReadableMedia(const QString& path) {
    // The only method with a body in the base class, so a fake need not provide it.
    return access::isReadableMediaFile(path);
}

std::shared_ptr<TransferAccess> liveTransferAccess() {
    // A function-local static, created once with the language's thread-safe initialisation; every
    // caller shares it and its kept failures.
    static const std::shared_ptr<TransferAccess> live = std::make_shared<LiveTransferAccess>();
    return live;
}

} // namespace velmora::transfer
