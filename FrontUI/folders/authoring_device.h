#pragma once
// The computer's optical drives: one record per drive, found under sysfs, and a watcher that
// rescans them and reports each batch of arrivals, removals and disc changes.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTimer;

namespace velmora::folders {

inline const QString DeviceDataSource_DevicePlugNotification =
    QStringLiteral("DeviceDataSource_DevicePlugNotification");

class AuthoringDevice {
public:
    static std::shared_ptr<AuthoringDevice> device() { return std::make_shared<AuthoringDevice>(); }
    // Same drive: same GUID, byte for byte.
    bool isEqual(const AuthoringDevice& other) const { return theGUID == other.theGUID; }

    QString theVendorName = QStringLiteral("No Vendor Name");
    QString theProductName = QStringLiteral("No Product Name");
    QString thePhysicalInterconnect;
    QString theProductRevisionLevel;
    // The drive's sysfs device path.
    QByteArray theGUID;
    std::uint32_t cdFeatures = 0;
    std::uint32_t dvdFeatures = 0;
    // The block device's name ("sr0").
    QString iosService;
    void setISOService(const QString& service) { iosService = service; }
};

// What a drive holds now.
struct DriveMediaState {
    bool hasMedia = false;
    bool isDVDMedia = false;
};

// Where drives and their discs are looked up; tests point it at a temporary tree.
struct OpticalEnvironment {
    QString sysfsRoot = QStringLiteral("/sys");
    QString devRoot = QStringLiteral("/dev");
    QString mountInfoPath = QStringLiteral("/proc/self/mountinfo");
    QString byLabelFolder = QStringLiteral("/dev/disk/by-label");
    // The disc in the drive of the device node; the default asks the drive itself.
    std::function<DriveMediaState(const QString& devicePath)> mediaState;
    // A video disc that is not mounted is handed to udisks.
    bool mountUnmountedDiscs = true;
};

// The process-wide environment (the real system unless a test replaced it).
OpticalEnvironment& opticalEnvironment();

// Asks the drive by ioctl and MMC GET CONFIGURATION; nothing for a node that cannot be opened.
DriveMediaState queryDriveMedia(const QString& devicePath);
// The current profile of GET CONFIGURATION's header is a DVD one.
bool isDVDProfile(std::uint16_t profile);

// The drives under the sysfs root ("block/sr*"), sorted by name.
std::vector<std::shared_ptr<AuthoringDevice>> scanAuthoringDevices(const OpticalEnvironment& env);

// Fills the flags and the "/dev/srN" path (cut to the buffer, always terminated); 0, or -1
// when the service names no drive.
int getDVDDriverInfo(int* hasMedia, int* isDVDMedia, char* bsdPath, std::size_t bufferSize,
                     const QString& service, const OpticalEnvironment& env);

class DeviceDataSource : public QObject {
    Q_OBJECT
public:
    // Without an interval, looks once at once; with one, looks on a worker at once and every
    // interval after that. Each look that finds a change posts the plug notification.
    explicit DeviceDataSource(const OpticalEnvironment& env = opticalEnvironment(),
                              int intervalMs = 2000, QObject* parent = nullptr);
    ~DeviceDataSource() override;

    const std::vector<std::shared_ptr<AuthoringDevice>>& theDeviceList() const {
        return theDeviceList_;
    }
    // {"hasMedia", "isDVDMedia", "BSDPath"} as the last look found them; the drive is not asked.
    QVariantMap getDriveInfo(const QString& service) const;
    // Compares drives, discs and the mount table with the last look; posts one notification
    // when anything changed. Answers whether it did.
    bool rescan();
    const OpticalEnvironment& environment() const { return env_; }

    // One look at the drives, their discs and the mount table.
    struct Snapshot {
        std::vector<std::shared_ptr<AuthoringDevice>> devices;
        QByteArray mediaStates;
        QByteArray mountTable;
        // By block device name ("sr0").
        std::map<QString, DriveMediaState> states;
    };
    static Snapshot look(const OpticalEnvironment& env);
    bool apply(Snapshot snapshot);

private:
    // The timer's look runs on a worker: a drive spinning up answers slowly.
    void rescanInBackground();

    OpticalEnvironment env_;
    std::vector<std::shared_ptr<AuthoringDevice>> theDeviceList_;
    QByteArray lastMediaStates_;
    std::map<QString, DriveMediaState> mediaStates_;
    QByteArray lastMountTable_;
    QTimer* timer_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool looking_ = false;
};

} // namespace velmora::folders
