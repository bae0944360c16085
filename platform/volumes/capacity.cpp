#include "platform/volumes/capacity.h"

#include "platform/volumes/device_walk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace velmora::volumes {

namespace {

std::optional<dev_t> deviceOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st.st_dev;
}

} // namespace

quint64 bytesUnder(const QString& folder) {
    quint64 total = 0;
    forEachFileUnder(folder, [&total](const QString&, qint64 bytes) {
        total += quint64(std::max<qint64>(bytes, 0));
    });
    return total;
}

bool isMountPoint(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    if (canonical == QLatin1String("/"))
        return true;
    const std::optional<dev_t> own = deviceOf(canonical);
    const std::optional<dev_t> parent = deviceOf(QFileInfo(canonical).path());
    return own && parent && *own != *parent;
}

std::optional<VolumeSpace> volumeSpace(const QString& volume) {
    struct statvfs fs {};
    if (volume.isEmpty() || !QFileInfo(volume).isDir() ||
        ::statvfs(QFile::encodeName(volume).constData(), &fs) != 0)
        return std::nullopt;
    VolumeSpace space;
    space.freeBytes = quint64(fs.f_bavail) * quint64(fs.f_frsize);
    if (isMountPoint(volume)) {
        space.totalBytes = quint64(fs.f_blocks) * quint64(fs.f_frsize);
    } else {
        // The host disk's other files are not the volume's: only what it holds is used.
        // A volume named by a link is the folder it names: the walk starts there.
        space.totalBytes = bytesUnder(QFileInfo(volume).canonicalFilePath()) + space.freeBytes;
    }
    return space;
}

} // namespace velmora::volumes
