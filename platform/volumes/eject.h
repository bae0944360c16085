#pragma once
// Ejecting a volume: unmounting it by an unmount tool run with an argument vector. Nothing is
// forced: a busy volume stays mounted and the failure is answered.

#include <QString>

namespace velmora::volumes {

struct UnmountResult {
    bool succeeded = false;
    // The tool's own words, or why no tool ran.
    QString message;
};

// "udisksctl unmount" for a volume mounted from a device node when udisks is installed,
// else "umount" with the volume path. Waits for the tool (at most a minute).
UnmountResult unmountVolume(const QString& volumePath);

} // namespace velmora::volumes
