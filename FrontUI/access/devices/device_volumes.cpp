/*
 * Decides which mounted volumes are devices by looking for a track database at a few fixed places
 * under each one. It turns the volumes folder's entries into records that pair the database folder
 * with the volume path, for building devices. It also reads small text files from a volume root
 * with checks, and parses key=value text.
 */
#include "FrontUI/access/devices/device_volumes.h"

#include "platform/foundation/log.h"
#include "platform/medialibrary/volume_files.h"
#include "platform/volumes/volumes_folder.h"

#include <QDir>
#include <QFileInfo>

namespace velmora::access {

QString is_ipod(const QString& volumePath) {
    static const char* const candidates[] = {
        "/iTunes_Control/iTunes/iTunesCDB",
        "/iTunes_Control/iTunes/iTunesDB",
        "/iPod_Control/iTunes/iTunesDB",
    };
    // Candidates are tried in order, so a volume holding several databases yields the first one
    // found; the result is that file's parent folder, and the literal "no" marks a volume with
    // none, which callers compare against.
    for (const char* candidate : candidates) {
        const QString file = volumePath + QLatin1String(candidate);
        if (QFileInfo::exists(file)) {
            return file.left(file.lastIndexOf(u'/'));
        }
    }
    return QStringLiteral("no");
}

QStringList get_devices_path() {
    QStringList folders;
    const QDir volumes(volumes::volumesFolder());
    // Hidden volumes are listed here (QDir::Hidden) and links are skipped; getDeviceInfo drops the
    // hidden ones afterwards.
    const QStringList names =
        volumes.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QString folder = is_ipod(volumes::volumePath(name));
        if (folder != QStringLiteral("no")) {
            folders.append(folder);
        }
    }
    return folders;
}

QVariantList GetDevicesPath::getDeviceInfo() const {
    QVariantList records;
    const QString prefix = volumes::volumePath(QString());
    for (const QString& folder : get_devices_path()) {
        // The first path component after the volumes prefix is taken as the volume name: with a
        // prefix "/v/", a folder "/v/Box/a/b" gives "Box".
        const QString name = folder.mid(prefix.size()).section(u'/', 0, 0);
        if (name.isEmpty() || name.startsWith(u'.')) {
            continue;
        }
        records.append(
            QVariantMap{{QLatin1String(kDeviceRecordPath), folder},
                        {QLatin1String(kDeviceRecordAppend), volumes::volumePath(name)}});
    }
    return records;
}

std::optional<QByteArray> readDeviceTextFile(const QString& path) {
    // The file lies at the volume's root, so its own folder is the volume it must stay in.
    medialibrary::Result<QByteArray> bytes =
        medialibrary::readVolumeFile(QFileInfo(path).absolutePath(), path, kMaxDeviceTextFileSize);
    if (!bytes) {
        // A missing file returns nothing without a log entry; any other failure is logged.
        if (medialibrary::entryAt(path) != medialibrary::Entry::missing) {
            foundation::logMessage(bytes.error);
        }
        return std::nullopt;
    }
    return std::move(*bytes.value);
}

QVariantMap readIniFile(const QString& path) {
    QVariantMap values;
    const std::optional<QByteArray> bytes = readDeviceTextFile(path);
    if (!bytes) {
        return values;
    }
    const QString text = QString::fromUtf8(*bytes);
    for (const QString& line : text.split(u'\n')) {
        const QStringList parts = line.split(u'=');
        // Only lines with exactly one "=" count: "a=b" stores a→b, while "a=b=c" and blank lines
        // are dropped, and a repeated key keeps its last value.
        if (parts.size() == 2) {
            values.insert(parts[0], parts[1]);
        }
    }
    return values;
}

} // namespace velmora::access
