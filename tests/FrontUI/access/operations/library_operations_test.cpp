// The library side end to end: dispatching layer, stored handlers, script host, service.

#include "operations_fixture.h"

#include "FrontUI/access/operations/itunes_operations.h"
#include "FrontUI/access/operations/itunes_state.h"
#include "FrontUI/access/operations/object_model.h"
#include "FrontUI/access/scripting/script_bridge.h"
#include "support/test_files.h"

#include <QDirIterator>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <future>

namespace velmora::testing {
namespace {

using namespace velmora::access;

// Reads a string field of a handler's record by a Latin-1 key. A missing key gives an empty
// string, so a check against an absent field fails by comparison.
QString text(const QVariantMap& map, const char* key) {
    return map.value(QString::fromLatin1(key)).toString();
}

// Fixture for the library tests. Each test starts with copying into the media folder switched on,
// so any test that needs tracks pointing at files where they lie must switch it off itself.
class LibraryOperations : public OperationsTest {
protected:
    void SetUp() override {
        OperationsTest::SetUp();
        // The switch is asserted because several tests check that paths land under the media
        // folder and would fail for the wrong reason if it were refused.
        ASSERT_TRUE(shared().setCopyFilesToMediaFolder(true));
    }
    // Looks up a category's id by kind in a fresh category listing. No flag is passed, so an error
    // shows only as an empty id, which callers check with isEmpty where the kind must exist.
    QString category(const QString& kind) {
        return categoryOfKind(IM_ZUVW_GetCategory_Only(nullptr, library), kind);
    }
    // Lists the file names in the test home's trash folder, so a test can tell a trashed file from
    // one kept or deleted outright.
    QStringList trashed() {
        return QDir(sharedEnvironment->home.file(QStringLiteral(".local/share/Trash/files")))
            .entryList(QDir::Files);
    }
};

TEST_F(LibraryOperations, CategoriesAndPlaylistsAreCreatedRenamedAndRemoved) {
    // Starts true so that the check below proves the call cleared it on success, rather than
    // merely leaving it untouched.
    bool flag = true;
    const auto categories = IM_ZUVW_GetCategory_Only(&flag, library);
    EXPECT_FALSE(flag);
    // The size guard also makes the first() call below defined.
    ASSERT_TRUE(categories && categories->size() >= 7);
    // The library playlist comes first and is the parent of every category.
    const QVariantMap first = categories->first().toMap();
    EXPECT_EQ(text(first, "categorykind"), ml::kLibraryPlaylistKind);
    for (const QVariant& c : *categories)
        EXPECT_EQ(text(c.toMap(), "categoryparent"), text(first, "categoryid"));
    EXPECT_FALSE(category(ml::kTVShows).isEmpty());
    // The id from IM_iTunes_GetiTunesLibraryPlaylistID must be the same as the first category's
    // id.
    EXPECT_EQ(IM_iTunes_GetiTunesLibraryPlaylistID(), text(first, "categoryid"));

    const auto added = IM_ZUVW_AddPlayList(&flag, library, QStringLiteral("Road Trip"));
    ASSERT_TRUE(added);
    const QString id = text(*added, "categoryid");
    ASSERT_FALSE(id.isEmpty());
    // Searches a fresh playlist listing on each call, so it sees the state after the last change.
    // A failed listing counts as an empty one and yields nullopt.
    auto playlistNamed = [&](const QString& name) -> std::optional<QVariantMap> {
        for (const QVariant& p : IM_ZUVW_GetPlayList(nullptr, library).value_or(QVariantList()))
            if (text(p.toMap(), "categoryname") == name)
                return p.toMap();
        return std::nullopt;
    };
    const auto listed = playlistNamed(QStringLiteral("Road Trip"));
    ASSERT_TRUE(listed);
    EXPECT_EQ(text(*listed, "categoryid"), id);
    EXPECT_FALSE(listed->contains(QStringLiteral("categoryparent"))); // top level
    // The id is passed lower-cased, so the rename must find the playlist whatever the case of the
    // id.
    EXPECT_TRUE(
        IM_ZUVW_ModifyCategory(nullptr, library, id.toLower(), QStringLiteral("Road Trip II")));
    EXPECT_TRUE(playlistNamed(QStringLiteral("Road Trip II")));
    EXPECT_TRUE(IM_ZUVW_RemovePlayList(nullptr, library, id));
    EXPECT_FALSE(playlistNamed(QStringLiteral("Road Trip II")));
    EXPECT_FALSE(IM_ZUVW_RemovePlayList(&flag, library, id)); // refused by value
    // After the refusal the flag is still false: it marks an exception, not a false answer.
    EXPECT_FALSE(flag);
}

TEST_F(LibraryOperations, ItemsAreAddedEditedAndRemoved) {
    const QString music = category(ml::kMusic);
    const QString song = mp3(QStringLiteral("song.mp3"), tagged("Tag Title", "Tag Artist"));
    // The given name and rating override the tags, while the artist, which is not given, still
    // comes from the tag, as checked below.
    const auto added =
        IM_ZUVW_AddItemInCategory(nullptr, library, music, song,
                                  {{QStringLiteral("filename"), QStringLiteral("Given Name")},
                                   {QStringLiteral("filerating"), 80},
                                   {QStringLiteral("fileauthor"), QStringLiteral("not sent")}});
    ASSERT_TRUE(added);
    const QString fileID = text(*added, "fileid");

    const auto tracks = IM_ZUVW_GetItemInCategory(nullptr, library, music);
    ASSERT_TRUE(tracks);
    // Tracks come back as TrackInfo and are matched by persistentID against the fileid in the
    // add's record.
    const auto track = std::find_if(tracks->begin(), tracks->end(), [&](const ml::TrackInfo& t) {
        return t.persistentID == fileID;
    });
    ASSERT_NE(track, tracks->end());
    EXPECT_EQ(track->name, QStringLiteral("Given Name"));
    EXPECT_EQ(track->artist, QStringLiteral("Tag Artist")); // left to the tags
    EXPECT_EQ(track->rating, 80);

    // The lower-cased id must still find the record, whose fileid comes back in its stored case.
    const auto record = IM_ZUVW_GetIDItemInCategory(nullptr, library, music, fileID.toLower());
    ASSERT_TRUE(record);
    EXPECT_EQ(text(*record, "fileid"), fileID);
    const QString path = text(*record, "filepath");
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_NE(path, song); // copied into the media folder
    // No artwork was supplied, so the record carries no fileartwork key at all rather than an
    // empty value.
    EXPECT_FALSE(record->contains(QStringLiteral("fileartwork")));

    // Only the artist changes; the other nine fields go as placeholders.
    EXPECT_TRUE(IM_ZUVW_ModifyItemInCategory(
        nullptr, library, music, fileID, {{QStringLiteral("fileartist"), QStringLiteral("New")}}));
    // Reads straight from the shared service, so the check does not depend on the handler's own
    // record format.
    const auto edited = shared().track(shared().libraryID(), fileID);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited.value->artist, QStringLiteral("New"));
    EXPECT_EQ(edited.value->name, QStringLiteral("Given Name"));
    EXPECT_EQ(edited.value->rating, 80);

    // Out of a playlist: the library keeps the track and its file.
    const QString list =
        text(*IM_ZUVW_AddPlayList(nullptr, library, QStringLiteral("Mix")), "categoryid");
    const auto inList = IM_ZUVW_AddItemInCategory(nullptr, library, list, song, {});
    ASSERT_TRUE(inList);
    const QString listed = text(*inList, "fileid");
    // Taken before the removal, since afterwards the playlist no longer lists the track.
    const QString listedPath = IM_iTunes_GetItemPathInFinder(list, listed);
    EXPECT_TRUE(IM_ZUVW_RemoveItemInCategory(nullptr, library, list, listed));
    // ItemExist still answers true: the track lives on in the library although it left the
    // playlist.
    EXPECT_TRUE(IM_ZUVW_ItemExist(nullptr, library, list, listed));
    EXPECT_FALSE(IM_ZUVW_GetIDItemInCategory(nullptr, library, list, listed));
    EXPECT_TRUE(QFileInfo::exists(listedPath));

    // Out of its category: gone from the library, its file in the trash.
    EXPECT_TRUE(IM_ZUVW_RemoveItemInCategory(nullptr, library, music, fileID));
    EXPECT_FALSE(IM_ZUVW_ItemExist(nullptr, library, music, fileID));
    EXPECT_FALSE(QFileInfo::exists(path));
    // Trash keeps the base name, so the trash listing is matched by file name only.
    EXPECT_TRUE(trashed().contains(QFileInfo(path).fileName()));
    EXPECT_FALSE(IM_ZUVW_GetIDItemInCategory(nullptr, library, music, fileID));
}

// A device's movie dropped on the library's rows goes to "Music", and must be filed as a movie.
TEST_F(LibraryOperations, AVideoSentToMusicIsFiledUnderMoviesAndOtherTargetsKeepIt) {
    const QString music = category(ml::kMusic), movies = category(ml::kMovies);
    const QString shows = category(ml::kTVShows);
    ASSERT_FALSE(movies.isEmpty());
    const QString clip = media.file(QStringLiteral("Movie.m4v"));
    // Built with an avc1 stream so that the file is a video, unlike the mp3 added beside it.
    ASSERT_TRUE(makeMp4(QFile::encodeName(clip).toStdString(), "avc1"));
    const QString song = mp3(QStringLiteral("tune.mp3"), tagged("Tune"));
    // True only when the add succeeded, the category listing succeeded, and one of its tracks
    // matches the added id by sameID.
    auto held = [&](const QString& category, const std::optional<QVariantMap>& added) {
        const auto tracks = IM_ZUVW_GetItemInCategory(nullptr, library, category);
        return added && tracks &&
               std::any_of(tracks->begin(), tracks->end(), [&](const ml::TrackInfo& t) {
                   return sameID(t.persistentID, text(*added, "fileid"));
               });
    };
    const auto video = IM_ZUVW_AddItemInCategory(nullptr, library, music, clip, {});
    const auto tune = IM_ZUVW_AddItemInCategory(nullptr, library, music, song, {});
    // The same clip again, this time into TV Shows, so that a video sent to Music can be told
    // apart from one sent to a video category.
    const auto episode = IM_ZUVW_AddItemInCategory(nullptr, library, shows, clip, {});
    ASSERT_TRUE(video && tune && episode);
    EXPECT_TRUE(held(movies, video));
    EXPECT_FALSE(held(music, video));
    EXPECT_TRUE(held(music, tune));
    EXPECT_FALSE(held(movies, tune));
    // A chosen video category is kept.
    EXPECT_TRUE(held(shows, episode));
    EXPECT_FALSE(held(movies, episode));
}

TEST_F(LibraryOperations, RemovingAnHdTvShowTrashesItsStandardTwin) {
    const QString shows = category(ml::kTVShows);
    // mp3 only creates a file under the given name. The "(HD)" in the name is what pairs it with
    // Episode.mp3 as its standard twin.
    const QString hd = mp3(QStringLiteral("Episode (HD).mp3"));
    const QString sd = mp3(QStringLiteral("Episode.mp3"));
    // With copying off, the track points at hd itself, so removing it acts on the files created
    // here, with the twin beside it.
    ASSERT_TRUE(shared().setCopyFilesToMediaFolder(false));
    const auto added = IM_ZUVW_AddItemInCategory(nullptr, library, shows, hd, {});
    ASSERT_TRUE(added);
    // The twin's path is found from the track id alone.
    EXPECT_EQ(IM_iTunes_SDTVShowPath(text(*added, "fileid")), sd);
    EXPECT_TRUE(IM_ZUVW_RemoveItemInCategory(nullptr, library, shows, text(*added, "fileid")));
    EXPECT_FALSE(QFileInfo::exists(hd));
    EXPECT_FALSE(QFileInfo::exists(sd));
}

TEST_F(LibraryOperations, RemovingOneOfTwoTracksOfAFileKeepsTheFile) {
    // Without copies, the same file added to Music and to a playlist: two tracks, one path.
    ASSERT_TRUE(shared().setCopyFilesToMediaFolder(false));
    const QString music = category(ml::kMusic);
    const QString song = mp3(QStringLiteral("shared.mp3"), tagged("Shared"));
    const QString list =
        text(*IM_ZUVW_AddPlayList(nullptr, library, QStringLiteral("Both")), "categoryid");
    const auto inMusic = IM_ZUVW_AddItemInCategory(nullptr, library, music, song, {});
    const auto inList = IM_ZUVW_AddItemInCategory(nullptr, library, list, song, {});
    ASSERT_TRUE(inMusic && inList);
    const QString kept = text(*inList, "fileid");
    // Two adds of one file give two distinct tracks sharing a single path.
    ASSERT_NE(text(*inMusic, "fileid"), kept);
    ASSERT_EQ(IM_iTunes_GetItemPathInFinder(list, kept), song);

    // Removing from Music would trash the file, but the playlist's track still uses the path, so
    // the file must stay.
    EXPECT_TRUE(IM_ZUVW_RemoveItemInCategory(nullptr, library, music, text(*inMusic, "fileid")));
    EXPECT_TRUE(QFileInfo::exists(song));
    EXPECT_FALSE(trashed().contains(QStringLiteral("shared.mp3")));
    EXPECT_EQ(IM_iTunes_GetItemPathInFinder(list, kept), song);

    // The last track of the file goes, and the file with it.
    EXPECT_TRUE(IM_ZUVW_RemoveItemInCategory(nullptr, library, music, kept));
    EXPECT_FALSE(QFileInfo::exists(song));
}

TEST_F(LibraryOperations, RemovingATrackKeepsTheFileAnotherTrackReachesThroughALinkedFolder) {
    // A music folder reached through a link (a library on another disk), as desktops often
    // have it: the same file added once by each of its two paths.
    ASSERT_TRUE(shared().setCopyFilesToMediaFolder(false));
    const QString music = category(ml::kMusic);
    const QString song = mp3(QStringLiteral("linked.mp3"), tagged("Linked"));
    const QString folder = QFileInfo(song).absolutePath();
    const QString link = folder + QStringLiteral("-link");
    // A folder symlink gives a second path to the same file. The scope guard removes the link even
    // when an assert returns early.
    ASSERT_TRUE(QFile::link(folder, link));
    const auto cleanup = qScopeGuard([&] { QFile::remove(link); });
    const QString viaLink = link + QStringLiteral("/linked.mp3");
    const QString list =
        text(*IM_ZUVW_AddPlayList(nullptr, library, QStringLiteral("Linked")), "categoryid");
    const auto inMusic = IM_ZUVW_AddItemInCategory(nullptr, library, music, song, {});
    // The playlist's track uses the link path, so a plain string comparison of the two paths would
    // not show that they share one file.
    const auto inList = IM_ZUVW_AddItemInCategory(nullptr, library, list, viaLink, {});
    ASSERT_TRUE(inMusic && inList);
    const QString kept = text(*inList, "fileid");
    ASSERT_NE(text(*inMusic, "fileid"), kept);

    EXPECT_TRUE(IM_ZUVW_RemoveItemInCategory(nullptr, library, music, text(*inMusic, "fileid")));
    // The playlist's track still plays the file: it must not be in the Trash.
    EXPECT_TRUE(QFileInfo::exists(song));
    EXPECT_FALSE(trashed().contains(QStringLiteral("linked.mp3")));
}

TEST_F(LibraryOperations, AddingToTheLibraryFollowsTheCopyPreference) {
    const QString song = mp3(QStringLiteral("b.mp3"), tagged("T"));
    // Snapshot of the library playlist taken before both adds, for the count check at the end.
    const auto before =
        shared().playlist(shared().libraryID(), IM_iTunes_GetiTunesLibraryPlaylistID());
    ASSERT_TRUE(before);

    // With copying on, the file lands under the media folder, and IM_ZUV_IsiTunesCopyFiles agrees.
    const auto copied = IM_iTunes_AddItemInLibrary(song, QStringLiteral("b.mp3"));
    ASSERT_TRUE(copied);
    const QString inMedia = IM_iTunes_GetItemPathInFinder_New(text(*copied, "fileid"));
    EXPECT_TRUE(inMedia.startsWith(shared().mediaFolder())) << inMedia.toStdString();
    EXPECT_TRUE(IM_ZUV_IsiTunesCopyFiles());

    ASSERT_TRUE(shared().setCopyFilesToMediaFolder(false));
    EXPECT_FALSE(IM_ZUV_IsiTunesCopyFiles());
    // Even with copying off, the track does not refer to the given file: its file sits in
    // libraryCopyFolder().
    const auto kept = IM_iTunes_AddItemInLibrary(song, QStringLiteral("b.mp3"));
    ASSERT_TRUE(kept);
    const QString inCopyFolder = IM_iTunes_GetItemPathInFinder_New(text(*kept, "fileid"));
    EXPECT_EQ(QFileInfo(inCopyFolder).path(), libraryCopyFolder());
    // No track is left pointing at the given file, nor at the probe.
    const auto all =
        shared().playlist(shared().libraryID(), IM_iTunes_GetiTunesLibraryPlaylistID());
    ASSERT_TRUE(all);
    for (const ml::TrackInfo& t : all.value->fileTracks) {
        EXPECT_NE(t.location, song);
        EXPECT_NE(t.location, probeFilePath());
    }
    // Exactly two more tracks, one per successful add: any track left by the copy check would
    // break this count.
    EXPECT_EQ(all.value->fileTracks.size(), before.value->fileTracks.size() + 2);
    EXPECT_FALSE(
        IM_iTunes_AddItemInLibrary(song + QStringLiteral(".missing"), QStringLiteral("x")));
}

// The copy check leaves neither a track nor a file behind, and never touches the probe itself.
TEST_F(LibraryOperations, TheCopyCheckLeavesNoTraceInTheLibrary) {
    // Collects every file under the media folder recursively, so anything the check leaves behind
    // shows up as a change in the list.
    auto mediaFiles = [this] {
        QStringList out;
        QDirIterator it(shared().mediaFolder(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(it.next());
        return out;
    };
    const QString song = mp3(QStringLiteral("kept.mp3"), tagged("Kept"));
    // One real copied track makes the media folder non-empty, so an unchanged listing below is
    // meaningful.
    ASSERT_TRUE(IM_iTunes_AddItemInLibrary(song, QStringLiteral("kept.mp3")));
    const QStringList before = mediaFiles();
    ASSERT_FALSE(before.isEmpty());
    // Keeps the probe's bytes to prove that the check with copying off leaves the probe untouched.
    const QByteArray probe = readFile(probeFilePath());
    ASSERT_FALSE(probe.isEmpty());
    // Counts the library playlist's file tracks, or -1 when the playlist cannot be read, so a
    // failed read never equals a real count.
    const auto tracks = [this] {
        const auto all =
            shared().playlist(shared().libraryID(), IM_iTunes_GetiTunesLibraryPlaylistID());
        return all ? all.value->fileTracks.size() : -1;
    };
    const auto count = tracks();

    // Run twice, so a track or file left by the first run would show against the snapshot.
    EXPECT_TRUE(IM_ZUV_IsiTunesCopyFiles());
    EXPECT_TRUE(IM_ZUV_IsiTunesCopyFiles());
    EXPECT_EQ(mediaFiles(), before);
    EXPECT_EQ(tracks(), count);

    // Referred to where it lies, the probe is the bundle's own file and stays.
    ASSERT_TRUE(shared().setCopyFilesToMediaFolder(false));
    EXPECT_FALSE(IM_ZUV_IsiTunesCopyFiles());
    EXPECT_EQ(readFile(probeFilePath()), probe);
    EXPECT_EQ(mediaFiles(), before);
    EXPECT_EQ(tracks(), count);
}

TEST_F(LibraryOperations, ExceptionsBecomeTheFlagWithTheEmptyAnswer) {
    // Starts false so that the true flag below can only come from the call.
    bool flag = false;
    // A nil name cannot be handed to a handler.
    EXPECT_FALSE(IM_ZUVW_AddPlayList(&flag, library, QString()));
    EXPECT_TRUE(flag);
    // A library that does not run fails every script.
    shared().quit();
    EXPECT_FALSE(IM_ZUVW_GetCategory_Only(&flag, library));
    EXPECT_TRUE(flag);
    EXPECT_FALSE(IM_ZUVW_GetPlayList(nullptr, library));
    EXPECT_FALSE(IM_ZUVW_ModifyCategory(&flag, library, QStringLiteral("1"), QStringLiteral("x")));
    EXPECT_TRUE(flag);
    EXPECT_THROW(IM_ZUV_PauseiTuens(), BridgeException);
    // After a restart the same calls succeed again, and the flag is cleared on success.
    startLibrary();
    EXPECT_TRUE(IM_ZUV_PauseiTuens());
    EXPECT_TRUE(IM_ZUVW_GetCategory_Only(&flag, library));
    EXPECT_FALSE(flag);
}

TEST_F(LibraryOperations, UniqueNamesNeverNameAnExistingFile) {
    const QString folder = media.path();
    // A free name comes back as given.
    EXPECT_EQ(uniqueFileName(folder + QStringLiteral("/free.mp3")),
              folder + QStringLiteral("/free.mp3"));
    mp3(QStringLiteral("song.mp3"));
    // A taken name gets "_(n)" before the extension, starting from 0.
    EXPECT_EQ(uniqueFileName(folder + QStringLiteral("/song.mp3")),
              folder + QStringLiteral("/song_(0).mp3"));
    writeFile(folder + QStringLiteral("/README"));
    // A name without an extension still gets a trailing dot after the counter.
    EXPECT_EQ(uniqueFileName(folder + QStringLiteral("/README")),
              folder + QStringLiteral("/README_(0)."));
    // With _(0) through _(1000) all taken, the next free number, 1001, is used, so the counter is
    // not capped at 1000.
    for (int n = 0; n < 1001; ++n)
        writeFile(folder + QStringLiteral("/song_(%1).mp3").arg(n));
    EXPECT_EQ(uniqueFileName(folder + QStringLiteral("/song.mp3")),
              folder + QStringLiteral("/song_(1001).mp3"));
}

TEST_F(LibraryOperations, StandardTwinsAreFoundOnlyWhenTheyExist) {
    const QString hd = mp3(QStringLiteral("Show (HD) x.mov"));
    // mp3 only makes a file under the .mov name. Without Show.mov the HD file has no twin, so the
    // result is null.
    EXPECT_TRUE(IM_iTunes_SDVideoPath(hd).isNull());
    const QString twin = mp3(QStringLiteral("Show.mov"));
    EXPECT_EQ(IM_iTunes_SDVideoPath(hd), twin);
    // A path without "(HD)" gives itself, and an empty path gives null.
    EXPECT_EQ(IM_iTunes_SDVideoPath(twin), twin);
    EXPECT_TRUE(IM_iTunes_SDVideoPath(QString()).isNull());
}

// Holds every copy until the test lets it go, and tells when the first one began.
class HeldCopyIo : public ml::FileIo {
public:
    // Set only on the first copy: the atomic exchange keeps a second copy from setting the promise
    // again, which would throw.
    std::promise<void> begun;
    // Shared so that every held copy can wait on the same release.
    std::shared_future<void> release;

    ml::Status copyFile(const QString& src, const QString& dst) override {
        if (!begunOnce_.exchange(true))
            begun.set_value();
        // Blocks the copying thread until the test sets letGo, then does the real copy.
        release.wait();
        return FileIo::copyFile(src, dst);
    }

private:
    std::atomic<bool> begunOnce_{false};
};

// Play pressed while a large file is being added to the library: the player pauses the
// library first, and that answers while the copy goes on.
TEST_F(LibraryOperations, PlayDuringALongAddPausesTheLibraryWithoutWaitingForTheCopy) {
    auto io = std::make_shared<HeldCopyIo>();
    std::promise<void> letGo;
    io->release = letGo.get_future().share();
    std::future<void> copying = io->begun.get_future();
    // A library built on io, so its file copies go through HeldCopyIo.
    OwnLibrary own(io);
    ml::MediaLibrary& adding = *own.service;
    ASSERT_TRUE(adding.setCopyFilesToMediaFolder(true));
    const QString song = mp3(QStringLiteral("long.mp3"));

    // Runs on its own thread, since the add blocks inside copyFile until letGo is set.
    auto added = std::async(std::launch::async,
                            [&] { return IM_iTunes_AddItemInLibrary(song, "long.mp3"); });
    // Given the copy's start signal and the promise that releases it. The add can finish only once
    // letGo is set.
    expectPauseDuringCopy(copying, letGo);

    // Waits for the add; this blocks for as long as letGo is unset.
    const std::optional<QVariantMap> record = added.get();
    ASSERT_TRUE(record.has_value());
    const auto track = adding.track(adding.libraryID(), text(*record, "fileid"));
    ASSERT_TRUE(track) << track.error.toStdString();
    // The trailing slash stops a sibling folder whose name merely begins with the media folder's
    // name from passing.
    EXPECT_TRUE(track.value->location.startsWith(adding.mediaFolder() + QLatin1Char('/')));
    // Equal bytes show the held copy was completed after its release.
    EXPECT_EQ(contents(track.value->location), contents(song));
}

} // namespace
} // namespace velmora::testing
