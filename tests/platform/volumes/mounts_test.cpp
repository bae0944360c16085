/*
 * Checks how the kernel's mountinfo text is parsed, how the mount on a path is looked up, and how
 * the folder where volumes appear is chosen. The parser drops malformed lines and decodes octal
 * escapes in mount points. It reads the file system and source after the " - " separator, however
 * many optional fields come before it. The folder comes from VELMORA_VOLUMES when that is set.
 * Otherwise it is /Volumes if that exists, or else /media/ followed by the process's own user
 * name.
 */
#include "platform/volumes/mounts.h"
#include "platform/volumes/volumes_folder.h"

#include "support/scoped_env.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace velmora::volumes;

TEST(MountTable, FieldsEscapesAndOptionalFields) {
    const QByteArray text =
        "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
        "garbage line\n"
        "87 29 8:17 / /media/me/My\\040Player rw,nosuid shared:45 master:1 - vfat /dev/sdb1 rw\n"
        "88 29 8:17 / /media/me/odd\\134name rw - vfat /dev/sdb1 rw\n"
        "90 87 0:50 / /media/me/My\\040Player rw - tmpfs tmpfs rw";
    const auto table = parseMountInfo(text);
    // Five lines, one of them garbage, give four entries: the malformed line is skipped and does
    // not fail the whole parse.
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[1].mountId, 87);
    EXPECT_EQ(table[1].major, 8u);
    EXPECT_EQ(table[1].minor, 17u);
    EXPECT_EQ(table[1].mountPoint, QStringLiteral("/media/me/My Player"));
    EXPECT_EQ(table[1].fileSystem, QStringLiteral("vfat"));
    EXPECT_EQ(table[1].source, QStringLiteral("/dev/sdb1"));
    // In mountinfo, \040 is the octal escape for a space and \134 the one for a backslash.
    EXPECT_EQ(table[2].mountPoint, QStringLiteral("/media/me/odd\\name"));

    // The mount stacked last on a path is the one that counts.
    const MountEntry* top = mountAt(table, QStringLiteral("/media/me/My Player"));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->mountId, 90);
    // A parent of a mount point has no entry of its own, so the lookup matches the exact path and
    // not a prefix.
    EXPECT_EQ(mountAt(table, QStringLiteral("/media/me")), nullptr);
}

TEST(MountTable, OwnProcessTableHasTheRoot) {
    const auto table = readMountTable();
    EXPECT_NE(mountAt(table, QStringLiteral("/")), nullptr);
    // An unreadable table gives an empty list, not an error.
    EXPECT_TRUE(readMountTable(QStringLiteral("/nonexistent/mountinfo")).empty());
}

TEST(VolumesFolder, EnvironmentFirst) {
    velmora::testing::ScopedEnv env("VELMORA_VOLUMES", QStringLiteral("/tmp/vols/"));
    EXPECT_EQ(volumesFolder(), QStringLiteral("/tmp/vols/"));
    // The trailing slash stays in the folder as given, but joining a name does not double it.
    EXPECT_EQ(volumePath(QStringLiteral("Dev")), QStringLiteral("/tmp/vols/Dev"));
}

TEST(VolumesFolder, WithoutEnvironmentVolumesOrMedia) {
    velmora::testing::ScopedEnv env("VELMORA_VOLUMES", QString());
    // $USER may be unset or another's (after su): the process's own user names the folder.
    velmora::testing::ScopedEnv user("USER", QStringLiteral("someone"));
    const passwd* self = ::getpwuid(::getuid());
    ASSERT_NE(self, nullptr);
    const QString expected =
        QFileInfo::exists(QStringLiteral("/Volumes"))
            ? QStringLiteral("/Volumes")
            : QStringLiteral("/media/") + QString::fromLocal8Bit(self->pw_name);
    EXPECT_EQ(volumesFolder(), expected);
}
