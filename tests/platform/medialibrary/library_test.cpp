// The library side of the service: running state, identity file, adding with tags and the
// copy preference, playlists and edits.

#include "service_fixture.h"

#include "platform/medialibrary/identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace velmora::testing {
namespace {

using LibraryTest = ServiceTest;

// The 300 ms in Options is the launch delay. Before launch(), and during the delay after it, the
// service is not running, lists no sources and refuses calls such as addPlaylist.
TEST_F(LibraryTest, LaunchTakesAMomentAndNothingAnswersUntilThen) {
    service = std::make_unique<ml::MediaLibrary>(
        ml::MediaLibrary::Options{home.path(), volumes.path(), std::chrono::milliseconds(300), io});
    EXPECT_FALSE(service->isRunning());
    EXPECT_TRUE(service->sources().isEmpty());
    EXPECT_FALSE(service->addPlaylist(service->libraryID(), QStringLiteral("x")));
    service->launch();
    EXPECT_FALSE(service->isRunning());
    // 350 ms leaves 50 ms of margin past the 300 ms delay.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    EXPECT_TRUE(service->isRunning());
    ASSERT_EQ(service->sources().size(), 1);
    // After quit the service reports stopped again and lists no sources.
    service->quit();
    EXPECT_FALSE(service->isRunning());
    EXPECT_TRUE(service->sources().isEmpty());
}

// The library ID is 16 uppercase characters. The same value is stored in the identity file as
// bytes 52 to 59, read here as a big-endian 64-bit number and formatted back with
// formatPersistentID.
TEST_F(LibraryTest, IdentityFileIsMadeOnceAndNamesTheLibrarySource) {
    const QString lib = service->libraryID();
    ASSERT_EQ(lib.size(), 16);
    EXPECT_EQ(lib, lib.toUpper());
    const QByteArray file = contents(home.file(QStringLiteral("Music/iTunes/iTunes Library")));
    ASSERT_GE(file.size(), 61);
    quint64 stored = 0;
    for (int i = 52; i < 60; ++i)
        stored = stored << 8 | static_cast<quint8>(file[i]);
    EXPECT_EQ(ml::formatPersistentID(stored), lib);

    // After the restart the ID must be the same and the identity file unchanged byte for byte, so
    // the file is written only when it is first made.
    start();
    EXPECT_EQ(service->libraryID(), lib);
    EXPECT_EQ(contents(home.file(QStringLiteral("Music/iTunes/iTunes Library"))), file);
    const auto sources = service->sources();
    EXPECT_EQ(sources.front().kind, ml::kLibrarySourceKind);
}

// The copy preference starts out on. The added file is copied to Media/Artist/Album/<title>.mp3,
// its tags fill the track, and it is listed under Music and the library playlist but not under
// Movies.
TEST_F(LibraryTest, AddReadsTagsCopiesIntoTheMediaFolderAndFilesUnderItsCategory) {
    Mp3Tags tags = tagged("Título", "Artist", "Album", "Rock");
    tags.comment = "notes", tags.composer = "Composer", tags.year = 1999, tags.track = 7;
    tags.picture = true;
    const QString song = mp3(QStringLiteral("song.mp3"), tags);
    const QString lib = service->libraryID();
    EXPECT_TRUE(*service->copyFilesToMediaFolder().value);
    const auto added = service->addFile(lib, {}, song);
    ASSERT_TRUE(added) << added.error.toStdString();

    const ml::PlaylistInfo music = playlistOfKind(lib, ml::kMusic);
    ASSERT_EQ(music.fileTracks.size(), 1);
    const ml::TrackInfo& t = music.fileTracks.front();
    EXPECT_EQ(t.persistentID, *added.value);
    EXPECT_EQ(t.name, QStringLiteral("Título"));
    EXPECT_EQ(t.artist, QStringLiteral("Artist"));
    EXPECT_EQ(t.album, QStringLiteral("Album"));
    EXPECT_EQ(t.composer, QStringLiteral("Composer"));
    EXPECT_EQ(t.genre, QStringLiteral("Rock"));
    EXPECT_EQ(t.description, QStringLiteral("notes"));
    EXPECT_EQ(t.year, 1999);
    EXPECT_EQ(t.trackNumber, 7);
    EXPECT_EQ(t.kind, ml::kMusic);
    EXPECT_EQ(t.time, QStringLiteral("0:01"));
    ASSERT_EQ(t.artworks.size(), 1);
    // The artwork is checked only by its leading PNG signature bytes.
    EXPECT_TRUE(t.artworks.front().startsWith("\x89PNG"));
    EXPECT_EQ(t.location, home.file(QStringLiteral("Music/iTunes/Media/Artist/Album/Título.mp3")));
    EXPECT_EQ(contents(t.location), contents(song));
    EXPECT_TRUE(playlistOfKind(lib, ml::kMovies).fileTracks.isEmpty());
    EXPECT_EQ(playlistOfKind(lib, ml::kLibraryPlaylistKind).fileTracks.size(), 1);

    // A second file of the same title does not replace the first copy.
    const auto again = service->addFile(lib, {}, song);
    ASSERT_TRUE(again);
    EXPECT_EQ(service->track(lib, *again.value).value->location,
              home.file(QStringLiteral("Music/iTunes/Media/Artist/Album/Título 1.mp3")));
}

// start() restarts the service, so reading false afterwards shows that the preference persisted.
TEST_F(LibraryTest, WithoutTheCopyPreferenceTheTrackReferencesTheFileAndThePreferenceIsKept) {
    const QString lib = service->libraryID();
    ASSERT_TRUE(service->setCopyFilesToMediaFolder(false));
    start();
    EXPECT_FALSE(*service->copyFilesToMediaFolder().value);
    const QString song = mp3(QStringLiteral("in place.mp3"));
    const auto added = service->addFile(lib, {}, song);
    ASSERT_TRUE(added);
    // The track is looked up by the lowercased ID, so ID lookups ignore case.
    const auto t = service->track(lib, added.value->toLower());
    ASSERT_TRUE(t);
    EXPECT_EQ(t.value->location, song);
    // With no tags the name comes from the file name without its extension, and with copying off
    // no media folder is ever created.
    EXPECT_EQ(t.value->name, QStringLiteral("in place"));
    EXPECT_FALSE(QFileInfo::exists(service->mediaFolder()));
}

// Adding into the TV Shows category sets the kind. Caller fields beat the tag title, while tag
// fields the caller left unset, such as artist, still come through. Rating 140 comes back as 100,
// with ratingKind "user".
TEST_F(LibraryTest, CallerFieldsAndTheTargetCategoryWinOverTags) {
    const QString lib = service->libraryID();
    const ml::PlaylistInfo shows = playlistOfKind(lib, ml::kTVShows);
    ml::TrackFields fields;
    fields.name = QStringLiteral("Episode");
    fields.show = QStringLiteral("Show");
    fields.seasonNumber = 2;
    fields.rating = 140;
    const auto added = service->addFile(
        lib, shows.persistentID, mp3(QStringLiteral("e.mp3"), tagged("tag title", "a")), fields);
    ASSERT_TRUE(added);
    const ml::TrackInfo t = *service->track(lib, *added.value).value;
    EXPECT_EQ(t.name, QStringLiteral("Episode"));
    EXPECT_EQ(t.artist, QStringLiteral("a"));
    EXPECT_EQ(t.show, QStringLiteral("Show"));
    EXPECT_EQ(t.seasonNumber, 2);
    EXPECT_EQ(t.rating, 100);
    EXPECT_EQ(t.ratingKind, QStringLiteral("user"));
    EXPECT_EQ(t.kind, ml::kTVShows);
    EXPECT_EQ(playlistOfKind(lib, ml::kTVShows).fileTracks.size(), 1);
    EXPECT_TRUE(playlistOfKind(lib, ml::kMusic).fileTracks.isEmpty());
}

// A text file, a missing file and an unknown target playlist are all refused.
TEST_F(LibraryTest, RefusedAdditionsLeaveNothingBehind) {
    const QString lib = service->libraryID();
    const QString text = media.file(QStringLiteral("notes.txt"));
    QFile(text).open(QIODevice::WriteOnly);
    EXPECT_FALSE(service->addFile(lib, {}, text));
    EXPECT_FALSE(service->addFile(lib, {}, media.file(QStringLiteral("missing.mp3"))));
    EXPECT_FALSE(
        service->addFile(lib, QStringLiteral("0123456789ABCDEF"), mp3(QStringLiteral("a.mp3"))));

    // With io's copyLimit at 1000 the add fails after one copy attempt. The album folder is left
    // empty and the library playlist has no track.
    io->copyLimit = 1000;
    EXPECT_FALSE(
        service->addFile(lib, {}, mp3(QStringLiteral("b.mp3"), tagged("b", "Artist", "Album"))));
    EXPECT_EQ(io->copies, 1);
    EXPECT_TRUE(QDir(home.file(QStringLiteral("Music/iTunes/Media/Artist/Album"))).isEmpty());
    EXPECT_TRUE(playlistOfKind(lib, ml::kLibraryPlaylistKind).fileTracks.isEmpty());
}

// The playlist is created under the folder using its lowercased ID. Only a folder can hold
// playlists, and a folder cannot hold tracks.
TEST_F(LibraryTest, PlaylistsFoldersAndMemberships) {
    const QString lib = service->libraryID();
    const auto folder = service->addPlaylist(lib, QStringLiteral("Folder"), {}, true);
    ASSERT_TRUE(folder);
    const auto list = service->addPlaylist(lib, QStringLiteral("Mix"), folder.value->toLower());
    ASSERT_TRUE(list);
    EXPECT_FALSE(service->addPlaylist(lib, QStringLiteral("x"), *list.value)); // not a folder

    const auto added = service->addFile(lib, *list.value, mp3(QStringLiteral("m.mp3")));
    ASSERT_TRUE(added);
    EXPECT_FALSE(service->addFile(lib, *folder.value, mp3(QStringLiteral("f.mp3"))));

    auto user = service->userPlaylists(lib);
    ASSERT_TRUE(user);
    QStringList kinds;
    for (const ml::PlaylistInfo& p : *user.value)
        kinds.append(p.specialKind);
    // userPlaylists lists the six category playlists first, then the folder, then the user list;
    // the last entry's parentID is the folder.
    EXPECT_EQ(kinds, (QStringList{ml::kMusic, ml::kMovies, ml::kTVShows, ml::kPodcasts, ml::kBooks,
                                  ml::kITunesU, ml::kFolderPlaylistKind, ml::kUserPlaylistKind}));
    EXPECT_EQ(user.value->back().parentID, *folder.value);
    EXPECT_EQ(service->libraryPlaylists(lib).value->size(), 1);

    ASSERT_TRUE(service->renamePlaylist(lib, *list.value, QStringLiteral("Renamed")));
    auto mix = service->playlist(lib, *list.value);
    EXPECT_EQ(mix.value->name, QStringLiteral("Renamed"));
    ASSERT_EQ(mix.value->fileTracks.size(), 1);
    ASSERT_TRUE(service->addFile(lib, {}, mp3(QStringLiteral("other.mp3"))));
    expectLookupsMatchListings(lib);

    // Out of a user playlist the track stays in the library; out of a category it goes.
    ASSERT_TRUE(service->removeTrack(lib, *list.value, *added.value));
    EXPECT_TRUE(service->playlist(lib, *list.value).value->fileTracks.isEmpty());
    EXPECT_TRUE(service->track(lib, *added.value));
    EXPECT_FALSE(
        service->removeTrack(lib, playlistOfKind(lib, ml::kMovies).persistentID, *added.value));
    ASSERT_TRUE(
        service->removeTrack(lib, playlistOfKind(lib, ml::kMusic).persistentID, *added.value));
    EXPECT_FALSE(service->track(lib, *added.value));

    // Category playlists can be neither renamed nor removed, and removing a folder also removes
    // the playlists inside it.
    const QString music = playlistOfKind(lib, ml::kMusic).persistentID;
    EXPECT_FALSE(service->renamePlaylist(lib, music, QStringLiteral("x")));
    EXPECT_FALSE(service->removePlaylist(lib, music));
    ASSERT_TRUE(service->removePlaylist(lib, *folder.value));
    EXPECT_FALSE(service->playlist(lib, *list.value)); // went with its folder
}

TEST_F(LibraryTest, ModifyChangesOnlyTheFieldsGiven) {
    const QString lib = service->libraryID();
    const auto added =
        service->addFile(lib, {}, mp3(QStringLiteral("m.mp3"), tagged("t", "a", "al", "g")));
    ASSERT_TRUE(added);
    ml::TrackFields edit;
    edit.artist = QStringLiteral("New Artist");
    edit.year = 2001;
    edit.kind = ml::kPodcasts;
    ASSERT_TRUE(service->modifyTrack(lib, added.value->toLower(), edit));
    const ml::TrackInfo t = *service->track(lib, *added.value).value;
    EXPECT_EQ(t.artist, QStringLiteral("New Artist"));
    EXPECT_EQ(t.year, 2001);
    EXPECT_EQ(t.name, QStringLiteral("t"));
    EXPECT_EQ(t.album, QStringLiteral("al"));
    EXPECT_EQ(t.ratingKind, QStringLiteral("computed"));
    EXPECT_EQ(playlistOfKind(lib, ml::kPodcasts).fileTracks.size(), 1);
    edit = {};
    edit.kind = QStringLiteral("Nonsense");
    EXPECT_FALSE(service->modifyTrack(lib, *added.value, edit));
    EXPECT_FALSE(service->modifyTrack(lib, QStringLiteral("0000000000000001"), {}));
}

// Copying is turned off so that every add references the same file. 4 threads × 10 adds must leave
// exactly 40 tracks under Music.
TEST_F(LibraryTest, CallsFromManyThreadsAreSerialised) {
    const QString lib = service->libraryID();
    const QString song = mp3(QStringLiteral("s.mp3"));
    ASSERT_TRUE(service->setCopyFilesToMediaFolder(false));
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 10; ++j) {
                EXPECT_TRUE(service->addFile(lib, {}, song));
                EXPECT_TRUE(service->playlist(lib, playlistOfKind(lib, ml::kMusic).persistentID));
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(playlistOfKind(lib, ml::kMusic).fileTracks.size(), 40);
}

// Runs call on a thread of its own; when it has not answered within seconds, a writer opens and
// closes the pipe so that a read stuck on it ends, and the test fails.
template <class Call> void answersBesideAPipe(const QString& pipe, Call call, const char* what) {
    auto answer = std::async(std::launch::async, call);
    if (answer.wait_for(std::chrono::seconds(3)) == std::future_status::ready) {
        answer.get();
        return;
    }
    ADD_FAILURE() << what << " waited on the pipe";
    while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
}

// The identity file is replaced by a FIFO. libraryIdentity must fail with an error naming the file
// and must not block reading it.
TEST_F(LibraryTest, APipeAsTheIdentityFileOrTheCopyJournalIsRefusedUnread) {
    const QString identity = home.file(QStringLiteral("Music/iTunes/iTunes Library"));
    service.reset();
    QFile::remove(identity);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(identity).absolutePath()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(identity).constData(), 0600), 0);
    start();
    answersBesideAPipe(
        identity,
        [&] {
            const auto id = service->libraryIdentity();
            EXPECT_FALSE(id);
            EXPECT_TRUE(id.error.contains(QStringLiteral("iTunes Library")))
                << id.error.toStdString();
        },
        "the identity");
    // lstat, unlike stat, reports the path itself, so this confirms the FIFO is still there and
    // was not replaced by a new identity file.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(identity).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "what is not ours was replaced";

    // The journal of a copy in flight, as a pipe, is passed over; the library opens.
    service.reset();
    ASSERT_TRUE(QFile::remove(identity));
    // Here the identity file is gone and .media-copy under the iTunes folder is a FIFO. The
    // library must skip it and still open, creating a fresh identity.
    const QString journal = home.file(QStringLiteral("Music/iTunes/.media-copy"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(journal).constData(), 0600), 0);
    start();
    answersBesideAPipe(
        journal,
        [&] {
            const auto id = service->libraryIdentity();
            EXPECT_TRUE(id) << id.error.toStdString();
        },
        "the library's opening");
}

} // namespace
} // namespace velmora::testing
