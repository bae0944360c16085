// The transfer windows as the application installs them, on the live device manager,
// transfer engine and media library: a request posted as the main window posts it copies a
// song onto a device volume written by libgpod, which reads the song back.

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/operations/dispatch.h"
#include "FrontUI/shell/app_transfer_windows.h"
#include "FrontUI/shell/main_wnd_ctl.h"
#include "FrontUI/transfer/transfer_mgr.h"
#include "FrontUI/transfer/transfer_record.h"
#include "engine_fixture.h"
#include "operations_fixture.h"
#include "platform/appkit/taskbar_progress.h"

#include <QDir>
#include <QDirIterator>
#include <QThreadPool>

#include <algorithm>

namespace velmora::testing {
namespace {

// Reads the whole file, or gives an empty array when it cannot be opened; the tests compare these
// bytes with the source song's to prove a copy is exact.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A location as the device database keeps it (":" separated), as a path under the volume.
QString onVolume(const std::string& volume, const std::string& location) {
    // The volume path is joined with no separator, so a location such as ":a:b.mp3" on volume
    // "/v/Pod" becomes "/v/Pod/a/b.mp3", its leading ':' turned into the '/' after the volume.
    return QString::fromStdString(volume) +
           QString::fromStdString(location).replace(QLatin1Char(':'), QLatin1Char('/'));
}

// Each test mounts its device volumes through the OperationsTest helpers, then hands runRequest
// the items to send; runRequest builds and tears down the windows for that one request.
class LiveTransferWindowsTest : public OperationsTest {
protected:
    // Posts the request as the main window does and waits for the transfer window to close.
    void runRequest(const QVariantList& items) {
        // Defaults live in this test's own folder, so the transfer record read after the run holds
        // only what this run left.
        foundation::UserDefaults defaults(work.file("defaults.plist"));
        appkit::RecordingTaskbarProgress taskbar;
        auto mainWindow = std::make_unique<shell::MainWndCtl>();
        shell::AppTransferWindows windows(*mainWindow, defaults,
                                          {nullptr, nullptr, nullptr, &taskbar});
        // Registered so that the notification posted below reaches these windows rather than any
        // others.
        widgets::setTransferWindows(&windows);
        // Posted for when the loop is idle, so it is delivered only once runLoopUntil spins the
        // loop.
        foundation::NotificationQueue::defaultQueue().enqueueNotification(
            {QStringLiteral("TransferDataNotification"), nullptr,
             QVariantMap{{QStringLiteral("Data"), items}}},
            foundation::PostingStyle::PostWhenIdle);
        // The window is first awaited open, then closed: waiting for it hidden alone would pass at
        // once, before the request was taken up.
        ASSERT_TRUE(
            foundation::runLoopUntil([&] { return windows.transferWidget()->isVisible(); }, 5000));
        ASSERT_TRUE(foundation::runLoopUntil([&] { return !windows.transferWidget()->isVisible(); },
                                             30000));
        // Not asserted; this only gives the manager time to stop before the record is checked and
        // the window destroyed.
        foundation::runLoopUntil([&] { return !windows.transferMgr().isRunning(); }, 10000);
        // An empty record means the run finished all its work and left nothing to resume.
        EXPECT_TRUE(transfer::TransferRecord(defaults).read().isEmpty());
        // Pooled tasks are drained before the main window goes, so none of them still runs while
        // it is destroyed.
        QThreadPool::globalInstance()->waitForDone();
        mainWindow.reset();
        // The current device is cleared so the next test starts with none chosen.
        access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(nullptr);
    }
    TempFolder work;
};

TEST_F(LiveTransferWindowsTest, ARequestPostedInTheApplicationCopiesOntoTheDevice) {
    const auto made = mountGpodDevice(QStringLiteral("Pod"), gpod::withoutPreferences(0));
    ASSERT_TRUE(made);
    const QString id = sourceOfVolume(QString::fromStdString(made->volume));
    // The category of music kind on that device; empty if the device has none.
    const QString music = categoryOfKind(access::IM_ZUVW_GetCategory_Only(nullptr, id), ml::kMusic);
    ASSERT_FALSE(music.isEmpty());
    const QString song = mp3(QStringLiteral("song.mp3"), tagged("Live Song"));

    runRequest({item(mac(song), {{"type", "Device"}, {"deviceID", id}, {"categoryID", music}})});

    const auto tracks = access::IM_ZUVW_GetItemInCategory(nullptr, id, music);
    ASSERT_TRUE(tracks);
    ASSERT_EQ(tracks->size(), 1u);
    EXPECT_EQ(tracks->front().name, "Live Song");
    const QString onDevice =
        access::IM_ZUVW_GetItemPathInFinder(nullptr, id, music, tracks->front().persistentID);
    EXPECT_TRUE(onDevice.startsWith(sharedEnvironment->volumes.file("Pod")))
        << onDevice.toStdString();

    // libgpod reads the database back on its own, and the file at the track's path must hold the
    // song's exact bytes.
    const gpod::ReadBack back = gpod::readDevice(made->volume);
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.tracks.size(), 1u);
    EXPECT_EQ(back.tracks.front().title, "Live Song");
    ASSERT_TRUE(back.tracks.front().fileExists) << back.tracks.front().ipodPath;
    EXPECT_EQ(bytesOf(onVolume(made->volume, back.tracks.front().ipodPath)), bytesOf(song));
}

// A drive formatted FAT, exFAT or NTFS refuses these characters in any file name, so a backup
// of tracks titled with them must name its copies without them, each copy a file of its own.
TEST_F(LiveTransferWindowsTest, ABackupNamesItsFilesSoADriveOfAnyFormatTakesThem) {
    // The tracks as libgpod lists them, each its own file.
    gpod::Device odd;
    // The first two titles hold the same refused characters in different orders, so names with
    // them stripped could clash; the third holds tab and bell, below 0x20, and a backslash.
    for (const char* title : {"A:B*?\"<>|", "A|B<>\"?*:", "Tab\tBell\a\\Back"}) {
        gpod::Track track;
        track.title = title;
        track.sourceFile =
            QFile::encodeName(
                mp3(QStringLiteral("%1.mp3").arg(odd.tracks.size() + 1), tagged(title)))
                .toStdString();
        odd.tracks.push_back(track);
    }
    const auto made = mountGpodDevice(QStringLiteral("Odd"), odd);
    ASSERT_TRUE(made);
    const QString id = sourceOfVolume(QString::fromStdString(made->volume));
    const QString music = categoryOfKind(access::IM_ZUVW_GetCategory_Only(nullptr, id), ml::kMusic);
    ASSERT_FALSE(music.isEmpty());
    // Reloaded so the manager lists the volume just mounted; the device is then found by its ID.
    access::DeviceMgr::defaultDeviceMgr().reload();
    access::DeviceDBPtr device;
    for (const access::DeviceDBPtr& d : access::DeviceMgr::defaultDeviceMgr().deviceDBArray())
        if (d->deviceID() == id)
            device = d;
    ASSERT_TRUE(device);
    // The category list is reloaded before transfer data are made from the device's catalogue.
    device->reloadCategoryList();

    const QString backup = work.file("backup");
    ASSERT_TRUE(QDir().mkpath(backup));
    const QVariantList items = device->makeTransferDataToFolder(backup);
    ASSERT_EQ(items.size(), 3);
    runRequest(items);

    // Keyed by contents, so each device file can be matched to its copy whatever the copy was
    // named.
    QMap<QByteArray, QString> copies; // bytes -> name
    for (QDirIterator it(backup, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QFileInfo f = it.nextFileInfo();
        QFile file(f.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString name = f.fileName();
        copies.insert(file.readAll(), name);
        EXPECT_FALSE(std::any_of(name.cbegin(), name.cend(), [](QChar c) {
            return QStringLiteral("\\:*?\"<>|").contains(c) || c.unicode() < 0x20;
        })) << name.toStdString();
    }
    const auto tracks = access::IM_ZUVW_GetItemInCategory(nullptr, id, music);
    ASSERT_TRUE(tracks);
    ASSERT_EQ(tracks->size(), 3u);
    // Three distinct contents mean each track arrived as a file of its own and none overwrote
    // another.
    ASSERT_EQ(copies.size(), 3) << QStringList(copies.values()).join(u',').toStdString();
    for (const auto& track : *tracks) {
        QFile onDevice(access::IM_ZUVW_GetItemPathInFinder(nullptr, id, music, track.persistentID));
        ASSERT_TRUE(onDevice.open(QIODevice::ReadOnly));
        EXPECT_TRUE(copies.contains(onDevice.readAll())) << track.name.toStdString();
    }
    // Each file libgpod wrote has its copy.
    for (const std::string& file : made->trackFiles)
        EXPECT_TRUE(copies.contains(bytesOf(QString::fromStdString(file)))) << file;
}

// Titles longer than a file system takes in a name (90 CJK letters are 270 bytes; 260 Latin
// letters), backed up twice: each copy arrives under a name cut to the limit on a letter,
// keeping its extension, the second numbered.
TEST_F(LiveTransferWindowsTest, ABackupOfTitlesLongerThanANameTakesArrivesNamedWithinTheLimit) {
    // U+4E00 onward, 3 bytes each in UTF-8: 90 letters make 270 bytes, over the 255 a name may
    // take.
    QString cjk;
    for (int i = 0; i < 90; ++i)
        cjk.append(QChar(0x4E00 + i));
    const QStringList titles{cjk, QString(260, QLatin1Char('a'))};
    gpod::Device device;
    for (const QString& title : titles) {
        gpod::Track track;
        track.title = title.toStdString();
        track.sourceFile =
            QFile::encodeName(mp3(QStringLiteral("%1.mp3").arg(device.tracks.size() + 1),
                                  tagged(title.toUtf8().constData())))
                .toStdString();
        device.tracks.push_back(track);
    }
    const auto made = mountGpodDevice(QStringLiteral("Long"), device);
    ASSERT_TRUE(made);
    const QString id = sourceOfVolume(QString::fromStdString(made->volume));
    access::DeviceMgr::defaultDeviceMgr().reload();
    access::DeviceDBPtr plugged;
    for (const access::DeviceDBPtr& d : access::DeviceMgr::defaultDeviceMgr().deviceDBArray())
        if (d->deviceID() == id)
            plugged = d;
    ASSERT_TRUE(plugged);
    plugged->reloadCategoryList();

    const QString backup = work.file("backup");
    ASSERT_TRUE(QDir().mkpath(backup));
    const QVariantList items = plugged->makeTransferDataToFolder(backup);
    ASSERT_EQ(items.size(), 2);
    // Each title is sent twice into one folder, so the second copy of each must arrive under a
    // numbered name.
    runRequest(items + items);

    QStringList names;
    for (QDirIterator it(backup, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QFileInfo f = it.nextFileInfo();
        const QByteArray raw = QFile::encodeName(f.fileName());
        EXPECT_LE(raw.size(), 255) << raw.toStdString();
        // Valid UTF-8 shows the cut fell between letters, not inside a 3-byte sequence.
        EXPECT_TRUE(QUtf8StringView(raw).isValidUtf8()) << raw.toStdString();
        EXPECT_EQ(f.suffix(), QStringLiteral("mp3")) << raw.toStdString();
        names.append(f.fileName());
    }
    ASSERT_EQ(names.size(), 4) << names.join(u',').toStdString();
    for (const QString& title : titles) {
        // Both copies of a title share its first 40 letters, which no name from the other title
        // has.
        const QStringList copies = names.filter(title.left(40));
        ASSERT_EQ(copies.size(), 2) << title.left(40).toStdString();
        // The directory order is not fixed, so the numbered copy is told apart by its "_1.mp3"
        // ending.
        const bool numberedFirst = copies[0].endsWith(QStringLiteral("_1.mp3"));
        const QString first = copies[numberedFirst ? 1 : 0], second = copies[numberedFirst ? 0 : 1];
        EXPECT_TRUE(title.startsWith(QFileInfo(first).completeBaseName())) << first.toStdString();
        // Cut close to the limit, not far short: 255 less ".mp3" leaves 251 bytes, so 83 CJK
        // letters (249 bytes) give 253, and 251 'a's give 255.
        EXPECT_GT(QFile::encodeName(first).size(), 250) << first.toStdString();
        EXPECT_TRUE(second.endsWith(QStringLiteral("_1.mp3"))) << second.toStdString();
    }
}

} // namespace
} // namespace velmora::testing
