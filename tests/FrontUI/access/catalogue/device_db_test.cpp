/*
 * These tests check DeviceDB against the fixture's fake catalogue source. They cover how
 * rebuilding the category list keeps, replaces or drops CategoryDB objects, when a new category is
 * loaded at once, lookups, and playlist rename, add and remove. They also cover reload marking,
 * mirror pairing between two sources, and how an item edit spreads. Each test first calls
 * reloadCategoryList to pull the lists the source holds for the fixture's device. The source logs
 * every call by name, and the tests count those entries to see what was loaded or sent.
 */
#include "catalogue_fixture.h"

#include "FrontUI/access/catalogue/category_db.h"
#include "FrontUI/access/catalogue/device_db.h"
#include "platform/foundation/notifications.h"

using namespace velmora::access;
using velmora::testing::CatalogueTest;
using velmora::testing::fakeCategoryRecord;
using velmora::testing::fakeTrack;

namespace {

// Seeds three categories and one playlist. Track T1 sits both in c1 (with T2) and in p1, so an
// edit made through one can be checked through the other.
class DeviceDBTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        source->categories[device] = {fakeCategoryRecord("Music", "c1", "Music"),
                                      fakeCategoryRecord("Movies", "c2", "Movies"),
                                      fakeCategoryRecord("Photos", "c3", "Photos")};
        source->playlists[device] = {fakeCategoryRecord("Road trip", "p1", "none")};
        source->setItems(device, "c1", {fakeTrack("T1", "First"), fakeTrack("T2", "Second")});
        source->setItems(device, "p1", {fakeTrack("T1", "First")});
        db = DeviceDB::create(device, "My player", "DNC_iPod_Touch_1");
    }

    // Counts GetItemInCategory calls whose second argument is the given ID, adding each bool match
    // as 0 or 1; e.g. after c1 is reloaded once, loadsOf("c1") is 1.
    int loadsOf(const QString& categoryID) const {
        int n = 0;
        for (const auto& call : source->callsNamed("GetItemInCategory"))
            n += call.args.value(1) == categoryID;
        return n;
    }

    DeviceDBPtr db;
};

// c1 survives the rebuild as the same object, even though the source now names it "Songs". c3 is
// gone, so two categories remain, ordered as the source lists them.
TEST_F(DeviceDBTest, RebuildKeepsLoadedCategoryObjectsEvenWhenRenamed) {
    db->reloadCategoryList();
    const CategoryDBPtr music = db->category("c1");
    const CategoryDBPtr playlist = db->category("p1");
    ASSERT_TRUE(music && playlist);
    music->reload(true);
    ASSERT_EQ(music->allFileBackup().size(), 2u);

    source->categories[device] = {fakeCategoryRecord("Movies", "c2", "Movies"),
                                  fakeCategoryRecord("Songs", "c1", "Music")};
    db->reloadCategoryList(false);

    const CategoryList categories = db->arrCategory();
    ASSERT_EQ(categories.size(), 2u);
    EXPECT_EQ(categories[0]->categoryID(), "c2"); // the source's new order
    EXPECT_EQ(categories[1], music);
    // The name read is the object's own, not the "Songs" the source now gives.
    EXPECT_EQ(music->categoryName(), "Music"); // a kept object keeps its own state
    EXPECT_EQ(music->allFileBackup().size(), 2u);
    EXPECT_EQ(db->category("p1"), playlist);
}

// A category that appears after any category has been browsed is loaded during the rebuild. One
// that appeared before browsing stays unloaded until asked for.
TEST_F(DeviceDBTest, NewCategoryIsLoadedAtOnceOnlyOnceTheSourceWasBrowsed) {
    db->reloadCategoryList();
    source->categories[device].append(fakeCategoryRecord("Books", "c4", "Books"));
    db->reloadCategoryList();
    EXPECT_EQ(loadsOf("c4"), 0) << "nothing browsed yet, nothing loaded";

    db->category("c1")->reload(true);
    source->categories[device].append(fakeCategoryRecord("Podcasts", "c5", "Podcasts"));
    db->reloadCategoryList();
    EXPECT_EQ(loadsOf("c5"), 1);
    EXPECT_EQ(loadsOf("c4"), 0) << "a category already listed waits for its own load";
    // c1 counts only its own reload; the later rebuild does not fetch it again.
    EXPECT_EQ(loadsOf("c1"), 1);
}

// With no category entry for the device and an empty playlist list, both lists come back empty. A
// later rebuild then makes a fresh c1 object instead of reusing the dropped one.
TEST_F(DeviceDBTest, NoAnswerLeavesEmptyListsAndDropsTheOldObjects) {
    db->reloadCategoryList();
    const CategoryDBPtr music = db->category("c1");
    source->categories.remove(device);
    source->playlists[device] = {};
    db->reloadCategoryList();
    EXPECT_TRUE(db->arrCategory().empty());
    EXPECT_TRUE(db->arrPlayList().empty());

    source->categories[device] = {fakeCategoryRecord("Music", "c1", "Music")};
    db->reloadCategoryList();
    ASSERT_TRUE(db->category("c1"));
    EXPECT_NE(db->category("c1"), music);
}

// category() searches playlists too, but kind lookup skips them since their kind is "none". Name
// lookup gives c2 for "Movies", but answers "unexpected" for "Photos" and for the playlist name.
TEST_F(DeviceDBTest, LookupsByIDKindAndName) {
    db->reloadCategoryList();
    EXPECT_EQ(db->category("p1")->categoryName(), "Road trip");
    EXPECT_EQ(db->category("nope"), nullptr);
    EXPECT_EQ(db->getCategoryDBFromCategoryKind("Movies")->categoryID(), "c2");
    EXPECT_EQ(db->getCategoryDBFromCategoryKind("none"), nullptr) << "playlists are not kinds";
    EXPECT_EQ(db->getCategoryIDFromCategoryName("Movies"), "c2");
    EXPECT_EQ(db->getCategoryIDFromCategoryName("Photos"), "unexpected");
    EXPECT_EQ(db->getCategoryIDFromCategoryName("Road trip"), "unexpected");
}

// A rename of the playlist updates its name and sends one ModifyCategory with device, ID and new
// name. A rename of a built-in category or of null is refused and sends nothing, so the call count
// stays 1.
TEST_F(DeviceDBTest, RenameActsOnUserPlaylistsOnly) {
    db->reloadCategoryList();
    const CategoryDBPtr playlist = db->category("p1");
    EXPECT_TRUE(db->renamePlayList(playlist, "Night drive"));
    EXPECT_EQ(playlist->categoryName(), "Night drive");
    const auto calls = source->callsNamed("ModifyCategory");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, QStringList({device, "p1", "Night drive"}));

    EXPECT_FALSE(db->renamePlayList(db->category("c1"), "Tunes"));
    EXPECT_FALSE(db->renamePlayList(nullptr, "Tunes"));
    EXPECT_EQ(db->category("c1")->categoryName(), "Music");
    EXPECT_EQ(source->callsNamed("ModifyCategory").size(), 1u);
}

// The observer counts posts while addPlayList runs, so a post seen by the time the call returns
// was made on this thread.
TEST_F(DeviceDBTest, AddedPlaylistIsAnnouncedOnTheCallingThread) {
    db->reloadCategoryList();
    int posts = 0;
    const void* sender = nullptr;
    auto& center = velmora::foundation::NotificationCenter::defaultCenter();
    center.addObserver(this, kDeviceDBAddPlaylistNotification, nullptr,
                       [&](const velmora::foundation::Notification& n) {
                           ++posts;
                           sender = n.object.identity();
                       });

    // The source has no playlist answer yet, so the add fails with no post and no new list entry.
    EXPECT_EQ(db->addPlayList("Refused"), nullptr);
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(db->arrPlayList().size(), 1u);

    source->playlistAnswer = QVariantMap{{"categoryid", "p9"}};
    const CategoryDBPtr added = db->addPlayList("Fresh");
    // Removed before any assertion can end the test, since the lambda holds references to locals
    // on this stack.
    center.removeObserver(this);
    ASSERT_TRUE(added);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(sender, db.get());
    EXPECT_EQ(added->categoryID(), "p9");
    EXPECT_EQ(added->categoryKind(), "none");
    EXPECT_EQ(added->deviceID(), device);
    // A new playlist is appended after the existing one.
    EXPECT_EQ(db->arrPlayList().back(), added);

    EXPECT_TRUE(db->removePlayList("p9"));
    EXPECT_EQ(db->category("p9"), nullptr);
    EXPECT_EQ(db->arrPlayList().size(), 1u);
}

// allFile loads each list so every flag starts clear. Then the empty-argument call marks all 3
// categories and the 1 playlist, while the playlist-only call marks just the 1 playlist.
TEST_F(DeviceDBTest, ReloadMarksEveryCategoryAndPlaylist) {
    db->reloadCategoryList();
    const auto loadEverything = [&] {
        for (const auto& c : db->arrCategory())
            c->allFile();
        for (const auto& p : db->arrPlayList())
            p->allFile();
    };
    const auto marked = [&](const CategoryList& list) {
        int n = 0;
        for (const auto& c : list)
            n += c->needReload();
        return n;
    };
    loadEverything();
    ASSERT_EQ(marked(db->arrCategory()) + marked(db->arrPlayList()), 0);
    db->setNeedReloadCategoryArray({});
    EXPECT_EQ(marked(db->arrCategory()), 3);
    EXPECT_EQ(marked(db->arrPlayList()), 1);

    loadEverything();
    db->setAllPlayListCategoryDBNeedReloadFlagWhileDeleteFileStub();
    EXPECT_EQ(marked(db->arrCategory()), 0);
    EXPECT_EQ(marked(db->arrPlayList()), 1);
}

// Same-kind categories pair both ways (Music c1 with L1). Kinds found on one side only (Movies c2,
// Books L2) get no partner. Playlists point to the other DeviceDB itself.
TEST_F(DeviceDBTest, MirrorsPairBothWaysAndVanishWithTheOtherSource) {
    source->categories[library] = {fakeCategoryRecord("Music", "L1", "Music"),
                                   fakeCategoryRecord("Books", "L2", "Books")};
    source->playlists[library] = {fakeCategoryRecord("Mix", "LP", "none")};
    db->reloadCategoryList();
    auto lib = DeviceDB::create(library, "Library", "");
    lib->reloadCategoryList();
    db->setMirrorToDeviceDB(lib);
    lib->setMirrorToDeviceDB(db);

    EXPECT_EQ(db->category("c1")->cdbMirror(), lib->category("L1"));
    EXPECT_EQ(lib->category("L1")->cdbMirror(), db->category("c1"));
    EXPECT_EQ(db->category("c2")->cdbMirror(), nullptr);
    EXPECT_EQ(lib->category("L2")->cdbMirror(), nullptr);
    EXPECT_EQ(db->category("p1")->ddbMirror(), lib);
    EXPECT_EQ(lib->category("LP")->ddbMirror(), db);

    // Dropping the library side clears both kinds of link, so the mirrors do not keep the other
    // source alive.
    lib.reset();
    EXPECT_EQ(db->category("c1")->cdbMirror(), nullptr);
    EXPECT_EQ(db->category("p1")->ddbMirror(), nullptr);
}

// Every list on both sources is loaded first, so each holds its own stub for T1.
TEST_F(DeviceDBTest, EditOfAnItemReachesTheSameTrackElsewhereOnThisSourceOnly) {
    const QString other = QStringLiteral("ffff000011112222");
    source->categories[other] = {fakeCategoryRecord("Music", "o1", "Music")};
    source->setItems(other, "o1", {fakeTrack("T1", "First")});
    auto otherDb = DeviceDB::create(other, "Other", "");
    for (const auto& s : {db, otherDb}) {
        s->reloadCategoryList();
        for (const auto& c : s->arrCategory())
            c->reload(true);
        for (const auto& p : s->arrPlayList())
            p->reload(true);
    }
    // Two c1 items plus one p1 item give 3. The playlist stub comes last.
    const FileStubList everything = db->allFileBackup();
    ASSERT_EQ(everything.size(), 3u);
    EXPECT_EQ(everything.back()->categoryID(), "p1") << "categories first, then playlists";

    const CategoryDBPtr music = db->category("c1");
    const FileStubPtr edited = music->getFileStubFromFileID("T1");
    edited->setName("Renamed");
    ASSERT_TRUE(edited->commitEditing(*music));

    EXPECT_EQ(db->category("p1")->getFileStubFromFileID("T1")->name(), "Renamed");
    // The other source's copy of T1 keeps its old name.
    EXPECT_EQ(otherDb->category("o1")->getFileStubFromFileID("T1")->name(), "First");

    // A source gone away no longer hears edits.
    otherDb.reset();
    edited->setName("Again");
    // The commit still succeeds with the other source gone, and the edit still reaches p1.
    EXPECT_TRUE(edited->commitEditing(*music));
    EXPECT_EQ(db->category("p1")->getFileStubFromFileID("T1")->name(), "Again");
}

} // namespace
