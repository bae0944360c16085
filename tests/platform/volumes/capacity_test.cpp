/*
 * Checks the measured space of a volume in two cases. For a plain folder that is no mount point,
 * the free space is the host disk's, while the used space counts only the bytes of the files
 * inside the folder, so a symlink to a large file elsewhere adds nothing. For a real mount, the
 * total matches the file system's own block count. A missing path, a file or an empty path yields
 * no measure at all.
 */
#include "platform/volumes/capacity.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/statvfs.h>

using namespace velmora::volumes;

namespace {

// Writes `size` copies of 'x'. gtest's ASSERT macros can only be used in a function returning
// void, which is why a failure ends the helper rather than returning a status.
void writeBytes(const QString& path, int size) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(size, 'x')), size);
}

} // namespace

TEST(VolumeSpace, AFolderVolumeCountsOnlyWhatItHolds) {
    QTemporaryDir outside;
    QTemporaryDir volume;
    ASSERT_TRUE(outside.isValid() && volume.isValid());
    // Guards the premise: if the temporary folder were itself a mount point, the folder branch
    // under test would not run.
    ASSERT_FALSE(isMountPoint(volume.path()));
    ASSERT_TRUE(QDir(volume.path()).mkpath(QStringLiteral("iPod_Control/Music/F00")));
    writeBytes(volume.filePath(QStringLiteral("iPod_Control/Music/F00/a.mp3")), 3000);
    writeBytes(volume.filePath(QStringLiteral(".hidden db")), 500);
    // A link to a big file elsewhere on the host is not the volume's.
    writeBytes(outside.filePath(QStringLiteral("big.bin")), 100000);
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("big.bin")),
                            volume.filePath(QStringLiteral("link.bin"))));

    const std::optional<VolumeSpace> space = volumeSpace(volume.path());
    ASSERT_TRUE(space);
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(QFile::encodeName(volume.path()).constData(), &fs), 0);
    // f_bavail times the fragment size is the room an unprivileged process may use. The volume's
    // free bytes are expected to match this figure.
    const quint64 hostFree = quint64(fs.f_bavail) * quint64(fs.f_frsize);
    const quint64 hostTotal = quint64(fs.f_blocks) * quint64(fs.f_frsize);
    // The room left is the disk's; what is used is the volume's 3500 bytes, not the host's.
    // Other writers on the disk move its free space between the two readings.
    EXPECT_NEAR(double(space->freeBytes), double(hostFree), 64.0 * 1024.0 * 1024.0);
    // 3000 + 500 = 3500: the hidden file counts, but the 100000 bytes behind link.bin do not.
    EXPECT_EQ(space->totalBytes - space->freeBytes, 3500u);
    EXPECT_LE(space->totalBytes, hostTotal);
}

TEST(VolumeSpace, AMountedFileSystemIsMeasuredWholeAndBadPathsAreNot) {
    EXPECT_TRUE(isMountPoint(QStringLiteral("/")));
    const std::optional<VolumeSpace> root = volumeSpace(QStringLiteral("/"));
    ASSERT_TRUE(root);
    struct statvfs fs {};
    ASSERT_EQ(::statvfs("/", &fs), 0);
    EXPECT_EQ(root->totalBytes, quint64(fs.f_blocks) * quint64(fs.f_frsize));

    QTemporaryDir dir;
    writeBytes(dir.filePath(QStringLiteral("file")), 10);
    EXPECT_FALSE(volumeSpace(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(volumeSpace(dir.filePath(QStringLiteral("file"))));
    EXPECT_FALSE(volumeSpace(QString()));
    EXPECT_FALSE(isMountPoint(dir.filePath(QStringLiteral("missing"))));
}
