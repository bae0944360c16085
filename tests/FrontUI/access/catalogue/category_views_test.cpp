/*
 * Tests how a category groups its items into views by artist, album, genre, composer, show, or per
 * file as movie tiles. It also covers album lists filtered by one field, album stubs that average
 * ratings and write a rating back, and decimal file-size text. The fixture loads a Music category
 * from tracks set on the fake source and keeps its item list, so tests can edit items in place. It
 * also counts the category's artwork-changed notifications, which are delivered on the main loop.
 * Views are cached until forced, marked stale by an item edit or rebuilt after a reload. The
 * picture-thread tests hook the source's item lookups to pause or cancel the background artwork
 * thread, then check lookup and notification counts.
 */
#include "FrontUI/access/catalogue/album_stub.h"
#include "FrontUI/access/catalogue/category_db.h"
#include "catalogue_fixture.h"

#include "platform/foundation/notifications.h"
#include "platform/foundation/run_loop.h"
#include "support/test_files.h"

#include <QFile>
#include <QMap>

#include <chrono>
#include <thread>

namespace velmora::testing {
namespace {

using access::AlbumCollectionStubPtr;
using access::CategoryDB;
using access::FileStubPtr;

// Category ID used for every load in this file.
const QString kCategory = QStringLiteral("CAT0000000000001");

class CategoryViewsTest : public CatalogueTest {
protected:
    void TearDown() override {
        // The counting observer captures this, so it must be removed before the fixture is
        // destroyed, or a late notification would reach a dead fixture.
        foundation::NotificationCenter::defaultCenter().removeObserver(this);
        // A category whose picture thread ended last goes away on that worker and hands its
        // timer back to the main loop; let the loop take it before the next test.
        spin(100);
        CatalogueTest::TearDown();
    }

    std::shared_ptr<CategoryDB> loaded(QList<ml::TrackInfo> tracks) {
        // Items are set on the source before the category is created, so allFile loads exactly
        // these tracks and keeps them in items for the test to edit.
        source->setItems(device, kCategory, std::move(tracks));
        auto category =
            CategoryDB::create(QStringLiteral("Music"), kCategory, QStringLiteral("Music"), device);
        items = category->allFile();
        return category;
    }

    // Counts the picture notifications of the category, delivered on the main thread.
    void countPosts(const std::shared_ptr<CategoryDB>& category) {
        // Only notifications whose sender is this category are counted.
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, QString::fromLatin1(access::kAlbumCollectionStubID3ChangedNotification),
            category.get(), [this](const foundation::Notification&) { ++posts; });
    }

    static void spin(int ms) {
        // The condition is never true, so this always runs the main loop for the full time,
        // delivering posted notifications and timers.
        foundation::runLoopUntil([] { return false; }, ms);
    }

    // Maps a chosen field of each group to the group, through a pointer to member. A later group
    // with the same key replaces the earlier one.
    static QMap<QString, AlbumCollectionStubPtr>
    byField(const access::GroupListPtr& view,
            QString (access::AlbumCollectionStub::*field)() const) {
        QMap<QString, AlbumCollectionStubPtr> out;
        for (const auto& group : view->groups)
            out.insert(((*group).*field)(), group);
        return out;
    }

    access::FileStubList items;
    int posts = 0;
};

TEST_F(CategoryViewsTest, ArtistViewCountsItemsAndAlbumsPerArtist) {
    auto category = loaded({fakeTrack("01", "a", "Ann", "One"), fakeTrack("02", "b", "Ann", "Two"),
                            fakeTrack("03", "c", "Ann", "One"), fakeTrack("04", "d", "Ben", "Six"),
                            fakeTrack("05", "e", {}, "Odd"), fakeTrack("06", "f", {}, {})});
    items[1]->setArtwork("pic-two");
    // Artists of the last two items are set to null after loading; the last item also loses its
    // album.
    items[4]->setArtist(QString());
    items[5]->setArtist(QString());
    items[5]->setAlbum(QString());
    const auto view = category->artistViewDB(true);
    // Three groups: Ann, Ben, and one shared by the two items with no artist.
    ASSERT_EQ(view->groups.size(), 3u);
    const auto groups = byField(view, &access::AlbumCollectionStub::artist);
    const auto ann = groups.value(QStringLiteral("Ann"));
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->musicCount(), 3u);
    // Ann's three items span the albums One and Two.
    EXPECT_EQ(ann->albumCount(), 2u);
    // Only the second Ann item has artwork, and the group shows it.
    EXPECT_EQ(ann->artwork(), QByteArray("pic-two"));
    // Members stay in load order.
    EXPECT_EQ(ann->arrFileStub().front(), items[0]);
    EXPECT_EQ(groups.value(QStringLiteral("Ben"))->musicCount(), 1u);
    // Items without an artist share one group whose artist stays absent.
    const auto unknown = groups.value(QString());
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->artist().isNull());
    EXPECT_EQ(unknown->musicCount(), 2u);
    // Of the two artist-less items, only the one still holding album Odd counts an album.
    EXPECT_EQ(unknown->albumCount(), 1u);
}

TEST_F(CategoryViewsTest, AlbumViewGroupsAbsentAlbumsWithoutCountingAnAlbum) {
    auto category = loaded({fakeTrack("01", "a", "Ann"), fakeTrack("02", "b", "Ann"),
                            fakeTrack("03", "c", "Ann", "One")});
    items[0]->setAlbum(QString());
    items[1]->setAlbum(QString());
    const auto view = category->albumViewDB(true);
    ASSERT_EQ(view->groups.size(), 2u);
    const auto groups = byField(view, &access::AlbumCollectionStub::album);
    const auto none = groups.value(QString());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->album().isNull());
    // The group of absent albums holds two items but counts no album.
    EXPECT_EQ(none->albumCount(), 0u);
    EXPECT_EQ(none->musicCount(), 2u);
    EXPECT_EQ(groups.value(QStringLiteral("One"))->albumCount(), 1u);
}

TEST_F(CategoryViewsTest, AlbumViewArtistIgnoresCaseAndMarksCompilations) {
    auto category =
        loaded({fakeTrack("01", "a", "Alice", "Same"), fakeTrack("02", "b", "ALICE", "Same"),
                fakeTrack("03", "c", "Alice", "Mix"), fakeTrack("04", "d", "Bob", "Mix"),
                fakeTrack("05", "e", "Carl", "Mix"), fakeTrack("06", "f", "", "Late"),
                fakeTrack("07", "g", "Dora", "Late")});
    const auto groups = byField(category->albumViewDB(true), &access::AlbumCollectionStub::album);
    // Alice and ALICE are one artist here, and the album shows the first spelling.
    EXPECT_EQ(groups.value(QStringLiteral("Same"))->artist(), QStringLiteral("Alice"));
    // Mix has three different artists, so it shows Various Artists.
    EXPECT_EQ(groups.value(QStringLiteral("Mix"))->artist(), QStringLiteral("Various Artists"));
    // The empty artist of the first Late item is passed over, so Late shows Dora.
    EXPECT_EQ(groups.value(QStringLiteral("Late"))->artist(), QStringLiteral("Dora"));
}

TEST_F(CategoryViewsTest, GenreComposerAndShowViewsKeyByTheirField) {
    auto category = loaded({fakeTrack("01", "a", "Ann", "One", "Jazz"),
                            fakeTrack("02", "b", "Ann", "Two", "Jazz"),
                            fakeTrack("03", "c", "Ann", "Two", "Rock")});
    items[0]->setComposer(QStringLiteral("Wolf"));
    items[1]->setComposer(QString());
    items[2]->setComposer(QString());
    items[0]->setShow(QStringLiteral("Late Show"));
    items[1]->setShow(QString());
    items[2]->setShow(QString());
    items[2]->setGenre(QString());

    const auto genres = byField(category->genreViewDB(true), &access::AlbumCollectionStub::genre);
    ASSERT_EQ(genres.size(), 2);
    // The Jazz items are on albums One and Two, giving two albums; the third item's null genre
    // forms the second group.
    EXPECT_EQ(genres.value(QStringLiteral("Jazz"))->albumCount(), 2u);
    EXPECT_TRUE(genres.contains(QString()));

    const auto composers =
        byField(category->composerViewDB(true), &access::AlbumCollectionStub::composer);
    ASSERT_EQ(composers.size(), 2);
    // The two items with null composers share one group.
    EXPECT_EQ(composers.value(QString())->musicCount(), 2u);

    const auto shows = byField(category->showViewDB(true), &access::AlbumCollectionStub::show);
    ASSERT_EQ(shows.size(), 2);
    EXPECT_EQ(shows.value(QStringLiteral("Late Show"))->musicCount(), 1u);
    // The null-show group holds two items, both on album Two, so it counts one album.
    EXPECT_EQ(shows.value(QString())->albumCount(), 1u);
}

TEST_F(CategoryViewsTest, CachedViewHoldsUntilForcedEditedOrReloaded) {
    auto category = loaded({fakeTrack("01", "a", "Ann", "One")});
    const auto first = category->artistViewDB(false);
    const auto albums = category->albumViewDB(false);
    // Unforced, the same view object comes back.
    EXPECT_EQ(category->artistViewDB(false), first);
    EXPECT_FALSE(category->bNeedRefreshViewDB());
    const auto forced = category->artistViewDB(true);
    // Forcing builds a new artist view but leaves the cached album view untouched.
    EXPECT_NE(forced, first);
    EXPECT_EQ(category->albumViewDB(false), albums);

    // An edit of one of its items marks every view.
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(access::kFileStubChangedNotification),
        foundation::NotificationObject(items[0]));
    // The edit notification names one of this category's items, which marks every view stale.
    EXPECT_TRUE(category->bNeedRefreshViewDB());
    const auto edited = category->artistViewDB(false);
    EXPECT_NE(edited, forced);
    EXPECT_NE(category->albumViewDB(false), albums);
    // The rebuilt view is cached again until the next change.
    EXPECT_EQ(category->artistViewDB(false), edited);

    // A reload through one view leaves no view showing the old items.
    source->setItems(device, kCategory,
                     {fakeTrack("01", "a", "Ann", "One"), fakeTrack("02", "b", "Ben", "Two")});
    const int loads = source->itemLoads;
    // Asking any view after this reloads once from the source, and the other views then group the
    // new items too.
    category->setNeedReload();
    const auto fresh = category->artistViewDB(false);
    EXPECT_EQ(source->itemLoads, loads + 1);
    EXPECT_EQ(fresh->groups.size(), 2u);
    const auto rebuilt = category->albumViewDB(false);
    EXPECT_EQ(rebuilt->groups.size(), 2u);
    EXPECT_EQ(category->artistViewDB(false), fresh);
}

TEST_F(CategoryViewsTest, MovieTilesCarrySubtitleAndPath) {
    TempFolder files;
    const QString movie = files.file(QStringLiteral("movie.m4v"));
    // 1,500,000 bytes shows as 1.5 MB in decimal units.
    ASSERT_TRUE(writeFile(movie, QByteArray(1500000, '\0')));
    auto category = loaded({fakeTrack("01", "a"), fakeTrack("02", "b")});
    items[0]->setTime(QStringLiteral("1:02:03"));
    // The first item has a cached movie file; the second has none, but the source can answer a
    // path for it.
    items[0]->setCachedFilePath(movie);
    items[1]->setTime(QString());
    source->paths.insert(QStringLiteral("02"), movie);
    countPosts(category);

    access::GroupListPtr view;
    {
        // The picture thread waits on the source until the view as built has been read.
        std::unique_lock hold(source->mutex);
        view = category->fileIDViewDB(true);
        ASSERT_EQ(view->groups.size(), 2u);
        EXPECT_EQ(view->groups[0]->fileID(), QStringLiteral("01"));
        EXPECT_EQ(view->groups[0]->movieFilePath(), movie);
        // Subtitle format is the time, three spaces, then the size.
        EXPECT_EQ(view->groups[0]->movieSubtitle(), QStringLiteral("1:02:03   1.5 MB"));
        EXPECT_EQ(view->groups[1]->arrFileStub(), access::FileStubList{items[1]});
        // With no time and no known file, both halves show dashes.
        EXPECT_EQ(view->groups[1]->movieSubtitle(), QStringLiteral("--:--   --MB"));
    }

    // The picture thread fetches the missing path and tells the views at once.
    ASSERT_TRUE(foundation::runLoopUntil([&] { return posts >= 1; }, 1500));
    EXPECT_EQ(view->groups[1]->movieFilePath(), movie);
    // The fetched path fills in the size, while the missing time still shows dashes.
    EXPECT_EQ(view->groups[1]->movieSubtitle(), QStringLiteral("--:--   1.5 MB"));
}

TEST_F(CategoryViewsTest, SpecialAlbumFiltersByTitleInOrderOfFirstAppearance) {
    auto category = loaded({fakeTrack("01", "a", "Xena", "B"), fakeTrack("02", "b", "Yuri", "A"),
                            fakeTrack("03", "c", "xena", "B"), fakeTrack("04", "d", "Zed", {}),
                            fakeTrack("05", "e", "Walt", "")});
    // One item has a null album and the last has an empty one.
    items[3]->setAlbum(QString());
    const auto all = category->specialAlbum(QString());
    // Three albums, in the order each title first appears: B, A, then the untitled one.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]->album(), QStringLiteral("B"));
    EXPECT_EQ(all[0]->count(), 2u);
    // Xena and xena count as one artist, shown with the first spelling.
    EXPECT_EQ(all[0]->artist(), QStringLiteral("Xena"));
    EXPECT_EQ(all[1]->album(), QStringLiteral("A"));
    // An absent title and an empty one are one album.
    EXPECT_EQ(all[2]->count(), 2u);
    // The untitled album's artists Zed and Walt differ, so it shows Various Artists.
    EXPECT_EQ(all[2]->artist(), QStringLiteral("Various Artists"));
    for (const auto& album : all) {
        EXPECT_EQ(album->ratingKind(), QStringLiteral("compute"));
        EXPECT_EQ(album->albumRating(), 0);
    }
    // Building these albums wrote nothing back to the source.
    EXPECT_TRUE(source->callsNamed(QStringLiteral("ModifyItemInCategory")).empty());

    const auto onlyA = category->specialAlbum(QStringLiteral("A"));
    ASSERT_EQ(onlyA.size(), 1u);
    EXPECT_EQ(onlyA[0]->arrFileStub(), access::FileStubList{items[1]});
    // An empty filter selects the untitled album, which holds both the null and the empty title.
    const auto untitled = category->specialAlbum(QStringLiteral(""));
    ASSERT_EQ(untitled.size(), 1u);
    EXPECT_EQ(untitled[0]->arrFileStub(), (access::FileStubList{items[3], items[4]}));
}

TEST_F(CategoryViewsTest, AlbumBuildersFilterByArtistGenreComposerAndShow) {
    auto category = loaded(
        {fakeTrack("01", "a", "Ann", "Two", "Jazz"), fakeTrack("02", "b", "ann", "One", "Jazz"),
         fakeTrack("03", "c", "Ann", "One", "Rock"), fakeTrack("04", "d", "", "Two", "Jazz"),
         fakeTrack("05", "e", "Bo", "Two", "Jazz")});
    const auto ann = category->albumForSpecialArtist(QStringLiteral("Ann"));
    ASSERT_EQ(ann.size(), 2u);
    EXPECT_EQ(ann[0]->album(), QStringLiteral("Two"));
    // Album One holds only the third item: the lowercase "ann" of the second item is not taken by
    // the Ann filter.
    EXPECT_EQ(ann[1]->arrFileStub(), access::FileStubList{items[2]});
    EXPECT_EQ(ann[1]->artist(), QStringLiteral("Ann"));
    const auto nobody = category->albumForSpecialArtist(QStringLiteral(""));
    ASSERT_EQ(nobody.size(), 1u);
    // The items with an empty artist form one album shown as Unknown Artist.
    EXPECT_EQ(nobody[0]->artist(), QStringLiteral("Unknown Artist"));

    const auto jazz = category->albumForSpecialGenre(QStringLiteral("Jazz"));
    ASSERT_EQ(jazz.size(), 2u);
    // Jazz album Two holds the first, fourth and fifth items; its artists Ann, an empty one and Bo
    // make it Various Artists.
    EXPECT_EQ(jazz[0]->count(), 3u);
    EXPECT_EQ(jazz[0]->artist(), QStringLiteral("Various Artists"));
    EXPECT_EQ(jazz[1]->artist(), QStringLiteral("ann"));

    items[0]->setComposer(QStringLiteral("Wolf"));
    items[2]->setComposer(QStringLiteral("Wolf"));
    // Composers are set after loading, on the first item (album Two) and the third (album One).
    const auto wolf = category->albumForSpecialComposor(QStringLiteral("Wolf"));
    ASSERT_EQ(wolf.size(), 2u);
    EXPECT_EQ(wolf[1]->arrFileStub(), access::FileStubList{items[2]});

    items[0]->setShow(QStringLiteral("Late"));
    items[1]->setShow(QStringLiteral("Early"));
    items[2]->setShow(QStringLiteral("Late"));
    // A null filter lists every show, possibly with more groups for the items that have none; Late
    // comes first with its two items.
    const auto shows = category->albumForSpecialShow(QString());
    ASSERT_GE(shows.size(), 2u);
    EXPECT_EQ(shows[0]->album(), QStringLiteral("Late"));
    EXPECT_EQ(shows[0]->count(), 2u);
    EXPECT_EQ(shows[1]->album(), QStringLiteral("Early"));
    const auto late = category->albumForSpecialShow(QStringLiteral("Late"));
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0]->count(), 2u);
}

TEST_F(CategoryViewsTest, AlbumAverageSkipsComputedRatingsButCountsTheirItems) {
    auto category = loaded({fakeTrack("01", "a"), fakeTrack("02", "b"), fakeTrack("03", "c")});
    access::AlbumStub album;
    // An empty album rates 0, and its genre falls back to Unknown Genre.
    EXPECT_EQ(album.averageRating(), 0);
    EXPECT_EQ(album.genre(), QStringLiteral("Unknown Genre"));
    const int ratings[] = {100, 60, 0};
    for (int i = 0; i < 3; ++i) {
        items[i]->setRating(ratings[i]);
        album.addFileStub(items[i]);
    }
    items[2]->setRating(90);
    items[2]->setRatingKind(QStringLiteral("computed"));
    // The computed rating is left out of the sum but its item still counts: (100 + 60) / 3 = 53.3,
    // shown as 53.
    EXPECT_EQ(album.averageRating(), 53);
    items[1]->setArtwork("second");
    items[2]->setArtwork("third");
    // The first item has no artwork, so the album takes the second item's.
    EXPECT_EQ(album.artwork(), QByteArray("second"));
    items[0]->setGenre(QStringLiteral(""));
    // An empty genre on the first item still gives Unknown Genre.
    EXPECT_EQ(album.genre(), QStringLiteral("Unknown Genre"));
    items[0]->setGenre(QStringLiteral("Jazz"));
    EXPECT_EQ(album.genre(), QStringLiteral("Jazz"));
}

TEST_F(CategoryViewsTest, AlbumRatingIsWrittenThroughTheFirstItem) {
    auto category = loaded({fakeTrack("0A", "a"), fakeTrack("0B", "b")});
    access::AlbumStub empty;
    empty.setAlbumRating(40);
    // An album with no items keeps the rating itself and calls nothing.
    EXPECT_EQ(empty.albumRating(), 40);
    EXPECT_TRUE(source->callsNamed(QStringLiteral("ModifyItemInCategory")).empty());

    access::AlbumStub album;
    album.addFileStub(items[0]);
    album.addFileStub(items[1]);
    // With false as the second argument, the rating is not written to the source.
    album.setAlbumRating(60, false);
    EXPECT_TRUE(source->callsNamed(QStringLiteral("ModifyItemInCategory")).empty());
    source->answerEdits = false;
    // The fake is set not to answer edits, yet the album still reports the new rating.
    album.setAlbumRating(80);
    EXPECT_EQ(album.albumRating(), 80);
    const auto calls = source->callsNamed(QStringLiteral("ModifyItemInCategory"));
    ASSERT_EQ(calls.size(), 1u);
    // The write goes through the first item only, addressed by device, category and that item's
    // file ID, with the rating sent as text.
    EXPECT_EQ(calls[0].args, (QStringList{device, kCategory, QStringLiteral("0A")}));
    EXPECT_EQ(calls[0].changes,
              (QVariantMap{{QStringLiteral("albumrating"), QStringLiteral("80")}}));
}

TEST_F(CategoryViewsTest, FileSizesUseDecimalUnits) {
    const auto text = &CategoryDB::transformFileSizeFromNSNumberToStringValue;
    // Below 1000 bytes shows Zero KB. KB are whole numbers, so 999,999 rounds to 1000 KB. MB take
    // one decimal and GB two.
    EXPECT_EQ(text(999), QStringLiteral("Zero KB"));
    EXPECT_EQ(text(1000), QStringLiteral("1 KB"));
    EXPECT_EQ(text(999999), QStringLiteral("1000 KB"));
    EXPECT_EQ(text(1000000), QStringLiteral("1.0 MB"));
    EXPECT_EQ(text(999999999), QStringLiteral("1000.0 MB"));
    EXPECT_EQ(text(1000000000), QStringLiteral("1.00 GB"));
    EXPECT_EQ(text(4700000000LL), QStringLiteral("4.70 GB"));
}

class CategoryPictureThreadTest : public CategoryViewsTest {
protected:
    std::shared_ptr<CategoryDB> withPictures(int artists) {
        QList<ml::TrackInfo> tracks;
        for (int i = 0; i < artists; ++i) {
            // Two-digit, zero-padded IDs, each with its own artist and its own picture on the
            // source.
            const QString id = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
            tracks.append(fakeTrack(id, id, QStringLiteral("Artist ") + id));
            source->artworks.insert(id, "pic" + id.toLatin1());
        }
        return loaded(tracks);
    }
};

TEST_F(CategoryPictureThreadTest, TellsTheViewsEveryTenPicturesAndAtTheEnd) {
    auto category = withPictures(25);
    countPosts(category);
    const auto view = category->artistViewDB(true);
    // 25 pictures give a notification after the 10th, after the 20th and one at the end.
    ASSERT_TRUE(foundation::runLoopUntil([&] { return posts >= 3; }, 1500));
    // An extra wait checks that no fourth notification follows.
    spin(150);
    EXPECT_EQ(posts, 3);
    for (const auto& group : view->groups)
        EXPECT_FALSE(group->artwork().isEmpty());
}

TEST_F(CategoryPictureThreadTest, CancelStopsTheThreadWithoutTheClosingPost) {
    auto category = withPictures(25);
    std::atomic<int> lookups{0};
    source->onItemLookup = [&](const QString&) {
        // Cancels from inside the 12th lookup, on the picture thread.
        if (++lookups == 12)
            category->stopACSThread();
    };
    countPosts(category);
    category->artistViewDB(true);
    ASSERT_TRUE(foundation::runLoopUntil([&] { return posts >= 1; }, 1500));
    spin(250);
    // Only the notification after ten pictures arrives; the cancelled thread sends no closing one.
    EXPECT_EQ(posts, 1);
    // No lookup happens after the cancel.
    EXPECT_EQ(lookups, 12);
    source->onItemLookup = nullptr;
}

TEST_F(CategoryPictureThreadTest, NewViewCancelsTheThreadOfTheOldOne) {
    auto category = withPictures(25);
    std::atomic<bool> entered{false}, release{false};
    std::mutex seenMutex;
    QStringList seen;
    source->onItemLookup = [&](const QString& fileID) {
        {
            std::lock_guard g(seenMutex);
            seen.append(fileID);
        }
        // Only the first lookup blocks, for up to 2 seconds or until release.
        if (!entered.exchange(true))
            for (int i = 0; i < 400 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    category->artistViewDB(true);
    ASSERT_TRUE(foundation::runLoopUntil([&] { return entered.load(); }, 1500));
    // The album view's thread needs only the first item; the artist thread must stop.
    const auto albums = category->albumViewDB(true);
    release = true;
    spin(250);
    ASSERT_EQ(albums->groups.size(), 1u);
    EXPECT_FALSE(albums->groups[0]->artwork().isEmpty());
    std::lock_guard g(seenMutex);
    // The first item may have been looked up by both threads, nothing else by either.
    ASSERT_FALSE(seen.isEmpty());
    // Every recorded lookup is of item 00.
    EXPECT_EQ(seen.count(QStringLiteral("00")), seen.size()) << seen.join(u',').toStdString();
    source->onItemLookup = nullptr;
}

TEST_F(CategoryPictureThreadTest, ReloadDuringMoviePicturesWaitsForOneLookupOnly) {
    auto category = withPictures(25);
    std::atomic<int> lookups{0};
    source->onItemLookup = [&](const QString&) {
        ++lookups;
        // Each lookup takes 10 ms, so a full run of 25 would take at least 250 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    category->fileIDViewDB(true);
    ASSERT_TRUE(foundation::runLoopUntil([&] { return lookups >= 3; }, 1500));
    // The reload takes the category's lock and cancels the movie thread on its way.
    category->reload();
    const int atReload = lookups;
    spin(100);
    // The reload returned well before the thread could finish its lookups.
    EXPECT_LT(atReload, 10);
    // After the reload, at most the lookup already running completes.
    EXPECT_LE(lookups, atReload + 1);
    source->onItemLookup = nullptr;
}

// The view's lock is a main-thread step (the grid takes it to show the groups): it must not
// wait while an album without a picture has its members asked one by one.
TEST_F(CategoryPictureThreadTest, TheViewsLockIsFreeWhileAnAlbumsMembersAreAsked) {
    QList<ml::TrackInfo> tracks;
    for (int i = 0; i < 6; ++i)
        tracks.append(fakeTrack(QString::number(i), QStringLiteral("Song %1").arg(i),
                                QStringLiteral("Artist"), QStringLiteral("One Album")));
    auto category = loaded(tracks); // no pictures: every member is asked
    std::atomic<int> lookups{0};
    std::atomic<bool> release{false};
    source->onItemLookup = [&](const QString&) {
        // The second member lookup holds until release, so the thread is busy inside the album's
        // members.
        if (++lookups == 2)
            for (int i = 0; i < 400 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    const auto albums = category->albumViewDB(true);
    ASSERT_EQ(albums->groups.size(), 1u);
    ASSERT_TRUE(foundation::runLoopUntil([&] { return lookups >= 2; }, 1500));
    // The view's lock must be free while the thread waits on that lookup.
    const bool free = albums->lock.try_lock();
    if (free)
        albums->lock.unlock();
    release = true;
    EXPECT_TRUE(free);
    ASSERT_TRUE(foundation::runLoopUntil([&] { return lookups >= 6; }, 1500));
    source->onItemLookup = nullptr;
}

TEST_F(CategoryPictureThreadTest, ReaperDropsFinishedThreads) {
    auto category = withPictures(2);
    countPosts(category);
    category->artistViewDB(true);
    // The thread is counted as running from the moment the view is built.
    EXPECT_EQ(category->runningACSThreadCount(), 1u);
    ASSERT_TRUE(foundation::runLoopUntil([&] { return posts >= 1; }, 1500));
    // It is still counted right after its last notification; the reaper removes it later, within
    // the next wait.
    EXPECT_EQ(category->runningACSThreadCount(), 1u);
    EXPECT_TRUE(
        foundation::runLoopUntil([&] { return category->runningACSThreadCount() == 0; }, 4000));
}

TEST_F(CategoryPictureThreadTest, ReaperTimerDoesNotKeepTheCategoryAlive) {
    auto category = withPictures(2);
    std::weak_ptr<CategoryDB> weak = category;
    category->artistViewDB(true);
    // The test drops its own items and category, so nothing it holds keeps the category alive.
    items.clear();
    category.reset();
    // Only the finished thread held it, not the scheduled clean-up timer.
    EXPECT_TRUE(foundation::runLoopUntil([&] { return weak.expired(); }, 1500));
}

// A load through the item list, not through a view, must still regroup the next view asked.
TEST_F(CategoryViewsTest, AViewAskedAfterAnyLoadShowsTheNewItems) {
    auto category = loaded({fakeTrack("01", "a", "Ann", "One")});
    ASSERT_EQ(category->albumViewDB(false)->groups.size(), 1u);
    // Stops the first view's picture thread before the source's items are swapped.
    category->stopACSThread();
    source->setItems(device, kCategory,
                     {fakeTrack("01", "a", "Ann", "One"), fakeTrack("02", "b", "Ben", "Two")});
    category->setNeedReload();
    // The load goes through the item list, not through a view.
    EXPECT_EQ(category->allFile().size(), 2u);
    EXPECT_EQ(category->albumViewDB(false)->groups.size(), 2u);
    EXPECT_EQ(category->artistViewDB(false)->groups.size(), 2u);
    category->stopACSThread();
}

} // namespace
} // namespace velmora::testing
