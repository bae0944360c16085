#pragma once

// The files that tie a device to this library: the library's identity file in the home
// folder, and the device's preference files (manual-management flag and library identity),
// laid out exactly where and how devlatch reads them.

#include "platform/medialibrary/file_io.h"
#include "platform/medialibrary/types.h"

#include <QString>

#include <optional>

namespace velmora::medialibrary {

// "<folder>/iTunes Library"; the identity is stored most significant byte first at offset 52.
QString libraryIdentityPath(const QString& libraryFolder);
// Reads the identity, creating the file with a new random identity when it is missing or too
// short to hold one.
Result<quint64> ensureLibraryIdentity(const QString& libraryFolder, FileIo& io);

// The device's preference files, in the control folder that holds them ("iTunes_Control"
// first, as devlatch looks).
QString devicePrefsPlistPath(const QString& volume);
QString devicePrefsRecordPath(const QString& volume);

// The manual-management flag character, read afresh from the device; nullopt when the file or
// its layout is missing.
std::optional<char> manualManagementFlag(const QString& volume);
inline bool isManuallyManaged(const QString& volume) {
    return manualManagementFlag(volume) == 'A';
}

// The device's preference files as a device keeps them: the property list with the
// manual-management flag set or not, and a record that names no library yet.
QByteArray devicePrefsPlist(bool manual);
QByteArray emptyDevicePrefsRecord();
// Creates whichever preference file is missing, the flag unset, under controlFolder.
Status ensureDevicePrefs(const QString& volume, const QString& controlFolder, FileIo& io);
// The library identity the device's record holds (little-endian at offset 12); 0 when unreadable.
quint64 deviceLibraryIdentity(const QString& volume);
Status recordLibraryIdentity(const QString& volume, quint64 identity, FileIo& io);

} // namespace velmora::medialibrary
