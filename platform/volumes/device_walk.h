#pragma once
// Walks of a device volume. What a volume holds is data from outside: a folder or a file in it
// can be a link to anywhere on the host ("/", "/proc", the user's pictures). A walk stays inside
// the folder it starts from: it follows no link, the start included, and does not cross into
// another file system, as a disk-usage count does not.

#include <QString>

#include <functional>

namespace velmora::volumes {

// Calls found with the path below folder ("100APPLE/IMG_0001.JPG") and the size of every
// regular file at all depths. Nothing when folder is itself a link or no folder.
void forEachFileUnder(const QString& folder,
                      const std::function<void(const QString& relative, qint64 bytes)>& found);

} // namespace velmora::volumes
