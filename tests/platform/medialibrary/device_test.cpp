// Device sources on volumes made by libgpod: reads and writes checked against the device
// database reader and devlatch, and the safety rules of every write.

#include "service_fixture.h"

#include "ipoddb_api/iPodDBControl.h"
#include "platform/foundation/reason.h"
#include "platform/medialibrary/gpod_database.h"
#include "platform/medialibrary/identity.h"
#include "support/gpod_device.h"
#include "support/modes_refused.h"
#include "support/velmora_bin.h"

#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <future>
#include <mutex>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <thread>

namespace velmora::testing {
namespace {

using DeviceTest = ServiceTest;

QString itunesFolder(const QString& volume) {
    return volume + QStringLiteral("/iPod_Control/iTunes");
}
QString database(const QString& volume) {
    return itunesFolder(volume) + QStringLiteral("/iTunesDB");
}

TEST_F(DeviceTest, SourceCarriesTheDatabaseIdentityAndName) {
    const QString id = device(QStringLiteral("Pod One"));
    const QString volume = volumeOf(id);
    CiPodDBControl reader;
    ASSERT_GT(reader.Read(QFile::encodeName(itunesFolder(volume)).constData()), 0);
    EXPECT_EQ(id, ml::formatPersistentID(reader.GetDeviceID()));
    const auto sources = service->sources();
    ASSERT_EQ(sources.size(), 2);
    EXPECT_EQ(sources[1].kind, ml::kDeviceSourceKind);
    EXPECT_EQ(sources[1].name.toStdString(), reader.GetiPodName());
    EXPECT_TRUE(sources[1].writable);

    const auto library = service->libraryPlaylists(id.toLower());
    ASSERT_TRUE(library);
    ASSERT_EQ(library.value->size(), 1);
    EXPECT_EQ(library.value->front().specialKind, ml::kLibraryPlaylistKind);
    const auto user = service->userPlaylists(id);
    ASSERT_EQ(user.value->size(), 6); // the categories
    EXPECT_EQ(user.value->front().specialKind, ml::kMusic);
    // Category IDs stay the same from one reading to the next.
    start();
    EXPECT_EQ(service->userPlaylists(id).value->front().persistentID,
              user.value->front().persistentID);
}

TEST_F(DeviceTest, AddModifyRemoveAreSeenByTheTrackDatabaseReader) {
    const QString id = device(QStringLiteral("Pod"));
    const QString volume = volumeOf(id);
    const auto list = service->addPlaylist(id, QStringLiteral("Road"));
    ASSERT_TRUE(list) << list.error.toStdString();
    const QString song = mp3(QStringLiteral("song.mp3"), tagged("Song", "Artist", "Album"));
    const auto a = service->addFile(id, *list.value, song);
    ASSERT_TRUE(a) << a.error.toStdString();
    ml::TrackFields fields;
    fields.name = QStringLiteral("Given");
    fields.kind = ml::kPodcasts;
    const auto b = service->addFile(id, {}, mp3(QStringLiteral("other.mp3")), fields);
    ASSERT_TRUE(b);
    ASSERT_TRUE(service->flush(id));

    CiPodDBControl reader;
    ASSERT_GT(reader.Read(QFile::encodeName(itunesFolder(volume)).constData()), 0);
    for (const QString& track : {*a.value, *b.value}) {
        const std::string location = reader.GetLocationByID(*ml::parsePersistentID(track));
        ASSERT_FALSE(location.empty());
        const auto info = service->track(id, track);
        ASSERT_TRUE(info);
        EXPECT_EQ(info.value->location, volume + QString::fromStdString(location));
        EXPECT_TRUE(
            info.value->location.startsWith(volume + QStringLiteral("/iPod_Control/Music/F")));
    }
    EXPECT_EQ(contents(service->track(id, *a.value).value->location), contents(song));

    const auto road = service->playlist(id, *list.value);
    ASSERT_EQ(road.value->fileTracks.size(), 1);
    EXPECT_EQ(road.value->fileTracks.front().name, QStringLiteral("Song"));
    EXPECT_EQ(road.value->fileTracks.front().artist, QStringLiteral("Artist"));
    EXPECT_EQ(playlistOfKind(id, ml::kPodcasts).fileTracks.front().name, QStringLiteral("Given"));
    EXPECT_EQ(playlistOfKind(id, ml::kMusic).fileTracks.size(), 1);
    EXPECT_EQ(playlistOfKind(id, ml::kLibraryPlaylistKind).fileTracks.size(), 2);
    expectLookupsMatchListings(id);

    ml::TrackFields edit;
    edit.album = QStringLiteral("New Album");
    edit.rating = 60;
    edit.year = 2004;
    ASSERT_TRUE(service->modifyTrack(id, a.value->toLower(), edit));
    ASSERT_TRUE(service->renamePlaylist(id, *list.value, QStringLiteral("Trip")));
    // A fresh service reads it all back from the device.
    start();
    const ml::TrackInfo edited = *service->track(id, *a.value).value;
    EXPECT_EQ(edited.album, QStringLiteral("New Album"));
    EXPECT_EQ(edited.rating, 60);
    EXPECT_EQ(edited.year, 2004);
    EXPECT_EQ(edited.name, QStringLiteral("Song"));
    EXPECT_EQ(service->playlist(id, *list.value).value->name, QStringLiteral("Trip"));

    // Out of a user playlist the track stays on the device; out of a category it goes, file and
    // all.
    const QString file = edited.location;
    ASSERT_TRUE(service->removeTrack(id, *list.value, *a.value));
    EXPECT_TRUE(service->playlist(id, *list.value).value->fileTracks.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(file));
    ASSERT_TRUE(service->removeTrack(id, playlistOfKind(id, ml::kMusic).persistentID, *a.value));
    EXPECT_FALSE(QFileInfo::exists(file));
    ASSERT_TRUE(service->removePlaylist(id, *list.value));
    ASSERT_GT(reader.Read(QFile::encodeName(itunesFolder(volume)).constData()), 0);
    EXPECT_TRUE(reader.GetLocationByID(*ml::parsePersistentID(*a.value)).empty());
    EXPECT_FALSE(reader.GetLocationByID(*ml::parsePersistentID(*b.value)).empty());
    EXPECT_FALSE(service->playlist(id, *list.value));
    EXPECT_EQ(ml::formatPersistentID(reader.GetDeviceID()), id);
}

TEST_F(DeviceTest, AnUnsetFlagRefusesUntilDevlatchSetsItAndTheIdentitiesThenMatch) {
    if (velmoraBin("devlatch").empty())
        GTEST_SKIP() << kVelmoraBinHint;
    const QString id = device(QStringLiteral("Pod"), kVideoModel, false);
    const QString volume = volumeOf(id);
    const QByteArray before = contents(database(volume));
    EXPECT_FALSE(service->addFile(id, {}, mp3(QStringLiteral("a.mp3"))));
    EXPECT_EQ(io->copies, 0);
    EXPECT_TRUE(musicFiles(volume).isEmpty());
    EXPECT_EQ(contents(database(volume)), before);
    // The refusal left the preference files for devlatch to set.
    EXPECT_EQ(ml::manualManagementFlag(volume), std::optional<char>('B'));
    EXPECT_EQ(devlatch(home.path(), volumes.path(), {"-is_check", "Pod"}), 0);
    EXPECT_EQ(devlatch(home.path(), volumes.path(), {"-is_match", "Pod"}), 0);

    ASSERT_EQ(devlatch(home.path(), volumes.path(), {"-check", "Pod"}), 0);
    const auto added = service->addFile(id, {}, mp3(QStringLiteral("a.mp3")));
    ASSERT_TRUE(added) << added.error.toStdString();
    EXPECT_EQ(musicFiles(volume).size(), 1);
    EXPECT_EQ(ml::deviceLibraryIdentity(volume), *service->libraryIdentity().value);
    EXPECT_EQ(devlatch(home.path(), volumes.path(), {"-is_match", "Pod"}), 1);
}

// Preference files laid out as a device keeps them: the service and devlatch read one flag,
// and the record names no library until the first write.
TEST_F(DeviceTest, ADevicesOwnPreferencesAreReadAlikeByTheServiceAndDevlatch) {
    if (velmoraBin("devlatch").empty())
        GTEST_SKIP() << kVelmoraBinHint;
    for (const bool manual : {true, false}) {
        const QString name = manual ? QStringLiteral("Hand") : QStringLiteral("Auto");
        const QString id = device(name, kVideoModel, false);
        const QString volume = volumeOf(id);
        ml::FileIo plain;
        ASSERT_TRUE(
            plain.writeAtomically(itunesFolder(volume) + QStringLiteral("/iTunesPrefs.plist"),
                                  ml::devicePrefsPlist(manual)));
        ASSERT_TRUE(plain.writeAtomically(itunesFolder(volume) + QStringLiteral("/iTunesPrefs"),
                                          ml::emptyDevicePrefsRecord()));
        EXPECT_EQ(ml::isManuallyManaged(volume), manual);
        EXPECT_EQ(devlatch(home.path(), volumes.path(), {QStringLiteral("-is_check"), name}),
                  manual ? 1 : 0);
        EXPECT_EQ(ml::deviceLibraryIdentity(volume), 0u);
        const QByteArray before = contents(database(volume));

        const auto added = service->addFile(id, {}, mp3(name + QStringLiteral(".mp3")));
        EXPECT_EQ(bool(added), manual) << name.toStdString();
        EXPECT_EQ(musicFiles(volume).size(), manual ? 1 : 0);
        if (!manual) {
            EXPECT_EQ(contents(database(volume)), before);
        }
        EXPECT_EQ(devlatch(home.path(), volumes.path(), {QStringLiteral("-is_match"), name}),
                  manual ? 1 : 0);
    }
}

// A device formatted FAT keeps no modes and refuses to change them: the song arrives all the
// same, and libgpod finds it with its whole file.
TEST_F(DeviceTest, ASongReachesADeviceThatKeepsNoModes) {
    if (!modesRefused())
        return rerunWhereModesAreRefused();
    const QString id = device(QStringLiteral("Fat"));
    const QString volume = volumeOf(id);
    const QString song = mp3(QStringLiteral("song.mp3"), tagged("Song", "Artist"));
    const auto added = service->addFile(id, {}, song);
    ASSERT_TRUE(added) << added.error.toStdString();
    ASSERT_TRUE(service->flush(id));

    const gpod::ReadBack back = gpod::readDevice(QFile::encodeName(volume).toStdString());
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.tracks.size(), 1u);
    const gpod::ReadTrack& track = back.tracks.front();
    EXPECT_EQ(track.id, *ml::parsePersistentID(*added.value));
    EXPECT_EQ(track.title, "Song");
    ASSERT_TRUE(track.fileExists);
    QString file = QString::fromStdString(track.ipodPath);
    file.replace(QLatin1Char(':'), QLatin1Char('/'));
    EXPECT_EQ(contents(volume + file), contents(song));
}

TEST_F(DeviceTest, UnplayableAndProtectedFilesAreRefusedBeforeAnyCopy) {
    const QString audioOnly = device(QStringLiteral("Mini"), kAudioOnlyModel);
    const QString video = device(QStringLiteral("Video"));
    const QString clip = media.file(QStringLiteral("clip.m4v"));
    ASSERT_TRUE(makeMp4(QFile::encodeName(clip).toStdString(), "avc1"));
    const QString book = media.file(QStringLiteral("book.epub"));
    QFile(book).open(QIODevice::WriteOnly);
    const QString locked = media.file(QStringLiteral("locked.m4a"));
    ASSERT_TRUE(makeMp4(QFile::encodeName(locked).toStdString(), "drms"));
    const QString open = media.file(QStringLiteral("open.m4a"));
    ASSERT_TRUE(makeMp4(QFile::encodeName(open).toStdString(), "mp4a"));

    EXPECT_FALSE(service->addFile(audioOnly, {}, clip));
    EXPECT_FALSE(service->addFile(video, {}, book));
    EXPECT_FALSE(service->addFile(video, {}, locked));
    EXPECT_FALSE(service->addFile(audioOnly, {}, locked));
    EXPECT_EQ(io->copies, 0);
    EXPECT_TRUE(musicFiles(volumeOf(audioOnly)).isEmpty());
    EXPECT_TRUE(musicFiles(volumeOf(video)).isEmpty());

    const auto movie = service->addFile(video, {}, clip);
    ASSERT_TRUE(movie) << movie.error.toStdString();
    EXPECT_EQ(service->track(video, *movie.value).value->kind, ml::kMovies);
    EXPECT_TRUE(service->addFile(audioOnly, {}, open));
}

TEST_F(DeviceTest, AReadOnlyVolumeIsListedAndEveryWriteRefused) {
    const QString volume = volumes.file(QStringLiteral("Phone"));
    QDir().mkpath(volume);
    ASSERT_TRUE(makeDeviceVolume(QFile::encodeName(volume).toStdString(), "Phone"));
    addRawTrack(QFile::encodeName(volume).toStdString(), "Old", ":iPod_Control:Music:F00:old.mp3");
    ASSERT_TRUE(
        QDir(volume).rename(QStringLiteral("iPod_Control"), QStringLiteral("iTunes_Control")));
    setManual(volume, QStringLiteral("iTunes_Control"));
    const QString db = volume + QStringLiteral("/iTunes_Control/iTunes/iTunesDB");
    const QByteArray before = contents(db);

    QString id;
    for (const ml::SourceInfo& s : service->sources())
        if (s.volumePath == volume) {
            EXPECT_FALSE(s.writable);
            id = s.persistentID;
        }
    ASSERT_FALSE(id.isEmpty());
    const auto all = playlistOfKind(id, ml::kLibraryPlaylistKind);
    ASSERT_EQ(all.fileTracks.size(), 1);
    EXPECT_EQ(all.fileTracks.front().name, QStringLiteral("Old"));

    const auto refused = service->addFile(id, {}, mp3(QStringLiteral("a.mp3")));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error.contains(QStringLiteral("read only")));
    EXPECT_FALSE(service->addPlaylist(id, QStringLiteral("p")));
    EXPECT_FALSE(service->modifyTrack(id, all.fileTracks.front().persistentID, {}));
    EXPECT_FALSE(service->removeTrack(id, all.persistentID, all.fileTracks.front().persistentID));
    EXPECT_EQ(io->copies, 0);
    EXPECT_EQ(contents(db), before);
}

TEST_F(DeviceTest, TheFirstWriteOfASessionKeepsThePreviousDatabase) {
    const QString id = device(QStringLiteral("Pod"));
    const QString volume = volumeOf(id);
    const QByteArray original = contents(database(volume));
    ASSERT_TRUE(service->addPlaylist(id, QStringLiteral("one")));
    const QString backup = database(volume) + QStringLiteral(".backup");
    EXPECT_EQ(contents(backup), original);
    ASSERT_TRUE(service->addPlaylist(id, QStringLiteral("two")));
    EXPECT_EQ(contents(backup), original);
    // A new session keeps what the device held when it began.
    const QByteArray second = contents(database(volume));
    start();
    ASSERT_TRUE(service->addPlaylist(id, QStringLiteral("three")));
    EXPECT_EQ(contents(backup), second);
}

// The session's safety copy of the database (a large one takes a good part of a second) is
// made while the first files are copied, and the new database written while it is still under
// way; yet it is whole and in place before the first write replaces the database.
TEST_F(DeviceTest, TheSafetyCopyOfTheDatabaseIsMadeWhileTheFirstFilesAreCopied) {
    const QString id = device(QStringLiteral("Pod"));
    const QString db = database(volumeOf(id));
    const QString backup = db + QStringLiteral(".backup");
    std::mutex mutex;
    QStringList replaced; // the database and its safety copy, in the order they were put in place
    std::promise<void> kept;
    std::atomic<bool> keptOnce{false};
    // On a slow device the safety copy is put in place only once the new database is written
    // beside the old one (at most 5 s): the two are made at the same time.
    std::atomic<bool> slowDevice{false}, writtenMeanwhile{false};
    io->beforeReplaceOf = [&](const QString& to) {
        const QString name = QFileInfo(to).fileName();
        if (!name.startsWith(QStringLiteral("iTunesDB")))
            return;
        if (to == backup) {
            for (int i = 0; slowDevice && i < 500 && !writtenMeanwhile; ++i) {
                writtenMeanwhile = QFileInfo::exists(db + QStringLiteral(".new"));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (!keptOnce.exchange(true))
                kept.set_value();
        }
        std::lock_guard guard(mutex);
        replaced.append(name);
    };

    // The song's copy lasts until the safety copy is in place (at most 10 s).
    const QByteArray original = contents(db);
    const QString song = mp3(QStringLiteral("song.mp3"));
    io->held = QStringLiteral("song.mp3");
    io->release = kept.get_future().share();
    std::future<void> begun = io->begun.get_future();
    auto added = std::async(std::launch::async, [&] { return service->addFile(id, {}, song); });
    ASSERT_EQ(begun.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const bool whileCopying =
        io->release.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(whileCopying) << "the safety copy waited until the copies were done";
    ASSERT_TRUE(added.get());
    ASSERT_TRUE(service->flush(id));
    EXPECT_EQ(contents(backup), original);
    EXPECT_NE(contents(db), original);
    EXPECT_EQ(replaced,
              (QStringList{QStringLiteral("iTunesDB.backup"), QStringLiteral("iTunesDB")}));

    // A new session on a slow device: its quick copy is done long before the safety copy.
    io->held.clear();
    start();
    replaced.clear();
    slowDevice = true;
    const QByteArray second = contents(db);
    ASSERT_TRUE(service->addFile(id, {}, mp3(QStringLiteral("quick.mp3"))));
    ASSERT_TRUE(service->flush(id));
    EXPECT_TRUE(writtenMeanwhile) << "the database was written only after the safety copy";
    EXPECT_EQ(contents(backup), second);
    EXPECT_EQ(replaced,
              (QStringList{QStringLiteral("iTunesDB.backup"), QStringLiteral("iTunesDB")}));
    io->beforeReplaceOf = nullptr;
}

TEST_F(DeviceTest, AWriteThatFailsPartWayLeavesTheOldDatabaseWhole) {
    const QString id = device(QStringLiteral("Pod"));
    const QString volume = volumeOf(id);
    ASSERT_TRUE(service->addPlaylist(id, QStringLiteral("before")));
    const QByteArray whole = contents(database(volume));
    const QString song = mp3(QStringLiteral("a.mp3"));

    // The media copy dies after 1000 bytes: its part is removed, the database untouched.
    io->copyLimit = 1000;
    EXPECT_FALSE(service->addFile(id, {}, song));
    EXPECT_TRUE(musicFiles(volume).isEmpty());
    EXPECT_EQ(contents(database(volume)), whole);

    // The finished database cannot be put in place: the copied file goes too, and the
    // service forgets the track it had added in memory.
    io->copyLimit = -1;
    io->failReplace = true;
    EXPECT_TRUE(service->addFile(id, {}, song));
    EXPECT_EQ(musicFiles(volume).size(), 1);
    EXPECT_FALSE(service->flush(id));
    EXPECT_FALSE(service->addPlaylist(id, QStringLiteral("lost")));
    EXPECT_TRUE(musicFiles(volume).isEmpty());
    EXPECT_EQ(contents(database(volume)), whole);
    EXPECT_TRUE(playlistOfKind(id, ml::kLibraryPlaylistKind).fileTracks.isEmpty());
    EXPECT_EQ(service->userPlaylists(id).value->size(), 7);
    EXPECT_EQ(QDir(itunesFolder(volume))
                  .entryList({QStringLiteral("*.new*")}, QDir::Files | QDir::Hidden),
              QStringList());

    // A full folder: no write may grow a file beyond a few bytes.
    io->failReplace = false;
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit tight = old;
    tight.rlim_cur = 2000;
    setrlimit(RLIMIT_FSIZE, &tight);
    const auto full = service->addPlaylist(id, QStringLiteral("full"));
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(full);
    EXPECT_EQ(contents(database(volume)), whole);
    EXPECT_EQ(QDir(itunesFolder(volume))
                  .entryList(QDir::Files | QDir::Hidden)
                  .filter(QStringLiteral(".new")),
              QStringList());

    ASSERT_TRUE(service->addFile(id, {}, song));
}

// A volume whose music folders were lost (as after a careless clean-up) gets them back, as
// many as the model keeps, and the file arrives.
TEST_F(DeviceTest, AVolumeWithoutMusicFoldersGetsThemOnTheFirstAdd) {
    const QString id = device(QStringLiteral("Pod"));
    const QString music = volumeOf(id) + QStringLiteral("/iPod_Control/Music");
    const int folders = int(QDir(music).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    ASSERT_GT(folders, 0);
    ASSERT_TRUE(QDir(music).removeRecursively());
    const auto added = service->addFile(id, {}, mp3(QStringLiteral("a.mp3"), tagged("A")));
    ASSERT_TRUE(added) << added.error.toStdString();
    // Lost again between two adds of one group (the first copy kept aside meanwhile): the
    // next add makes them again too.
    const QString first = service->track(id, *added.value).value->location;
    const QString aside = media.file(QStringLiteral("aside.mp3"));
    ASSERT_TRUE(QFile::rename(first, aside));
    ASSERT_TRUE(QDir(music).removeRecursively());
    const auto next = service->addFile(id, {}, mp3(QStringLiteral("b.mp3"), tagged("B")));
    ASSERT_TRUE(next) << next.error.toStdString();
    ASSERT_TRUE(QFile::rename(aside, first));
    ASSERT_TRUE(service->flush(id));
    EXPECT_EQ(QDir(music).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), folders);
    EXPECT_EQ(QDir(music).entryList(QDir::Dirs | QDir::NoDotAndDotDot).first(),
              QStringLiteral("F00"));
    QStringList locations;
    for (const QString& trackID : {*added.value, *next.value}) {
        const auto track = service->track(id, trackID);
        ASSERT_TRUE(track);
        EXPECT_TRUE(QFileInfo(track.value->location).isFile());
        locations.append(track.value->location);
    }
    locations.sort();
    QStringList onDevice = musicFiles(volumeOf(id));
    onDevice.sort();
    EXPECT_EQ(onDevice, locations);
}

// While a worker writes a device's database, the running state and the manual-management
// check, which the window asks on the main thread, answer without waiting for the write.
TEST_F(DeviceTest, TheChecksOfTheMainThreadDoNotWaitForADatabaseWrite) {
    const QString id = device(QStringLiteral("Pod"));
    ASSERT_TRUE(service->addFile(id, {}, mp3(QStringLiteral("a.mp3"))));
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    io->beforeReplace = [&] {
        if (first.exchange(false)) {
            entered.set_value();
            released.wait();
        }
    };
    auto commit = std::async(std::launch::async, [&] { return bool(service->flush(id)); });
    entered.get_future().wait();
    auto check = std::async(std::launch::async, [&] {
        return service->isRunning() && service->managedByHand(id).value.value_or(false);
    });
    const bool prompt = check.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    release.set_value();
    EXPECT_TRUE(prompt) << "the check waited for the write";
    EXPECT_TRUE(check.get());
    EXPECT_TRUE(commit.get());
    io->beforeReplace = nullptr;
}

TEST_F(DeviceTest, RemovingOffTheDeviceDeletesOnlyFilesInsideTheVolume) {
    const QString id = device(QStringLiteral("Pod"));
    const QString volume = volumeOf(id);
    const QString victim = volumes.file(QStringLiteral("victim.mp3"));
    QFile(victim).open(QIODevice::WriteOnly);
    const std::uint64_t raw =
        addRawTrack(QFile::encodeName(volume).toStdString(), "Escapee", ":..:victim.mp3");
    ASSERT_NE(raw, 0u);
    const QString track = ml::formatPersistentID(raw);
    ASSERT_TRUE(service->track(id, track));
    ASSERT_TRUE(
        service->removeTrack(id, playlistOfKind(id, ml::kLibraryPlaylistKind).persistentID, track));
    EXPECT_TRUE(QFileInfo::exists(victim));
    EXPECT_FALSE(service->track(id, track));
}

TEST_F(DeviceTest, CapacityAnswersTheVolumeAndTheSizesOfItsMedia) {
    const QString id = device(QStringLiteral("Pod"));
    const QString volume = volumeOf(id);
    const QString song = mp3(QStringLiteral("a.mp3"));
    const QString clip = media.file(QStringLiteral("c.mp4"));
    ASSERT_TRUE(makeMp4(QFile::encodeName(clip).toStdString(), "avc1"));
    ASSERT_TRUE(service->addFile(id, {}, song));
    ASSERT_TRUE(service->addFile(id, {}, clip));
    const auto c = service->capacity(id);
    ASSERT_TRUE(c);
    struct statvfs fs {};
    ASSERT_EQ(statvfs(QFile::encodeName(volume).constData(), &fs), 0);
    const double gb = 1024.0 * 1024.0 * 1024.0;
    // A volume that is a folder on the host's disk counts its own files as used, not the
    // host's: the used space holds at least the two media files and stays under the disk's.
    EXPECT_LE(c.value->totalGB, double(fs.f_blocks) * double(fs.f_frsize) / gb);
    const double used = c.value->totalGB - c.value->freeGB;
    EXPECT_GE(used + 1e-6, c.value->audioGB + c.value->videoGB);
    EXPECT_LT(used, c.value->audioGB + c.value->videoGB + 0.01);
    EXPECT_NEAR(c.value->freeGB, double(fs.f_bavail) * double(fs.f_frsize) / gb, 0.05);
    EXPECT_DOUBLE_EQ(c.value->audioGB, double(QFileInfo(song).size()) / gb);
    EXPECT_DOUBLE_EQ(c.value->videoGB, double(QFileInfo(clip).size()) / gb);
    EXPECT_FALSE(service->capacity(service->libraryID()));
}

TEST_F(DeviceTest, SourcesFollowTheVolumesFolderAndEjectDropsOne) {
    const QString id = device(QStringLiteral("Pod"));
    ASSERT_TRUE(service->eject(id));
    EXPECT_EQ(service->sources().size(), 1);
    EXPECT_FALSE(service->playlist(id, QStringLiteral("0")));
    EXPECT_FALSE(service->eject(service->libraryID()));

    // Unmounted and mounted again, it is back.
    const QString volume = volumes.file(QStringLiteral("Pod"));
    ASSERT_TRUE(QDir().rename(volume, media.file(QStringLiteral("away"))));
    EXPECT_EQ(service->sources().size(), 1);
    ASSERT_TRUE(QDir().rename(media.file(QStringLiteral("away")), volume));
    EXPECT_EQ(service->sources().size(), 2);

    service->quit();
    EXPECT_TRUE(service->sources().isEmpty());
    EXPECT_FALSE(service->userPlaylists(id));
}

// A commit that the full volume stops names the lack of room, not the temporary file the
// database was being written to.
TEST_F(DeviceTest, ACommitOntoAFullVolumeSaysThereIsNoSpace) {
    if (QProcess::execute(QStringLiteral("unshare"),
                          {QStringLiteral("-rm"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "no mount namespace on this machine";
    const QString volume = volumeOf(device(QStringLiteral("Pod")));
    for (int i = 0; i < 3; ++i)
        mp3(QStringLiteral("song%1.mp3").arg(i), tagged("Song"));
    service.reset();
    QProcess child;
    // libgpod keeps its write buffers when a write fails for lack of room; the tool ends at once.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-rm"), QStringLiteral(MEDIALIBRARY_FULL_COMMIT), home.path(),
                 volumes.path(), volume, media.path()});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(child.readAllStandardOutput()).trimmed(),
              foundation::reason::make(foundation::reason::kNoSpace));
}

// libgpod writes the database beside its place and renames it there; a rename it cannot make
// is reported by its cause, not by the temporary file it names.
TEST_F(DeviceTest, ADatabaseThatCannotBePutInPlaceIsReportedWithoutItsTemporaryFile) {
    const QString id = device(QStringLiteral("Pod"));
    const QString volume = volumeOf(id);
    const QString blocker = database(volume) + QStringLiteral(".new");
    ASSERT_TRUE(QDir().mkpath(blocker + QStringLiteral("/held")));
    ASSERT_TRUE(service->addFile(id, {}, mp3(QStringLiteral("a.mp3"))));
    const ml::Status flushed = service->flush(id);
    ASSERT_FALSE(flushed);
    EXPECT_FALSE(flushed.error.contains(QStringLiteral("iTunesDB"))) << flushed.error.toStdString();
    EXPECT_FALSE(flushed.error.contains(volume)) << flushed.error.toStdString();
    namespace why = velmora::foundation::reason;
    const auto reason = why::parse(flushed.error);
    ASSERT_TRUE(reason) << flushed.error.toStdString();
    EXPECT_EQ(reason->code, QLatin1String(why::kDatabaseNotSaved));
}

// The room an add sets aside for the database against what libgpod's write of it grows by:
// never less (a commit that runs out of room loses its whole group), and not so much more
// that songs which would fit are turned away. Each kind of tags is added to an empty device,
// then again to the same device read back from its volume.
TEST(DatabaseRoom, TheRoomSetAsideFollowsWhatTheWrittenDatabaseGrowsBy) {
    const auto repeat = [](const std::string& unit, std::size_t count) {
        std::string out;
        while (out.size() < count * unit.size())
            out += unit;
        return out;
    };
    const std::string words = repeat("Long tag words ", 40);
    struct Kind {
        const char* name;
        std::function<ml::gpod::Track(int)> track;
        bool inPlaylist = false;
    };
    const std::vector<Kind> kinds{
        {"short tags",
         [](int n) {
             ml::gpod::Track t;
             t.title = "Song " + std::to_string(n);
             t.artist = n % 3 ? "Band" : "Other Band";
             t.album = "Album " + std::to_string(n / 10);
             t.genre = "Pop";
             t.mediaType = ml::gpod::media::audio;
             return t;
         }},
        // As the full-device journey tags its songs: one artist and album for all.
        {"long tags",
         [&](int n) {
             ml::gpod::Track t;
             t.title = ("Track " + std::to_string(n) + " " + words).substr(0, 600);
             t.artist = words.substr(0, 600);
             t.album = "Album " + words.substr(0, 594);
             t.composer = words.substr(0, 600);
             t.mediaType = ml::gpod::media::audio;
             return t;
         }},
        // Every song an album and artist of its own, whose entries the database lists apart.
        {"long tags, an album each",
         [&](int n) {
             ml::gpod::Track t;
             t.title = words.substr(0, 300);
             t.artist = std::to_string(n) + words.substr(0, 400);
             t.album = std::to_string(n) + words.substr(0, 500);
             t.mediaType = ml::gpod::media::audio;
             return t;
         }},
        // A compilation's songs, grouped by their album artist.
        {"a compilation",
         [&](int n) {
             ml::gpod::Track t;
             t.title = "Song " + std::to_string(n);
             t.artist = "Guest " + std::to_string(n % 7);
             t.album = "Comp Album " + std::to_string(n % 3);
             t.albumArtist = "Various Artists";
             t.compilation = true;
             t.comment = words.substr(0, 100);
             t.discNumber = 1 + n % 2;
             t.mediaType = ml::gpod::media::audio;
             return t;
         }},
        // Letters outside the basic plane take two UTF-16 units each; every title starts
        // with a letter of its own.
        {"non-ASCII tags in a playlist",
         [&](int n) {
             ml::gpod::Track t;
             t.title =
                 std::string(1, char('A' + n % 26)) + repeat("\xF0\x9F\x8E\xB5 Lied \xC3\xBC ", 8);
             t.artist = repeat("\xE4\xB8\xAD\xE6\x96\x87\xF0\x9D\x84\x9E", n % 4 + 1);
             t.album = repeat("\xF0\x9F\x98\x80", 50 + n % 5);
             t.genre = "\xC3\x89lectro";
             t.show = repeat("\xF0\x9F\x93\xBB", 20);
             t.description = repeat("\xCE\xB1\xCE\xB2 ", 100);
             t.mediaType = ml::gpod::media::podcast;
             return t;
         },
         true},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const std::string volume = QFile::encodeName(folder.path()).toStdString();
        ASSERT_TRUE(makeDeviceVolume(volume, "Pod"));
        int added = 0;
        for (const int count : {1, 60}) {
            std::string error;
            std::unique_ptr<ml::gpod::Database> db = ml::gpod::Database::open(volume, &error);
            ASSERT_TRUE(db) << error;
            std::vector<std::uint64_t> lists;
            if (kind.inPlaylist)
                lists.push_back(added == 0 ? db->addPlaylist("Mix")
                                           : db->playlists(false).back().id);
            const std::string path = db->databasePath();
            ASSERT_TRUE(db->write(path, &error)) << error;
            const qint64 before = QFileInfo(QString::fromStdString(path)).size();
            std::uint64_t estimate = 0;
            for (int i = 0; i < count; ++i, ++added) {
                ml::gpod::Track track = kind.track(added);
                track.size = 12800;
                const std::string file = db->musicFolder() + "/F0" + std::to_string(added % 5) +
                                         "/S" + std::to_string(added) + ".mp3";
                estimate += db->bytesToAdd(track, file, lists.size());
                db->addTrack(track, file, lists);
            }
            ASSERT_TRUE(db->write(path, &error)) << error;
            const qint64 grown = QFileInfo(QString::fromStdString(path)).size() - before;
            EXPECT_GE(qint64(estimate), grown) << count << " tracks";
            EXPECT_LE(double(estimate), 1.15 * double(grown)) << count << " tracks";
        }
        std::string error;
        const auto read = ml::gpod::Database::open(volume, &error);
        ASSERT_TRUE(read) << error;
        EXPECT_EQ(read->tracks().size(), std::size_t(added));
    }
}

} // namespace
} // namespace velmora::testing
