/*
 * Keeps the identity that ties a device to this library in two places and reads both back. The
 * library side is a 64-byte file in the library folder that holds a random nonzero 64-bit
 * identity, most significant byte first. The device side is a preference record that holds an
 * identity least significant byte first at offset 12, next to a property list carrying the
 * manual-management flag. ensureDevicePrefs creates the device files that manualManagementFlag and
 * deviceLibraryIdentity later read. Every device path goes through controlFile, which picks
 * iTunes_Control whenever any entry exists there and otherwise falls back to iPod_Control.
 */
#include "platform/medialibrary/identity.h"

#include "platform/foundation/files.h"
#include "platform/medialibrary/volume_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace velmora::medialibrary {

namespace {

constexpr qsizetype kLibraryIdentityOffset = 52;
constexpr qsizetype kLibraryFileSize = 64;
constexpr qsizetype kMinimumLibraryFileSize = 61;
constexpr qsizetype kDeviceIdentityOffset = 12;
constexpr qsizetype kDeviceRecordSize = 64;
constexpr qsizetype kFlagOffset = 22;

// Any entry counts, a link included: a present but bad newer file is refused when read, not
// passed over for the older one.
QString controlFile(const QString& volume, const QString& name) {
    // Example: with volume "/mnt/dev" and no iTunes_Control entry, the answer is
    // "/mnt/dev/iPod_Control/iTunes/iTunesPrefs", even when that file does not exist either.
    const QString newer = volume + QStringLiteral("/iTunes_Control/iTunes/") + name;
    if (entryAt(newer) != Entry::missing)
        return newer;
    return volume + QStringLiteral("/iPod_Control/iTunes/") + name;
}

} // namespace

// The data's character that devlatch tests is "A" only once manual management is on.
QByteArray devicePrefsPlist(bool manual) {
    // 48 zero bytes encode as 64 'A' characters, so every character of the data is 'A' except the
    // one set below.
    QByteArray text = QByteArray(48, '\0').toBase64();
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<plist version=\"1.0\">\n<dict>\n\t<key>iPodPrefs</key>\n\t<data>\n\t";
    // "<data>\n\t" is 8 characters, so the tested character is the 15th of the text.
    text[kFlagOffset - 8] = manual ? 'A' : 'B';
    // With manual false, the text is 14 'A', then 'B', then 49 'A'. isManuallyManaged then answers
    // false, because the tested character is not 'A'.
    return head + text + "\n\t</data>\n</dict>\n</plist>\n";
}

QByteArray emptyDevicePrefsRecord() {
    // All bytes are zero, so deviceLibraryIdentity reads 0 from this record until
    // recordLibraryIdentity writes an identity into it.
    return QByteArray(kDeviceRecordSize, '\0');
}

QString libraryIdentityPath(const QString& libraryFolder) {
    return libraryFolder + QStringLiteral("/iTunes Library");
}

Result<quint64> ensureLibraryIdentity(const QString& libraryFolder, FileIo& io) {
    const QString path = libraryIdentityPath(libraryFolder);
    // A pipe or a device there is not ours to replace, and would never answer a read.
    QString error;
    const std::optional<QByteArray> read = foundation::readConfigurationFile(path, &error);
    // A missing file gives no bytes and falls through to creation. A file that exists but cannot
    // be read fails the call instead, so it is never overwritten.
    if (!read && foundation::fileExists(path))
        return Result<quint64>::failure(QStringLiteral("cannot read \"%1\": %2").arg(path, error));
    const QByteArray bytes = read.value_or(QByteArray());
    // Bytes 52 to 59 hold the identity, most significant first: 00 00 00 00 00 00 01 02 reads as
    // 258. An identity of zero counts as none, and a new one replaces it.
    if (bytes.size() >= kMinimumLibraryFileSize) {
        quint64 id = 0;
        for (int i = 0; i < 8; ++i)
            id = (id << 8) | static_cast<quint8>(bytes[kLibraryIdentityOffset + i]);
        if (id != 0)
            return Result<quint64>::of(id);
    }
    if (!QDir().mkpath(libraryFolder))
        return Result<quint64>::failure(QStringLiteral("cannot create \"%1\"").arg(libraryFolder));
    quint64 id = 0;
    // Zero means "no identity", both here and in deviceLibraryIdentity, so a zero draw is retried.
    while (id == 0)
        id = QRandomGenerator::system()->generate64();
    // The new file is "VLIB" followed by zeros, with the identity at offset 52 in the order the
    // read above expects.
    QByteArray file(kLibraryFileSize, '\0');
    file.replace(0, 4, "VLIB");
    for (int i = 0; i < 8; ++i)
        file[kLibraryIdentityOffset + i] = static_cast<char>(id >> (56 - 8 * i));
    if (Status s = io.writeAtomically(path, file); !s)
        return Result<quint64>::failure(s.error);
    return Result<quint64>::of(id);
}

QString devicePrefsPlistPath(const QString& volume) {
    return controlFile(volume, QStringLiteral("iTunesPrefs.plist"));
}

QString devicePrefsRecordPath(const QString& volume) {
    return controlFile(volume, QStringLiteral("iTunesPrefs"));
}

// Reads the property list afresh on each call; a missing or unreadable file gives no bytes and so
// nullopt. The "<data>" tag is sought only after the key. The flag sits 22 characters past the
// tag, which is index 14 of the text devicePrefsPlist writes.
std::optional<char> manualManagementFlag(const QString& volume) {
    const QByteArray bytes = readVolumeFile(volume, devicePrefsPlistPath(volume), kMaxPrefsFileSize)
                                 .value.value_or(QByteArray());
    const qsizetype key = bytes.indexOf("<key>iPodPrefs</key>");
    if (key < 0)
        return std::nullopt;
    const qsizetype data = bytes.indexOf("<data>", key);
    // The bound check keeps the index inside the bytes when the text is cut short.
    if (data < 0 || data + kFlagOffset >= bytes.size())
        return std::nullopt;
    return bytes[data + kFlagOffset];
}

Status ensureDevicePrefs(const QString& volume, const QString& controlFolder, FileIo& io) {
    // Files are written under controlFolder, but their presence is checked through controlFile. A
    // file already present in either control folder is therefore not written again.
    const QString folder = volume + QLatin1Char('/') + controlFolder + QStringLiteral("/iTunes");
    // Whatever is there already (a link, a pipe) is left alone, to be refused when read.
    if (entryAt(devicePrefsPlistPath(volume)) == Entry::missing) {
        if (Status s = writeVolumeFile(volume, folder + QStringLiteral("/iTunesPrefs.plist"),
                                       devicePrefsPlist(false), io);
            !s)
            return s;
    }
    if (entryAt(devicePrefsRecordPath(volume)) == Entry::missing) {
        if (Status s = writeVolumeFile(volume, folder + QStringLiteral("/iTunesPrefs"),
                                       emptyDevicePrefsRecord(), io);
            !s)
            return s;
    }
    return {};
}

quint64 deviceLibraryIdentity(const QString& volume) {
    const QByteArray bytes = readVolumeFile(volume, devicePrefsRecordPath(volume),
                                            kMaxPrefsFileSize, kDeviceIdentityOffset + 8)
                                 .value.value_or(QByteArray());
    // A missing or short record answers 0, the same as a record that names no library.
    if (bytes.size() < kDeviceIdentityOffset + 8)
        return 0;
    quint64 id = 0;
    // Bytes are read from 19 down to 12, so byte 12 is least significant: 01 00 00 00 00 00 00 00
    // reads as 1.
    for (int i = 7; i >= 0; --i)
        id = (id << 8) | static_cast<quint8>(bytes[kDeviceIdentityOffset + i]);
    return id;
}

Status recordLibraryIdentity(const QString& volume, quint64 identity, FileIo& io) {
    const QString path = devicePrefsRecordPath(volume);
    const Result<QByteArray> read = readVolumeFile(volume, path, kMaxPrefsFileSize);
    // Unlike deviceLibraryIdentity, a failed read fails the call rather than writing a fresh
    // record.
    if (!read)
        return Status::failure(read.error);
    QByteArray bytes = *read.value;
    // A record too short to hold the identity is padded with zeros to 64 bytes, keeping the bytes
    // it had. A longer record keeps its length and every byte outside 12 to 19.
    if (bytes.size() < kDeviceIdentityOffset + 8)
        bytes.resize(kDeviceRecordSize, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[kDeviceIdentityOffset + i] = static_cast<char>(identity >> (8 * i));
    return writeVolumeFile(volume, path, bytes, io);
}

} // namespace velmora::medialibrary
