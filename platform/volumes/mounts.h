#pragma once
// The mount table of the process, as /proc/self/mountinfo lists it.

#include <QByteArray>
#include <QString>

#include <vector>

namespace velmora::volumes {

struct MountEntry {
    int mountId = -1;
    unsigned major = 0;
    unsigned minor = 0;
    QString mountPoint;
    QString fileSystem;
    // The mounted device node ("/dev/sdb1") or whatever the file system names as source.
    QString source;
};

inline constexpr const char* kMountInfoPath = "/proc/self/mountinfo";

// Lines that do not have the mountinfo form are skipped.
std::vector<MountEntry> parseMountInfo(const QByteArray& text);
// Empty when the file cannot be read.
std::vector<MountEntry> readMountTable(const QString& path = QString::fromLatin1(kMountInfoPath));

// The entry mounted last on the path (the one a lookup of the path reaches), or null.
const MountEntry* mountAt(const std::vector<MountEntry>& table, const QString& mountPoint);

} // namespace velmora::volumes
