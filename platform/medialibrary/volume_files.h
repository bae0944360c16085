#pragma once

// Files on a device volume, which is input from outside: anyone can hand the user a stick
// whose files are links, pipes or giants. Every read and write here stays inside the volume,
// never waits on a pipe and never reads more than a real file of its kind could hold.

#include "devicefile/devicefile.h"
#include "platform/medialibrary/file_io.h"
#include "platform/medialibrary/types.h"

#include <QByteArray>
#include <QString>

namespace velmora::medialibrary {

// Bounds no real device file reaches; what is larger is refused unread.
inline constexpr qint64 kMaxPrefsFileSize = qint64(devicefile::kMaxPrefsBytes);
inline constexpr qint64 kMaxDatabaseFileSize = qint64(devicefile::kMaxDatabaseBytes);

// What lies at path itself, a link not followed.
enum class Entry { missing, regular, other };
Entry entryAt(const QString& path);

// Removes one of our own scratch files (a journal, a temporary database) when what lies at path
// is a regular file; a link, a pipe or a folder of that name is the device's and stays. True
// when a file went.
bool removeScratchFile(const QString& path);

// True when the folder holding path, every link resolved, is the volume or lies inside it.
bool folderInsideVolume(const QString& path, const QString& volume);

// A regular file of the volume, whole or its first `head` bytes. Refused: a link, a folder
// above that resolves outside the volume, anything but a regular file, more than maxSize bytes.
Result<QByteArray> readVolumeFile(const QString& volume, const QString& path, qint64 maxSize,
                                  qint64 head = -1);

// The same file opened for reading under the same rules: a descriptor for the caller to close.
Result<int> openVolumeFile(const QString& volume, const QString& path, qint64 maxSize);

// Whether a media file of the volume, of any size, passes the same rules.
Status checkVolumeFile(const QString& volume, const QString& path);

// Copies a regular file of the volume, under the same rules, to a new file at target.
Status copyVolumeFile(const QString& volume, const QString& path, const QString& target);

// Replaces or creates a regular file of the volume: written to a new temporary file beside it
// ("<name>.new.XXXXXX", never opened through a link), synced, then moved over it by io.replace.
// Refused when what is there is not a regular file or the folder resolves outside the volume.
Status writeVolumeFile(const QString& volume, const QString& path, const QByteArray& data,
                       FileIo& io);

// A file's identity, size and change time, its link not followed: equal stamps mean the same
// bytes, as every write of a device file puts a new file in place. Empty when nothing is there.
QString fileStamp(const QString& path);

// True for a temporary file that writeVolumeFile or a database write left behind for target.
bool isTemporaryOf(const QString& fileName, const QString& target);

// Makes the renames and removals in a folder durable.
void syncFolder(const QString& folder);
// Makes a written file durable (never through a link); false when it could not.
bool syncFile(const QString& path);

} // namespace velmora::medialibrary
