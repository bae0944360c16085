#pragma once
// SCSI commands to attached players through the kernel's generic SCSI driver (SG_IO).
// The interfaces are abstract so that the inquiry logic can run against a fake device.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::volumes {

enum class TransferDirection { None, FromTarget, ToTarget };

// SCSI status GOOD.
inline constexpr int kScsiStatusGood = 0;

// One command, filled in steps and then run. Each step answers 0 or an error code.
class ScsiTask {
public:
    virtual ~ScsiTask() = default;
    virtual int setCommandDescriptorBlock(const std::uint8_t* cdb, std::size_t length) = 0;
    // The task transfers into or out of the caller's buffer, which must outlive it.
    virtual int setScatterGatherEntries(std::uint8_t* buffer, std::size_t length,
                                        TransferDirection direction) = 0;
    virtual int setTimeoutDuration(unsigned milliseconds) = 0;
    // Runs the command and waits for it. The task status is kScsiStatusGood only when the
    // command completed without any error on the way.
    virtual int executeTaskSync(QByteArray* senseData, int* taskStatus,
                                std::uint64_t* transferCount) = 0;
};

// An opened generic SCSI device.
class ScsiDeviceInterface {
public:
    virtual ~ScsiDeviceInterface() = default;
    // Null when no task can be made.
    virtual std::unique_ptr<ScsiTask> createSCSITask() = 0;
    virtual int obtainExclusiveAccess() = 0;
    virtual int releaseExclusiveAccess() = 0;
};

// An attached player among the SCSI devices.
struct ScsiService {
    // The generic node, "/dev/sg2".
    QString genericNode;
    // The names of its block devices, "sdb".
    QStringList blockDevices;
    // Differs between two attachments of a player.
    QString attachment;
};

class ScsiSystem {
public:
    virtual ~ScsiSystem() = default;
    // Nothing when the devices could not be looked at; the players that the caller may open.
    virtual std::optional<std::vector<ScsiService>> matchingServices() = 0;
    // Null on failure: pluginError is set when the node is no usable device, interfaceError
    // when it cannot be opened.
    virtual std::unique_ptr<ScsiDeviceInterface>
    createDeviceInterface(const ScsiService& service, int* pluginError, long* interfaceError) = 0;
    // The name of the volume in the volumes folder mounted from the device node ("/dev/sdb1"
    // or "sdb1"), or empty.
    virtual QString volumeNameWithBSDPath(const QString& devicePath) = 0;
};

// The kernel's devices: players are SCSI devices whose sysfs vendor is "Apple" and whose
// model begins with "iPod".
class LinuxScsiSystem : public ScsiSystem {
public:
    explicit LinuxScsiSystem(QString sysfsRoot = QStringLiteral("/sys"),
                             QString devRoot = QStringLiteral("/dev"));
    std::optional<std::vector<ScsiService>> matchingServices() override;
    std::unique_ptr<ScsiDeviceInterface> createDeviceInterface(const ScsiService& service,
                                                               int* pluginError,
                                                               long* interfaceError) override;
    QString volumeNameWithBSDPath(const QString& devicePath) override;

private:
    QString sysfsRoot_;
    QString devRoot_;
};

LinuxScsiSystem& linuxScsiSystem();

} // namespace velmora::volumes
