#include "platform/volumes/capacity.h"

#include <QDir>
#include <QDirIterator>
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
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += quint64(std::max<qint64>(it.fileInfo().size(), 0));
    }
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
        space.totalBytes = bytesUnder(volume) + space.freeBytes;
    }
    return space;
}

} // namespace velmora::volumes
