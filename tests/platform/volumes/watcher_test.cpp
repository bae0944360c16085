/*
 * Checks the watcher that reports subfolders of a volumes folder as mounted or unmounted. Each
 * test starts a watcher on a temporary folder, with 50 as its third argument. Recorder collects
 * the paths from the two signals in the order they are emitted. waitUntil turns the run loop until
 * a condition holds or runLoopUntil's limit of 20000 is reached. The tests cover four cases:
 * folders present at the start are listed but never signalled; files and links are ignored; a
 * folder that came and went between scans is still reported gone; and a volumes folder created
 * after the watcher starts is followed.
 */
#include "platform/volumes/watcher.h"

#include "platform/foundation/run_loop.h"

#include "support/scoped_env.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace velmora::volumes;

namespace {

// Generous: the loop stops as soon as the condition holds.
bool waitUntil(const std::function<bool()>& condition) {
    return velmora::foundation::runLoopUntil(condition, 20000);
}

// The lambdas capture this, so a Recorder must stay where it was built; a copy would leave the
// connections writing into the original.
struct Recorder {
    explicit Recorder(VolumeWatcher& watcher) {
        QObject::connect(&watcher, &VolumeWatcher::volumeMounted,
                         [this](const QString& path) { mounted.append(path); });
        QObject::connect(&watcher, &VolumeWatcher::volumeUnmounted,
                         [this](const QString& path) { unmounted.append(path); });
    }
    QStringList mounted;
    QStringList unmounted;
};

} // namespace

TEST(VolumeWatcher, FolderPlacedAndRemovedIsMountAndUnmount) {
    velmora::testing::TempFolder t;
    const QString volumes = t.file("Volumes");
    ASSERT_TRUE(QDir().mkpath(volumes + "/Already"));
    VolumeWatcher watcher(volumes, nullptr, 50);
    Recorder record(watcher);
    // A folder present before construction is listed at once, without any turn of the loop.
    EXPECT_EQ(watcher.volumes(), QStringList{volumes + "/Already"});

    // Built aside, then moved in whole, as a device volume appears.
    ASSERT_TRUE(QDir().mkpath(t.file("staging/Player/iPod_Control")));
    // The rename makes the folder appear whole, content included, so no scan sees a half-built
    // volume.
    ASSERT_TRUE(QDir().rename(t.file("staging/Player"), volumes + "/Player"));
    // Neither a file nor a link is a volume.
    ASSERT_TRUE(velmora::testing::writeFile(volumes + "/note.txt"));
    ASSERT_TRUE(QFile::link(t.path(), volumes + "/link"));
    // The note and the link are in place before this wait ends, so had either counted as a volume,
    // it would show in the list checked next.
    ASSERT_TRUE(waitUntil([&] { return !record.mounted.isEmpty(); }));
    EXPECT_EQ(record.mounted, QStringList{volumes + "/Player"});

    ASSERT_TRUE(QDir(volumes + "/Player").removeRecursively());
    ASSERT_TRUE(waitUntil([&] { return !record.unmounted.isEmpty(); }));
    EXPECT_EQ(record.unmounted, QStringList{volumes + "/Player"});
    // Removing the volume must not bring a second mount signal.
    EXPECT_EQ(record.mounted.size(), 1);
    EXPECT_EQ(watcher.volumes(), QStringList{volumes + "/Already"});
}

TEST(VolumeWatcher, VolumeGoneBeforeItWasSeenIsOnlyReportedGone) {
    velmora::testing::TempFolder t;
    const QString volumes = t.path();
    VolumeWatcher watcher(volumes, nullptr, 50);
    Recorder record(watcher);

    ASSERT_TRUE(QDir().mkdir(volumes + "/Flash"));
    // Created and removed before the loop runs, so no scan can have seen it present.
    ASSERT_TRUE(QDir().rmdir(volumes + "/Flash"));
    ASSERT_TRUE(QDir().mkdir(volumes + "/Marker"));
    // Marker only becomes visible after a scan has run, one that followed Flash's brief life.
    ASSERT_TRUE(waitUntil([&] { return record.mounted.contains(volumes + "/Marker"); }));
    EXPECT_EQ(record.mounted, QStringList{volumes + "/Marker"});
    // Someone who scanned the folder in between may have seen it.
    EXPECT_EQ(record.unmounted, QStringList{volumes + "/Flash"});
    EXPECT_EQ(watcher.volumes(), QStringList{volumes + "/Marker"});

    // Seen once, then gone and back under the same name: reported gone, then back.
    ASSERT_TRUE(QDir().rmdir(volumes + "/Marker"));
    // The explicit rescan records that Marker is gone before the folder comes back. Without it, a
    // later scan could find the same name present again and report nothing.
    watcher.rescan();
    ASSERT_TRUE(QDir().mkdir(volumes + "/Marker"));
    ASSERT_TRUE(waitUntil([&] { return record.mounted.size() == 2; }));
    EXPECT_EQ(record.unmounted, (QStringList{volumes + "/Flash", volumes + "/Marker"}));
    EXPECT_EQ(watcher.volumes(), QStringList{volumes + "/Marker"});
}

TEST(VolumeWatcher, FolderThatAppearsLaterIsFollowed) {
    velmora::testing::TempFolder t;
    const QString volumes = t.file("media/me");
    VolumeWatcher watcher(volumes, nullptr, 50);
    Recorder record(watcher);
    // A volumes folder that does not exist yet gives an empty list, not an error.
    EXPECT_TRUE(watcher.volumes().isEmpty());

    ASSERT_TRUE(QDir().mkpath(volumes));
    ASSERT_TRUE(QDir().mkdir(volumes + "/Stick"));
    ASSERT_TRUE(waitUntil([&] { return !record.mounted.isEmpty(); }));
    EXPECT_EQ(record.mounted, QStringList{volumes + "/Stick"});
    ASSERT_TRUE(QDir().rmdir(volumes + "/Stick"));
    ASSERT_TRUE(waitUntil([&] { return !record.unmounted.isEmpty(); }));
}
