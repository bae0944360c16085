/*
 * Finds optical drives under a sysfs root, reads what disc each one holds, and keeps a watched
 * list of them. scanAuthoringDevices builds one record per "sr*" block entry, and getDVDDriverInfo
 * checks a block name and asks its node (or the environment's hook) about the disc.
 * DeviceDataSource::look combines both with the mount table into a Snapshot. apply diffs that
 * snapshot with the previous one and posts the plug notification when anything changed. Timed
 * looks run on a detached worker and hand their snapshot back to the main thread, guarded by the
 * alive flag and the looking_ latch.
 */
#include "FrontUI/folders/authoring_device.h"

#include "platform/foundation/log.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace velmora::folders {

namespace {

// Reads at most 256 bytes and trims the trailing newline that sysfs writes. An unreadable
// attribute gives an empty string, which the callers treat as absent.
QString readAttribute(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(256)).trimmed();
}

// The bus, from the components of the drive's sysfs path.
QString interconnectOf(const QString& devicePath) {
    // Any "usb" component wins over the rest, so a drive whose path also has an "ata" component
    // still reports USB.
    const QStringList parts = devicePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part.startsWith(QStringLiteral("usb")))
            return QStringLiteral("USB");
    }
    for (const QString& part : parts) {
        if (part.startsWith(QStringLiteral("ata")))
            return QStringLiteral("ATA");
        if (part.startsWith(QStringLiteral("firewire")) || part.startsWith(QStringLiteral("fw")))
            return QStringLiteral("FireWire");
    }
    // A path that matches no known bus falls back to SCSI.
    return QStringLiteral("SCSI");
}

// The current profile from GET CONFIGURATION (0x46), or 0.
std::uint16_t currentProfile(int fd) {
    // Byte 8 asks for eight bytes, matching reply, so only the feature header comes back; its last
    // two bytes hold the current profile.
    unsigned char cdb[10] = {0x46, 0x01, 0, 0, 0, 0, 0, 0, 8, 0};
    unsigned char reply[8] = {};
    unsigned char sense[32] = {};
    sg_io_hdr_t io;
    std::memset(&io, 0, sizeof io);
    io.interface_id = 'S';
    io.cmd_len = sizeof cdb;
    io.cmdp = cdb;
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.dxfer_len = sizeof reply;
    io.dxferp = reply;
    io.mx_sb_len = sizeof sense;
    io.sbp = sense;
    // The timeout is three seconds, in milliseconds. Any ioctl, SCSI, host or driver failure below
    // yields 0, which isDVDProfile rejects.
    io.timeout = 3000;
    if (::ioctl(fd, SG_IO, &io) != 0 || io.status != 0 || io.host_status != 0 ||
        io.driver_status != 0)
        return 0;
    // The profile is big-endian: reply[6] 0x00 and reply[7] 0x11 give 0x0011, which lies inside
    // isDVDProfile's range.
    return static_cast<std::uint16_t>((reply[6] << 8) | reply[7]);
}

} // namespace

OpticalEnvironment& opticalEnvironment() {
    static OpticalEnvironment env;
    return env;
}

bool isDVDProfile(std::uint16_t profile) {
    return profile >= 0x10 && profile <= 0x2F;
}

DriveMediaState queryDriveMedia(const QString& devicePath) {
    DriveMediaState state;
    // O_NONBLOCK lets the node open with no disc in the drive. A node that cannot be opened
    // returns both flags false.
    const int fd = ::open(QFile::encodeName(devicePath).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return state;
    // The profile is asked for only when the drive reports a disc, so an empty drive is never sent
    // GET CONFIGURATION and isDVDMedia stays false.
    state.hasMedia = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT) == CDS_DISC_OK;
    if (state.hasMedia)
        state.isDVDMedia = isDVDProfile(currentProfile(fd));
    ::close(fd);
    return state;
}

std::vector<std::shared_ptr<AuthoringDevice>> scanAuthoringDevices(const OpticalEnvironment& env) {
    std::vector<std::shared_ptr<AuthoringDevice>> list;
    QDir block(env.sysfsRoot + QStringLiteral("/block"));
    const QStringList names = block.entryList(
        {QStringLiteral("sr*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        const QString device = block.filePath(name) + QStringLiteral("/device");
        const QFileInfo info(device);
        // An entry without a device link is skipped.
        if (!info.exists())
            continue;
        auto drive = AuthoringDevice::device();
        // The canonical path resolves the sysfs links, so a drive keeps the same GUID across
        // scans; apply matches drives by the GUID alone.
        drive->theGUID = QFile::encodeName(info.canonicalFilePath());
        drive->thePhysicalInterconnect = interconnectOf(info.canonicalFilePath());
        const QString vendor = readAttribute(device + QStringLiteral("/vendor"));
        const QString model = readAttribute(device + QStringLiteral("/model"));
        // Empty attributes leave the "No Vendor Name" and "No Product Name" defaults in place.
        if (!vendor.isEmpty())
            drive->theVendorName = vendor;
        if (!model.isEmpty())
            drive->theProductName = model;
        drive->theProductRevisionLevel = readAttribute(device + QStringLiteral("/rev"));
        drive->setISOService(name);
        list.push_back(std::move(drive));
    }
    return list;
}

int getDVDDriverInfo(int* hasMedia, int* isDVDMedia, char* bsdPath, std::size_t bufferSize,
                     const QString& service, const OpticalEnvironment& env) {
    *hasMedia = 0;
    *isDVDMedia = 0;
    if (bsdPath && bufferSize > 0)
        std::memset(bsdPath, 0, bufferSize);
    // An empty name, a name with a slash (which could step out of the block folder) or a name with
    // no sysfs entry is refused with -1. The flags and buffer were already zeroed, so callers read
    // defined values either way.
    if (service.isEmpty() || service.contains(QLatin1Char('/')) ||
        !QFileInfo::exists(env.sysfsRoot + QStringLiteral("/block/") + service))
        return -1;
    const QString node = env.devRoot + QLatin1Char('/') + service;
    // A set mediaState hook replaces the ioctl query. isDVDMedia is reported only together with
    // hasMedia.
    const DriveMediaState state = env.mediaState ? env.mediaState(node) : queryDriveMedia(node);
    *hasMedia = state.hasMedia ? 1 : 0;
    *isDVDMedia = state.hasMedia && state.isDVDMedia ? 1 : 0;
    if (bsdPath && bufferSize > 0) {
        // The copy stops one byte short of the buffer, whose last byte stays zero from the memset:
        // with bufferSize 8, "/dev/sr0" becomes "/dev/sr".
        const QByteArray path = QByteArrayLiteral("/dev/") + service.toUtf8();
        std::memcpy(bsdPath, path.constData(),
                    std::min<std::size_t>(bufferSize - 1, static_cast<std::size_t>(path.size())));
    }
    return 0;
}

DeviceDataSource::DeviceDataSource(const OpticalEnvironment& env, int intervalMs, QObject* parent)
    : QObject(parent), env_(env) {
    // A zero or negative interval looks once, synchronously on the calling thread, and starts no
    // timer.
    if (intervalMs <= 0) {
        rescan();
        return;
    }
    // A watcher reports its drives by the plug notification, the first look included.
    rescanInBackground();
    timer_ = new QTimer(this);
    // The timer is a child of this object, so it stops with it. A tick that comes while a look is
    // still running is skipped by rescanInBackground.
    connect(timer_, &QTimer::timeout, this, &DeviceDataSource::rescanInBackground);
    timer_->start(intervalMs);
}

// Clears the flag that the worker's callback checks, so a snapshot arriving after destruction is
// dropped instead of applied.
DeviceDataSource::~DeviceDataSource() {
    *alive_ = false;
}

QVariantMap DeviceDataSource::getDriveInfo(const QString& service) const {
    // What the last look found: asking a drive that spins up takes seconds, and this is asked
    // on the main thread at every change of the mount table.
    const auto found = mediaStates_.find(service);
    // A service that the last look did not record answers zeros and an empty BSDPath.
    const bool known = found != mediaStates_.end();
    const DriveMediaState state = known ? found->second : DriveMediaState{};
    return {{QStringLiteral("hasMedia"), state.hasMedia ? 1 : 0},
            {QStringLiteral("isDVDMedia"), state.hasMedia && state.isDVDMedia ? 1 : 0},
            {QStringLiteral("BSDPath"), known ? QStringLiteral("/dev/") + service : QString()}};
}

// Static and reading only env, so it can run on a worker without touching the object.
DeviceDataSource::Snapshot DeviceDataSource::look(const OpticalEnvironment& env) {
    Snapshot snapshot;
    snapshot.devices = scanAuthoringDevices(env);
    for (const auto& drive : snapshot.devices) {
        int hasMedia = 0;
        int isDVD = 0;
        // A drive whose block name fails the check gets no entry in states, but it still gets a
        // line in mediaStates with both flags 0.
        if (getDVDDriverInfo(&hasMedia, &isDVD, nullptr, 0, drive->iosService, env) == 0)
            snapshot.states[drive->iosService] = {hasMedia != 0, isDVD != 0};
        // Writes one "GUID:hd" line per drive: a DVD gives "...:11" and an empty drive "...:00",
        // so any change of disc alters the string.
        snapshot.mediaStates += drive->theGUID + ':' + char('0' + hasMedia) + char('0' + isDVD);
        snapshot.mediaStates += '\n';
    }
    QFile mounts(env.mountInfoPath);
    // The mount table is kept raw, so a mount or unmount anywhere counts as a change. An
    // unreadable file leaves it empty.
    if (mounts.open(QIODevice::ReadOnly))
        snapshot.mountTable = mounts.readAll();
    return snapshot;
}

bool DeviceDataSource::apply(Snapshot snapshot) {
    bool changed = false;
    // Drives gone: removed by GUID.
    const auto before = theDeviceList_.size();
    std::erase_if(theDeviceList_, [&](const std::shared_ptr<AuthoringDevice>& known) {
        return std::none_of(snapshot.devices.begin(), snapshot.devices.end(),
                            [&](const auto& now) { return now->isEqual(*known); });
    });
    changed |= theDeviceList_.size() != before;
    // Drives already known keep their old record; only new GUIDs are appended and logged, so a
    // changed vendor or model of a present drive is not picked up.
    for (auto& drive : snapshot.devices) {
        const bool known =
            std::any_of(theDeviceList_.begin(), theDeviceList_.end(),
                        [&](const auto& present) { return present->isEqual(*drive); });
        if (!known) {
            foundation::logMessage(
                QStringLiteral("optical drive %1").arg(QString::fromUtf8(drive->theGUID)));
            theDeviceList_.push_back(std::move(drive));
            changed = true;
        }
    }
    // On the first apply the last values are empty, so any drive or any non-empty mount table
    // makes it post; this is how the first look reports its drives.
    changed |= snapshot.mediaStates != lastMediaStates_;
    changed |= snapshot.mountTable != lastMountTable_;
    lastMediaStates_ = std::move(snapshot.mediaStates);
    // The per-service states are replaced whole, so getDriveInfo answers only from the latest
    // look.
    mediaStates_ = std::move(snapshot.states);
    lastMountTable_ = std::move(snapshot.mountTable);
    if (changed)
        foundation::NotificationCenter::defaultCenter().postNotificationName(
            DeviceDataSource_DevicePlugNotification);
    return changed;
}

bool DeviceDataSource::rescan() {
    return apply(look(env_));
}

void DeviceDataSource::rescanInBackground() {
    // At most one look runs at a time. A tick during a slow look is dropped, not queued.
    if (looking_)
        return;
    looking_ = true;
    std::weak_ptr<bool> alive = alive_;
    // Copied so that the worker reads no member of this object.
    const OpticalEnvironment env = env_;
    foundation::Thread::detach([this, alive, env](foundation::Thread&) {
        // Held by a shared_ptr so the main-thread callback stays copyable and can still move the
        // snapshot into apply.
        auto snapshot = std::make_shared<Snapshot>(look(env));
        foundation::performOnMainThread(
            [this, alive, snapshot] {
                const auto flag = alive.lock();
                // The weak pointer fails once alive_ is freed, and the flag reads false once the
                // destructor has run. In either case neither looking_ nor the list is touched.
                if (!flag || !*flag)
                    return;
                looking_ = false;
                apply(std::move(*snapshot));
            },
            false);
    });
}

} // namespace velmora::folders
