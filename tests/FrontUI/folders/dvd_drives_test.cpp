// Drives, discs and volumes as the drive list's rows, over a fake drive system.

#include "FrontUI/folders/dvd_list_datasource.h"

#include "FrontUI/access/shared_data.h"
#include "dvd_fake_drives.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/run_loop.h"
#include "support/qt_print.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

namespace velmora::folders {
namespace {

using testing::FakeDrives;

// Counts DevicePlug notifications; the destructor removes the observer, so the lambda capturing
// this cannot run after the counter is gone.
struct PlugCounter {
    PlugCounter() {
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, DeviceDataSource_DevicePlugNotification, nullptr,
            [this](const foundation::Notification&) { ++count; });
    }
    ~PlugCounter() { foundation::NotificationCenter::defaultCenter().removeObserver(this); }
    int count = 0;
};

// Installs a scripted alert presenter whose shown() list the tests read; the destructor clears the
// presenter and the CurrentWindowState key, so a MainWindow state set by a test does not carry
// over to the next.
struct Alerts {
    Alerts() : scripted(std::make_shared<foundation::ScriptedAlerts>()) {
        foundation::setAlertPresenter(scripted);
    }
    ~Alerts() {
        foundation::setAlertPresenter(nullptr);
        getGlobalDictionary().removeObjectForKey("CurrentWindowState");
    }
    std::shared_ptr<foundation::ScriptedAlerts> scripted;
};

// The watcher's look at the drives, then the list's refresh that its notification causes.
void lookAndLoad(DVDListDatasource& list) {
    // rescan has to come before loadData, or the list would be rebuilt from the drive list as it
    // was before the change.
    list.devDS()->rescan();
    list.loadData();
}

// The tests read rows as soon as this returns, so with 0 as the second argument the first look at
// the drives is already done; the start-up test uses 50 for a first look on a worker.
std::unique_ptr<DVDListDatasource> source(FakeDrives& fake) {
    auto list =
        std::make_unique<DVDListDatasource>(std::make_shared<DeviceDataSource>(fake.env, 0));
    list->loadData();
    return list;
}

TEST(DvdDrives, NoDriveListsOnlyVideoVolumes) {
    FakeDrives fake;
    auto list = source(fake);
    EXPECT_TRUE(list->arrDVDList().empty());
    // With no rows, -1 means there is no row to expand.
    EXPECT_EQ(list->shouldExpandItemIndex(), -1);

    QDir().mkpath(fake.volumes() + "/MOVIE/VIDEO_TS");
    // PHOTOS has DCIM but no VIDEO_TS, so only MOVIE is listed.
    QDir().mkpath(fake.volumes() + "/PHOTOS/DCIM");
    lookAndLoad(*list);
    ASSERT_EQ(list->arrDVDList().size(), 1u);
    const QVariantMap row = list->arrDVDList()[0]->toMap();
    EXPECT_EQ(row["Kind"], "ISOVolume");
    EXPECT_EQ(row["Name"], "MOVIE");
    EXPECT_EQ(row["MountPoint"], fake.volumes() + "/MOVIE");
    EXPECT_EQ(row["hightLightIndex"], 0);
    // A volume row has no ValidMedia key at all, unlike a drive row.
    EXPECT_FALSE(row.contains("ValidMedia"));
    EXPECT_EQ(list->shouldExpandItemIndex(), 0);
}

TEST(DvdDrives, DriveStatesGiveTheirRows) {
    FakeDrives fake;
    // The drive added with true reports USB and the other reports ATA, as checked below.
    fake.addDrive("sr0", "DVD-RW DRIVE", true);
    fake.addDrive("sr1", "BD DRIVE");
    fake.setDisc("sr1", "dvd");
    fake.mount("sr1", "FILM_01", "udf", true, "FILM LABEL");
    auto list = source(fake);
    ASSERT_EQ(list->arrDVDList().size(), 2u);
    const QVariantMap empty = list->arrDVDList()[0]->toMap();
    EXPECT_EQ(empty["Kind"], "NilDriver");
    EXPECT_EQ(empty["Name"], "DVD-RW DRIVE");
    EXPECT_EQ(empty["ValidMedia"], "NoDVD");
    EXPECT_EQ(empty["MountPoint"], "");
    // An empty drive has no mount point and a highlight index of -1, where a volume starts at 0.
    EXPECT_EQ(empty["hightLightIndex"], -1);
    const QVariantMap disc = list->arrDVDList()[1]->toMap();
    EXPECT_EQ(disc["Kind"], "DVDVolume");
    EXPECT_EQ(disc["Name"], "FILM LABEL");
    EXPECT_EQ(disc["MountPoint"], fake.path("mnt/FILM_01"));
    EXPECT_EQ(disc["ValidMedia"], "ValideDVD");
    EXPECT_EQ(list->arrDVDList()[1]->bsdPath, "/dev/sr1");
    // The row to expand is the one with the DVD (1), not the empty drive ahead of it.
    EXPECT_EQ(list->shouldExpandItemIndex(), 1);

    const auto& drives = list->devDS()->theDeviceList();
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0]->thePhysicalInterconnect, "USB");
    EXPECT_EQ(drives[1]->thePhysicalInterconnect, "ATA");
    EXPECT_EQ(drives[0]->theVendorName, "VENDOR");
    EXPECT_EQ(drives[0]->theProductRevisionLevel, "1.00");
    // The GUID ends in the drive's path under the USB bus, as the fake drives build it.
    EXPECT_TRUE(drives[0]->theGUID.endsWith("usb1/1-1/sr0"));

    // Without a label the name is the mount point's last part; a data disc is no video DVD.
    fake.unmountAll();
    // Mounted with no label, so the name comes from the last part of the mount point.
    fake.mount("sr1", "NO_LABEL_DISC", "udf", true);
    fake.setDisc("sr0", "cd");
    lookAndLoad(*list);
    EXPECT_EQ(list->arrDVDList()[1]->name, "NO_LABEL_DISC");
    EXPECT_EQ(list->arrDVDList()[0]->validMedia, "inValideDVD");
    // Every row is an empty drive: the first is expanded.
    fake.unmountAll();
    lookAndLoad(*list);
    EXPECT_EQ(list->arrDVDList()[1]->kind, "NilDriver");
    // When every row is an empty drive, the expand index falls back to 0.
    EXPECT_EQ(list->shouldExpandItemIndex(), 0);
}

TEST(DvdDrives, DataDiscAlertOnlyOnInsertionUnderTheMainWindow) {
    Alerts alerts;
    FakeDrives fake;
    fake.addDrive("sr0", "DRIVE");
    // Alerts are raised only while CurrentWindowState is MainWindow; the Alerts destructor removes
    // this key again.
    getGlobalDictionary().setObject("MainWindow", "CurrentWindowState");
    // The drive is empty at the first load, so the start raises no alert.
    auto list = source(fake);
    EXPECT_TRUE(alerts.scripted->shown().empty());
    fake.setDisc("sr0", "cd");
    lookAndLoad(*list);
    ASSERT_EQ(alerts.scripted->shown().size(), 1u);
    EXPECT_EQ(alerts.scripted->shown()[0].messageText, "Not a valid DVD");
    // Still in the drive: no second alert.
    lookAndLoad(*list);
    EXPECT_EQ(alerts.scripted->shown().size(), 1u);
    // Inserted while another window is current: no alert.
    fake.setDisc("sr0", "none");
    // Taking the disc out and looking once makes the next cd a fresh insertion, and that one comes
    // while another window is current.
    lookAndLoad(*list);
    getGlobalDictionary().setObject("DeviceConnectWindow", "CurrentWindowState");
    fake.setDisc("sr0", "cd");
    lookAndLoad(*list);
    EXPECT_EQ(alerts.scripted->shown().size(), 1u);
}

// An alert that is up while the main loop runs on: a volume mounts meanwhile, and its
// notification refreshes the list.
struct AlertWhileMounting : foundation::AlertPresenter {
    // Stands in for a modal alert during which events still run: it calls during to mount a volume
    // and refresh the list, then returns 1 as the answer.
    int runModal(const foundation::Alert&) override {
        ++shown;
        if (during)
            during();
        return 1;
    }
    std::function<void()> during;
    int shown = 0;
};

TEST(DvdDrives, AVolumeMountedWhileTheDataDiscAlertIsUpComesOnceAfterIt) {
    // restore is kept only for its destructor, which clears the presenter and the window state key
    // after the test has swapped in its own presenter.
    Alerts restore;
    auto alert = std::make_shared<AlertWhileMounting>();
    foundation::setAlertPresenter(alert);
    FakeDrives fake;
    fake.addDrive("sr0", "DRIVE");
    getGlobalDictionary().setObject("MainWindow", "CurrentWindowState");
    auto list = source(fake);
    // The nested loadData runs inside the alert shown by the outer lookAndLoad, so the outer
    // refresh continues after the list has already been changed.
    alert->during = [&] {
        QDir().mkpath(fake.volumes() + "/FILM/VIDEO_TS");
        list->loadData();
    };
    fake.setDisc("sr0", "cd");
    lookAndLoad(*list);
    EXPECT_EQ(alert->shown, 1);
    QStringList names;
    for (const DVDRowPtr& row : list->arrDVDList())
        names << row->name;
    // DRIVE and FILM each appear once: the volume mounted during the alert is not added a second
    // time.
    EXPECT_EQ(names, (QStringList{"DRIVE", "FILM"}));
}

TEST(DvdDrives, ADataDiscInTheDriveAtStartRaisesNoAlert) {
    Alerts alerts;
    FakeDrives fake;
    fake.addDrive("sr0", "EMPTY");
    fake.addDrive("sr1", "SLOW");
    fake.setDisc("sr1", "cd");
    getGlobalDictionary().setObject("MainWindow", "CurrentWindowState");
    // The drives are first looked at on a worker, as at start.
    DVDListDatasource list(std::make_shared<DeviceDataSource>(fake.env, 50));
    list.loadData();
    EXPECT_TRUE(list.arrDVDList().empty());
    // Refreshes the list on each plug notification, as the drive list does in the app; the
    // destructor removes the observer before list goes.
    struct Refresh {
        explicit Refresh(DVDListDatasource& list) {
            foundation::NotificationCenter::defaultCenter().addObserver(
                this, DeviceDataSource_DevicePlugNotification, nullptr,
                [&list](const foundation::Notification&) { list.loadData(); });
        }
        ~Refresh() { foundation::NotificationCenter::defaultCenter().removeObserver(this); }
    } refresh(list);
    // Both drives appear after the worker's notification, and the data disc that was already in
    // SLOW is marked inValideDVD.
    ASSERT_TRUE(foundation::runLoopUntil([&] { return list.arrDVDList().size() == 2u; }, 5000));
    EXPECT_EQ(list.arrDVDList()[1]->validMedia, "inValideDVD");
    // The predicate is never true, so this just runs the loop for 300 ms, letting any late alert
    // arrive before the check.
    foundation::runLoopUntil([] { return false; }, 300);
    EXPECT_TRUE(alerts.scripted->shown().empty());
}

// The alert is for a disc just put in: another drive unplugged moves the data disc's drive up
// to the row where the empty one was, and nothing was inserted.
TEST(DvdDrives, AnEmptyDriveUnpluggedRaisesNoAlertForTheDataDiscOfAnother) {
    Alerts alerts;
    FakeDrives fake;
    // sr0 is an empty drive in row 0 and sr1 holds a data disc in row 1.
    fake.addDrive("sr0", "EMPTY", true);
    fake.addDrive("sr1", "DATA");
    fake.setDisc("sr1", "cd");
    getGlobalDictionary().setObject("MainWindow", "CurrentWindowState");
    auto list = source(fake);
    ASSERT_EQ(list->arrDVDList().size(), 2u);
    EXPECT_TRUE(alerts.scripted->shown().empty());
    fake.removeDrive("sr0");
    // After sr0 is removed, DATA takes row 0, where an empty drive used to be; that change is not
    // a disc insertion, so no alert follows.
    lookAndLoad(*list);
    ASSERT_EQ(list->arrDVDList().size(), 1u);
    EXPECT_EQ(list->arrDVDList()[0]->name, "DATA");
    EXPECT_TRUE(alerts.scripted->shown().empty());
}

TEST(DvdDrives, TwoImagesWhoseMountFoldersEndInOneNameAreBothListed) {
    FakeDrives fake;
    // Both mount folders end in FILM; each image gets its own row in mount order, and the second
    // is still named FILM.
    const QString first = fake.mount("loop0", "a/FILM", "iso9660", true);
    const QString second = fake.mount("loop1", "b/FILM", "udf", true);
    auto list = source(fake);
    ASSERT_EQ(list->arrDVDList().size(), 2u);
    EXPECT_EQ(list->arrDVDList()[0]->mountPoint, first);
    EXPECT_EQ(list->arrDVDList()[1]->mountPoint, second);
    EXPECT_EQ(list->arrDVDList()[1]->name, "FILM");
}

TEST(DvdDrives, ADiscIsNotListedTwiceAndKeepsItsRow) {
    FakeDrives fake;
    fake.addDrive("sr0", "DRIVE");
    fake.setDisc("sr0", "dvd");
    const QString point = fake.mount("sr0", "SAME", "udf", true);
    // A SAME folder with VIDEO_TS under the volumes folder, next to the disc mounted as SAME, does
    // not produce a second row.
    QDir().mkpath(fake.volumes() + "/SAME/VIDEO_TS");
    // An image mounted by loop outside the volumes folder.
    fake.mount("loop3", "IMAGE", "iso9660", true);
    // Passing false gives an image with no video, which is not listed; the loop3 image with video
    // becomes an ISOVolume row.
    fake.mount("loop4", "NOT_VIDEO", "iso9660", false);
    auto list = source(fake);
    ASSERT_EQ(list->arrDVDList().size(), 2u);
    EXPECT_EQ(list->arrDVDList()[0]->mountPoint, point);
    EXPECT_EQ(list->arrDVDList()[1]->name, "IMAGE");
    EXPECT_EQ(list->arrDVDList()[1]->kind, "ISOVolume");

    const DVDRow* kept = list->arrDVDList()[0].get();
    // Titles and a highlight are set by hand to check that the next look keeps the row object and
    // its state.
    list->arrDVDList()[0]->data = {QVariantMap{{"TitleIndex", 0}}};
    list->arrDVDList()[0]->hightLightIndex = 3;
    lookAndLoad(*list);
    EXPECT_EQ(list->arrDVDList()[0].get(), kept);
    EXPECT_EQ(list->arrDVDList()[0]->data.size(), 1);
    EXPECT_EQ(list->arrDVDList()[0]->hightLightIndex, 3);
}

TEST(DvdDrives, AnotherDiscAtTheSameMountPointGetsAFreshRow) {
    FakeDrives fake;
    const QString index = fake.volumes() + "/FILM/VIDEO_TS/VIDEO_TS.IFO";
    QDir().mkpath(fake.volumes() + "/FILM/VIDEO_TS");
    // Writes VIDEO_TS.IFO and then sets its modification time; the file is opened again as
    // ReadWrite because setFileTime needs an open file.
    const auto write = [&](const QByteArray& bytes, const QDateTime& when) {
        QFile file(index);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    };
    // The first disc: this content and a time three days back.
    write("first disc", QDateTime::currentDateTime().addDays(-3));
    auto list = source(fake);
    ASSERT_EQ(list->arrDVDList().size(), 1u);
    list->arrDVDList()[0]->data = {QVariantMap{{"MediaLength", 701.0}}};
    lookAndLoad(*list);
    EXPECT_EQ(list->arrDVDList()[0]->data.size(), 1); // the same disc keeps its titles

    // Unmounted and another disc under the same label mounted before the next look.
    write("another disc", QDateTime::currentDateTime().addDays(-1));
    lookAndLoad(*list);
    ASSERT_EQ(list->arrDVDList().size(), 1u);
    EXPECT_TRUE(list->arrDVDList()[0]->data.isEmpty());
}

TEST(DvdDrives, WatcherReportsBatchesAndRemovesByGuid) {
    FakeDrives fake;
    PlugCounter plugs;
    fake.addDrive("sr0", "FIRST");
    fake.addDrive("sr1", "SECOND");
    DeviceDataSource drives(fake.env, 0);
    // The constructor's first look at two drives posts a single notification for the whole batch.
    EXPECT_EQ(plugs.count, 1);
    EXPECT_EQ(drives.theDeviceList().size(), 2u);
    // Nothing changed, so rescan returns false and posts nothing.
    EXPECT_FALSE(drives.rescan());
    EXPECT_EQ(plugs.count, 1);
    const QByteArray kept = drives.theDeviceList()[0]->theGUID;
    fake.removeDrive("sr1");
    EXPECT_TRUE(drives.rescan());
    EXPECT_EQ(plugs.count, 2);
    ASSERT_EQ(drives.theDeviceList().size(), 1u);
    // Removal goes by GUID: the remaining row is sr0's, with the GUID it had before.
    EXPECT_EQ(drives.theDeviceList()[0]->theGUID, kept);
    // A disc change is a change too.
    fake.setDisc("sr0", "dvd");
    EXPECT_TRUE(drives.rescan());
    EXPECT_EQ(plugs.count, 3);
}

TEST(DvdDrives, DriverInfoStaysInItsBuffer) {
    FakeDrives fake;
    fake.addDrive("sr0", "DRIVE");
    fake.setDisc("sr0", "dvd");
    int hasMedia = -1;
    int isDVD = -1;
    char small[7];
    std::memset(small, 'x', sizeof small);
    // A buffer of 7 bytes gets the device path cut to 6 characters plus the terminating NUL, and
    // nothing is written past its end.
    EXPECT_EQ(getDVDDriverInfo(&hasMedia, &isDVD, small, sizeof small, "sr0", fake.env), 0);
    EXPECT_EQ(hasMedia, 1);
    EXPECT_EQ(isDVD, 1);
    EXPECT_STREQ(small, "/dev/s");
    char path[128];
    // A drive name holding ../ is rejected with -1; hasMedia is reset to 0 and the path is left
    // empty.
    EXPECT_EQ(getDVDDriverInfo(&hasMedia, &isDVD, path, sizeof path, "../sr0", fake.env), -1);
    EXPECT_EQ(hasMedia, 0);
    EXPECT_STREQ(path, "");
    fake.setDisc("sr0", "cd");
    // With a CD in the drive there is media, but isDVD is 0.
    getDVDDriverInfo(&hasMedia, &isDVD, path, sizeof path, "sr0", fake.env);
    EXPECT_EQ(hasMedia, 1);
    EXPECT_EQ(isDVD, 0);
    EXPECT_TRUE(isDVDProfile(0x10));
    EXPECT_TRUE(isDVDProfile(0x2B));
    EXPECT_FALSE(isDVDProfile(0x08));
    EXPECT_FALSE(isDVDProfile(0x40));
}

} // namespace
} // namespace velmora::folders
