/*
 * Tests the model tables and look-ups and ipodDeviceDB, which reads a mounted volume's track
 * database, serial file, info.ini and photo database into one device identity. Most tests mount a
 * volume through VolumesFolder, then build ipodDeviceDB from a record shaped like getDeviceInfo's,
 * with Path the database folder and Append the volume root. The tests expect identity strings to
 * be null, not empty, when the database cannot be read, and the databases lock to be re-entrant on
 * one thread yet exclusive across threads.
 */
#include "FrontUI/access/devices/device_volumes.h"
#include "FrontUI/access/devices/ipod_device_db.h"

#include "device_volume_fixture.h"

#include <QSet>

#include <cstring>
#include <future>

#include <gtest/gtest.h>

using namespace velmora::access;
using velmora::testing::DeviceVolumeContent;
using velmora::testing::deviceWithId;
using velmora::testing::VolumesFolder;

namespace {

// Builds the same Path/Append map getDeviceInfo yields, so a device can be tested without scanning
// the volumes folder.
QVariantMap recordOf(const QString& volume, const QString& control = "iPod_Control") {
    return {{"Path", volume + "/" + control + "/iTunes"}, {"Append", volume}};
}

// Lets EXPECT_EQ compare and print "<null>" where a look-up answers no row, instead of
// dereferencing it.
QString modelOf(const IpodModelRow* row) {
    return row ? row->modelNumber : "<null>";
}

} // namespace

TEST(ModelTables, EveryRowTranscribed) {
    // The counts pin the tables' sizes so a dropped or doubled row is caught; the loops then check
    // model numbers are unique and each suffix has three characters and names a listed model.
    ASSERT_EQ(ipod_info_table.size(), 200u);
    ASSERT_EQ(serial_to_model_mapping.size(), 236u);
    QSet<QString> models;
    for (const IpodModelRow& row : ipod_info_table) {
        ASSERT_NE(row.modelNumber, nullptr);
        EXPECT_FALSE(models.contains(row.modelNumber)) << row.modelNumber;
        models.insert(row.modelNumber);
    }
    for (const SerialSuffixModel& pair : serial_to_model_mapping) {
        ASSERT_NE(pair.suffix, nullptr);
        EXPECT_EQ(std::strlen(pair.suffix), 3u);
        EXPECT_TRUE(models.contains(pair.modelNumber)) << pair.suffix;
    }
    // Row 0 is "Invalid" and row 1 the "Unknown" row that look-ups below fall back to; row 38 pins
    // a half-gigabyte capacity and the last row the -1 capacity.
    EXPECT_STREQ(ipod_info_table[0].modelNumber, "Invalid");
    EXPECT_EQ(ipod_info_table[0].modelCode, 0u);
    EXPECT_STREQ(ipod_info_table[1].modelNumber, "Unknown");
    EXPECT_EQ(ipod_info_table[1].modelCode, 1u);
    EXPECT_EQ(ipod_info_table[1].generationCode, 0u);
    EXPECT_STREQ(ipod_info_table[2].modelNumber, "8513");
    EXPECT_STREQ(ipod_info_table[38].modelNumber, "9724");
    EXPECT_DOUBLE_EQ(ipod_info_table[38].capacityGB, 0.5);
    const IpodModelRow& last = ipod_info_table[199];
    EXPECT_STREQ(last.modelNumber, "mobile1");
    EXPECT_DOUBLE_EQ(last.capacityGB, -1.0);
    EXPECT_EQ(last.modelCode, 16u);
    EXPECT_EQ(last.generationCode, 6u);
    EXPECT_EQ(last.musicFolders, 6u);
    EXPECT_STREQ(serial_to_model_mapping[0].suffix, "LG6");
    EXPECT_STREQ(serial_to_model_mapping[235].suffix, "KPH");
    EXPECT_STREQ(serial_to_model_mapping[235].modelNumber, "C979");
}

TEST(ModelLookUp, SerialFirstThenProductType) {
    // The first pair of a suffix listed twice wins.
    EXPECT_EQ(modelOf(get_iPod_type("4H7021YX7", nullptr)), "A949");
    // Only the last three characters of the serial count: "xxWEE" ends in WEE, which is found in
    // the table, so the product type is not used.
    EXPECT_EQ(modelOf(get_iPod_type("xxWEE", "iPod4")), "A146");
    const IpodModelRow* a949 = get_iPod_type("YX7", nullptr);
    ASSERT_NE(a949, nullptr);
    EXPECT_EQ(a949->modelCode, 29u);
    EXPECT_EQ(a949->generationCode, 10u);

    // A null serial gives null even with a product type, as does a serial shorter than three
    // characters; an unknown three-character suffix falls through to the product type.
    EXPECT_EQ(get_iPod_type(nullptr, "iPod4"), nullptr);
    EXPECT_EQ(get_iPod_type("X7", "iPod4"), nullptr);
    EXPECT_EQ(modelOf(get_iPod_type("ABCQQQ", nullptr)), "Unknown");
    EXPECT_EQ(modelOf(get_iPod_type("ABCQQQ", "iPod4")), "C547");
    // The product type must match a table entry as a whole string: "iPad2" and "iPad2,1" find
    // different rows, while "iPod4,1" and the value with its trailing carriage return match none
    // and give Unknown.
    EXPECT_EQ(modelOf(get_iPod_type("ABCQQQ", "iPod4,1")), "Unknown");
    EXPECT_EQ(modelOf(get_iPod_type("ABCQQQ", "iPhone3,1\r")), "Unknown");
    EXPECT_EQ(modelOf(get_iPod_type("ABCQQQ", "iPhone")), "B384");
    EXPECT_EQ(modelOf(get_iPod_type("ABCQQQ", "iPad2")), "XX00");
    EXPECT_EQ(modelOf(get_iPod_type("ABCQQQ", "iPad2,1")), "XX01");
    EXPECT_EQ(modelOf(get_iPod_type("ABCQQQ", "iPad1,1")), "C497");
}

TEST(IpodDeviceDB, IdentityFromTheVolume) {
    VolumesFolder volumes;
    DeviceVolumeContent content = deviceWithId(0x1A2B, "Küchen Player");
    content.serialFile = "XYZ 123";
    content.infoIni = "Build=1\r\nProductType=iPhone3,1\r\n";
    const QString volume = volumes.mount("Player", content);

    ipodDeviceDB device(recordOf(volume));
    // The 64-bit library id is shown as sixteen lowercase hex digits, zero-padded: 0x1A2B becomes
    // 0000000000001a2b.
    EXPECT_EQ(device.deviceID(), "0000000000001a2b");
    EXPECT_EQ(device.deviceName(), "Küchen Player");
    EXPECT_FALSE(device.is_need_readiPodDB());
    EXPECT_EQ(device.iPodDBReadPath(), volume + "/iPod_Control/iTunes");
    EXPECT_EQ(device.deviceVolumePath(), volume);
    EXPECT_EQ(device.photoMgrReadPath(), volume + "/Photos/Photo Database");
    // Only the text before the space is kept: "XYZ 123" gives "XYZ".
    EXPECT_EQ(device.serialNumber(), "XYZ");
    // The carriage return stays, so the product type matches none.
    EXPECT_EQ(device.deviceType(), "iPhone3,1\r");
    // GetiPodModelInfo finds the device with this id in the list given and looks up its model;
    // neither the suffix XYZ nor the product type with its carriage return matches, so the Unknown
    // row comes back.
    EXPECT_EQ(modelOf(GetiPodModelInfo("0000000000001a2b",
                                       {std::make_shared<ipodDeviceDB>(recordOf(volume))})),
              "Unknown");
    ASSERT_NE(device.iPodDB(), nullptr);
    EXPECT_EQ(device.iPodDB()->GetDeviceID(), 0x1A2Bu);
}

TEST(IpodDeviceDB, FullLengthIdAndMissingName) {
    VolumesFolder volumes;
    DeviceVolumeContent content = deviceWithId(0xFEDCBA9876543210ull);
    // The playlist's data object is no title: the reader supplies no name.
    velmora::fixtures::TrackDbLayout where;
    std::vector<uint8_t> plain = velmora::fixtures::make_track_db(content.trackDb, &where);
    // The layout from make_track_db locates the name object, so the patch hits it in the plain
    // bytes; those are then packed with compress_track_db as the newer devices store them.
    velmora::fixtures::put_le32(plain, where.name_object + 12, 100);
    const std::vector<uint8_t> packed = velmora::fixtures::compress_track_db(plain);
    content.rawDatabase = QByteArray(reinterpret_cast<const char*>(packed.data()),
                                     static_cast<qsizetype>(packed.size()));
    content.newer = true;
    content.serialFile = "4H7021YX7";
    const QString volume = volumes.mount("Phone", content);

    // initWithDeviceID answers a shared pointer, the form GetiPodModelInfo takes in its list.
    const auto device = ipodDeviceDB::initWithDeviceID(recordOf(volume, "iTunes_Control"));
    EXPECT_EQ(device->deviceID(), "fedcba9876543210");
    // With no title the name falls back to the fixed string "Unknow", and with no info.ini the
    // type is a null QString.
    EXPECT_EQ(device->deviceName(), "Unknow");
    EXPECT_TRUE(device->deviceType().isNull());
    // The model comes from the serial suffix YX7 alone, the A949 row; an id not found in the list
    // gives null.
    EXPECT_EQ(modelOf(GetiPodModelInfo("fedcba9876543210", {device})), "A949");
    EXPECT_EQ(GetiPodModelInfo("0000000000000001", {device}), nullptr);
}

TEST(IpodDeviceDB, UnreadableDatabaseKeepsTheDeviceWithoutIdentity) {
    VolumesFolder volumes;
    DeviceVolumeContent content;
    content.rawDatabase = QByteArray("not a track database");
    const QString volume = volumes.mount("Broken", content);

    ipodDeviceDB device(recordOf(volume));
    // An unreadable database leaves id and name null rather than empty and marks the database as
    // needing a read; the serial is null too, this volume having no serial file.
    EXPECT_TRUE(device.deviceID().isNull());
    EXPECT_TRUE(device.deviceName().isNull());
    EXPECT_TRUE(device.is_need_readiPodDB());
    EXPECT_TRUE(device.serialNumber().isNull());
    device.setIs_need_readiPodDB(false);
    EXPECT_FALSE(device.is_need_readiPodDB());
}

TEST(IpodDeviceDB, PhotoManagerOnThePhotosFolder) {
    VolumesFolder volumes;
    DeviceVolumeContent content = deviceWithId(1);
    velmora::fixtures::PhotoDbContent photos;
    photos.photos = {{1, 0, {{1019, 0, 0, 0, 0, 0, 0, ":Thumbs:F1019_1.ithmb"}}, {}},
                     {2, 0, {{1019, 0, 0, 0, 0, 0, 0, ":Thumbs:F1019_1.ithmb"}}, {}}};
    photos.file_formats = {1019};
    content.photoDb = photos;
    // Both photos point at the same thumbnail file of format 1019, yet the manager counts photos,
    // so the answer is two.
    ipodDeviceDB withPhotos(recordOf(volumes.mount("Photos", content)));
    ASSERT_NE(withPhotos.photoMgr(), nullptr);
    EXPECT_EQ(withPhotos.photoMgr()->GetPhotoNumber(), 2);

    // A damaged database only logs: the device is there, with no photos.
    VolumesFolder::write(volumes.volume("Photos/Photos/Photo Database"), "damaged");
    // A fresh ipodDeviceDB reads the volume again, so it sees the overwritten photo database; the
    // track identity is still read from the intact track database.
    ipodDeviceDB damaged(recordOf(volumes.volume("Photos")));
    ASSERT_NE(damaged.photoMgr(), nullptr);
    EXPECT_EQ(damaged.photoMgr()->GetPhotoNumber(), 0);
    EXPECT_EQ(damaged.deviceID(), "0000000000000001");

    // Without a thumbnail folder there is no photo manager at all.
    ipodDeviceDB without(recordOf(volumes.mount("Plain", deviceWithId(2))));
    // This volume is mounted without photoDb, so neither the photo database nor Photos/Thumbs
    // exists.
    EXPECT_EQ(without.photoMgr(), nullptr);
}

TEST(IpodDeviceDB, DatabasesLockIsExclusiveAcrossThreads) {
    VolumesFolder volumes;
    ipodDeviceDB device(recordOf(volumes.mount("Player", deviceWithId(7))));
    const auto tryFromAnotherThread = [&] {
        return std::async(std::launch::async,
                          [&] {
                              // try_lock rather than lock, so a held lock reads as false instead
                              // of blocking; get() waits for the thread, so the answer comes back
                              // while the guards are still held.
                              const bool got = device.databaseLock().try_lock();
                              if (got) {
                                  device.databaseLock().unlock();
                              }
                              return got;
                          })
            .get();
    };
    {
        std::lock_guard held(device.databaseLock());
        // A device operation that calls another takes it again on the same thread.
        std::lock_guard again(device.databaseLock());
        // The same thread has taken the lock twice, so the other thread must fail; after both
        // guards end it succeeds.
        EXPECT_FALSE(tryFromAnotherThread());
    }
    EXPECT_TRUE(tryFromAnotherThread());
}
