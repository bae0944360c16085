#pragma once
// Finding device volumes in the volumes folder: a volume that carries a track database is a
// device.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace velmora::access {

// Keys of a device volume record.
inline constexpr const char* kDeviceRecordPath = "Path";     // the database folder
inline constexpr const char* kDeviceRecordAppend = "Append"; // the volume path

// The database folder of the volume, or "no" when the volume is no device.
QString is_ipod(const QString& volumePath);
// The database folders of the device volumes in the volumes folder.
QStringList get_devices_path();

class GetDevicesPath {
public:
    // One record per device volume whose name does not begin with ".".
    QVariantList getDeviceInfo() const;
};

// No real "info.ini" or "serial_number.txt" comes near this; a larger one is refused unread.
inline constexpr qint64 kMaxDeviceTextFileSize = qint64(64) << 10;

// A small text file at the root of a device volume, read the checked way (no link, regular
// file only, never waiting on a pipe, at most kMaxDeviceTextFileSize); nothing otherwise.
std::optional<QByteArray> readDeviceTextFile(const QString& path);

// The key=value lines of the file; empty when it cannot be read. Values stay as written (a
// carriage return before the line feed stays in the value).
QVariantMap readIniFile(const QString& path);

} // namespace velmora::access
