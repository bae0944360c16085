#pragma once
// The space of a device volume: its own file system when it is mounted, or, for a folder
// standing in for a volume on the host's disk, the files it holds plus the room left.

#include <QString>

#include <optional>

namespace velmora::volumes {

struct VolumeSpace {
    quint64 totalBytes = 0;
    quint64 freeBytes = 0;
};

// Whether the path is the root of a file system (it lies on another device than its parent).
bool isMountPoint(const QString& path);
// Bytes of the regular files under the folder, walked as forEachFileUnder walks: nothing a
// link leads to is counted, nor the folder when it is itself a link.
quint64 bytesUnder(const QString& folder);
// None when the path cannot be measured.
std::optional<VolumeSpace> volumeSpace(const QString& volume);

} // namespace velmora::volumes
