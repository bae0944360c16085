#pragma once
// File-system operations. Failures are return values; nothing throws.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace velmora::foundation {

// YES when something stands at the path, a dangling link included.
bool existsNoFollow(const QString& path);

bool fileExists(const QString& path);
// YES when something exists at the path and it is a folder (links followed).
bool isDirectory(const QString& path);
// Write permission of the calling process (access(2) with W_OK).
bool isWritable(const QString& path);

// Creates the folder and any missing parents; YES also when it already is a folder.
bool createDirectory(const QString& path);

// Copies a file or a whole folder. An existing target is refused unless overwrite is set;
// each file is written to a temporary name beside the target and renamed into place.
bool copyItem(const QString& from, const QString& to, bool overwrite = false);
// Copies what an open file holds to a new file, as copyItem does; the descriptor stays open.
bool copyOpenFile(int fd, const QString& to);
// Copies one file to a new file, as copyItem does, but leaves it unsynced: a caller that copies
// many makes them durable together (fsync of each once all are written, as sync(1) does), which
// costs far less than a sync per copy.
bool copyFileUnsynced(const QString& from, const QString& to);
// Renames, or copies and removes across file systems; the same refusal as copyItem.
bool moveItem(const QString& from, const QString& to, bool overwrite = false);
// Removes a file or a folder with everything in it; NO when nothing was there.
bool removeItem(const QString& path);
// Moves the item to the freedesktop trash.
bool moveToTrash(const QString& path);

// The names of a folder's entries (hidden ones included), sorted; empty for no folder.
QStringList contentsOfDirectory(const QString& path);
// Every entry below a folder, all depths, as paths relative to it, sorted.
QStringList subpathsOfDirectory(const QString& path);

// Space of the file system holding the path, in bytes.
std::optional<std::uint64_t> freeSpace(const QString& path);
std::optional<std::uint64_t> totalSpace(const QString& path);

// A regular file of at most kConfigurationFileCap bytes, as readConfigurationFile: a pipe or a
// device there is refused unread.
std::optional<QByteArray> readFile(const QString& path);

// Opens a file for reading only when it is a regular file (links followed), never blocking on a
// pipe, a socket or a device: the descriptor, or -1 with errno set (EINVAL for something that is
// not a regular file, EFBIG when larger than cap). The caller closes it. Every file of the
// user's that the program reads (media, pictures, bookmarks, configuration) is opened this way.
int openRegularFile(const QString& path, qint64 cap = -1);
// The whole file when it is a regular file of at most cap bytes; nullopt otherwise, with the
// reason in error when given.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 cap,
                                          QString* error = nullptr);
// The one reader of configuration files (settings, property lists, bookmarks, the tables the
// program ships): a regular file of at most kConfigurationFileCap bytes, as readRegularFile.
constexpr qint64 kConfigurationFileCap = qint64(256) << 20;
std::optional<QByteArray> readConfigurationFile(const QString& path, QString* error = nullptr);
// Temporary file beside the target, then rename: a failure leaves the old file whole.
bool writeFileAtomically(const QString& path, const QByteArray& data);

} // namespace velmora::foundation
