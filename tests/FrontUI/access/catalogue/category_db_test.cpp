/*
 * Tests of CategoryDB against the fixture's fake source: loading and field mapping, search by
 * property, hiding items that a paired mirror also holds, carrying artwork over a reload, copying
 * edits between categories, removal, selection, and a reload racing the main thread. CategoryTest
 * builds categories through loaded(), which stores tracks in the source before creating and
 * reloading, so each returned category is already filled. pairedLibrary() links a library-side
 * category both ways, so either side can hide against the other. The hide setting is switched off
 * around every test, and each test turns it on itself when it needs it.
 */
#include "FrontUI/access/catalogue/category_db.h"
#include "catalogue_fixture.h"

#include <QDateTime>
#include <QTimeZone>

#include <atomic>
#include <chrono>
#include <thread>

namespace velmora::testing {
namespace {

using access::CategoryDB;
using access::CategoryDBPtr;
using access::FileStubList;

// Keeps the list's order, so each comparison checks which items are shown and in what order.
QStringList names(const FileStubList& items) {
    QStringList out;
    for (const auto& item : items)
        out << item->name();
    return out;
}

// Shares the source, device and library IDs and the hide setting with CatalogueTest; adds helpers
// that build loaded categories.
class CategoryTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        // Starts each test with hiding off, so no test inherits a hidden list from a setting left
        // on before it.
        setHideSame(false);
    }
    void TearDown() override {
        // Switched off again before the base teardown, so the setting does not carry into the next
        // test.
        setHideSame(false);
        CatalogueTest::TearDown();
    }
    // The kind doubles as the category name. A plain reload() is enough here because a new
    // category starts out needing a load.
    CategoryDBPtr loaded(const QString& deviceID, const QString& categoryID,
                         QList<ml::TrackInfo> tracks,
                         const QString& kind = QStringLiteral("Music")) {
        source->setItems(deviceID, categoryID, std::move(tracks));
        CategoryDBPtr category = CategoryDB::create(kind, categoryID, kind, deviceID);
        category->reload();
        return category;
    }
    CategoryDBPtr deviceMusic(QList<ml::TrackInfo> tracks) {
        return loaded(device, music, std::move(tracks));
    }
    // The same category on the other side, paired both ways.
    CategoryDBPtr pairedLibrary(const CategoryDBPtr& category, QList<ml::TrackInfo> tracks) {
        // A category ID unlike the device side's, so twins are matched by track fields and not by
        // category.
        CategoryDBPtr mirror = loaded(library, QStringLiteral("LIBMUSIC"), std::move(tracks));
        category->setMirrorCategoryDB(mirror);
        // The back link lets the mirror hide against this category too;
        // HideDuplicatesHidesTwinsAndASearchNeverNarrowsIt relies on it.
        mirror->setMirrorCategoryDB(category);
        return mirror;
    }
    // Two names contain "moon" (Blue Moon, Moonlight) and two tracks are Jazz. The searches below
    // count on these overlaps.
    static QList<ml::TrackInfo> band() {
        return {fakeTrack(QStringLiteral("F1"), QStringLiteral("Blue Moon"), QStringLiteral("Ella"),
                          QStringLiteral("Songbook"), QStringLiteral("Jazz")),
                fakeTrack(QStringLiteral("F2"), QStringLiteral("Night"), QStringLiteral("Miles"),
                          QStringLiteral("Kind"), QStringLiteral("Jazz")),
                fakeTrack(QStringLiteral("F3"), QStringLiteral("Moonlight"), QStringLiteral("Bach"),
                          QStringLiteral("Suites"), QStringLiteral("Classical"))};
    }
    const QString music = QStringLiteral("MUSIC");
};

TEST_F(CategoryTest, LoadMapsEveryTrackField) {
    ml::TrackInfo full =
        fakeTrack(QStringLiteral("F1"), QStringLiteral("One"), QStringLiteral("Ella"),
                  QStringLiteral("Album"), QStringLiteral("Jazz"));
    full.composer = QStringLiteral("Gershwin");
    full.year = 1957;
    full.show = QStringLiteral("Show");
    // One hour ahead of UTC: the text is always given in UTC.
    full.releaseDate = QDateTime(QDate(2009, 3, 14), QTime(1, 0), QTimeZone(3600));
    full.description = QStringLiteral("About");
    full.seasonNumber = 3;
    full.rating = 80;
    full.playedCount = 7;
    full.trackNumber = 4;
    ml::TrackInfo bare = fakeTrack(QStringLiteral("F2"), QStringLiteral("Two"));
    // An unrecognized rating kind comes out as "computed" on the item, while the full track's
    // comes out as "user".
    bare.ratingKind = QStringLiteral("something else");
    CategoryDBPtr category = deviceMusic({full, bare});

    const FileStubList items = category->allFileWithoutCheckFresh();
    ASSERT_EQ(items.size(), 2u);
    const auto& a = *items[0];
    EXPECT_EQ(a.fileID(), QStringLiteral("F1"));
    EXPECT_EQ(a.time(), QStringLiteral("3:25"));
    EXPECT_EQ(a.composer(), QStringLiteral("Gershwin"));
    EXPECT_EQ(a.year(), QStringLiteral("1957"));
    EXPECT_EQ(a.show(), QStringLiteral("Show"));
    EXPECT_EQ(a.author(), QStringLiteral("Ella"));
    // 01:00 at UTC+1 is 00:00 UTC on the same date, written with a Z suffix.
    EXPECT_EQ(a.releaseDate(), QStringLiteral("2009-03-14T00:00:00Z"));
    EXPECT_EQ(a.descriptions(), QStringLiteral("About"));
    EXPECT_EQ(a.season(), QStringLiteral("3"));
    EXPECT_EQ(a.rating(), 80);
    EXPECT_EQ(a.ratingKind(), QStringLiteral("user"));
    EXPECT_EQ(a.plays(), 7);
    EXPECT_EQ(a.no(), 4u);
    EXPECT_EQ(a.deviceID(), device);
    EXPECT_EQ(a.categoryID(), music);
    // A freshly loaded item is unchecked, has no artwork fetched and no pending edits.
    EXPECT_FALSE(a.checked());
    EXPECT_FALSE(a.bLoadedArtwork());
    EXPECT_TRUE(a.dicModified().isEmpty());

    const auto& b = *items[1];
    EXPECT_TRUE(b.composer().isEmpty()); // the placeholder is the views' to show
    EXPECT_EQ(b.year(), QString());
    EXPECT_TRUE(b.season().isEmpty());
    EXPECT_EQ(b.releaseDate(), QString());
    EXPECT_EQ(b.ratingKind(), QStringLiteral("computed"));
    EXPECT_TRUE(b.dicModified().isEmpty());

    EXPECT_FALSE(category->needReload());
    EXPECT_FALSE(category->bNeedRefreshViewDB());
    // With hiding off, the hide-same list holds every loaded item in load order.
    EXPECT_EQ(names(category->allFileBackup()), names(category->hideSameList()));
}

// A category that was never loaded has no snapshot and is marked for both a reload and a regroup.
// Refreshing it loads nothing.
TEST_F(CategoryTest, NewCategoryIsEmptyAndFilteringDoesNothing) {
    CategoryDBPtr category =
        CategoryDB::create(QStringLiteral("Music"), music, QStringLiteral("Music"), device);
    EXPECT_TRUE(category->isEmpty());
    EXPECT_EQ(category->allFileSnapshot(), nullptr);
    EXPECT_TRUE(category->needReload());
    EXPECT_TRUE(category->bNeedRefreshViewDB());
    EXPECT_EQ(category->filterProperty(), QStringLiteral("All"));
    category->refreshAfterFilter();
    EXPECT_TRUE(category->allFileWithoutCheckFresh().empty());
    // refreshAfterFilter sent the source no request at all, so it never triggers a load by itself.
    EXPECT_TRUE(source->calls().empty());
}

// An empty answer counts as a completed load: unlike a new category, it has a snapshot and no
// pending flags.
TEST_F(CategoryTest, LoadOfAnEmptyCategoryClearsListsAndFlags) {
    CategoryDBPtr category = deviceMusic({});
    EXPECT_NE(category->allFileSnapshot(), nullptr);
    EXPECT_TRUE(category->isEmpty());
    EXPECT_TRUE(category->allFileWithoutCheckFresh().empty());
    EXPECT_TRUE(category->hideSameList().empty());
    EXPECT_FALSE(category->needReload());
    EXPECT_FALSE(category->bNeedRefreshViewDB());
    EXPECT_FALSE(category->bCurrentHideSame());
}

// With the source's items cleared, the reload gets no answer. It keeps the earlier three items and
// stays marked, so a later reload tries again.
TEST_F(CategoryTest, NilAnswerKeepsThePreviousItems) {
    CategoryDBPtr category = deviceMusic(band());
    {
        std::lock_guard g(source->mutex);
        source->items.clear();
    }
    category->setNeedReload();
    category->reload();
    EXPECT_EQ(category->allFileBackup().size(), 3u);
    EXPECT_EQ(category->allFileWithoutCheckFresh().size(), 3u);
    EXPECT_TRUE(category->needReload());
}

// The first allFile() call loads the category and applies the search that is already set. The
// second call returns the same two items without a new load.
TEST_F(CategoryTest, AllFileLoadsOnlyWhenMarked) {
    source->setItems(device, music, band());
    CategoryDBPtr category =
        CategoryDB::create(QStringLiteral("Music"), music, QStringLiteral("Music"), device);
    category->setFilterString(QStringLiteral("moon"));
    EXPECT_EQ(names(category->allFile()), (QStringList{"Blue Moon", "Moonlight"}));
    EXPECT_EQ(category->allFile().size(), 2u);
    category->reload(false);
    // reload(false) skips the load because the category is loaded and not marked; reload(true)
    // forces one.
    EXPECT_EQ(source->itemLoads, 1);
    category->reload(true);
    EXPECT_EQ(source->itemLoads, 2);
    category->setNeedReload();
    // Marking for reload also marks the grouped views for a refresh.
    EXPECT_TRUE(category->bNeedRefreshViewDB());
    category->allFile();
    EXPECT_EQ(source->itemLoads, 3);
}

// A Photos category is never asked for its items through the track request.
TEST_F(CategoryTest, PhotosCategoryIsNotLoadedAsTracks) {
    CategoryDBPtr photos =
        CategoryDB::create(QStringLiteral("Photos"), QStringLiteral("PhotoCategoryID"),
                           QStringLiteral("Photos"), device);
    photos->reload();
    EXPECT_TRUE(source->callsNamed(QStringLiteral("GetItemInCategory")).empty());
}

TEST_F(CategoryTest, SearchByEachProperty) {
    CategoryDBPtr category = deviceMusic(band());
    // Sets the search text and property, applies them, and returns the shown names in order.
    auto shown = [&](const char* filter, const char* property) {
        category->setFilterString(QString::fromLatin1(filter));
        category->setFilterByProperty(QString::fromLatin1(property));
        category->refreshAfterFilter();
        return names(category->allFileWithoutCheckFresh());
    };
    EXPECT_EQ(shown("moon", "All"), (QStringList{"Blue Moon", "Moonlight"}));
    EXPECT_EQ(shown("MOON", "Song"), (QStringList{"Blue Moon", "Moonlight"}));
    // "Song" is stored under the name "Name", so callers reading filterProperty get the stored
    // form. The match above ignores case.
    EXPECT_EQ(category->filterProperty(), QStringLiteral("Name"));
    // "Title" also searches the name: "Moonlight" does not contain "night", so only Night matches.
    EXPECT_EQ(shown("night", "Title"), (QStringList{"Night"}));
    // "Author" searches the artist field, like "Artist" below.
    EXPECT_EQ(shown("ell", "Author"), (QStringList{"Blue Moon"}));
    EXPECT_EQ(shown("mil", "Artist"), (QStringList{"Night"}));
    EXPECT_EQ(shown("suit", "Album"), (QStringList{"Moonlight"}));
    EXPECT_EQ(shown("jazz", "Genre"), (QStringList{"Blue Moon", "Night"}));
    // The views' caption for a missing composer is no composer of the track.
    EXPECT_TRUE(shown("unknown", "Composer").isEmpty());
    // A text search by Rating matches nothing, yet with an empty search every item shows (next
    // line).
    EXPECT_TRUE(shown("moon", "Rating").isEmpty());
    EXPECT_EQ(shown("", "Rating"), (QStringList{"Blue Moon", "Night", "Moonlight"}));
    shown("moon", "Name");
    category->clearFilterString();
    // Clearing leaves a null string, not just an empty one.
    EXPECT_TRUE(category->filter().isNull());
    // Clearing changes nothing until the refresh.
    EXPECT_EQ(category->allFileWithoutCheckFresh().size(), 2u);
    category->refreshAfterFilter();
    EXPECT_EQ(category->allFileWithoutCheckFresh().size(), 3u);
}

TEST_F(CategoryTest, SearchFindsTextTaggedInEitherUnicodeForm) {
    // One artist as two taggers write it: precomposed and decomposed.
    const QString composed = QStringLiteral("Bj\u00f6rk");
    const QString decomposed = QStringLiteral("Bjo\u0308rk");
    CategoryDBPtr category =
        deviceMusic({fakeTrack(QStringLiteral("F1"), QStringLiteral("Joga"), composed,
                               QStringLiteral("Homo"), QStringLiteral("Pop")),
                     fakeTrack(QStringLiteral("F2"), QStringLiteral("Hunter"), decomposed,
                               QStringLiteral("Homo"), QStringLiteral("Pop"))});
    // Each spelling, typed under either property, must find both tracks in load order.
    for (const QString& typed : {composed, decomposed})
        for (const char* property : {"All", "Artist"}) {
            category->setFilterString(typed);
            category->setFilterByProperty(QString::fromLatin1(property));
            category->refreshAfterFilter();
            EXPECT_EQ(names(category->allFileWithoutCheckFresh()), (QStringList{"Joga", "Hunter"}))
                << property;
        }
}

TEST_F(CategoryTest, ArtworkIsCarriedOverByFileID) {
    CategoryDBPtr category = deviceMusic(band());
    // Puts a picture on F2 (Night), the second item.
    category->allFileBackup()[1]->setArtwork(QByteArray("night"));
    // Hidden by the search, yet its picture is kept too.
    category->setFilterString(QStringLiteral("moon"));
    category->refreshAfterFilter();
    // The next load is F2, F3, then a second F2. The picture returns only on the first F2; the
    // later F2 and F3 stay empty.
    QList<ml::TrackInfo> next = band();
    next.removeAt(0);
    next.append(fakeTrack(QStringLiteral("F2"), QStringLiteral("Night again")));
    source->setItems(device, music, next);
    category->reload();
    const FileStubList items = category->allFileBackup();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->artwork(), QByteArray("night"));
    EXPECT_TRUE(items[1]->artwork().isEmpty());
    EXPECT_TRUE(items[2]->artwork().isEmpty());
    // The carried picture does not mark the item as having loaded its artwork.
    EXPECT_FALSE(items[0]->bLoadedArtwork());
}

// The mirror holds F1 and F3, so only F2 (Night) lacks a twin.
TEST_F(CategoryTest, HideDuplicatesHidesTwinsAndASearchNeverNarrowsIt) {
    CategoryDBPtr category = deviceMusic(band());
    QList<ml::TrackInfo> other = band();
    other.removeAt(1);
    CategoryDBPtr mirror = pairedLibrary(category, other);
    // With hiding still off, pairing does not mark the mirror side for a refresh.
    EXPECT_FALSE(category->isNeedRefreshMirror());

    // The search is set before hiding is turned on, and shows only items the mirror holds.
    category->setFilterString(QStringLiteral("moon"));
    category->refreshAfterFilter();
    setHideSame(true);
    // Turning the setting on is enough to mark the mirror for a refresh, before any refresh runs.
    EXPECT_TRUE(category->isNeedRefreshMirror());
    category->refreshAfterFilter();
    EXPECT_TRUE(category->bCurrentHideSame());
    // Both items matching "moon" have twins, so nothing is left to show.
    EXPECT_TRUE(category->allFileWithoutCheckFresh().empty());
    category->clearFilterString();
    category->refreshAfterFilter();
    EXPECT_EQ(names(category->allFileWithoutCheckFresh()), (QStringList{"Night"}));
    // The hide-same list is built from every item, not from the search results, so clearing the
    // search brings back only Night.
    EXPECT_EQ(names(category->hideSameList()), (QStringList{"Night"}));
    EXPECT_EQ(category->allFileBackup().size(), 3u);

    // The other side hides the two it shares with this one.
    mirror->refreshAfterFilter();
    // The mirror holds F1 and F3, and both have twins on this side.
    EXPECT_TRUE(mirror->allFileWithoutCheckFresh().empty());

    setHideSame(false);
    category->refreshAfterFilter();
    EXPECT_FALSE(category->bCurrentHideSame());
    EXPECT_EQ(category->allFileWithoutCheckFresh().size(), 3u);
}

// Twins must match exactly: a name differing only in case, or an unset album against an empty one,
// does not count as a twin. Only the exact copy F3 is hidden.
TEST_F(CategoryTest, TwinsDifferNeitherInCaseNorInNilAgainstEmpty) {
    ml::TrackInfo upper =
        fakeTrack(QStringLiteral("F1"), QStringLiteral("BLUE MOON"), QStringLiteral("Ella"));
    ml::TrackInfo absentAlbum =
        fakeTrack(QStringLiteral("F2"), QStringLiteral("Night"), QStringLiteral("Miles"));
    ml::TrackInfo exact =
        fakeTrack(QStringLiteral("F3"), QStringLiteral("Same"), QStringLiteral("Bach"));
    CategoryDBPtr category = deviceMusic({upper, absentAlbum, exact});
    ml::TrackInfo lower = upper;
    lower.name = QStringLiteral("Blue Moon");
    ml::TrackInfo emptyAlbum = absentAlbum;
    emptyAlbum.album = QStringLiteral("");
    CategoryDBPtr mirror = pairedLibrary(category, {lower, emptyAlbum, exact});
    setHideSame(true);
    category->refreshAfterFilter();
    EXPECT_EQ(names(category->allFileWithoutCheckFresh()), (QStringList{"BLUE MOON", "Night"}));
}

TEST_F(CategoryTest, AGoneMirrorHidesNothing) {
    CategoryDBPtr category = deviceMusic(band());
    CategoryDBPtr mirror = pairedLibrary(category, band());
    setHideSame(true);
    category->refreshAfterFilter();
    EXPECT_TRUE(category->allFileWithoutCheckFresh().empty());
    // The category's link does not keep the mirror alive: once the last outside owner lets go,
    // cdbMirror() returns null.
    mirror.reset();
    EXPECT_EQ(category->cdbMirror(), nullptr);
    category->refreshAfterFilter();
    EXPECT_EQ(category->allFileWithoutCheckFresh().size(), 3u);
    EXPECT_FALSE(category->bCurrentHideSame());
    // A missing mirror is not reported as empty, so no wait for it to load begins.
    EXPECT_FALSE(category->isMirrorEmpty());
}

TEST_F(CategoryTest, ForcedRecomputeAfterTheSettingWentOffShowsEverything) {
    CategoryDBPtr category = deviceMusic(band());
    CategoryDBPtr mirror = pairedLibrary(category, band());
    setHideSame(true);
    category->refreshAfterFilter();
    EXPECT_TRUE(category->allFileWithoutCheckFresh().empty());
    // Forcing a recompute drops the current hide state at once, before any refresh runs.
    category->setNeedReHideSame();
    EXPECT_FALSE(category->bCurrentHideSame());
    setHideSame(false);
    category->refreshAfterFilter();
    EXPECT_EQ(category->allFileWithoutCheckFresh().size(), 3u);
}

// The mirror exists but has no items yet, so it reports itself empty.
TEST_F(CategoryTest, MirrorNotYetLoadedIsEmptyAndReadyOnceLoaded) {
    CategoryDBPtr category = deviceMusic(band());
    CategoryDBPtr mirror = CategoryDB::create(QStringLiteral("Music"), QStringLiteral("LIB"),
                                              QStringLiteral("Music"), library);
    category->setMirrorCategoryDB(mirror);
    EXPECT_TRUE(category->isMirrorEmpty());
    source->setItems(library, QStringLiteral("LIB"), band());
    // The mirror loads while the wait is under way.
    std::thread loader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        mirror->reload();
    });
    const auto start = std::chrono::steady_clock::now();
    // Must wait for the load the worker starts after 300 ms and return well under 3 s. The mirror
    // then holds all three tracks, so nothing stays in the hide-same list.
    category->enableHideSame(true);
    loader.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(category->bCurrentHideSame());
    EXPECT_TRUE(category->hideSameList().empty());
    EXPECT_FALSE(category->isMirrorEmpty());
}

TEST_F(CategoryTest, EnableHideSameWithoutAMirrorGivesUpAfterFiveSeconds) {
    CategoryDBPtr category = deviceMusic(band());
    setHideSame(true);
    // With no mirror, turning the setting on marks nothing for refresh.
    EXPECT_FALSE(category->isNeedRefreshMirror());
    std::chrono::milliseconds waited{0};
    int pauses = 0;
    // The injected pause replaces the real wait and records its total, so the test measures the
    // wait without sleeping.
    category->setMirrorPause([&](std::chrono::milliseconds pause) {
        waited += pause;
        ++pauses;
    });
    category->enableHideSame(true);
    // Five pauses of one second each, then it gives up: hiding stays off and the refresh shows all
    // three.
    EXPECT_EQ(waited, std::chrono::seconds(5));
    EXPECT_EQ(pauses, 5);
    EXPECT_FALSE(category->bCurrentHideSame());
    category->refreshAfterFilter();
    EXPECT_EQ(category->allFileWithoutCheckFresh().size(), 3u);
}

TEST_F(CategoryTest, AfterGivingUpOnTheMirrorARefreshWaitsNoMoreUntilItLoads) {
    CategoryDBPtr category = deviceMusic(band());
    CategoryDBPtr mirror = CategoryDB::create(QStringLiteral("Music"), QStringLiteral("LIB"),
                                              QStringLiteral("Music"), library);
    category->setMirrorCategoryDB(mirror);
    setHideSame(true);
    int pauses = 0;
    // Counts pauses only. The first refresh gives up after five, like enableHideSame.
    category->setMirrorPause([&](std::chrono::milliseconds) { ++pauses; });
    category->refreshAfterFilter();
    EXPECT_EQ(pauses, 5);
    EXPECT_EQ(category->allFileWithoutCheckFresh().size(), 3u);
    // Every later refresh (a keystroke in the search field) looks once and goes on.
    category->setFilterString(QStringLiteral("moon"));
    category->refreshAfterFilter();
    category->clearFilterString();
    category->refreshAfterFilter();
    EXPECT_EQ(pauses, 5);
    // Loaded at last: the next refresh hides the tracks the other side has.
    source->setItems(library, QStringLiteral("LIB"), band());
    mirror->reload();
    // No new pauses: the now-loaded mirror is used directly, and all three tracks have twins in
    // it.
    category->refreshAfterFilter();
    EXPECT_EQ(pauses, 5);
    EXPECT_TRUE(category->bCurrentHideSame());
    EXPECT_TRUE(category->allFileWithoutCheckFresh().empty());
}

TEST_F(CategoryTest, SyncCopiesAnEditIntoTheSameTrackOfAnotherCategory) {
    CategoryDBPtr category = deviceMusic(band());
    // A second category holding the same tracks, with a kind other than Music.
    CategoryDBPtr playlist = loaded(device, QStringLiteral("PL1"), band(), QStringLiteral("none"));
    playlist->setFilterString(QStringLiteral("night"));
    // The search hides F3 in the playlist, yet the sync below still reaches it.
    playlist->refreshAfterFilter();
    const auto edited = category->getFileStubFromFileID(QStringLiteral("F3"));
    ASSERT_NE(edited, nullptr);
    edited->setName(QStringLiteral("Moonlight Sonata"));
    playlist->syncFileStub(*edited);
    const auto copy = playlist->getFileStubFromFileID(QStringLiteral("F3"));
    EXPECT_EQ(copy->name(), QStringLiteral("Moonlight Sonata"));
    // The copy takes the edited fields but keeps its own category ID.
    EXPECT_EQ(copy->categoryID(), QStringLiteral("PL1"));
    EXPECT_EQ(playlist->getFileStubFromFileID(QStringLiteral("F1"))->name(),
              QStringLiteral("Blue Moon"));
    // Nothing is copied onto the edited category's own item.
    category->syncFileStub(*edited);
    // Syncing into the edited item's own category changes nothing, so its single pending edit (the
    // name) stays.
    EXPECT_EQ(edited->dicModified().size(), 1);
    EXPECT_EQ(category->getFileStubFromFileID(QStringLiteral("nope")), nullptr);
}

TEST_F(CategoryTest, RemoveFileStubsTakesItemsOutOfEveryList) {
    CategoryDBPtr category = deviceMusic(band());
    category->setFilterString(QStringLiteral("moon"));
    category->refreshAfterFilter();
    const FileStubList all = category->allFileBackup();
    // Removes Blue Moon and Night while the search shows Blue Moon and Moonlight; each list must
    // lose exactly the removed items.
    category->removeFileStubs({all[0], all[1]});
    EXPECT_EQ(names(category->allFileBackup()), (QStringList{"Moonlight"}));
    EXPECT_EQ(names(category->hideSameList()), (QStringList{"Moonlight"}));
    EXPECT_EQ(names(category->allFileWithoutCheckFresh()), (QStringList{"Moonlight"}));
    EXPECT_EQ(category->getFileStubFromFileID(QStringLiteral("F1")), nullptr);
    // The removed items stay as they were for those holding them.
    EXPECT_EQ(all[0]->name(), QStringLiteral("Blue Moon"));
}

// A reload that read the source before a delete's write made fresh items: the delete's items,
// chosen before it, still take their rows out (a deleted song stayed listed before).
TEST_F(CategoryTest, RemovedItemsLeaveTheListAfterAReloadThatReadThemBeforeTheWrite) {
    CategoryDBPtr category = deviceMusic(band());
    category->refreshAfterFilter();
    const auto chosen = category->getFileStubFromFileID(QStringLiteral("F1"));
    ASSERT_NE(chosen, nullptr);
    category->setNeedReload();
    category->reload();
    category->refreshAfterFilter();
    // The forced reload made a new item for F1, so chosen is no longer in any list, yet the
    // removal below must still take F1's row out.
    ASSERT_NE(category->getFileStubFromFileID(QStringLiteral("F1")), chosen);
    category->removeFileStubs({chosen});
    EXPECT_EQ(category->getFileStubFromFileID(QStringLiteral("F1")), nullptr);
    EXPECT_FALSE(names(category->allFileWithoutCheckFresh()).contains(QStringLiteral("Blue Moon")));
    EXPECT_FALSE(names(category->allFileBackup()).contains(QStringLiteral("Blue Moon")));
}

TEST_F(CategoryTest, SelectionFollowsTheShownList) {
    CategoryDBPtr category = deviceMusic(band());
    category->refreshAfterFilter();
    // Indices outside the three shown rows (7 and -1) are dropped.
    category->setSelectedObjectsIndex({0, 2, 7, -1});
    EXPECT_EQ(category->selectedIndexObjects(), (std::vector<int>{0, 2}));
    category->setFilterString(QStringLiteral("light"));
    category->refreshAfterFilter();
    // Selected were Blue Moon and Moonlight. "light" shows only Moonlight, now at row 0, so the
    // selection follows the item rather than its old index.
    EXPECT_EQ(category->selectedIndexObjects(), (std::vector<int>{0}));
    category->setFilterString(QStringLiteral("night"));
    category->setFilterProperty(QStringLiteral("Artist"));
    // No artist contains "night", so nothing is shown and nothing stays selected.
    category->refreshAfterFilter();
    EXPECT_TRUE(category->selectedIndexObjects().empty());
}

TEST_F(CategoryTest, AnEditedItemMarksOnlyItsOwnCategoryForRegrouping) {
    CategoryDBPtr category = deviceMusic(band());
    CategoryDBPtr playlist = loaded(device, QStringLiteral("PL1"), band(), QStringLiteral("none"));
    const auto item = category->allFileBackup()[0];
    item->setName(QStringLiteral("Edited"));
    // Committing the edit reports success and marks only this category's views. The playlist holds
    // the same track but stays unmarked.
    EXPECT_TRUE(item->commitEditing(*category));
    EXPECT_TRUE(category->bNeedRefreshViewDB());
    EXPECT_FALSE(playlist->bNeedRefreshViewDB());
}

TEST_F(CategoryTest, SourceKindAndViewState) {
    CategoryDBPtr onDevice =
        CategoryDB::create(QStringLiteral("Music"), music, QStringLiteral("Music"), device);
    CategoryDBPtr inLibrary =
        CategoryDB::create(QStringLiteral("Music"), music, QStringLiteral("Music"), library);
    EXPECT_EQ(onDevice->deviceType(), QStringLiteral("Device"));
    // Only a category on the device side asks for the loading dialog.
    EXPECT_TRUE(onDevice->isNeedLoadingDlg());
    EXPECT_EQ(inLibrary->deviceType(), QStringLiteral("iTunes"));
    EXPECT_FALSE(inLibrary->isNeedLoadingDlg());
    EXPECT_EQ(inLibrary->description(),
              QStringLiteral("[CategoryDB]: categoryName:Music, categoryID:MUSIC, "
                             "categoryKind:Music, deviceID:iTunesDisguiseID"));
    onDevice->setUserObject(QStringLiteral("Icon"), QStringLiteral("ViewMode"));
    EXPECT_EQ(onDevice->userObjectForKey(QStringLiteral("ViewMode")), QStringLiteral("Icon"));
    // Setting an invalid value removes the key.
    onDevice->setUserObject(QVariant(), QStringLiteral("ViewMode"));
    EXPECT_FALSE(onDevice->userObjectForKey(QStringLiteral("ViewMode")).isValid());
}

TEST_F(CategoryTest, ReloadOnAWorkerWhileTheMainThreadFilters) {
    QList<ml::TrackInfo> tracks;
    // Artist numbers repeat every seven tracks, so "Artist 3" also matches within the first 100,
    // which the mirror holds.
    for (int i = 0; i < 300; ++i)
        tracks << fakeTrack(QString::number(i), QStringLiteral("Song %1").arg(i),
                            QStringLiteral("Artist %1").arg(i % 7));
    CategoryDBPtr category = deviceMusic(tracks);
    CategoryDBPtr mirror = pairedLibrary(category, tracks.mid(0, 100));
    setHideSame(true);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 30; ++i) {
            category->reload();
            mirror->reload();
            mirror->refreshAfterFilter();
        }
        done = true;
    });
    category->setFilterString(QStringLiteral("Artist 3"));
    while (!done) {
        category->refreshAfterFilter();
        const FileStubList shown = category->allFileWithoutCheckFresh();
        // Only an upper bound is checked: the two reads can land on either side of a worker's
        // reload.
        EXPECT_LE(shown.size(), category->allFileBackup().size());
    }
    worker.join();
    // Forces the hide list to be rebuilt against the mirror's last load after the race.
    category->setNeedReHideSame();
    // Tracks 100 to 299 have no twin. Those with i % 7 == 3 run 101, 108, up to 297, which makes
    // 29.
    category->refreshAfterFilter();
    // 200 tracks are not in the mirror; one in seven of them has artist 3.
    EXPECT_EQ(category->allFileWithoutCheckFresh().size(), 29u);
}

} // namespace
} // namespace velmora::testing
