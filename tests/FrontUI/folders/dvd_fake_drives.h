/*
 * Builds, in a temporary folder, the files an optical-drive scan reads, and exposes them through
 * env: sysfs-style block entries with vendor, model and revision attributes, one state file per
 * drive, a mountinfo table, label links and a volumes folder. Tests shape this world with
 * addDrive, setDisc and mount, then hand env to the code under test. The mediaState function reads
 * the state files when it is called, so later setDisc and removeDrive calls take effect on the
 * next query without rebuilding env.
 */
#pragma once
// A fake optical-drive system in a temporary folder: sysfs drives, their disc states, a mount
// table, label links and a volumes folder.

#include "FrontUI/folders/authoring_device.h"

#include "support/scoped_env.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace velmora::folders::testing {

class FakeDrives {
public:
    // temp_ is declared before volumes_, so it is built first and temp_.file can already be called
    // in this initializer.
    FakeDrives() : volumes_("VELMORA_VOLUMES", temp_.file("Volumes")) {
        QDir().mkpath(temp_.file("Volumes"));
        QDir().mkpath(temp_.file("sys/block"));
        QDir().mkpath(temp_.file("by-label"));
        QDir().mkpath(temp_.file("state"));
        QDir().mkpath(temp_.file("mnt"));
        writeMountInfo({});
        env.sysfsRoot = temp_.file("sys");
        env.mountInfoPath = temp_.file("mountinfo");
        env.byLabelFolder = temp_.file("by-label");
        env.mountUnmountedDiscs = false;
        const QString states = temp_.file("state");
        // The state file is named by the node's last path part, so "/dev/sr0" reads state/sr0.
        // Only "cd" or "dvd" (whitespace trimmed) count as media, and only "dvd" as DVD media;
        // "none", any other text or a missing file leaves the state default-constructed.
        env.mediaState = [states](const QString& node) {
            QFile file(states + "/" + node.section('/', -1));
            DriveMediaState state;
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray text = file.readAll().trimmed();
                state.hasMedia = text == "cd" || text == "dvd";
                state.isDVDMedia = text == "dvd";
            }
            return state;
        };
    }

    // A drive "srN" on a USB or ATA path.
    void addDrive(const QString& name, const QString& model, bool usb = false) {
        // The attributes sit under a USB or ATA path in sys/devices, and sys/block/<name>/device
        // links to that folder as in sysfs, so the bus shows in the link target.
        const QString device = temp_.file("sys/devices/pci0000:00/" +
                                          QString(usb ? "usb1/1-1" : "ata1/host0") + "/" + name);
        QDir().mkpath(device);
        write(device + "/vendor", "VENDOR  \n");
        write(device + "/model", model.toUtf8() + "\n");
        write(device + "/rev", "1.00\n");
        QDir().mkpath(temp_.file("sys/block/" + name));
        QFile::link(device, temp_.file("sys/block/" + name + "/device"));
    }
    // Only the block entry goes; the folder under sys/devices and any state file stay.
    void removeDrive(const QString& name) {
        QDir(temp_.file("sys/block/" + name)).removeRecursively();
    }
    // "none", "cd" or "dvd".
    void setDisc(const QString& name, const QByteArray& state) {
        write(temp_.file("state/" + name), state);
    }
    // Mounts a folder (made, with a VIDEO_TS folder when asked) from "/dev/<name>".
    QString mount(const QString& name, const QString& folder, const QString& fileSystem, bool video,
                  const QString& label = {}) {
        const QString point = temp_.file("mnt/" + folder);
        QDir().mkpath(point);
        if (video)
            QDir().mkpath(point + "/VIDEO_TS");
        QString escaped = point;
        escaped.replace(" ", "\\040");
        // Mount IDs start at 40 and grow by one per earlier line, so the second mount gets 41;
        // spaces in the mount point are written as \040, the escape mountinfo uses. The whole
        // table is rewritten after each mount.
        mountLines_ += QString("%1 25 11:0 / %2 ro,relatime shared:1 - %3 /dev/%4 ro\n")
                           .arg(40 + mountLines_.count('\n'))
                           .arg(escaped, fileSystem, name)
                           .toUtf8();
        writeMountInfo(mountLines_);
        if (!label.isEmpty())
            QFile::link("/dev/" + name, temp_.file("by-label/" + label));
        return point;
    }
    // Disc states set by setDisc are kept; only the mounts and the label links go.
    void unmountAll() {
        mountLines_.clear();
        writeMountInfo({});
        QDir(temp_.file("by-label")).removeRecursively();
        QDir().mkpath(temp_.file("by-label"));
    }
    QString volumes() const { return temp_.file("Volumes"); }
    QString path(const QString& relative) const { return temp_.file(relative); }

    OpticalEnvironment env;

private:
    static void write(const QString& path, const QByteArray& text) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text);
    }
    void writeMountInfo(const QByteArray& text) { write(temp_.file("mountinfo"), text); }

    velmora::testing::TempFolder temp_;
    velmora::testing::ScopedEnv volumes_;
    QByteArray mountLines_;
};

} // namespace velmora::folders::testing
