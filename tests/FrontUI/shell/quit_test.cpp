// Quitting with additions staged for a device or an edit on its way to it: the database write
// runs on a worker while the main loop answers, and the quit returns once it is on the volume.

#include "FrontUI/access/source_writes.h"
#include "FrontUI/shell/app_delegate.h"
#include "FrontUI/shell/main_wnd_ctl.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "service_fixture.h"
#include "support/stress.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace velmora::testing {
namespace {

class Quit : public ServiceTest {
protected:
    // Only the quit writes the staged song.
    Quit() { commitQuiet = std::chrono::minutes(5); }
};

TEST_F(Quit, ASlowDeviceWriteAtQuitLeavesTheMainThreadAnswering) {
    const QString id = device(QStringLiteral("Pod"));
    ASSERT_TRUE(service->addFile(id, {}, mp3(QStringLiteral("song.mp3"), tagged("Last Song"))));
    std::atomic<int> writes{0}, writesOnMain{0};
    io->beforeReplace = [&] {
        ++writes;
        if (foundation::isMainThread())
            ++writesOnMain;
        QThread::msleep(800);
    };

    TempFolder work;
    foundation::UserDefaults defaults(work.file(QStringLiteral("defaults.plist")));
    shell::MainWndCtl window;
    shell::KorvathAppDelegate delegate(window, defaults);
    delegate.setMediaLibrary(service.get());
    QElapsedTimer clock;
    qint64 lastTick = 0, longestGap = 0;
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
        ++ticks;
    });
    clock.start();
    timer.start();
    delegate.applicationWillTerminate();
    timer.stop();
    longestGap = std::max(longestGap, clock.elapsed() - lastTick);

    EXPECT_GT(writes.load(), 0) << "the staged song was not written";
    EXPECT_EQ(writesOnMain.load(), 0);
    EXPECT_GE(clock.elapsed(), 800) << "the quit did not wait for the write";
    EXPECT_GT(ticks, 20);
    EXPECT_LT(longestGap, kAnswersWithinMs)
        << "the main thread stood still for " << longestGap << " ms";

    // What the quit wrote is on the volume: a service started afresh lists the song.
    io->beforeReplace = nullptr;
    start();
    const auto library = service->libraryPlaylists(id);
    ASSERT_TRUE(library && !library.value->isEmpty());
    const auto listed = service->playlist(id, library.value->first().persistentID);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed.value->fileTracks.size(), 1);
    EXPECT_EQ(listed.value->fileTracks.front().name, QStringLiteral("Last Song"));
}

TEST_F(Quit, AnEditStillOnItsWayAtQuitReachesTheDevice) {
    const QString id = device(QStringLiteral("Pod"));
    const auto added = service->addFile(id, {}, mp3(QStringLiteral("song.mp3"), tagged("Before")));
    ASSERT_TRUE(added);
    ASSERT_TRUE(service->flush(id));
    TempFolder work;
    foundation::UserDefaults defaults(work.file(QStringLiteral("defaults.plist")));
    shell::MainWndCtl window;
    shell::KorvathAppDelegate delegate(window, defaults);
    delegate.setMediaLibrary(service.get());

    // A rename the user made just before quitting, still on its way to the device.
    ml::TrackFields fields;
    fields.name = QStringLiteral("After");
    access::writeToSource(
        [&] {
            QThread::msleep(500);
            return bool(service->modifyTrack(id, *added.value, fields));
        },
        {});
    delegate.applicationWillTerminate();

    start();
    const auto track = service->track(id, *added.value);
    ASSERT_TRUE(track);
    EXPECT_EQ(track.value->name, QStringLiteral("After"));
}

} // namespace
} // namespace velmora::testing
