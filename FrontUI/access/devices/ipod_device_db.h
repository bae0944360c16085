#pragma once
// One attached device as the device operations see it: its databases opened, its ID, name,
// serial number and product type.

#include "FrontUI/access/devices/ipod_model_tables.h"
#include "ipoddb_api/PhotoManager.h"
#include "ipoddb_api/iPodDBControl.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::access {

class ipodDeviceDB {
public:
    // Builds the device from a device volume record ("Path", "Append"); the object is made
    // whatever fails on the way.
    explicit ipodDeviceDB(const QVariantMap& deviceRecord);
    static std::shared_ptr<ipodDeviceDB> initWithDeviceID(const QVariantMap& deviceRecord);
    ~ipodDeviceDB();
    ipodDeviceDB(const ipodDeviceDB&) = delete;
    ipodDeviceDB& operator=(const ipodDeviceDB&) = delete;

    // Null when the track database could not be read.
    const QString& deviceID() const { return deviceID_; }
    const QString& deviceName() const { return deviceName_; }
    const QString& iPodDBReadPath() const { return iPodDBReadPath_; }
    const QString& photoMgrReadPath() const { return photoMgrReadPath_; }
    const QString& deviceVolumePath() const { return deviceVolumePath_; }
    // Null without a readable serial file or product type.
    const QString& serialNumber() const { return serialNumber_; }
    const QString& deviceType() const { return deviceType_; }

    // The reader and the photo manager are used from several threads: hold databaseLock()
    // while using them. The photo manager is null when the volume has no thumbnail folder.
    CiPodDBControl* iPodDB() const { return iPodDB_.get(); }
    CPhotoManager* photoMgr() const { return photoMgr_.get(); }
    std::recursive_mutex& databaseLock() const { return databaseLock_; }

    // Set when the track database must be read again before the next look-up.
    bool is_need_readiPodDB() const { return is_need_readiPodDB_; }
    void setIs_need_readiPodDB(bool need) { is_need_readiPodDB_ = need; }

private:
    std::unique_ptr<CiPodDBControl> iPodDB_;
    std::unique_ptr<CPhotoManager> photoMgr_;
    std::atomic<bool> is_need_readiPodDB_{false};
    QString deviceID_;
    QString deviceName_;
    QString iPodDBReadPath_;
    QString photoMgrReadPath_;
    QString deviceVolumePath_;
    QString serialNumber_;
    QString deviceType_;
    mutable std::recursive_mutex databaseLock_;
};

// The model row for a serial number and a product type (either may be null), or null.
const IpodModelRow* get_iPod_type(const char* serialNumber, const char* productType);
// The row of the connected device with the ID, or null.
const IpodModelRow* GetiPodModelInfo(const QString& deviceID);
// The same among the given devices.
const IpodModelRow* GetiPodModelInfo(const QString& deviceID,
                                     const std::vector<std::shared_ptr<ipodDeviceDB>>& devices);

} // namespace velmora::access
