// Adds to a device are staged and written as a group: after a quiet spell, at the latest
// during a long run, on an explicit flush, and on eject and quit. Reads see staged tracks.

#include "service_fixture.h"

#include "ipoddb_api/iPodDBControl.h"

#include <future>
#include <mutex>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The files synced while a test watches, by path, beside the database's renames: what is on
// the device for sure, and when.
struct SyncLog {
    std::mutex mutex;
    std::atomic<bool> watching{false};
    QStringList events;
    void note(const QString& event) {
        std::lock_guard guard(mutex);
        events.append(event);
    }
} syncLog;

} // namespace

extern "C" int fsync(int fd) {
    if (syncLog.watching)
        syncLog.note(QStringLiteral("sync ") +
                     QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget());
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

class GroupTest : public ServiceTest {
protected:
    // Nothing is written by the timer unless a test asks for it.
    void SetUp() override {
        commitQuiet = std::chrono::hours(1);
        commitLatest = std::chrono::hours(1);
        start();
    }

    // True when the database on the device, as the track database reader reads it, lists
    // the track.
    bool written(const QString& volume, const QString& track) {
        CiPodDBControl reader;
        const QString folder = volume + QStringLiteral("/iPod_Control/iTunes");
        return reader.Read(QFile::encodeName(folder).constData()) > 0 &&
               !reader.GetLocationByID(*ml::parsePersistentID(track)).empty();
    }

    QString add(const QString& device, const QString& name) {
        const auto added = service->addFile(device, {}, mp3(name, tagged(name.toStdString())));
        EXPECT_TRUE(added) << added.error.toStdString();
        return added.value.value_or(QString());
    }

    // A service that writes a group after `quiet`, and a device whose first add it so wrote.
    std::pair<QString, QString> deviceWrittenAfter(std::chrono::milliseconds quiet) {
        commitQuiet = quiet;
        start();
        const QString pod = device(QStringLiteral("Pod"));
        const QString volume = volumeOf(pod);
        EXPECT_TRUE(writtenSoon(volume, add(pod, QStringLiteral("first.mp3"))));
        return {pod, volume};
    }

    // Adds a song whose name holds "long" on another thread; answers once its copy is under
    // way, held until letGo is set.
    std::future<ml::Result<QString>> addHeld(const QString& device, const QString& song,
                                             std::promise<void>& letGo) {
        io->release = letGo.get_future().share();
        io->held = QStringLiteral("long");
        auto adding = std::async(std::launch::async, [this, device, song] {
            return service->addFile(device, {}, song);
        });
        EXPECT_EQ(io->begun.get_future().wait_for(20s), std::future_status::ready);
        return adding;
    }

    // Waits up to 10 s for the track to reach the device's database.
    bool writtenSoon(const QString& volume, const QString& track) {
        for (int i = 0; i < 200 && !written(volume, track); ++i)
            std::this_thread::sleep_for(50ms);
        return written(volume, track);
    }
};

TEST_F(GroupTest, StagedAddsAreSeenByReadsAndWrittenOnFlush) {
    const QString pod = device(QStringLiteral("Pod"));
    const QString other = device(QStringLiteral("Other"));
    const QString a = add(pod, QStringLiteral("a.mp3"));
    const QString b = add(pod, QStringLiteral("b.mp3"));
    const QString c = add(other, QStringLiteral("c.mp3"));

    // Copied and readable through the service, not yet in the database on the device.
    EXPECT_EQ(musicFiles(volumeOf(pod)).size(), 2);
    EXPECT_EQ(playlistOfKind(pod, ml::kLibraryPlaylistKind).fileTracks.size(), 2);
    EXPECT_EQ(service->track(pod, b).value->name, QStringLiteral("b.mp3"));
    EXPECT_FALSE(written(volumeOf(pod), a));

    ASSERT_TRUE(service->flush(pod));
    EXPECT_TRUE(written(volumeOf(pod), a));
    EXPECT_TRUE(written(volumeOf(pod), b));
    EXPECT_FALSE(written(volumeOf(other), c));
    EXPECT_TRUE(service->flush(pod));

    // Every device at once; the library has nothing to write; an unknown source fails.
    ASSERT_TRUE(service->flush());
    EXPECT_TRUE(written(volumeOf(other), c));
    EXPECT_TRUE(service->flush(service->libraryID()));
    EXPECT_FALSE(service->flush(QStringLiteral("0123456789ABCDEF")));

    // Any other write to the device takes the staged adds with it.
    const QString d = add(pod, QStringLiteral("d.mp3"));
    ASSERT_TRUE(service->addPlaylist(pod, QStringLiteral("list")));
    EXPECT_TRUE(written(volumeOf(pod), d));
}

// A group's copies are not synced one by one as they are made, which cost a sync's wait per
// file, but all together when the group is written: each one before the database that lists
// it is put in place.
TEST_F(GroupTest, CopiesAreSyncedTogetherBeforeTheDatabaseThatListsThemIsInPlace) {
    const QString pod = device(QStringLiteral("Pod"));
    const QString volume = volumeOf(pod);
    const QString db = volume + QStringLiteral("/iPod_Control/iTunes/iTunesDB");
    add(pod, QStringLiteral("first.mp3")); // opens the group and the session
    QStringList songs;
    for (int i = 0; i < 5; ++i)
        songs.append(mp3(QStringLiteral("s%1.mp3").arg(i), tagged("Song")));
    io->beforeReplaceOf = [&](const QString& to) {
        if (to == db)
            syncLog.note(QStringLiteral("database in place"));
    };
    {
        std::lock_guard guard(syncLog.mutex);
        syncLog.events.clear();
    }
    syncLog.watching = true;
    QStringList tracks;
    for (const QString& song : songs) {
        const auto added = service->addFile(pod, {}, song);
        ASSERT_TRUE(added) << added.error.toStdString();
        tracks.append(*added.value);
    }
    const QStringList duringAdds = [] {
        std::lock_guard guard(syncLog.mutex);
        return syncLog.events;
    }();
    ASSERT_TRUE(service->flush(pod));
    syncLog.watching = false;
    io->beforeReplaceOf = nullptr;

    EXPECT_TRUE(duringAdds.filter(QStringLiteral("/iPod_Control/Music/")).isEmpty())
        << "copies synced as they were made: " << duringAdds.join(QLatin1Char(' ')).toStdString();
    const int placed = int(syncLog.events.indexOf(QStringLiteral("database in place")));
    ASSERT_GE(placed, 0);
    for (const QString& track : tracks) {
        const QString location = service->track(pod, track).value->location;
        ASSERT_TRUE(written(volume, track));
        const int synced = int(syncLog.events.indexOf(QStringLiteral("sync ") + location));
        EXPECT_GE(synced, 0) << location.toStdString() << " never synced";
        EXPECT_LT(synced, placed) << location.toStdString() << " synced after the database";
    }
}

TEST_F(GroupTest, EjectQuitAndTheEndOfTheServiceWriteStagedAdds) {
    const QString pod = device(QStringLiteral("Pod"));
    const QString volume = volumeOf(pod);
    const QString a = add(pod, QStringLiteral("a.mp3"));
    ASSERT_TRUE(service->eject(pod));
    EXPECT_TRUE(written(volume, a));

    service->quit();
    service->launch();
    const QString b = add(pod, QStringLiteral("b.mp3"));
    service->quit();
    EXPECT_TRUE(written(volume, b));

    service->launch();
    const QString c = add(pod, QStringLiteral("c.mp3"));
    start();
    EXPECT_TRUE(written(volume, c));
}

TEST_F(GroupTest, TheTimerWritesAfterAQuietSpellAndDuringALongRun) {
    const auto [pod, volume] = deviceWrittenAfter(100ms);

    // Adds that never pause for long still reach the device by the latest time.
    commitQuiet = std::chrono::hours(1);
    commitLatest = 300ms;
    start();
    const QString first = add(pod, QStringLiteral("b.mp3"));
    bool seen = false;
    for (int i = 0; i < 1000 && !seen; ++i) {
        add(pod, QStringLiteral("c%1.mp3").arg(i % 20));
        std::this_thread::sleep_for(10ms);
        seen = written(volume, first);
    }
    EXPECT_TRUE(seen);
}

TEST_F(GroupTest, AFailedTimedWriteRemovesTheGroupAndTheNextFlushSaysSo) {
    const auto [pod, volume] = deviceWrittenAfter(50ms);
    const auto before = musicFiles(volume);
    io->failReplace = true;
    const QString a = add(pod, QStringLiteral("a.mp3"));
    for (int i = 0; i < 200 && musicFiles(volume) != before; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(musicFiles(volume), before);
    EXPECT_FALSE(service->track(pod, a));
    EXPECT_FALSE(service->flush(pod));
    EXPECT_TRUE(service->flush(pod));
    io->failReplace = false;
    EXPECT_FALSE(written(volume, a));
}

// Tracks are found by ID through an index that must follow every change: adds staged and
// written, an edit, a removal, and a failed write that puts the old database back.
TEST_F(GroupTest, TracksAreFoundByIDThroughEveryChangeOfTheDatabase) {
    const QString pod = device(QStringLiteral("Pod"));
    const QString music = playlistOfKind(pod, ml::kMusic).persistentID;
    const QString a = add(pod, QStringLiteral("a.mp3"));
    const QString b = add(pod, QStringLiteral("b.mp3"));
    EXPECT_EQ(service->track(pod, a).value->name, QStringLiteral("a.mp3"));
    ASSERT_TRUE(service->flush(pod));
    EXPECT_EQ(service->track(pod, b).value->name, QStringLiteral("b.mp3"));

    ml::TrackFields edit;
    edit.name = QStringLiteral("Renamed");
    ASSERT_TRUE(service->modifyTrack(pod, a, edit));
    EXPECT_EQ(service->track(pod, a).value->name, QStringLiteral("Renamed"));
    ASSERT_TRUE(service->removeTrack(pod, music, b));
    EXPECT_FALSE(service->track(pod, b));
    EXPECT_FALSE(service->modifyTrack(pod, b, edit));

    io->failReplace = true;
    const QString c = add(pod, QStringLiteral("c.mp3"));
    EXPECT_TRUE(service->track(pod, c));
    EXPECT_FALSE(service->flush(pod));
    io->failReplace = false;
    EXPECT_FALSE(service->track(pod, c));
    EXPECT_EQ(service->track(pod, a).value->name, QStringLiteral("Renamed"));
    // A fresh service reads the index from the device.
    start();
    EXPECT_EQ(service->track(pod, a).value->name, QStringLiteral("Renamed"));
    EXPECT_FALSE(service->track(pod, b));
}

// A copy cut short by an unplug leaves its hidden part on the device; the group goes on with
// later adds once the device is back and is written. The part must not outlive the group:
// once the device is opened again only the written track is in its music folders.
TEST_F(GroupTest, APartLeftByACopyCutByAnUnplugIsGoneOnceTheGroupIsWritten) {
    const QString pod = device(QStringLiteral("Pod"));
    const QString volume = volumeOf(pod);
    io->leavePart = true;
    EXPECT_FALSE(service->addFile(pod, {}, mp3(QStringLiteral("cut.mp3"), tagged("cut"))));
    io->leavePart = false;
    ASSERT_EQ(musicFiles(volume).size(), 1);
    const QString kept = add(pod, QStringLiteral("kept.mp3"));
    ASSERT_TRUE(service->flush(pod));
    ASSERT_TRUE(written(volume, kept));

    start();
    service->sources();
    const QStringList files = musicFiles(volume);
    EXPECT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(written(volume, kept));
}

// A long copy to the device runs past the latest time of the group before it, which the timer
// writes, and a flush comes meanwhile. The copy must stay named in the device's copy journal
// and keep its part; once done its track is written once and the file stays when the device
// is opened again.
TEST_F(GroupTest, AWriteDuringACopyKeepsTheCopyJournalledAndListsItOnce) {
    commitLatest = 200ms;
    const auto [pod, volume] = deviceWrittenAfter(50ms);
    const QString before = add(pod, QStringLiteral("before.mp3"));
    std::promise<void> letGo;
    const QString song = mp3(QStringLiteral("long.mp3"), tagged("long"));
    auto adding = addHeld(pod, song, letGo);

    bool beforeWritten = false;
    for (int i = 0; i < 40 && !beforeWritten; ++i) {
        std::this_thread::sleep_for(50ms);
        beforeWritten = written(volume, before);
    }
    auto flushed = std::async(std::launch::async, [&] { return service->flush(pod); });
    const bool flushedDuringCopy = flushed.wait_for(5s) == std::future_status::ready;
    const bool journalled =
        QFileInfo::exists(volume + QStringLiteral("/iPod_Control/iTunes/iTunesDB.copies"));
    const QStringList during = musicFiles(volume);
    const bool partKept = std::any_of(during.begin(), during.end(), [](const QString& f) {
        return QFileInfo(f).fileName().endsWith(QStringLiteral(".Ab12Cd"));
    });
    letGo.set_value();
    EXPECT_TRUE(beforeWritten) << "the timer waited for the copy";
    EXPECT_TRUE(flushedDuringCopy) << "the flush waited for the copy";
    EXPECT_TRUE(flushed.get());
    EXPECT_TRUE(journalled) << "the copy under way is named nowhere";
    EXPECT_TRUE(partKept) << "the copy under way lost its part";

    const auto added = adding.get();
    ASSERT_TRUE(added) << added.error.toStdString();
    EXPECT_TRUE(writtenSoon(volume, *added.value));
    start();
    const QList<ml::TrackInfo> tracks = playlistOfKind(pod, ml::kLibraryPlaylistKind).fileTracks;
    EXPECT_EQ(tracks.size(), 3);
    EXPECT_EQ(std::count_if(tracks.begin(), tracks.end(),
                            [&](const ml::TrackInfo& t) { return t.persistentID == *added.value; }),
              1);
    EXPECT_EQ(musicFiles(volume).size(), 3);
    EXPECT_EQ(contents(service->track(pod, *added.value).value->location), contents(song));
}

// The device is pulled out while a file is being copied to it, and plugged in again. The
// service answers meanwhile, the add fails as for a device that is gone, and the copy does
// not stay on the device.
TEST_F(GroupTest, AnUnplugDuringACopyFailsTheAddAndLeavesNoCopyOnTheDevice) {
    const QString pod = device(QStringLiteral("Pod"));
    const QString volume = volumeOf(pod);
    std::promise<void> letGo;
    auto adding = addHeld(pod, mp3(QStringLiteral("long.mp3"), tagged("long")), letGo);

    TempFolder away;
    const QString pulled = away.file(QStringLiteral("Pod"));
    ASSERT_TRUE(QDir().rename(volume, pulled));
    auto listed = std::async(std::launch::async, [&] { return service->sources(); });
    const bool listedDuringCopy = listed.wait_for(5s) == std::future_status::ready;
    letGo.set_value();
    EXPECT_TRUE(listedDuringCopy) << "the device list waited for the copy";
    for (const ml::SourceInfo& s : listed.get())
        EXPECT_NE(s.persistentID, pod);

    const auto added = adding.get();
    EXPECT_FALSE(added);
    EXPECT_TRUE(added.error.contains(QStringLiteral("no source"))) << added.error.toStdString();
    ASSERT_TRUE(QDir().rename(pulled, volume));
    EXPECT_EQ(volumeOf(pod), volume);
    // The device opened anew sweeps what the cut copy left on a thread of its own.
    for (int i = 0; i < 100 && !musicFiles(volume).isEmpty(); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(musicFiles(volume), QStringList())
        << musicFiles(volume).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(playlistOfKind(pod, ml::kLibraryPlaylistKind).fileTracks.isEmpty());
}

// Unplugged while the group is written: nothing of it is on the device, so once the device is
// back the next write lists only what was added since, and no track whose file may be gone.
TEST_F(GroupTest, AGroupWhoseWriteTheUnplugStoppedIsNotWrittenLater) {
    const QString pod = device(QStringLiteral("Pod"));
    const QString volume = volumeOf(pod);
    const QString lost = add(pod, QStringLiteral("lost.mp3"));
    TempFolder away;
    const QString pulled = away.file(QStringLiteral("Pod"));
    // Pulled as the new database is about to be moved into place (not as the safety copy of
    // the old one, which the first add began, is).
    io->beforeReplaceOf = [&](const QString& to) {
        if (to.endsWith(QStringLiteral("/iTunes/iTunesDB")) && QDir().rename(volume, pulled))
            io->failReplace = true;
    };
    EXPECT_FALSE(service->flush(pod));
    io->beforeReplaceOf = nullptr;
    io->failReplace = false;
    ASSERT_TRUE(QFileInfo::exists(pulled));
    ASSERT_EQ(musicFiles(pulled).size(), 1);
    ASSERT_TRUE(QDir().rename(pulled, volume));

    const QString kept = add(pod, QStringLiteral("kept.mp3"));
    ASSERT_TRUE(service->flush(pod)) << "the write after the replug";
    EXPECT_TRUE(written(volume, kept));
    EXPECT_FALSE(written(volume, lost));
    EXPECT_FALSE(service->track(pod, lost));
    EXPECT_EQ(playlistOfKind(pod, ml::kLibraryPlaylistKind).fileTracks.size(), 1);
    // The copy the failed write could not remove goes once the device is back.
    EXPECT_EQ(musicFiles(volume).size(), 1);
}

// Ejected while a file is being copied to it: the eject answers at once, the add fails as for
// a device that is gone, and its copy does not stay on the device.
TEST_F(GroupTest, AnEjectDuringACopyAnswersAndTheAddLeavesNoCopy) {
    const QString pod = device(QStringLiteral("Pod"));
    const QString volume = volumeOf(pod);
    const QString kept = add(pod, QStringLiteral("kept.mp3"));
    std::promise<void> letGo;
    auto adding = addHeld(pod, mp3(QStringLiteral("long.mp3"), tagged("long")), letGo);

    auto ejected = std::async(std::launch::async, [&] { return service->eject(pod); });
    const bool ejectedDuringCopy = ejected.wait_for(5s) == std::future_status::ready;
    letGo.set_value();
    EXPECT_TRUE(ejectedDuringCopy) << "the eject waited for the copy";
    EXPECT_TRUE(ejected.get());
    const auto added = adding.get();
    EXPECT_FALSE(added);
    EXPECT_TRUE(added.error.contains(QStringLiteral("no source"))) << added.error.toStdString();
    EXPECT_TRUE(written(volume, kept));
    EXPECT_EQ(musicFiles(volume).size(), 1)
        << musicFiles(volume).join(QLatin1Char(' ')).toStdString();
}

// A long copy to one device holds up neither an add to another device nor reads; a second add
// to the same device waits for it and comes after it.
TEST_F(GroupTest, AnotherDeviceAddsDuringACopyAndOneDevicesAddsKeepTheirOrder) {
    const QString pod = device(QStringLiteral("Pod"));
    const QString other = device(QStringLiteral("Other"));
    std::promise<void> letGo;
    auto first = addHeld(pod, mp3(QStringLiteral("long.mp3"), tagged("long")), letGo);
    const QString second = mp3(QStringLiteral("second.mp3"), tagged("second"));
    auto next = std::async(std::launch::async, [&] { return service->addFile(pod, {}, second); });

    const QString elsewhere = mp3(QStringLiteral("elsewhere.mp3"), tagged("elsewhere"));
    auto beside =
        std::async(std::launch::async, [&] { return service->addFile(other, {}, elsewhere); });
    const bool besideDuringCopy = beside.wait_for(5s) == std::future_status::ready;
    const bool nextWaited = next.wait_for(100ms) == std::future_status::timeout;
    letGo.set_value();
    EXPECT_TRUE(besideDuringCopy) << "the other device waited for the copy";
    EXPECT_TRUE(beside.get());
    EXPECT_TRUE(nextWaited);
    ASSERT_TRUE(first.get());
    ASSERT_TRUE(next.get());
    QStringList order;
    for (const ml::TrackInfo& t : playlistOfKind(pod, ml::kLibraryPlaylistKind).fileTracks)
        order.append(t.name);
    EXPECT_EQ(order, (QStringList{QStringLiteral("long"), QStringLiteral("second")}));
}

} // namespace
} // namespace velmora::testing
