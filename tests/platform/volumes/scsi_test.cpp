/*
 * Checks the Linux SCSI lookup against a fake sysfs tree and a fake dev folder, both built in a
 * temporary directory. addGeneric lays out a scsi_generic entry with space-padded vendor and model
 * files and, optionally, a block child naming the disk. The tests expect matchingServices to keep
 * only entries whose model names the player and whose node exists in the dev folder. Opening a
 * device interface on that node then fails, because the node is an ordinary file.
 */
#include "platform/volumes/scsi.h"

#include "support/scoped_env.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace velmora::volumes;

namespace {

void addGeneric(const QString& sysfs, const QString& name, const QByteArray& vendor,
                const QByteArray& model, const QString& block) {
    // Mirrors the sysfs layout: class/scsi_generic/<name>/device holds vendor, model and a block
    // folder.
    const QString device = sysfs + "/class/scsi_generic/" + name + "/device";
    velmora::testing::writeFile(device + "/vendor", vendor);
    velmora::testing::writeFile(device + "/model", model);
    if (!block.isEmpty()) {
        QDir().mkpath(device + "/block/" + block);
    }
}

} // namespace

TEST(LinuxScsiSystem, PlayersAreFoundBySysfsModel) {
    velmora::testing::TempFolder t;
    const QString sysfs = t.file("sys");
    const QString dev = t.file("dev");
    addGeneric(sysfs, "sg0", "ATA     \n", "Some Disk       \n", "sda");
    // The model is padded with spaces and ends in a newline, so it only matches "iPod" once
    // trimmed.
    addGeneric(sysfs, "sg1", "Vendor  \n", "iPod            \n", "sdb");
    // A player whose node this process may not open is left alone.
    addGeneric(sysfs, "sg2", "Vendor  \n", "iPod            \n", "sdc");
    velmora::testing::writeFile(dev + "/sg0", "");
    // sg2 gets no node, so only sg1 is both a player and present in the dev folder. sg0 has a
    // node, but its model is a disk's.
    velmora::testing::writeFile(dev + "/sg1", "");

    LinuxScsiSystem system(sysfs, dev);
    const auto services = system.matchingServices();
    ASSERT_TRUE(services.has_value());
    ASSERT_EQ(services->size(), 1u);
    const ScsiService& player = services->front();
    EXPECT_EQ(player.genericNode, dev + "/sg1");
    EXPECT_EQ(player.blockDevices, QStringList{"sdb"});
    EXPECT_FALSE(player.attachment.isEmpty());

    // A node that is no character device cannot be driven.
    int pluginError = 0;
    long interfaceError = 0;
    EXPECT_EQ(system.createDeviceInterface(player, &pluginError, &interfaceError), nullptr);
    // Only the plugin error is set; the interface error stays at its initial 0.
    EXPECT_NE(pluginError, 0);
    EXPECT_EQ(interfaceError, 0);

    // A block path with no mounted volume behind it gives an empty name.
    EXPECT_TRUE(system.volumeNameWithBSDPath(dev + "/sdb").isEmpty());
}

TEST(LinuxScsiSystem, NoGenericDriverMeansNoPlayers) {
    velmora::testing::TempFolder t;
    LinuxScsiSystem system(t.file("sys"), t.file("dev"));
    const auto services = system.matchingServices();
    ASSERT_TRUE(services.has_value());
    EXPECT_TRUE(services->empty());
}
