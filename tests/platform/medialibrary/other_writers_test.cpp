// Devices as other software leaves them, made by libgpod itself, and every outcome read back
// through libgpod's own parser.

#include "service_fixture.h"

#include "ipoddb_api/iPodDBControl.h"
#include "support/gpod_device.h"
#include "support/velmora_bin.h"

#include <gpod/itdb.h>

#include <algorithm>
#include <optional>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace velmora::testing {
namespace {

using OtherWritersTest = ServiceTest;

std::string local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString itunesFile(const QString& volume, const char* name) {
    return volume + QStringLiteral("/iPod_Control/iTunes/") + QLatin1String(name);
}

QString sourceOn(ml::MediaLibrary& service, const QString& volume) {
    for (const ml::SourceInfo& s : service.sources())
        if (s.volumePath == QFileInfo(volume).absoluteFilePath())
            return s.persistentID;
    return {};
}

const gpod::ReadTrack* titled(const gpod::ReadBack& back, const std::string& title) {
    for (const gpod::ReadTrack& t : back.tracks)
        if (t.title == title)
            return &t;
    return nullptr;
}

// iTunes_Control/iTunes holds only what libgpod wrote: devlatch makes the preference file,
// flag off as a device's own software would, then sets it; adds and edits then go through.
TEST_F(OtherWritersTest, ADeviceWithoutPreferenceFilesIsSwitchedByDevlatchThenWritten) {
    if (velmoraBin("devlatch").empty())
        GTEST_SKIP() << kVelmoraBinHint;
    const auto made = gpod::makeDevice(local(volumes.path()), "Plain", gpod::withoutPreferences(2));
    ASSERT_TRUE(made);
    const QString volume = QString::fromStdString(made->volume);
    ASSERT_FALSE(QFileInfo::exists(itunesFile(volume, "iTunesPrefs.plist")));
    const QString id = sourceOn(*service, volume);
    ASSERT_FALSE(id.isEmpty());
    EXPECT_FALSE(*service->managedByHand(id).value);

    ASSERT_EQ(devlatch(home.path(), volumes.path(), {"-check", "Plain"}), 0);
    EXPECT_EQ(devlatch(home.path(), volumes.path(), {"-is_check", "Plain"}), 1);
    EXPECT_TRUE(*service->managedByHand(id).value);

    const auto added = service->addFile(id, {}, mp3(QStringLiteral("new.mp3"), tagged("New")));
    ASSERT_TRUE(added) << added.error.toStdString();
    ASSERT_TRUE(service->flush(id));
    ml::TrackFields rename;
    rename.name = QStringLiteral("Renamed");
    rename.rating = 80;
    const ml::Status edited =
        service->modifyTrack(id, ml::formatPersistentID(made->trackIds.front()), rename);
    ASSERT_TRUE(edited) << edited.error.toStdString();

    const gpod::ReadBack back = gpod::readDevice(made->volume);
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.tracks.size(), 3u);
    const gpod::ReadTrack* arrived = titled(back, "New");
    ASSERT_TRUE(arrived);
    EXPECT_TRUE(arrived->fileExists);
    const gpod::ReadTrack* renamed = titled(back, "Renamed");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->id, made->trackIds.front());
    EXPECT_EQ(renamed->rating, 80);
}

// Plays counted on the device and its on-the-go list are merged once: after two writes, and
// after the device is opened again for a third, libgpod reads each play once.
TEST_F(OtherWritersTest, TheDevicesOneShotFilesAreMergedByOneWriteOnly) {
    gpod::Device shape = gpod::withPlayCountsAndOnTheGo();
    shape.preferenceFiles = true;
    const auto made = gpod::makeDevice(local(volumes.path()), "Played", shape);
    ASSERT_TRUE(made);
    const QString volume = QString::fromStdString(made->volume);
    ASSERT_TRUE(QFileInfo::exists(itunesFile(volume, "Play Counts")));
    ASSERT_TRUE(QFileInfo::exists(itunesFile(volume, "OTGPlaylistInfo")));
    const gpod::ReadBack before = gpod::readDevice(made->volume);
    ASSERT_TRUE(before.ok);
    const auto playCounts = [](const gpod::ReadBack& back) {
        std::vector<int> counts;
        for (const gpod::ReadTrack& t : back.tracks)
            counts.push_back(t.playCount);
        std::sort(counts.begin(), counts.end());
        return counts;
    };
    ASSERT_EQ(playCounts(before), (std::vector<int>{8, 9, 10}));

    const QString id = sourceOn(*service, volume);
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(service->addPlaylist(id, QStringLiteral("One")));
    ASSERT_TRUE(service->addPlaylist(id, QStringLiteral("Two")));
    start();
    ASSERT_TRUE(service->addPlaylist(sourceOn(*service, volume), QStringLiteral("Three")));

    const gpod::ReadBack after = gpod::readDevice(made->volume);
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(playCounts(after), (std::vector<int>{8, 9, 10}));
    // The master, the on-the-go list as merged once, and the three made here.
    EXPECT_EQ(after.playlists.size(), before.playlists.size() + 3);
    // As the device's own software leaves them after such a write.
    EXPECT_FALSE(QFileInfo::exists(itunesFile(volume, "Play Counts")));
    EXPECT_TRUE(QFileInfo::exists(itunesFile(volume, "Play Counts.bak")));
    EXPECT_FALSE(QFileInfo::exists(itunesFile(volume, "OTGPlaylistInfo")));
}

// A device keeps each later on-the-go list in a numbered file beside the first: merged once
// too, not listed again after every write.
TEST_F(OtherWritersTest, NumberedOnTheGoListsAreMergedByOneWriteOnly) {
    gpod::Device shape = gpod::withPlayCountsAndOnTheGo();
    shape.preferenceFiles = true;
    const auto made = gpod::makeDevice(local(volumes.path()), "Lists", shape);
    ASSERT_TRUE(made);
    const QString volume = QString::fromStdString(made->volume);
    const QByteArray onTheGo = contents(itunesFile(volume, "OTGPlaylistInfo"));
    ASSERT_TRUE(QFile::copy(itunesFile(volume, "OTGPlaylistInfo"),
                            itunesFile(volume, "OTGPlaylistInfo_1")));
    const gpod::ReadBack before = gpod::readDevice(made->volume);
    ASSERT_TRUE(before.ok);

    const QString id = sourceOn(*service, volume);
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(service->addPlaylist(id, QStringLiteral("One")));
    ASSERT_TRUE(service->addPlaylist(id, QStringLiteral("Two")));

    const gpod::ReadBack after = gpod::readDevice(made->volume);
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(after.playlists.size(), before.playlists.size() + 2);
    EXPECT_FALSE(QFileInfo::exists(itunesFile(volume, "OTGPlaylistInfo_1")));

    // The device then makes one new on-the-go list: only that one is added.
    {
        QFile file(itunesFile(volume, "OTGPlaylistInfo"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(onTheGo);
    }
    const gpod::ReadBack played = gpod::readDevice(made->volume);
    ASSERT_TRUE(played.ok);
    EXPECT_EQ(played.playlists.size(), after.playlists.size() + 1);
}

gpod::Device managedByHand() {
    gpod::Device shape = gpod::distinctFiles(2);
    shape.preferenceFiles = true;
    return shape;
}

// A folder the database writer writes into, made a link to a folder outside: the write is
// refused before anything is written there, and the device's database is as it was.
TEST_F(OtherWritersTest, AWriteNeverFollowsAFolderLinkOutOfTheVolume) {
    TempFolder outside;
    for (const char* folder : {"Artwork", "Device", "ARTWORK"}) {
        const auto made = gpod::makeDevice(local(volumes.path()), folder, managedByHand());
        ASSERT_TRUE(made);
        const QString volume = QString::fromStdString(made->volume);
        const QString control = volume + QStringLiteral("/iPod_Control/");
        const QString target = outside.file(QLatin1String(folder));
        ASSERT_TRUE(QDir().mkpath(target));
        for (const QString& existing : QDir(control).entryList(
                 {QLatin1String(folder)}, QDir::AllEntries | QDir::NoDotAndDotDot))
            ASSERT_TRUE(QDir(control + existing).removeRecursively());
        ASSERT_TRUE(QFile::link(target, control + QLatin1String(folder)));
        const gpod::ReadBack before = gpod::readDevice(made->volume);

        const QString id = sourceOn(*service, volume);
        ASSERT_FALSE(id.isEmpty());
        EXPECT_FALSE(service->addPlaylist(id, QStringLiteral("Outward"))) << folder;
        EXPECT_TRUE(QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            << folder;
        EXPECT_EQ(gpod::readDevice(made->volume).playlists, before.playlists) << folder;
    }
}

// Points the second track's record at the first track's file, as a database another writer
// left holding one file under two tracks.
bool shareFirstFile(const std::string& volume) {
    Itdb_iTunesDB* db = itdb_parse(volume.c_str(), nullptr);
    if (!db || !db->tracks || !db->tracks->next) {
        itdb_free(db);
        return false;
    }
    auto* first = static_cast<Itdb_Track*>(db->tracks->data);
    auto* second = static_cast<Itdb_Track*>(db->tracks->next->data);
    g_free(second->ipod_path);
    second->ipod_path = g_strdup(first->ipod_path);
    second->size = first->size;
    const bool ok = itdb_write(db, nullptr);
    itdb_free(db);
    return ok;
}

// The device libgpod made of shape, its first two tracks sharing one file, as libgpod reads it.
struct SharedFileDevice {
    gpod::Made made;
    gpod::ReadBack before;
};
std::optional<SharedFileDevice> withSharedFile(const QString& volumes, const char* name,
                                               const gpod::Device& shape) {
    const auto made = gpod::makeDevice(local(volumes), name, shape);
    if (!made || !shareFirstFile(made->volume))
        return std::nullopt;
    gpod::ReadBack before = gpod::readDevice(made->volume);
    if (!before.ok || before.tracks.size() != shape.tracks.size() ||
        before.tracks[0].ipodPath != before.tracks[1].ipodPath || !before.tracks[0].fileExists)
        return std::nullopt;
    return SharedFileDevice{*made, std::move(before)};
}

// Deleting one of two tracks that share a file leaves the file to the track that stays: no
// track is listed without its file.
TEST_F(OtherWritersTest, DeletingATrackKeepsTheFileAnotherTrackStillLists) {
    const auto device = withSharedFile(volumes.path(), "Shared", managedByHand());
    ASSERT_TRUE(device);
    const gpod::Made& made = device->made;
    const gpod::ReadBack& before = device->before;

    const QString id = sourceOn(*service, QString::fromStdString(made.volume));
    ASSERT_FALSE(id.isEmpty());
    const ml::PlaylistInfo all = playlistOfKind(id, ml::kLibraryPlaylistKind);
    ASSERT_TRUE(
        service->removeTrack(id, all.persistentID, ml::formatPersistentID(before.tracks[0].id)));
    ASSERT_TRUE(service->flush(id));

    const gpod::ReadBack after = gpod::readDevice(made.volume);
    ASSERT_TRUE(after.ok);
    ASSERT_EQ(after.tracks.size(), 1u);
    EXPECT_EQ(after.tracks[0].id, before.tracks[1].id);
    EXPECT_TRUE(after.tracks[0].fileExists) << after.tracks[0].ipodPath;
}

// A large delete whose device is pulled while the files go: the database is written without
// the tracks, the user hears that files stay, and the next opening removes every one of them
// while the files of the tracks kept, one shared with a deleted track, stay.
TEST_F(OtherWritersTest, FilesALargeDeleteLeftWhenTheDeviceWentGoAtTheNextOpening) {
    gpod::Device shape = gpod::large(1500);
    shape.preferenceFiles = true;
    const auto device = withSharedFile(volumes.path(), "Pulled", shape);
    ASSERT_TRUE(device);
    const gpod::ReadBack& before = device->before;
    const QString volume = QString::fromStdString(device->made.volume);
    const auto onDisk = [&](const gpod::ReadTrack& t) {
        QString path = QString::fromStdString(t.ipodPath);
        path.replace(QLatin1Char(':'), QLatin1Char('/'));
        return volume + path;
    };
    // The first track goes (its file stays for the second), the second and the last ten stay.
    std::vector<gpod::ReadTrack> deleted, kept{before.tracks[1]};
    deleted.push_back(before.tracks[0]);
    for (std::size_t i = 2; i < before.tracks.size(); ++i)
        (i + 10 < before.tracks.size() ? deleted : kept).push_back(before.tracks[i]);

    const QString id = sourceOn(*service, volume);
    ASSERT_FALSE(id.isEmpty());
    const ml::PlaylistInfo all = playlistOfKind(id, ml::kLibraryPlaylistKind);
    TempFolder away;
    const QString pulled = away.file(QStringLiteral("Pulled"));
    std::atomic<int> removals{0};
    io->beforeRemove = [&](const QString&) {
        if (++removals == 400)
            QDir().rename(volume, pulled);
    };
    QStringList left;
    {
        ml::MediaLibrary::WriteBatch batch;
        for (const gpod::ReadTrack& t : deleted)
            ASSERT_TRUE(service->removeTrack(id, all.persistentID, ml::formatPersistentID(t.id)));
        EXPECT_TRUE(batch.finish());
        left = batch.leftBehind();
    }
    io->beforeRemove = nullptr;
    ASSERT_TRUE(QFileInfo::exists(pulled)) << "the device was never pulled";
    ASSERT_TRUE(QDir().rename(pulled, volume));
    EXPECT_EQ(left.size(), 1);
    EXPECT_TRUE(left.join(QLatin1Char(' ')).contains(QStringLiteral("The device went")))
        << left.join(QLatin1Char(' ')).toStdString();

    const gpod::ReadBack written = gpod::readDevice(device->made.volume);
    ASSERT_TRUE(written.ok);
    ASSERT_EQ(written.tracks.size(), kept.size());
    int stranded = 0;
    for (const gpod::ReadTrack& t : deleted)
        stranded += t.ipodPath != before.tracks[1].ipodPath && QFileInfo::exists(onDisk(t));
    ASSERT_GT(stranded, 0) << "the unplug left no file";

    // Plugged in again: the service opens the device afresh.
    start();
    ASSERT_EQ(sourceOn(*service, volume), id);
    const QString sweepList = itunesFile(volume, "iTunesDB.copies.sweep");
    for (int i = 0; i < 1000 && QFileInfo::exists(sweepList); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(QFileInfo::exists(sweepList));
    for (const gpod::ReadTrack& t : deleted)
        EXPECT_TRUE(t.ipodPath == before.tracks[1].ipodPath || !QFileInfo::exists(onDisk(t)))
            << t.ipodPath;
    const gpod::ReadBack after = gpod::readDevice(device->made.volume);
    ASSERT_TRUE(after.ok);
    ASSERT_EQ(after.tracks.size(), kept.size());
    for (const gpod::ReadTrack& t : after.tracks)
        EXPECT_TRUE(t.fileExists) << t.title << " " << t.ipodPath;
}

// Cover art written by libgpod for every track of a device.
bool giveCovers(const std::string& volume) {
    QByteArray picture = "P6 64 64 255\n";
    for (int i = 0; i < 64 * 64 * 3; ++i)
        picture += char(i * 7);
    Itdb_iTunesDB* db = itdb_parse(volume.c_str(), nullptr);
    if (!db)
        return false;
    for (GList* l = db->tracks; l; l = l->next)
        itdb_track_set_thumbnails_from_data(static_cast<Itdb_Track*>(l->data),
                                            reinterpret_cast<const guchar*>(picture.constData()),
                                            gsize(picture.size()));
    const bool ok = itdb_write(db, nullptr);
    itdb_free(db);
    return ok;
}

// A thumbnail file made a link to a file outside: deleting a track, whose cover libgpod then
// cuts out of that file, leaves the file outside as it was.
TEST_F(OtherWritersTest, AWriteNeverFollowsAThumbnailFileLinkOutOfTheVolume) {
    const auto made = gpod::makeDevice(local(volumes.path()), "Covers", managedByHand());
    ASSERT_TRUE(made);
    ASSERT_TRUE(giveCovers(made->volume));
    const QString artwork =
        QString::fromStdString(made->volume) + QStringLiteral("/iPod_Control/Artwork");
    const QStringList thumbs = QDir(artwork).entryList({QStringLiteral("*.ithmb")}, QDir::Files);
    ASSERT_FALSE(thumbs.isEmpty());
    TempFolder outside;
    const QString mine = outside.file(QStringLiteral("mine"));
    ASSERT_TRUE(QFile::rename(artwork + QLatin1Char('/') + thumbs.front(), mine));
    ASSERT_TRUE(QFile::link(mine, artwork + QLatin1Char('/') + thumbs.front()));
    const QByteArray before = contents(mine);

    const QString id = sourceOn(*service, QString::fromStdString(made->volume));
    ASSERT_FALSE(id.isEmpty());
    service->removeTrack(id, playlistOfKind(id, ml::kMusic).persistentID,
                         ml::formatPersistentID(made->trackIds.front()));
    service->flush(id);
    const QByteArray after = contents(mine);
    EXPECT_TRUE(after == before) << "the file outside went from " << before.size() << " to "
                                 << after.size() << " bytes";
}

// Opens of a file, counted by the kernel as they happen.
class OpenWatch {
public:
    explicit OpenWatch(const QString& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN);
    }
    ~OpenWatch() { ::close(fd_); }
    int opens() {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + got;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                count += (event->mask & IN_OPEN) != 0;
                at += sizeof(inotify_event) + event->len;
            }
        return count;
    }

private:
    int fd_;
};

// A database that cannot be read is refused once; the service does not read it again at
// every look until the file changes, and then lists the device.
TEST_F(OtherWritersTest, AnUnreadableDatabaseIsReadAgainOnlyOnceItChanges) {
    const auto made = gpod::makeDevice(local(volumes.path()), "Broken", managedByHand());
    ASSERT_TRUE(made);
    const QString database = itunesFile(QString::fromStdString(made->volume), "iTunesDB");
    const QByteArray good = contents(database);
    QByteArray broken = good;
    broken.truncate(good.size() / 2);
    {
        QFile file(database);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(broken);
    }
    OpenWatch watch(database);
    EXPECT_EQ(service->sources().size(), 1);
    EXPECT_GT(watch.opens(), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(service->sources().size(), 1);
    EXPECT_EQ(watch.opens(), 0);

    {
        QFile file(database);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(good);
    }
    EXPECT_EQ(service->sources().size(), 2);
}

// A database past the size the device manager's reader once took, yet far below what any
// reader refuses: the service lists the device and the device manager's reader reads it too.
TEST_F(OtherWritersTest, BothReadersTakeTheSameLargeDatabase) {
    const auto made = gpod::makeDevice(local(volumes.path()), "Large", managedByHand());
    ASSERT_TRUE(made);
    const QString folder =
        QString::fromStdString(made->volume) + QStringLiteral("/iPod_Control/iTunes");
    // Grown with a hole past its records: no room on the disk, and libgpod reads it still.
    ASSERT_EQ(::truncate(QFile::encodeName(folder + QStringLiteral("/iTunesDB")).constData(),
                         off_t(260) << 20),
              0);
    EXPECT_FALSE(sourceOn(*service, QString::fromStdString(made->volume)).isEmpty());
    CiPodDBControl reader;
    EXPECT_GT(reader.Read(QFile::encodeName(folder).constData()), 0);
}

} // namespace
} // namespace velmora::testing
