/*
 * Reads a connected device's own databases. Photo count, info and picture come from its photo
 * manager; the camera folder's pictures and videos come from a volume walk; and a track's file
 * location comes from its track database. Every database access holds the device's database lock.
 * The track database is reread first whenever IM_ZUV_AddItemInCategory has flagged it. Any
 * location that reaches a caller is checked by staysInVolume and prefixed with the volume path.
 */
#include "FrontUI/access/operations/device_photo_operations.h"

#include "FrontUI/access/operations/device_volume_operations.h"
#include "FrontUI/access/operations/object_model.h"
#include "platform/volumes/device_walk.h"

#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <mutex>

namespace velmora::access {

namespace {

// The format code passed to SaveImageByIndex when a photo has to be written out.
constexpr int kJpegFormat = 2;

// Compares only the text after the last dot, ignoring case: "a.JPG" matches "jpg", while
// "x.tar.gz" is checked as "gz".
bool hasExtension(const QString& path, std::initializer_list<const char*> extensions) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const char* e : extensions)
        if (suffix == QLatin1String(e))
            return true;
    return false;
}

// A location that climbs out of the volume would hand a file elsewhere to the transfer code.
bool staysInVolume(const QString& location) {
    // Rejects any ".." component: "a/../b" fails, while "a/..b" passes.
    for (const QString& part : location.split(u'/'))
        if (part == QLatin1String(".."))
            return false;
    return true;
}

QString locationOf(ipodDeviceDB& device, std::uint64_t id) {
    return QString::fromUtf8(device.iPodDB()->GetLocationByID(id));
}

void reread(ipodDeviceDB& device) {
    device.iPodDB()->Read(QFile::encodeName(device.iPodDBReadPath()).constData());
}

} // namespace

QString ConvertColonToSlashInPath(const QString& path) {
    // For example, ":Full:a.jpg" becomes "/Full/a.jpg"; the leading separator is kept, so the
    // result can be appended to a folder path.
    return path.split(u':').join(u'/');
}

bool isPhotoType(const QString& path) {
    return hasExtension(path, {"jpg", "jpeg", "bmp", "png", "gif"});
}

bool isPhotoCategoryVedioType(const QString& path) {
    return hasExtension(path, {"mov", "mp4", "m4v"});
}

// The count is zeroed before any check, so every failure leaves it at 0. A negative number from
// the manager also counts as a failure.
bool IM_ZUV_GetPhotoCount(const QString& deviceID, std::uint32_t* count) {
    *count = 0;
    const auto device = connectedDevice(deviceID);
    if (!device)
        return false;
    std::lock_guard lock(device->databaseLock());
    if (!device->photoMgr())
        return false;
    const int number = device->photoMgr()->GetPhotoNumber();
    if (number < 0)
        return false;
    *count = static_cast<std::uint32_t>(number);
    return true;
}

std::optional<QVariantMap> IM_ZUV_GetPhotoInfo(const QString& deviceID, std::uint32_t index) {
    const auto device = connectedDevice(deviceID);
    if (!device)
        return std::nullopt;
    std::lock_guard lock(device->databaseLock());
    CPhotoManager* photos = device->photoMgr();
    // A negative photo count is treated as zero, so every index fails in that case.
    if (!photos || index >= static_cast<std::uint32_t>(std::max(photos->GetPhotoNumber(), 0)))
        return std::nullopt;
    const std::uint32_t id = photos->GetPhotoIDbyIndex(static_cast<int>(index));
    _SourcePhotoInfo info;
    if (photos->GetPhotoInfoByID(id, &info) < 0)
        return std::nullopt;
    // qstrnlen bounds the read to the buffer size, even if the stored path has no terminating NUL.
    // PhotoName is the last component of the converted path.
    const QString source = ConvertColonToSlashInPath(QString::fromUtf8(
        info.path, static_cast<qsizetype>(qstrnlen(info.path, sizeof info.path))));
    return QVariantMap{{QStringLiteral("PhotoID"), QString::number(id)},
                       {QStringLiteral("PhotoName"), QFileInfo(source).fileName()}};
}

bool IM_ZUV_GetPhoto(const QString& deviceID, int index, QString* path) {
    const auto device = connectedDevice(deviceID);
    if (!device || index < 0)
        return false;
    std::lock_guard lock(device->databaseLock());
    CPhotoManager* photos = device->photoMgr();
    if (!photos || index >= photos->GetPhotoNumber())
        return false;
    _SourcePhotoInfo info;
    const bool infoRead = photos->GetPhotoInfoByIndex(index, &info) >= 0;
    const QString source =
        device->deviceVolumePath() + QStringLiteral("/Photos") +
        ConvertColonToSlashInPath(QString::fromUtf8(
            info.path, static_cast<qsizetype>(qstrnlen(info.path, sizeof info.path))));
    // When the stored path is a picture file staying inside the volume, the caller gets that
    // file's path directly, and the result is whether the info read succeeded. Otherwise the photo
    // manager writes the picture as JPEG to the path the caller passed in.
    if (isPhotoType(source) && staysInVolume(source)) {
        *path = source;
        return infoRead;
    }
    return photos->SaveImageByIndex(QFile::encodeName(*path).constData(), index, kJpegFormat) >= 0;
}

std::optional<QStringList> IM_ZUV_GetDeviceSavePhotoPaths(const QString& deviceID) {
    const auto device = connectedDevice(deviceID);
    if (!device)
        return std::nullopt;
    const QString camera = device->deviceVolumePath() + QStringLiteral("/DCIM");
    QStringList out;
    // The device's own files only: a link in the camera folder, or the folder as one, leads
    // to pictures that are not the device's.
    volumes::forEachFileUnder(camera, [&](const QString& relative, qint64) {
        // Only a relative path beginning with a dot is skipped. A file qualifies if it is a photo
        // or one of the video types.
        if (!relative.startsWith(u'.') &&
            (isPhotoType(relative) || isPhotoCategoryVedioType(relative)))
            out.append(camera + u'/' + relative);
    });
    return out;
}

QString IM_ZUV_GetItemPathInFinder(const QString& deviceID, const QString&, const QString& fileID) {
    const auto device = connectedDevice(deviceID);
    if (!device || fileID.isNull())
        return {};
    std::lock_guard lock(device->databaseLock());
    // Rereads the track database once after an addition flagged it, and clears the flag so later
    // lookups skip the reread.
    if (device->is_need_readiPodDB()) {
        reread(*device);
        device->setIs_need_readiPodDB(false);
    }
    // The file ID is read as hexadecimal: "1A" gives 26, and text that does not start with a hex
    // digit gives 0.
    const std::uint64_t id = std::strtoull(fileID.toLatin1().constData(), nullptr, 16);
    QString location = locationOf(*device, id);
    if (location.isEmpty()) {
        // Not in the database file (yet): an addition the service has staged, or one it wrote
        // since the last read. The service answers for both without reading the file again.
        const QString volume = device->deviceVolumePath();
        const QString path = trackLocation(deviceID, fileID);
        // Only a path below the volume is used, with the volume prefix cut off. For example,
        // volume "/V" and path "/V/a/b.mp3" give the location "/a/b.mp3".
        if (path.startsWith(volume + u'/'))
            location = path.mid(volume.size());
    }
    // A location from either source must pass the ".." check before it is joined to the volume
    // path.
    if (location.isEmpty() || !staysInVolume(location))
        return {};
    return device->deviceVolumePath() + location;
}

} // namespace velmora::access
