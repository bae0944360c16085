/*
 * Implements the WindowAccess seam for the running app and adds free helpers the transfer windows
 * share. Each LiveWindowAccess call is passed on to the object returned by defaultDeviceMgr, to
 * the access layer's IM_ZUV and IM_iTunes functions, to MyPlayerCtl, to the Trash or to a Qt
 * message box. The class keeps no state of its own. The helpers take a device list or a
 * WindowAccess as arguments, so they work the same with a fake.
 */
#include "FrontUI/transfer/windows/window_access.h"

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/operations/device_volume_operations.h"
#include "FrontUI/access/operations/itunes_operations.h"
#include "FrontUI/access/operations/itunes_state.h"
#include "FrontUI/access/player_registry.h"
#include "FrontUI/access/scripting/script_bridge.h"
#include "FrontUI/transfer/convert_mgr.h"
#include "FrontUI/transfer/transfer_record.h"
#include "FrontUI/transfer/transfer_request.h"
#include "platform/appkit/shown_text.h"
#include "platform/foundation/files.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace velmora::transfer_windows {
namespace {

class LiveWindowAccess : public WindowAccess {
public:
    // Fetched afresh on every call rather than stored, which keeps the class free of members.
    access::DeviceMgr& mgr() { return access::DeviceMgr::defaultDeviceMgr(); }

    DeviceDBList deviceDBArray() override { return mgr().deviceDBArray(); }
    DeviceDBPtr curDeviceDB() override { return mgr().curDeviceDB(); }
    void setCurDeviceDB(const DeviceDBPtr& device) override { mgr().setCurDeviceDB(device); }
    bool isDeviceExist(const DeviceDBPtr& device) override { return mgr().isDeviceExist(device); }
    QString MacIcnsName() override { return mgr().MacIcnsName(); }
    void activeiTunes() override { access::DeviceMgr::activeiTunes(); }
    bool isDeviceMatchWithiTunes(const QString& id) override {
        return access::IM_ZUV_isDeviceMatchWithiTunes(id);
    }
    bool isDeviceSupportManuallyManage(const QString& id) override {
        return access::IM_ZUV_isDeviceSupportManuallyManage(id);
    }
    bool makeDeviceSupportManuallyManage(const QString& id) override {
        return access::IM_ZUV_MakeDeviceSupportManuallyManage(id);
    }
    bool deviceMgrMakeDeviceSupportManuallyManage(const QString& id) override {
        return access::DeviceMgr::makeDeviceSupportManuallyManage(id);
    }
    bool isiTunesCopyFiles() override { return access::IM_ZUV_IsiTunesCopyFiles(); }
    // Only BridgeException is caught; its reason is logged and turned into an empty answer. Any
    // other exception still propagates to the caller.
    std::optional<QVariantMap> addItemInLibrary(const QString& path, const QString& name) override {
        try {
            return access::IM_iTunes_AddItemInLibrary(path, name);
        } catch (const access::BridgeException& e) {
            foundation::logMessage(QStringLiteral("addItemInLibrary: ") + e.reason());
            return std::nullopt;
        }
    }
    bool moveToTrash(const QString& path) override { return foundation::moveToTrash(path); }
    void stopAllPlayer() override { access::MyPlayerCtl::stopAllPlayer(false); }
    // Blocks in exec until the box is dismissed, with one accept button. The box owns the check
    // box and lives until return, so reading the tick after exec is valid. The tick is returned
    // however the box was closed.
    bool showProtectedFilesAlert(const QString& message, const QString& button,
                                 const QString& checkBoxText) override {
        QMessageBox box;
        box.setIcon(QMessageBox::Warning);
        appkit::setShownTexts(box, message);
        box.addButton(button, QMessageBox::AcceptRole);
        auto* check = new QCheckBox(checkBoxText);
        box.setCheckBox(check);
        box.exec();
        return check->isChecked();
    }
};

} // namespace

std::shared_ptr<WindowAccess> liveWindowAccess() {
    return std::make_shared<LiveWindowAccess>();
}

// The checks short-circuit in order: an empty path never reaches the file system, and a failed
// move returns NO without logging or removing any folder. removeOwnFolder runs only after the file
// has left.
bool trashConvertedFile(WindowAccess& access, const QString& path) {
    if (path.isEmpty() || !foundation::fileExists(path) || !access.moveToTrash(path))
        return false;
    foundation::logMessage(QStringLiteral("Moved %1 to Trash").arg(path));
    transfer::removeOwnFolder(path);
    return true;
}

// Null entries are skipped and the first match in list order wins.
DeviceDBPtr deviceWithID(const DeviceDBList& devices, const QString& deviceID) {
    for (const DeviceDBPtr& device : devices)
        if (device && device->deviceID() == deviceID)
            return device;
    return nullptr;
}

// Example: a record with volume "A" and a plugged device with that ID on volume "B" gives null. A
// record whose volume text is empty accepts any device with the ID.
DeviceDBPtr recordedDevice(const DeviceDBList& devices, const QVariantMap& record) {
    const DeviceDBPtr device =
        deviceWithID(devices, transfer::textOf(record, transfer::kRecordDeviceID));
    const QString volume = transfer::textOf(record, transfer::kRecordVolumeName);
    return device && (volume.isEmpty() || device->volumeName() == volume) ? device : nullptr;
}

// The comparison is exact and case-sensitive, and null categories are skipped.
bool hasMoviesCategory(const DeviceDBPtr& device) {
    if (!device)
        return false;
    for (const auto& category : device->arrCategory())
        if (category && category->categoryKind() == QLatin1String("Movies"))
            return true;
    return false;
}

// Walks the localised text one character at a time. Each "%d" or "%@" takes the next value by
// position; a missing value gives empty text and extra values are ignored. Any other '%' is copied
// as is. Example: "Copied %d of %@" with {"3", "5"} gives "Copied 3 of 5"; with {"3"} it gives
// "Copied 3 of ".
QString localizedFormat(const char* key, const QStringList& values) {
    const QString format = foundation::localizedString(QString::fromUtf8(key));
    QString out;
    int next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == QLatin1Char('%') && i + 1 < format.size() &&
            (format[i + 1] == QLatin1Char('d') || format[i + 1] == QLatin1Char('@'))) {
            out += next < values.size() ? values[next] : QString();
            ++next;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

} // namespace velmora::transfer_windows
