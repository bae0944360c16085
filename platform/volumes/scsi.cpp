/*
 * Implements the generic SCSI interfaces over the Linux sg driver. LinuxScsiSystem finds players
 * through sysfs attributes under class/scsi_generic and opens their device nodes into
 * LinuxScsiDevice objects. It also maps a block device to its volume name in the volumes folder by
 * device number in the mount table. A LinuxScsiDevice hands out LinuxScsiTask objects, each of
 * which copies the device's current descriptor. A task collects a command block, a buffer and a
 * timeout, then sends them all in one SG_IO ioctl. Because reopen replaces the descriptor, tasks
 * are to be made after exclusive access is obtained or released.
 */
#include "platform/volumes/scsi.h"

#include "platform/volumes/mounts.h"
#include "platform/volumes/volumes_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace velmora::volumes {

namespace {

// Size of the sense buffer handed to the driver; the driver reports how much of it was written in
// sb_len_wr.
constexpr unsigned char kMaxSenseLength = 32;

QString readSysfsText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Trimming removes the trailing newline and padding spaces, so "Apple" compares exactly.
    return QString::fromLatin1(file.readAll()).trimmed();
}

class LinuxScsiTask : public ScsiTask {
public:
    explicit LinuxScsiTask(int fd) : fd_(fd) {}

    int setCommandDescriptorBlock(const std::uint8_t* cdb, std::size_t length) override {
        // At most 16 bytes are held. A 6-byte block fits; a 20-byte block returns EINVAL and
        // leaves the earlier command in place.
        if (length == 0 || length > sizeof cdb_) {
            return EINVAL;
        }
        std::copy(cdb, cdb + length, cdb_);
        cdbLength_ = static_cast<unsigned char>(length);
        return 0;
    }

    int setScatterGatherEntries(std::uint8_t* buffer, std::size_t length,
                                TransferDirection direction) override {
        // Only the pointer is kept: the data moves directly into or out of the caller's memory
        // when the task runs.
        buffer_ = buffer;
        length_ = static_cast<unsigned>(length);
        direction_ = direction;
        return 0;
    }

    int setTimeoutDuration(unsigned milliseconds) override {
        timeoutMs_ = milliseconds;
        return 0;
    }

    int executeTaskSync(QByteArray* senseData, int* taskStatus,
                        std::uint64_t* transferCount) override {
        unsigned char sense[kMaxSenseLength] = {};
        sg_io_hdr_t io{};
        io.interface_id = 'S';
        io.cmd_len = cdbLength_;
        io.cmdp = cdb_;
        io.mx_sb_len = sizeof sense;
        io.sbp = sense;
        io.timeout = timeoutMs_;
        // A null buffer means no data phase, whatever length was given.
        io.dxfer_len = buffer_ ? length_ : 0;
        io.dxferp = buffer_;
        switch (direction_) {
        case TransferDirection::FromTarget:
            io.dxfer_direction = SG_DXFER_FROM_DEV;
            break;
        case TransferDirection::ToTarget:
            io.dxfer_direction = SG_DXFER_TO_DEV;
            break;
        // No direction also clears any buffer that was set, so the driver moves nothing.
        case TransferDirection::None:
            io.dxfer_direction = SG_DXFER_NONE;
            io.dxfer_len = 0;
            io.dxferp = nullptr;
            break;
        }
        // Only a failure to submit returns an error code. A command the device rejects still
        // returns 0 and shows up in taskStatus and the sense data.
        if (::ioctl(fd_, SG_IO, &io) < 0) {
            return errno;
        }
        if (senseData) {
            *senseData = QByteArray(reinterpret_cast<const char*>(sense), io.sb_len_wr);
        }
        if (taskStatus) {
            // Host or driver trouble counts as a failed task even when the target said GOOD.
            const bool ok = (io.info & SG_INFO_OK_MASK) == SG_INFO_OK;
            *taskStatus = ok ? kScsiStatusGood : (io.status ? io.status : -1);
        }
        if (transferCount) {
            // resid is the part not moved. For example dxfer_len 512 and resid 448 give 64; a
            // negative difference reports 0.
            const int moved = static_cast<int>(io.dxfer_len) - io.resid;
            *transferCount = moved > 0 ? static_cast<std::uint64_t>(moved) : 0;
        }
        return 0;
    }

private:
    int fd_;
    unsigned char cdb_[16] = {};
    unsigned char cdbLength_ = 0;
    std::uint8_t* buffer_ = nullptr;
    unsigned length_ = 0;
    TransferDirection direction_ = TransferDirection::None;
    unsigned timeoutMs_ = 0;
};

class LinuxScsiDevice : public ScsiDeviceInterface {
public:
    LinuxScsiDevice(QByteArray node, int fd) : node_(std::move(node)), fd_(fd) {}
    // Closes whichever descriptor is current, which may be one opened by reopen.
    ~LinuxScsiDevice() override { ::close(fd_); }
    LinuxScsiDevice(const LinuxScsiDevice&) = delete;
    LinuxScsiDevice& operator=(const LinuxScsiDevice&) = delete;

    std::unique_ptr<ScsiTask> createSCSITask() override {
        return std::make_unique<LinuxScsiTask>(fd_);
    }

    // The sg driver grants exclusive use to an open with O_EXCL while no other is open, so
    // the node is opened anew either way.
    int obtainExclusiveAccess() override { return reopen(O_EXCL); }
    int releaseExclusiveAccess() override { return reopen(0); }

private:
    // The old descriptor is closed first, because the sg driver refuses O_EXCL while another open
    // exists. If the flagged open fails, a plain open is tried so the device stays usable, and the
    // first error is returned. fd_ stays negative only if both opens fail.
    int reopen(int extraFlags) {
        ::close(fd_);
        fd_ = ::open(node_.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC | extraFlags);
        if (fd_ >= 0) {
            return 0;
        }
        const int error = errno;
        fd_ = ::open(node_.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        return error;
    }

    QByteArray node_;
    int fd_;
};

} // namespace

LinuxScsiSystem::LinuxScsiSystem(QString sysfsRoot, QString devRoot)
    : sysfsRoot_(std::move(sysfsRoot)), devRoot_(std::move(devRoot)) {}

std::optional<std::vector<ScsiService>> LinuxScsiSystem::matchingServices() {
    // Each entry under class/scsi_generic names one sg node, such as sg2, and its device folder
    // holds the SCSI vendor and model attributes.
    const QDir generic(sysfsRoot_ + QStringLiteral("/class/scsi_generic"));
    if (!generic.exists()) {
        // No generic SCSI driver loaded: there is simply no player to ask.
        return std::vector<ScsiService>{};
    }
    std::vector<ScsiService> services;
    for (const QString& name : generic.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString device = generic.filePath(name) + QStringLiteral("/device");
        if (readSysfsText(device + QStringLiteral("/vendor")) != QStringLiteral("Apple") ||
            !readSysfsText(device + QStringLiteral("/model")).startsWith(QStringLiteral("iPod"))) {
            continue;
        }
        ScsiService service;
        service.genericNode = devRoot_ + u'/' + name;
        // A player this process cannot both read and write is left out.
        if (::access(QFile::encodeName(service.genericNode).constData(), R_OK | W_OK) != 0) {
            continue;
        }
        // Lists the disk names, such as sdb; the list is empty when the device has no block
        // folder.
        service.blockDevices = QDir(device + QStringLiteral("/block"))
                                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // The device's resolved sysfs path plus the sg name, so the same player on another bus
        // path gives different text.
        service.attachment = QFileInfo(device).canonicalFilePath() + u'|' + name;
        services.push_back(std::move(service));
    }
    return services;
}

std::unique_ptr<ScsiDeviceInterface>
LinuxScsiSystem::createDeviceInterface(const ScsiService& service, int* pluginError,
                                       long* interfaceError) {
    const QByteArray node = QFile::encodeName(service.genericNode);
    struct stat info {};
    // errno is read at once, before any other call can change it.
    const int statError = ::stat(node.constData(), &info) == 0 ? 0 : errno;
    if (statError != 0 || !S_ISCHR(info.st_mode)) {
        if (pluginError) {
            *pluginError = statError != 0 ? statError : ENODEV;
        }
        return nullptr;
    }
    const int fd = ::open(node.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (interfaceError) {
            *interfaceError = errno;
        }
        return nullptr;
    }
    return std::make_unique<LinuxScsiDevice>(node, fd);
}

QString LinuxScsiSystem::volumeNameWithBSDPath(const QString& devicePath) {
    // A bare name such as "sdb1" is looked for under the dev root.
    const QString node = devicePath.startsWith(u'/') ? devicePath : devRoot_ + u'/' + devicePath;
    struct stat info {};
    if (::stat(QFile::encodeName(node).constData(), &info) != 0 || !S_ISBLK(info.st_mode)) {
        return {};
    }
    const QString folder = QDir::cleanPath(volumesFolder()) + u'/';
    for (const MountEntry& mount : readMountTable()) {
        // Matched by device number, not by source text, so a mount whose source names the node by
        // another path still matches.
        if (mount.major == major(info.st_rdev) && mount.minor == minor(info.st_rdev) &&
            mount.mountPoint.startsWith(folder)) {
            const QString name = mount.mountPoint.mid(folder.size());
            // Only a direct child of the volumes folder counts: "/Volumes/IPOD" gives "IPOD",
            // while a mount at "/Volumes/a/b" is skipped. The first such entry in table order
            // wins.
            if (!name.isEmpty() && !name.contains(u'/')) {
                return name;
            }
        }
    }
    return {};
}

LinuxScsiSystem& linuxScsiSystem() {
    // Built with /sys and /dev on the first call and shared by every caller afterwards.
    static LinuxScsiSystem system;
    return system;
}

} // namespace velmora::volumes
