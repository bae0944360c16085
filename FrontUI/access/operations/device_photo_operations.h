#pragma once

// The device operations that read the device's own databases: its photos, the pictures of
// its camera folder, and where a track's media file lies on the volume.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <optional>

namespace velmora::access {

// The photo database's ":" separated path with "/" separators.
QString ConvertColonToSlashInPath(const QString& path);
bool isPhotoType(const QString& path);
bool isPhotoCategoryVedioType(const QString& path);

// The device's photo count through count: 0 when the device or its photos cannot be read,
// which answers NO.
bool IM_ZUV_GetPhotoCount(const QString& deviceID, std::uint32_t* count);
// {"PhotoID", "PhotoName"}, or nothing.
std::optional<QVariantMap> IM_ZUV_GetPhotoInfo(const QString& deviceID, std::uint32_t index);
// Writes the photo to path, or points path at the device's own picture file.
bool IM_ZUV_GetPhoto(const QString& deviceID, int index, QString* path);
// The photo and camera-video files below the volume's "/DCIM"; nothing when not connected.
std::optional<QStringList> IM_ZUV_GetDeviceSavePhotoPaths(const QString& deviceID);
// The track's media file on the volume; nothing when unknown or outside the volume.
QString IM_ZUV_GetItemPathInFinder(const QString& deviceID, const QString& categoryID,
                                   const QString& fileID);

} // namespace velmora::access
