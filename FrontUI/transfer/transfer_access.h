#pragma once

// Everything the transfer engine asks of the access layer and the media library, through one
// seam: the live one below, or a fake in the tests. The device and library calls may throw
// access::BridgeException, which the routes take as the device being gone.

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace velmora::transfer {

// The answer to an addition: the new track's ID, or nothing when the device or the library
// did not take the file as it is; or, when the disk or the device failed (no room, read only),
// the reason and whether the device is full.
struct AddOutcome {
    std::optional<QString> fileID;
    QString failure;
    bool deviceFull = false;
};

struct DeviceInfo {
    QString deviceID;
    QString deviceName;
    QString deviceIconName;
};

class TransferAccess {
public:
    virtual ~TransferAccess() = default;

    // IM_ZUV_AddItemInCategory.
    virtual AddOutcome addItemInCategory(const QString& deviceID, const QString& categoryID,
                                         const QString& path, const QVariantMap& info) = 0;
    // IM_ZUV_GetItemPathInFinder: null when unknown.
    virtual QString itemPathInFinder(const QString& deviceID, const QString& categoryID,
                                     const QString& fileID) = 0;
    // IM_iTunes_GetItemPathInFinder, IM_iTunes_SDVideoPath, IM_iTunes_AddItemInCategory.
    virtual QString libraryItemPath(const QString& categoryID, const QString& fileID) = 0;
    virtual QString sdVideoPath(const QString& path) = 0;
    virtual AddOutcome addToLibrary(const QString& categoryID, const QString& path,
                                    const QVariantMap& info) = 0;
    virtual QString uniqueFileName(const QString& path) = 0;
    // Where a library that does not copy imported files gets its copies ("Music/Velmora").
    virtual QString libraryCopyFolder() = 0;

    virtual bool isDRMFile(const QString& path) = 0;
    virtual bool isVideo(const QString& path) = 0;
    virtual bool isAudio(const QString& path) = 0;
    // YES when a media reader answers for the file: its programs and streams can be read.
    virtual bool isReadableMedia(const QString& path);

    // The device the main window shows; and any connected device by ID.
    virtual std::optional<DeviceInfo> currentDevice() = 0;
    virtual std::optional<DeviceInfo> device(const QString& deviceID) = 0;
    // NO once the device's volume is gone, even before the device list follows.
    virtual bool isDeviceConnected(const QString& deviceID) = 0;
    // The folder the device is mounted at; empty when unknown.
    virtual QString deviceVolume(const QString&) { return {}; }
    // Commits the additions waiting for the device; the reason when that failed.
    virtual std::optional<QString> flush(const QString& deviceID) = 0;
};

// The access layer and the process-wide media library.
std::shared_ptr<TransferAccess> liveTransferAccess();

} // namespace velmora::transfer
