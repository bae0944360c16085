/*
 * Exercises FileStub, the editable record of one catalogue item, against the fake source and the
 * device ID that CatalogueTest provides. Setters record accepted edits in dicModified under
 * lower-case file keys. discardEditing or a commit empties that map, and a commit sends it to the
 * source as ModifyItemInCategory. Lookups made through the source (artwork, file path, rating) are
 * cached on the stub, and the tests count the source's calls to prove when it is asked again. The
 * remaining tests cover removal, property search through filterFileStub, the composedText
 * normalisation and the description string.
 */
#include "FrontUI/access/catalogue/category_db.h"
#include "FrontUI/access/catalogue/file_stub.h"
#include "catalogue_fixture.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/run_loop.h"

#include <atomic>
#include <thread>
#include <vector>

namespace velmora::testing {
namespace {

using access::FileStub;
using access::FileStubPtr;
using access::SearchText;

// Adds a builder for stubs already bound to the fixture's device, so that calls from the stub
// reach the same (device, category, file) triple that the fake source holds.
class FileStubTest : public CatalogueTest {
protected:
    // The three ID setters record no edit: stubs built here start with an empty dicModified, which
    // the copy tests rely on.
    FileStubPtr trackItem(const QString& fileID, const QString& categoryID) {
        FileStubPtr item = FileStub::create();
        item->setFileID(fileID);
        item->setDeviceID(device);
        item->setCategoryID(categoryID);
        return item;
    }
    // Used both as the stubs' category ID and as the ID given to CategoryDB::create, so that
    // commits are addressed to the same category the test inspects.
    const QString music = QStringLiteral("MUSIC");
};

// A season is accepted only when it is all digits and at least one digit is not zero. Leading
// zeros are kept as given, and length is not capped. A refused value changes neither the stored
// season nor the edit map.
TEST_F(FileStubTest, SeasonTakesOnlyDigitsThatAreNotZero) {
    FileStubPtr item = FileStub::create();
    for (const QString& refused :
         {QStringLiteral("0"), QStringLiteral("3a"), QStringLiteral("-1"), QStringLiteral(""),
          QString(), QStringLiteral("000"), QStringLiteral(" 3"),
          QStringLiteral("00000000000000000000000000")}) {
        // One stub is reused across the loop. Because nothing has been accepted yet, the season
        // must stay null and the map empty after every refusal.
        item->setSeason(refused);
        EXPECT_TRUE(item->season().isNull()) << refused.toStdString();
        EXPECT_TRUE(item->dicModified().isEmpty()) << refused.toStdString();
    }
    item->setSeason(QStringLiteral("07"));
    EXPECT_EQ(item->season(), QStringLiteral("07"));
    EXPECT_EQ(item->dicModified().value(QStringLiteral("fileseason")), QStringLiteral("07"));
    // A refusal after an accepted value keeps the earlier season: "0" does not clear "07".
    item->setSeason(QStringLiteral("0"));
    EXPECT_EQ(item->season(), QStringLiteral("07"));
    // Too long for a number, yet digits that are not all zero.
    item->setSeason(QStringLiteral("99999999999999999999999"));
    EXPECT_EQ(item->season(), QStringLiteral("99999999999999999999999"));
}

// Only name, artist and rating enter dicModified here, giving 3 entries; time, release date, plays
// and track number change the stub without being recorded. A null name stays null on the stub but
// is recorded as an empty, non-null string.
TEST_F(FileStubTest, EditedSettersRecordUnderTheirKeysAndNilAsEmpty) {
    FileStubPtr item = FileStub::create();
    item->setName(QString());
    item->setArtist(QStringLiteral("A"));
    item->setRating(60);
    item->setTime(QStringLiteral("1:00"));
    item->setReleaseDate(QStringLiteral("2001"));
    item->setPlays(4);
    item->setNo(2);
    const QVariantMap edits = item->dicModified();
    EXPECT_EQ(edits.size(), 3);
    EXPECT_TRUE(edits.contains(QStringLiteral("filename")));
    EXPECT_FALSE(edits.value(QStringLiteral("filename")).toString().isNull());
    EXPECT_EQ(edits.value(QStringLiteral("filename")).toString(), QString());
    EXPECT_EQ(edits.value(QStringLiteral("fileartist")), QStringLiteral("A"));
    EXPECT_EQ(edits.value(QStringLiteral("filerating")).toInt(), 60);
    EXPECT_TRUE(item->name().isNull());
    // Only the map is checked after discarding, not the stub's field values.
    item->discardEditing();
    EXPECT_TRUE(item->dicModified().isEmpty());
}

// A copy happens only when the source has the same file ID under a different category ID. It takes
// name, season, rating and plays but leaves artwork, the checked flag and the category ID alone.
// The copy records nothing as an edit.
TEST_F(FileStubTest, CopyPropertyOnlyFromTheSameTrackOfAnotherCategory) {
    FileStubPtr source1 = trackItem(QStringLiteral("F1"), QStringLiteral("PLAYLIST"));
    source1->setName(QStringLiteral("New name"));
    source1->setSeason(QStringLiteral("2"));
    source1->setRating(80);
    source1->setPlays(9);
    source1->setArtwork(QByteArray("picture"));
    source1->setChecked(true);

    FileStubPtr sameCategory = trackItem(QStringLiteral("F1"), QStringLiteral("PLAYLIST"));
    sameCategory->copyPropertyExceptArtwork(*source1);
    EXPECT_TRUE(sameCategory->name().isNull());
    EXPECT_TRUE(sameCategory->dicModified().isEmpty());

    FileStubPtr otherTrack = trackItem(QStringLiteral("F2"), music);
    otherTrack->copyPropertyExceptArtwork(*source1);
    EXPECT_TRUE(otherTrack->name().isNull());
    EXPECT_TRUE(otherTrack->dicModified().isEmpty());

    FileStubPtr twin = trackItem(QStringLiteral("F1"), music);
    twin->copyPropertyExceptArtwork(*source1);
    EXPECT_EQ(twin->name(), QStringLiteral("New name"));
    EXPECT_EQ(twin->season(), QStringLiteral("2"));
    EXPECT_EQ(twin->rating(), 80);
    EXPECT_EQ(twin->plays(), 9);
    EXPECT_TRUE(twin->artwork().isEmpty());
    EXPECT_FALSE(twin->checked());
    EXPECT_EQ(twin->categoryID(), music);
    // What the other item committed is no edit of this one.
    EXPECT_TRUE(twin->dicModified().isEmpty());
}

// The fake is told to refuse edits, so commitEditing returns false. Even so, the map is cleared,
// exactly one ModifyItemInCategory carries (device, category, file) and the edits, the category is
// marked for a view refresh, and the notification arrives on the main thread although the commit
// ran on a worker.
TEST_F(FileStubTest, CommitSendsTheEditsAndPostsOnTheMainThreadEvenWhenRefused) {
    source->answerEdits = false;
    auto category =
        access::CategoryDB::create(QStringLiteral("Music"), music, QStringLiteral("Music"), device);
    FileStubPtr item = trackItem(QStringLiteral("F1"), music);
    item->setName(QStringLiteral("Renamed"));

    // These are atomic so the test stays well defined even if the post were delivered on the
    // worker, which is the case it exists to catch. The observer counts only notes whose object is
    // this stub.
    std::atomic<int> posts{0};
    std::atomic<bool> onMain{false};
    // Only the address of this int is used, as the key under which the observer is added and later
    // removed.
    int observer = 0;
    auto& centre = foundation::NotificationCenter::defaultCenter();
    centre.addObserver(&observer, QString::fromLatin1(access::kFileStubChangedNotification),
                       nullptr, [&](const foundation::Notification& note) {
                           if (note.object.as<FileStub>() == item.get()) {
                               onMain = foundation::isMainThread();
                               ++posts;
                           }
                       });
    bool answer = true;
    // Joining before the run loop spins means that a post made synchronously on the worker would
    // already be counted, and onMain would then be false.
    std::thread worker([&] { answer = item->commitEditing(*category); });
    worker.join();
    // Spins the main run loop until a post is seen or the 2000 limit passes, letting a
    // notification queued for the main thread be delivered.
    EXPECT_TRUE(foundation::runLoopUntil([&] { return posts > 0; }, 2000));
    // Removed before the checks, so the lambda, which captures locals by reference, is never
    // called after they go out of scope.
    centre.removeObserver(&observer);

    EXPECT_FALSE(answer);
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(item->dicModified().isEmpty());
    const auto calls = source->callsNamed(QStringLiteral("ModifyItemInCategory"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (QStringList{device, music, QStringLiteral("F1")}));
    EXPECT_EQ(calls[0].changes.value(QStringLiteral("filename")), QStringLiteral("Renamed"));
    // The category learnt that one of its items changed.
    EXPECT_TRUE(category->bNeedRefreshViewDB());
}

// With the source accepting edits, the commit succeeds and clears the map but posts no change
// notification.
TEST_F(FileStubTest, CommitWithoutRefreshPostsNothing) {
    auto category =
        access::CategoryDB::create(QStringLiteral("Music"), music, QStringLiteral("Music"), device);
    FileStubPtr item = trackItem(QStringLiteral("F1"), music);
    item->setGenre(QStringLiteral("Jazz"));
    int posts = 0, observer = 0;
    auto& centre = foundation::NotificationCenter::defaultCenter();
    centre.addObserver(&observer, QString::fromLatin1(access::kFileStubChangedNotification),
                       nullptr, [&](const foundation::Notification&) { ++posts; });
    EXPECT_TRUE(item->commitEditingWithoutRefreshView(*category));
    // The predicate never holds, so this is a plain 50-unit spin that gives any queued post the
    // chance to arrive before posts is read.
    foundation::runLoopUntil([] { return false; }, 50);
    centre.removeObserver(&observer);
    EXPECT_EQ(posts, 0);
    EXPECT_TRUE(item->dicModified().isEmpty());
}

// A lookup that raised leaves bLoadedArtwork false, so the next call asks again. Once the source
// answers, even with no artwork, the stub counts as loaded and stops asking. That gives two
// GetIDItemInCategory calls, and the picture added afterwards is never seen by this stub. A fresh
// stub for the same track does get it.
TEST_F(FileStubTest, ArtworkLookupRetriesAfterARaiseAndNeverAfterAnAnswer) {
    source->setItems(device, music, {fakeTrack(QStringLiteral("F1"), QStringLiteral("One"))});
    FileStubPtr item = trackItem(QStringLiteral("F1"), music);
    source->raiseArtwork = true;
    item->loadArtwork();
    EXPECT_FALSE(item->bLoadedArtwork());
    source->raiseArtwork = false;
    item->loadArtwork(); // answered, without artwork
    EXPECT_TRUE(item->bLoadedArtwork());
    EXPECT_TRUE(item->artwork().isEmpty());
    source->artworks.insert(QStringLiteral("F1"), QByteArray("picture"));
    item->loadArtwork();
    EXPECT_EQ(source->callsNamed(QStringLiteral("GetIDItemInCategory")).size(), 2u);
    EXPECT_TRUE(item->artwork().isEmpty());

    FileStubPtr withArt = trackItem(QStringLiteral("F1"), music);
    withArt->loadArtwork();
    EXPECT_EQ(withArt->artwork(), QByteArray("picture"));
}

// The first lookup gets null and caches nothing, so the second asks again; the third is served
// from the cache, which makes two source calls. quickFilePath only reads the cache, so after the
// move it still gives the old path until filePath(true) asks the source.
TEST_F(FileStubTest, FilePathIsCachedAndANullAnswerAsksAgain) {
    FileStubPtr item = trackItem(QStringLiteral("F1"), music);
    EXPECT_TRUE(item->filePath(false).isNull());
    EXPECT_TRUE(item->quickFilePath().isNull());
    source->paths.insert(QStringLiteral("F1"), QStringLiteral("/music/one.mp3"));
    EXPECT_EQ(item->filePath(false), QStringLiteral("/music/one.mp3"));
    EXPECT_EQ(item->filePath(false), QStringLiteral("/music/one.mp3"));
    EXPECT_EQ(source->callsNamed(QStringLiteral("GetItemPathInFinder")).size(), 2u);
    source->paths.insert(QStringLiteral("F1"), QStringLiteral("/music/moved.mp3"));
    EXPECT_EQ(item->quickFilePath(), QStringLiteral("/music/one.mp3"));
    EXPECT_EQ(item->filePath(true), QStringLiteral("/music/moved.mp3"));
    source->paths.remove(QStringLiteral("F1"));
    // The default argument looks up again here, and its null answer also empties the cache that
    // quickFilePath reads.
    EXPECT_TRUE(item->filePath().isNull());
    EXPECT_TRUE(item->quickFilePath().isNull());
}

// Photos of transfer or snap type report success without any call to the source. A track is
// removed through one RemoveItemInCategory call carrying (device, category, file).
TEST_F(FileStubTest, RemoveOfAPhotoCallsNothing) {
    FileStubPtr photo = trackItem(QString(), QStringLiteral("PhotoCategoryID"));
    photo->setPhotoType(QString::fromLatin1(access::kPhotoTypeTransfer));
    EXPECT_TRUE(photo->remove(photo->fileID()));
    photo->setPhotoType(QString::fromLatin1(access::kPhotoTypeSnap));
    EXPECT_TRUE(photo->remove(photo->fileID()));
    EXPECT_TRUE(source->calls().empty());

    FileStubPtr track = trackItem(QStringLiteral("F1"), music);
    // heldAs must give an ID for the fixture's track, and the removal call still names F1.
    EXPECT_TRUE(track->remove(*track->heldAs()));
    const auto calls = source->callsNamed(QStringLiteral("RemoveItemInCategory"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (QStringList{device, music, QStringLiteral("F1")}));
}

// reloadRating takes both the rating and its kind from the source's item list, and this is not
// recorded as an edit.
TEST_F(FileStubTest, ReloadRatingRecordsNoEdit) {
    ml::TrackInfo t = fakeTrack(QStringLiteral("F1"), QStringLiteral("One"));
    t.rating = 40;
    t.ratingKind = QStringLiteral("computed");
    source->setItems(device, music, {t});
    FileStubPtr item = trackItem(QStringLiteral("F1"), music);
    item->reloadRating();
    EXPECT_EQ(item->rating(), 40);
    EXPECT_EQ(item->ratingKind(), QStringLiteral("computed"));
    EXPECT_TRUE(item->dicModified().isEmpty());
}

// Matching ignores case and is limited to the named property. "Author" searches the artist. "Year"
// is refused as a property, yet "All", a null property and an empty property all reach the year.
// An unknown property such as "Song" matches nothing.
TEST_F(FileStubTest, SearchTestByProperty) {
    FileStubPtr item = FileStub::create();
    item->setName(QStringLiteral("Blue Moon"));
    item->setArtist(QStringLiteral("Ella"));
    item->setAlbum(QStringLiteral("Songbook"));
    item->setYear(QStringLiteral("1956"));
    item->setShow(QStringLiteral("Late Show"));
    auto test = [&](const char* search, const QString& property) {
        return FileStub::filterFileStub(*item, SearchText(QString::fromLatin1(search)), property);
    };
    EXPECT_TRUE(test("moon", QStringLiteral("Name")));
    EXPECT_FALSE(test("moon", QStringLiteral("Artist")));
    EXPECT_TRUE(test("ELL", QStringLiteral("Author")));
    EXPECT_TRUE(test("late", QStringLiteral("Show")));
    EXPECT_TRUE(test("book", QStringLiteral("Album")));
    EXPECT_FALSE(test("1956", QStringLiteral("Year")));
    EXPECT_FALSE(test("moon", QStringLiteral("Song")));
    EXPECT_TRUE(test("1956", QStringLiteral("All")));
    EXPECT_TRUE(test("1956", QString()));
    EXPECT_TRUE(test("ella", QStringLiteral("")));
    // Composer and genre are absent: they never match, not even an empty search.
    EXPECT_FALSE(
        FileStub::filterFileStub(*item, SearchText(QStringLiteral("")), QStringLiteral("Genre")));
    EXPECT_FALSE(test("jazz", QStringLiteral("All")));
}

// A search made once keeps each field's searched form; an edit or a twin's copy must show
// through at the next search.
TEST_F(FileStubTest, ASearchAfterAnEditOrACopyTestsTheNewText) {
    // The first two searches fill the per-field searched forms. The later checks would see stale
    // text if an edit or a copy did not drop them.
    FileStubPtr item = trackItem(QStringLiteral("F1"), music);
    item->setName(QStringLiteral("Blue Moon"));
    item->setArtist(QStringLiteral("Ella"));
    const auto found = [](const FileStubPtr& stub, const QString& search, const char* property) {
        return FileStub::filterFileStub(*stub, SearchText(search), QString::fromLatin1(property));
    };
    EXPECT_TRUE(found(item, QStringLiteral("moon"), "All"));
    EXPECT_TRUE(found(item, QStringLiteral("moon"), "Name"));

    item->setName(QStringLiteral("Caf\u00e9 Noir"));
    EXPECT_FALSE(found(item, QStringLiteral("moon"), "All"));
    EXPECT_FALSE(found(item, QStringLiteral("moon"), "Name"));
    // A decomposed, upper-case "CAFE" plus a combining acute finds the precomposed "Café", so
    // search and field text are compared after composition and without regard to case.
    EXPECT_TRUE(found(item, QStringLiteral("CAFE\u0301"), "Name"));
    EXPECT_TRUE(found(item, QStringLiteral("ella"), "Artist"));

    FileStubPtr twin = trackItem(QStringLiteral("F1"), QStringLiteral("PLAYLIST"));
    twin->setName(QStringLiteral("Night and Day"));
    twin->setArtist(QStringLiteral("Cole"));
    // The twin has the same file ID under another category, so the copy applies, and both the old
    // name and the old artist must stop matching.
    item->copyPropertyExceptArtwork(*twin);
    EXPECT_FALSE(found(item, QStringLiteral("caf\u00e9"), "All"));
    EXPECT_FALSE(found(item, QStringLiteral("ella"), "Artist"));
    EXPECT_TRUE(found(item, QStringLiteral("night"), "Name"));
    EXPECT_TRUE(found(item, QStringLiteral("cole"), "All"));
}

// The composed form skips the full normalisation for characters that need none; whatever it
// skips must come out as the full normalisation gives it, alone, in every composed pair and in
// every pair of marks that reorder.
TEST_F(FileStubTest, ComposedTextIsTheFullComposedFormOfEveryCharacterAndPair) {
    // composedText must agree exactly with Qt's NFC for every input tried below.
    const auto same = [](const QString& text) {
        return access::composedText(text) == text.normalized(QString::NormalizationForm_C);
    };
    std::vector<char32_t> marks;
    int wrong = 0;
    // Walks every code point and skips surrogates, which are not characters on their own. For
    // characters with a canonical decomposition it also checks that the decomposed parts compose
    // back as NFC gives them.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (QChar::isSurrogate(c))
            continue;
        const QString alone = QString::fromUcs4(&c, 1);
        // The condition ++wrong < 5 limits the messages to four while still counting every
        // mismatch for the final check.
        if (!same(alone) && ++wrong < 5)
            ADD_FAILURE() << "U+" << std::hex << unsigned(c);
        // Marks with a non-zero combining class are kept for the reordering pass.
        if (QChar::combiningClass(c) != 0)
            marks.push_back(c);
        const QString parts = QChar::decomposition(c);
        if (QChar::decompositionTag(c) == QChar::Canonical && !same(parts) && ++wrong < 5)
            ADD_FAILURE() << "parts of U+" << std::hex << unsigned(c);
    }
    // Only pairs whose first class is higher are tried, since that is the order canonical ordering
    // must swap. With n marks this is up to n² tries.
    for (char32_t first : marks)
        for (char32_t second : marks)
            if (QChar::combiningClass(first) > QChar::combiningClass(second)) {
                const char32_t pair[] = {first, second};
                if (!same(QString::fromUcs4(pair, 2)) && ++wrong < 5)
                    ADD_FAILURE() << "U+" << std::hex << unsigned(first) << " U+"
                                  << unsigned(second);
            }
    // Hangul composes by rule, not by the decomposition table.
    for (const char* hangul : {"\u1100\u1161", "\uAC00\u11A8", "\u3131\u314F"})
        EXPECT_TRUE(same(QString::fromUtf8(hangul))) << hangul;
    EXPECT_EQ(wrong, 0);
}

// The expected string fixes the exact spacing, with a space after the colon only for fileID and
// deviceID, so any change to the format has to be mirrored here.
TEST_F(FileStubTest, DescriptionNamesTheItem) {
    FileStubPtr item = trackItem(QStringLiteral("F1"), music);
    item->setName(QStringLiteral("One"));
    EXPECT_EQ(item->description(),
              QStringLiteral("fileID: F1, name:One, categoryID:MUSIC, deviceID: ") + device);
}

} // namespace
} // namespace velmora::testing
