// What a delete may remove from a device: tracks whose records name the device's own files, links
// in the music folders and lines planted in the device's copy journal, on players written by
// libgpod and by GNUpod, read back by libgpod.

#include "service_fixture.h"

#include "support/gnupod_device.h"
#include "support/gpod_device.h"

#include <gpod/itdb.h>

#include <sys/stat.h>
#include <thread>

namespace velmora::testing {
namespace {

using DeviceDeletesTest = ServiceTest;

std::string local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Points the records of the given tracks (by their order in the database) at other locations,
// in libgpod's colon form, as a faulty or hostile writer leaves them.
bool pointAt(const std::string& volume, const std::vector<std::pair<int, const char*>>& moves) {
    Itdb_iTunesDB* db = itdb_parse(volume.c_str(), nullptr);
    if (!db)
        return false;
    for (const auto& [index, location] : moves) {
        auto* track = static_cast<Itdb_Track*>(g_list_nth_data(db->tracks, guint(index)));
        if (!track)
            return itdb_free(db), false;
        g_free(track->ipod_path);
        track->ipod_path = g_strdup(location);
    }
    const bool ok = itdb_write(db, nullptr);
    itdb_free(db);
    return ok;
}

bool isLink(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath())) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QString sourceOn(ml::MediaLibrary& service, const QString& volume) {
    for (const ml::SourceInfo& s : service.sources())
        if (s.volumePath == QFileInfo(volume).absoluteFilePath())
            return s.persistentID;
    return {};
}

// Deletes the tracks from the device's library list in one write, as the device pane does.
void deleteTracks(ml::MediaLibrary& service, const QString& id, const QString& libraryList,
                  const std::vector<std::uint64_t>& tracks) {
    ml::MediaLibrary::WriteBatch batch;
    for (const std::uint64_t track : tracks)
        ASSERT_TRUE(service.removeTrack(id, libraryList, ml::formatPersistentID(track)));
    const ml::Status written = batch.finish();
    EXPECT_TRUE(written) << written.error.toStdString();
    EXPECT_EQ(batch.leftBehind(), QStringList());
}

std::vector<std::uint64_t> idsOf(const gpod::ReadBack& back) {
    std::vector<std::uint64_t> out;
    for (const gpod::ReadTrack& t : back.tracks)
        out.push_back(t.id);
    return out;
}

// Tracks whose records name the database, the preference files, the artwork and photo
// databases, a file above a music folder by "..", and the database through a numbered folder
// that is a link: each delete is written, and every one of those files stays.
TEST_F(DeviceDeletesTest, DeletingTracksThatNameTheDevicesOwnFilesKeepsThoseFiles) {
    gpod::Device shape = gpod::distinctFiles(7);
    shape.preferenceFiles = true;
    const auto made = gpod::makeDevice(local(volumes.path()), "Named", shape);
    ASSERT_TRUE(made);
    const QString volume = QString::fromStdString(made->volume);
    const QString control = volume + QStringLiteral("/iPod_Control");
    writeBytes(control + QStringLiteral("/Artwork/ArtworkDB"), "artwork");
    writeBytes(volume + QStringLiteral("/Photos/Photo Database"), "photos");
    ASSERT_TRUE(QFile::link(QStringLiteral("../iTunes"), control + QStringLiteral("/Music/F77")));
    ASSERT_TRUE(
        pointAt(made->volume, {{0, ":iPod_Control:iTunes:iTunesDB"},
                               {1, ":iPod_Control:iTunes:iTunesPrefs"},
                               {2, ":iPod_Control:Artwork:ArtworkDB"},
                               {3, ":Photos:Photo Database"},
                               {4, ":iPod_Control:Music:F00:..:..:iTunes:iTunesPrefs.plist"},
                               {5, ":iPod_Control:Music:F77:iTunesDB"}}));
    const gpod::ReadBack before = gpod::readDevice(made->volume);
    ASSERT_TRUE(before.ok);
    ASSERT_EQ(before.tracks.size(), 7u);
    // The write records the library's identity in the preference files: those must stay
    // there, the others stay as they were.
    const QStringList prefs{control + QStringLiteral("/iTunes/iTunesPrefs"),
                            control + QStringLiteral("/iTunes/iTunesPrefs.plist")};
    QMap<QString, QByteArray> kept;
    for (const char* name : {"/iPod_Control/Artwork/ArtworkDB", "/Photos/Photo Database"})
        kept.insert(QLatin1String(name), contents(volume + QLatin1String(name)));

    start(); // the records as rewritten above
    const QString id = sourceOn(*service, volume);
    ASSERT_FALSE(id.isEmpty());
    const QString all = playlistOfKind(id, ml::kLibraryPlaylistKind).persistentID;

    // The one naming the database first and alone, then the others together.
    deleteTracks(*service, id, all, {before.tracks[0].id});
    gpod::ReadBack after = gpod::readDevice(made->volume);
    ASSERT_TRUE(after.ok) << "the device's database is gone";
    EXPECT_EQ(after.tracks.size(), 6u);
    const std::vector<std::uint64_t> ids = idsOf(before);
    deleteTracks(*service, id, all, {ids.begin() + 1, ids.begin() + 6});

    after = gpod::readDevice(made->volume);
    ASSERT_TRUE(after.ok) << "the device's database is gone";
    ASSERT_EQ(after.tracks.size(), 1u);
    EXPECT_EQ(after.tracks[0].id, before.tracks[6].id);
    EXPECT_TRUE(after.tracks[0].fileExists);
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        EXPECT_EQ(contents(volume + it.key()), it.value()) << it.key().toStdString();
    for (const QString& file : prefs)
        EXPECT_GT(QFileInfo(file).size(), 0) << file.toStdString();
    EXPECT_TRUE(isLink(control + QStringLiteral("/Music/F77")));
}

// GNUpod writes its database from its own list of files: a path there naming the database
// becomes a track of the player. Deleting it keeps the database and the other track.
TEST_F(DeviceDeletesTest, ATrackAGNUpodPlayerListsAsItsDatabaseGoesWithoutIt) {
    const QString one = mp3(QStringLiteral("one.mp3"), tagged("One"));
    const QString two = mp3(QStringLiteral("two.mp3"), tagged("Two"));
    const auto made = gnupod::makeDevice(local(volumes.path()), "Gnu", {local(one), local(two)});
    ASSERT_TRUE(made);
    const QString volume = QString::fromStdString(made->volume);
    const QString list = volume + QStringLiteral("/iPod_Control/.gnupod/GNUtunesDB.xml");
    QByteArray xml = contents(list);
    const qsizetype at = xml.indexOf("path=\":iPod_Control:Music:");
    ASSERT_GE(at, 0) << xml.toStdString();
    xml.replace(at, xml.indexOf('"', at + 6) - at + 1, "path=\":iPod_Control:iTunes:iTunesDB\"");
    writeBytes(list, xml);
    ASSERT_TRUE(gnupod::addFiles(made->volume, {}));
    setManual(volume);
    const gpod::ReadBack before = gpod::readDevice(made->volume);
    ASSERT_TRUE(before.ok);
    ASSERT_EQ(before.tracks.size(), 2u);
    const auto named =
        std::find_if(before.tracks.begin(), before.tracks.end(), [](const gpod::ReadTrack& t) {
            return t.ipodPath == ":iPod_Control:iTunes:iTunesDB";
        });
    ASSERT_NE(named, before.tracks.end());

    start();
    const QString id = sourceOn(*service, volume);
    ASSERT_FALSE(id.isEmpty());
    deleteTracks(*service, id, playlistOfKind(id, ml::kLibraryPlaylistKind).persistentID,
                 {named->id});

    const gpod::ReadBack after = gpod::readDevice(made->volume);
    ASSERT_TRUE(after.ok) << "the device's database is gone";
    ASSERT_EQ(after.tracks.size(), 1u);
    EXPECT_NE(after.tracks[0].id, named->id);
    EXPECT_TRUE(after.tracks[0].fileExists);
}

// A track's file made a link, to a file outside the volume or to another track's file: the
// delete leaves the link and its target as they are.
TEST_F(DeviceDeletesTest, LinksInTheMusicFoldersStayWithTheirTargets) {
    gpod::Device shape = gpod::distinctFiles(3);
    shape.preferenceFiles = true;
    const auto made = gpod::makeDevice(local(volumes.path()), "Linked", shape);
    ASSERT_TRUE(made);
    const QString volume = QString::fromStdString(made->volume);
    const std::vector<gpod::MadeTrack> tracks = gpod::madeTracks(shape, *made);
    ASSERT_EQ(tracks.size(), 3u);
    TempFolder away;
    const QString outside = away.file(QStringLiteral("keep.mp3"));
    writeBytes(outside, "not the device's");
    const QString first = QString::fromStdString(tracks[0].file);
    const QString second = QString::fromStdString(tracks[1].file);
    const QString third = QString::fromStdString(tracks[2].file);
    const QByteArray thirdBytes = contents(third);
    ASSERT_TRUE(QFile::remove(first) && QFile::link(outside, first));
    ASSERT_TRUE(QFile::remove(second) && QFile::link(third, second));

    start();
    const QString id = sourceOn(*service, volume);
    ASSERT_FALSE(id.isEmpty());
    deleteTracks(*service, id, playlistOfKind(id, ml::kLibraryPlaylistKind).persistentID,
                 {tracks[0].id, tracks[1].id});

    EXPECT_TRUE(isLink(first));
    EXPECT_TRUE(isLink(second));
    EXPECT_EQ(contents(outside), QByteArray("not the device's"));
    EXPECT_EQ(contents(third), thirdBytes);
    const gpod::ReadBack after = gpod::readDevice(made->volume);
    ASSERT_TRUE(after.ok);
    ASSERT_EQ(after.tracks.size(), 1u);
    EXPECT_EQ(after.tracks[0].id, tracks[2].id);
}

// Lines planted in the device's own copy journal naming the database, the preference files, a
// file above a music folder and a link: listing the device removes only the unlisted media file
// the journal names.
TEST_F(DeviceDeletesTest, AJournalOnTheDeviceRemovesNothingButUnlistedMediaFiles) {
    gpod::Device shape = gpod::distinctFiles(2);
    shape.preferenceFiles = true;
    const auto made = gpod::makeDevice(local(volumes.path()), "Planted", shape);
    ASSERT_TRUE(made);
    const QString volume = QString::fromStdString(made->volume);
    const QString itunes = volume + QStringLiteral("/iPod_Control/iTunes/");
    const std::vector<gpod::MadeTrack> tracks = gpod::madeTracks(shape, *made);
    const QString folder = QFileInfo(QString::fromStdString(tracks[0].file)).absolutePath();
    const QString stray = folder + QStringLiteral("/stray.mp3");
    const QString link = folder + QStringLiteral("/link.mp3");
    writeBytes(stray, "left by a kill");
    ASSERT_TRUE(QFile::link(itunes + QStringLiteral("iTunesPrefs"), link));
    QMap<QString, QByteArray> kept;
    for (const char* name : {"iTunesDB", "iTunesPrefs", "iTunesPrefs.plist"})
        kept.insert(QLatin1String(name), contents(itunes + QLatin1String(name)));
    const QString music = folder.mid(volume.size());
    writeBytes(itunes + QStringLiteral("iTunesDB.copies"),
               "-/iPod_Control/iTunes/iTunesDB\n"
               "-/iPod_Control/iTunes/iTunesPrefs\n"
               "-/iPod_Control/iTunes/iTunesPrefs.plist\n-" +
                   QFile::encodeName(music) + "/../../iTunes/iTunesPrefs\n-" +
                   QFile::encodeName(music) + "/link.mp3\n-" + QFile::encodeName(music) +
                   "/stray.mp3\n");

    start(); // listed afresh: the journal is taken for a sweep
    ASSERT_FALSE(sourceOn(*service, volume).isEmpty());
    const QString sweepList = itunes + QStringLiteral("iTunesDB.copies.sweep");
    for (int i = 0; i < 1000 && (QFileInfo::exists(sweepList) || QFileInfo::exists(stray)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(QFileInfo::exists(stray));
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        EXPECT_EQ(contents(itunes + it.key()), it.value()) << it.key().toStdString();
    EXPECT_TRUE(isLink(link));
    const gpod::ReadBack after = gpod::readDevice(made->volume);
    ASSERT_TRUE(after.ok) << "the device's database is gone";
    ASSERT_EQ(after.tracks.size(), 2u);
    for (const gpod::ReadTrack& t : after.tracks)
        EXPECT_TRUE(t.fileExists) << t.ipodPath;
}

// A GNUpod player whose copy journal holds 300,000 distinct groups (3.3 MB, within the journal's
// cap): it is listed at once, and its sweep removes the one unlisted copy a journalled group
// left while the player's own song stays.
TEST_F(DeviceDeletesTest, APlayerWithAHugeCopyJournalIsListedAtOnce) {
    const QString song = mp3(QStringLiteral("kept.mp3"));
    const auto made = gnupod::makeDevice(local(volumes.path()), "PodJ", {local(song)});
    ASSERT_TRUE(made) << "GNUpod wrote no player";
    const QString volume = QString::fromStdString(made->volume);
    QByteArray lines;
    lines.reserve(300000 * 11);
    for (int i = 0; i < 300000; ++i)
        lines += QByteArray("vm") + QByteArray::number(i, 16).rightJustified(8, '0') + '\n';
    writeBytes(volume + QStringLiteral("/iPod_Control/iTunes/iTunesDB.copies"), lines);
    const QString stray = volume + QStringLiteral("/iPod_Control/Music/F00/vm0000002a_0001.mp3");
    writeBytes(stray, "left by a kill");

    const auto began = std::chrono::steady_clock::now();
    start();
    ASSERT_FALSE(sourceOn(*service, volume).isEmpty());
    for (int i = 0; i < 3000 && QFileInfo::exists(stray); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Minutes while each group was checked against every other; well under a second now.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
    EXPECT_FALSE(QFileInfo::exists(stray));
    const gpod::ReadBack after = gpod::readDevice(made->volume);
    ASSERT_TRUE(after.ok);
    ASSERT_EQ(after.tracks.size(), 1u);
    EXPECT_TRUE(after.tracks[0].fileExists);
}

// What sits at the journal's scratch names and is no regular file (a pipe, a link) is the
// device's, not ours: listing the device, sweeping and writing leave it.
TEST_F(DeviceDeletesTest, APipeOrALinkAtTheJournalsNamesStays) {
    const auto made = gpod::makeDevice(local(volumes.path()), "Scratch", gpod::distinctFiles(1));
    ASSERT_TRUE(made);
    const QString itunes =
        QString::fromStdString(made->volume) + QStringLiteral("/iPod_Control/iTunes/");
    const QString sweepList = itunes + QStringLiteral("iTunesDB.copies.sweep");
    const QString journal = itunes + QStringLiteral("iTunesDB.copies");
    ASSERT_EQ(::mkfifo(QFile::encodeName(sweepList).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(itunes + QStringLiteral("iTunesDB"), journal));

    start();
    ASSERT_FALSE(sourceOn(*service, QString::fromStdString(made->volume)).isEmpty());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(sweepList).constData(), &st), 0) << "the pipe is gone";
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(isLink(journal)) << "the link is gone";
    EXPECT_TRUE(gpod::readDevice(made->volume).ok);
}

} // namespace
} // namespace velmora::testing
