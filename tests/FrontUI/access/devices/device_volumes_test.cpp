/*
 * Tests how device volumes under the temporary volumes folder are recognised and how info.ini is
 * read. is_ipod picks a database folder for one volume, get_devices_path lists every database
 * folder found, getDeviceInfo turns them into Path/Append records, and readIniFile reads key=value
 * lines into a map. Each test builds its own VolumesFolder, whose environment setting points the
 * code under test at it for the test's life.
 */
#include "FrontUI/access/devices/device_volumes.h"

#include "device_volume_fixture.h"

#include <gtest/gtest.h>

using namespace velmora::access;
using velmora::testing::VolumesFolder;

// Both volumes carry both control folders, so the expected answers show iTunes_Control winning
// whether it holds the compressed iTunesCDB or a plain iTunesDB.
TEST(DeviceVolumes, DatabaseFolderInRecognitionOrder) {
    VolumesFolder volumes;
    const QString both = volumes.volume("Both");
    VolumesFolder::write(both + "/iTunes_Control/iTunes/iTunesCDB", "x");
    VolumesFolder::write(both + "/iPod_Control/iTunes/iTunesDB", "x");
    EXPECT_EQ(is_ipod(both), both + "/iTunes_Control/iTunes");

    const QString plainNewer = volumes.volume("PlainNewer");
    VolumesFolder::write(plainNewer + "/iTunes_Control/iTunes/iTunesDB", "x");
    VolumesFolder::write(plainNewer + "/iPod_Control/iTunes/iTunesDB", "x");
    EXPECT_EQ(is_ipod(plainNewer), plainNewer + "/iTunes_Control/iTunes");

    const QString older = volumes.volume("Older");
    VolumesFolder::write(older + "/iPod_Control/iTunes/iTunesDB", "x");
    EXPECT_EQ(is_ipod(older), older + "/iPod_Control/iTunes");

    // A database folder without the database is no device.
    QDir().mkpath(volumes.volume("Stick/iPod_Control/iTunes"));
    // is_ipod answers the literal string "no" rather than an empty path, both for a folder lacking
    // the database file and for a path that does not exist.
    EXPECT_EQ(is_ipod(volumes.volume("Stick")), "no");
    EXPECT_EQ(is_ipod(volumes.volume("Missing")), "no");
}

TEST(DeviceVolumes, RecordsOfTheDeviceVolumes) {
    VolumesFolder volumes;
    volumes.mount("My Player", velmora::testing::deviceWithId(1));
    auto newer = velmora::testing::deviceWithId(2);
    newer.newer = true;
    volumes.mount("Phone", newer);
    volumes.mount(".Hidden", velmora::testing::deviceWithId(3));
    QDir().mkpath(volumes.volume("Stick/Music"));
    VolumesFolder::write(volumes.volume("file"), "x");
    // A link to a device is skipped like the start-up volume's link.
    ASSERT_TRUE(QFile::link(volumes.volume("Phone"), volumes.volume("Link")));

    // Only the three mounted volumes count: Stick has no control folder, file is no folder and
    // Link is a link. The expected order is by name, with the leading dot of .Hidden first.
    EXPECT_EQ(get_devices_path(), (QStringList{volumes.volume(".Hidden/iPod_Control/iTunes"),
                                               volumes.volume("My Player/iPod_Control/iTunes"),
                                               volumes.volume("Phone/iTunes_Control/iTunes")}));
    // getDeviceInfo drops the hidden volume that get_devices_path still lists, so two records
    // remain, each mapping Path to the database folder and Append to the volume root.
    const QVariantList records = GetDevicesPath().getDeviceInfo();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].toMap(),
              (QVariantMap{{"Path", volumes.volume("My Player/iPod_Control/iTunes")},
                           {"Append", volumes.volume("My Player")}}));
    EXPECT_EQ(records[1].toMap(),
              (QVariantMap{{"Path", volumes.volume("Phone/iTunes_Control/iTunes")},
                           {"Append", volumes.volume("Phone")}}));
}

TEST(DeviceVolumes, NoVolumesFolderMeansNoDevices) {
    velmora::testing::TempFolder t;
    velmora::testing::ScopedEnv env("VELMORA_VOLUMES", t.file("absent"));
    EXPECT_TRUE(get_devices_path().isEmpty());
    EXPECT_TRUE(GetDevicesPath().getDeviceInfo().isEmpty());
}

TEST(ReadIniFile, LinesAsWritten) {
    velmora::testing::TempFolder t;
    VolumesFolder::write(t.file("info.ini"),
                         "ProductType=iPhone3,1\r\nBuild=8A293\nBad=a=b\nno separator\n"
                         "=empty key\nBuild=8B117");
    const QVariantMap values = readIniFile(t.file("info.ini"));
    // Bad=a=b and the line with no separator are dropped, the later Build overwrites the first,
    // the carriage return stays in the value and an empty key is kept; a missing file gives an
    // empty map.
    EXPECT_EQ(values,
              (QVariantMap{{"ProductType", "iPhone3,1\r"}, {"Build", "8B117"}, {"", "empty key"}}));
    EXPECT_TRUE(readIniFile(t.file("none.ini")).isEmpty());
}
