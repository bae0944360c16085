// A transfer to a device volume killed with SIGKILL in the middle of its run is offered at
// the next start and, resumed through the resume window, leaves every file on the device
// exactly once and no partial file.

#include "FrontUI/access/operations/dispatch.h"
#include "operations_fixture.h"
#include "support/qt_print.h"
#include "window_fixture.h"

#include <QJsonDocument>
#include <QProcess>

#include <csignal>

namespace velmora::testing {
namespace {

class KillTest : public OperationsTest {};

TEST_F(KillTest, AKilledTransferResumesWithEveryFileOnTheDeviceOnce) {
    const QString id = mountDevice(QStringLiteral("Pod"));
    const QString volume = sharedEnvironment->volumes.file(QStringLiteral("Pod"));
    const QString music = categoryOfKind(access::IM_ZUVW_GetCategory_Only(nullptr, id), ml::kMusic);
    ASSERT_FALSE(music.isEmpty());
    const QVariantMap toPod{{"type", "Device"}, {"deviceID", id}, {"categoryID", music}};
    QVariantList list;
    QStringList titles;
    for (int i = 1; i <= 5; ++i) {
        titles.append(QStringLiteral("Song %1").arg(i));
        const QString path =
            mp3(QStringLiteral("song%1.mp3").arg(i), tagged(titles.back().toStdString()));
        list.append(item(mac(path), toPod));
    }
    TempFolder work;
    const QString requests = work.file("requests.json"), plist = work.file("defaults.plist"),
                  marker = work.file("stalled");
    QFile out(requests);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument::fromVariant(list).toJson());
    out.close();

    // Two files reach the device; the third addition never starts.
    QProcess child;
    child.start(QStringLiteral(VELMORA_KILL_CHILD), {requests, plist, marker, QStringLiteral("2")});
    ASSERT_TRUE(child.waitForStarted());
    for (int waited = 0; !QFile::exists(marker) && waited < 600; ++waited)
        child.waitForFinished(100);
    ASSERT_TRUE(QFile::exists(marker)) << child.readAllStandardError().toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();

    // The next start offers everything: the two staged additions were never committed.
    foundation::UserDefaults defaults(plist);
    EXPECT_EQ(unfinishedWorkAtStartup(defaults), StartupWindow::Resume);
    EXPECT_EQ(TransferRecord(defaults).read().value("Data").toList(), list);
    // As at a new start, the service opens the device afresh (and clears the killed copies).
    auto& service = ml::MediaLibrary::shared();
    service.quit();
    service.launch();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return service.isRunning(); }, 5000));

    foundation::ManualClock clock;
    auto win = std::make_shared<FakeWindowAccess>();
    win->devices = {access::DeviceDB::create(id, "Pod", "DNC_iPod_Classic")};
    auto mgr = std::make_shared<TransferMgr>(liveTransferAccess(), defaults);
    appkit::RecordingTaskbarProgress taskbar;
    TransferAndConvertWndCtl ctl(mgr, nullptr, win, nullptr, taskbar, defaults,
                                 [&] { return clock.now(); });
    TransferNotCompletedWinCrl resume(win, defaults);
    ASSERT_TRUE(resume.awakeFromNib());
    EXPECT_TRUE(resume.view().startEnabled);
    resume.StartBtnClicked();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return mgr->isRunning(); }, 5000));
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !mgr->isRunning(); }, 30000));
    foundation::runLoopUntil([] { return false; }, 100);
    clock.advance(1);

    // Each title once in the track database, each file once in the music folders.
    const auto tracks = access::IM_ZUVW_GetItemInCategory(nullptr, id, music);
    ASSERT_TRUE(tracks);
    QStringList onDevice;
    for (const ml::TrackInfo& t : *tracks) {
        onDevice.append(t.name);
        const QString path =
            access::IM_ZUVW_GetItemPathInFinder(nullptr, id, music, t.persistentID);
        EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    }
    onDevice.sort();
    EXPECT_EQ(onDevice, titles);
    const QStringList files = musicFiles(volume);
    EXPECT_EQ(files.size(), 5) << files.join(' ').toStdString();
    for (const QString& f : files)
        EXPECT_FALSE(QFileInfo(f).fileName().startsWith('.')) << f.toStdString();
    EXPECT_TRUE(TransferRecord(defaults).read().isEmpty());
}

} // namespace
} // namespace velmora::testing
