// A category loaded again and again on a worker while the main thread searches, groups and
// hides duplicates against a mirror that another worker reloads, with picture threads
// started and cancelled throughout. Every state seen must keep its lists nested in order,
// and the whole run must end within a deadline: a watchdog aborts a run that hangs.
//
// Size: VELMORA_STRESS_TRACKS tracks (default 3000, 1500 under a sanitizer),
// VELMORA_STRESS_ROUNDS reloads on each worker (default 150, 60 under a sanitizer);
// VELMORA_STRESS_DEADLINE seconds before the watchdog aborts (default 120).

#include "FrontUI/access/catalogue/category_db.h"
#include "FrontUI/access/catalogue/device_db.h"
#include "FrontUI/access/catalogue/synthetic_catalogue.h"
#include "FrontUI/access/operations/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "support/scoped_env.h"
#include "support/stress.h"

#include <QCoreApplication>
#include <QSet>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace velmora::testing {
namespace {

using access::CategoryDB;
using access::CategoryDBPtr;
using access::FileStub;
using access::FileStubList;

// Every item of sub is in sup, in sup's order.
bool orderedSubset(const FileStubList& sub, const FileStubList& sup) {
    std::size_t at = 0;
    for (const access::FileStubPtr& item : sub) {
        while (at < sup.size() && sup[at] != item)
            ++at;
        if (at == sup.size())
            return false;
        ++at;
    }
    return true;
}

class CatalogueStressTest : public ::testing::Test {
protected:
    void SetUp() override {
        access::setSourceAccess(source);
        shape.tracks = envNumber("VELMORA_STRESS_TRACKS", kSanitized ? 1500 : 3000);
        shape.albums = std::max(1, shape.tracks / 10);
        shape.artists = std::max(1, shape.tracks / 40);
        tracks = syntheticTracks(shape);
        SyntheticShape other = shape;
        other.firstID = 0x2000000000000000ULL;
        other.oddNameSuffix = QStringLiteral(" (live)");
        source->setItems(library, music, syntheticTracks(other));
        source->setItems(device, music, tracks);
    }
    void TearDown() override {
        setHideSame(false);
        access::setSourceAccess(nullptr);
    }

    static void setHideSame(bool on) {
        foundation::UserDefaults::standardUserDefaults().setObject(on,
                                                                   QStringLiteral("DupContsBtn"));
    }

    // Versions of the device's list: all of it, every fifth track left out, the order turned.
    QList<medialibrary::TrackInfo> version(int round) const {
        QList<medialibrary::TrackInfo> out;
        switch (round % 3) {
        case 0:
            return tracks;
        case 1:
            for (qsizetype i = 0; i < tracks.size(); ++i)
                if (i % 5 != 4)
                    out.append(tracks[i]);
            return out;
        default:
            for (qsizetype i = tracks.size(); i-- > 0;)
                out.append(tracks[i]);
            return out;
        }
    }

    // An item of the device side has a twin on the library side exactly when its index is
    // even: the library's odd tracks carry a longer name.
    bool hasTwin(const FileStub& item) const {
        bool ok = false;
        const quint64 id = item.fileID().toULongLong(&ok, 16);
        return ok && (id - shape.firstID) % 2 == 0;
    }

    // The category's three lists, taken together under its lock right after a refresh.
    void checkAfterRefresh(CategoryDB& c, bool hideOn) {
        std::lock_guard hold(c.lock());
        c.refreshAfterFilter();
        const FileStubList shown = c.allFileWithoutCheckFresh();
        const FileStubList kept = c.hideSameList();
        const FileStubList all = c.allFileBackup();
        ASSERT_TRUE(orderedSubset(shown, kept)) << "shown list not inside the hide-same list";
        ASSERT_TRUE(orderedSubset(kept, all)) << "hide-same list not inside every item";
        std::size_t expectedKept = 0;
        for (const access::FileStubPtr& item : all)
            if (!hideOn || !hasTwin(*item))
                ++expectedKept;
        ASSERT_EQ(kept.size(), expectedKept) << "hide on: " << hideOn;
        std::size_t passing = 0;
        for (const access::FileStubPtr& item : kept) {
            ASSERT_FALSE(hideOn && hasTwin(*item)) << "an item with a twin is still shown";
            if (c.filter().isEmpty() ||
                FileStub::filterFileStub(*item, access::SearchText(c.filter()), c.filterProperty()))
                ++passing;
        }
        ASSERT_EQ(shown.size(), passing) << "search '" << c.filter().toStdString() << "' by "
                                         << c.filterProperty().toStdString();
    }

    // A forced grouping holds every shown item once.
    static void checkGrouping(CategoryDB& c, access::GroupListPtr (CategoryDB::*view)(bool)) {
        std::lock_guard hold(c.lock());
        const access::GroupListPtr groups = (c.*view)(true);
        ASSERT_TRUE(groups);
        const FileStubList shown = c.allFileWithoutCheckFresh();
        QSet<const FileStub*> members;
        for (const access::FileStubPtr& f : shown)
            members.insert(f.get());
        std::size_t counted = 0;
        for (const access::AlbumCollectionStubPtr& g : groups->groups) {
            const FileStubList items = g->arrFileStub();
            ASSERT_EQ(g->musicCount(), items.size());
            for (const access::FileStubPtr& f : items)
                ASSERT_TRUE(members.contains(f.get())) << "a group holds an item not shown";
            counted += items.size();
        }
        ASSERT_EQ(counted, shown.size());
    }

    // Reloads the category and its mirror on two workers while the main thread searches,
    // groups and hides against the mirror, checking every state it sees.
    void hammer(const CategoryDBPtr& category, const CategoryDBPtr& mirror, int rounds,
                Watchdog& watchdog) {
        std::atomic<int> running{2};
        std::atomic<int> loads{0};
        std::thread loader([&] {
            for (int r = 0; r < rounds; ++r) {
                source->setItems(device, category->categoryID(), version(r));
                category->reload(true);
                ++loads;
            }
            --running;
        });
        std::thread mirrorLoader([&] {
            for (int r = 0; r < rounds; ++r)
                mirror->reload(true);
            --running;
        });

        const QStringList searches{QString(),
                                   QStringLiteral("ber"),
                                   QStringLiteral("東京"),
                                   QStringLiteral("ÉJÀ"),
                                   QStringLiteral("vol. 1"),
                                   QStringLiteral("zzq"),
                                   QStringLiteral("さくら")};
        const QStringList properties{QStringLiteral("All"),   QStringLiteral("Artist"),
                                     QStringLiteral("Song"),  QStringLiteral("Album"),
                                     QStringLiteral("Genre"), QStringLiteral("Show"),
                                     QStringLiteral("Year")};
        int step = 0;
        watchdog.stage("main thread against the workers");
        while (running > 0 && !HasFatalFailure()) {
            const bool hideOn = step % 4 != 3;
            setHideSame(hideOn);
            if (step % 5 == 0)
                category->setNeedReHideSame();
            category->setFilterByProperty(properties[step % properties.size()]);
            category->setFilterString(searches[(step / 2) % searches.size()]);
            checkAfterRefresh(*category, hideOn);
            if (step % 3 == 0)
                checkGrouping(*category,
                              step % 2 ? &CategoryDB::albumViewDB : &CategoryDB::artistViewDB);
            if (step % 7 == 0)
                category->genreViewDB(false);
            // The movie tiles' thread holds the category's lock while it runs.
            if (step % 11 == 0) {
                std::lock_guard hold(category->lock());
                EXPECT_EQ(category->fileIDViewDB(true)->groups.size(),
                          category->allFileWithoutCheckFresh().size());
            }
            if (step % 2 == 0)
                category->stopACSThread();
            QCoreApplication::processEvents();
            ++step;
        }
        watchdog.stage("joining the workers");
        loader.join();
        mirrorLoader.join();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(loads.load(), rounds);
        EXPECT_GT(step, 0);
        RecordProperty("mainThreadSteps", step);

        watchdog.stage("last checks");
        setHideSame(true);
        checkAfterRefresh(*category, true);
        category->clearFilterString();
        setHideSame(false);
        checkAfterRefresh(*category, false);
        EXPECT_EQ(category->allFileWithoutCheckFresh().size(), category->allFileBackup().size());

        watchdog.stage("picture threads ending");
        category->stopACSThread();
        EXPECT_TRUE(
            foundation::runLoopUntil([&] { return category->runningACSThreadCount() == 0; }, 10000))
            << category->runningACSThreadCount() << " picture threads still running";
    }

    std::shared_ptr<SyntheticSource> source = std::make_shared<SyntheticSource>();
    TempFolder home;
    ScopedEnv homeEnv{"HOME", home.path()};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", home.path() + QStringLiteral("/.config")};
    SyntheticShape shape;
    QList<medialibrary::TrackInfo> tracks;
    const QString device = QStringLiteral("00f1e2d3c4b5a697");
    const QString library = QString::fromLatin1(access::kLibraryDeviceID);
    const QString music = QStringLiteral("MUSICCATEGORY");
};

TEST_F(CatalogueStressTest, ListsStayNestedWhileBothSidesReloadUnderSearchGroupingAndHiding) {
    const int rounds = envNumber("VELMORA_STRESS_ROUNDS", kSanitized ? 60 : 150);
    Watchdog watchdog(envNumber("VELMORA_STRESS_DEADLINE", 120));

    const CategoryDBPtr category =
        CategoryDB::create(QStringLiteral("Music"), music, QStringLiteral("Music"), device);
    const CategoryDBPtr mirror =
        CategoryDB::create(QStringLiteral("Music"), music, QStringLiteral("Music"), library);
    watchdog.stage("first loads");
    category->reload(true);
    mirror->reload(true);
    ASSERT_EQ(category->allFileBackup().size(), std::size_t(tracks.size()));
    category->setMirrorCategoryDB(mirror);

    hammer(category, mirror, rounds, watchdog);
}

// A playlist hides what the whole other source holds, read across its categories while one
// of them reloads.
TEST_F(CatalogueStressTest, APlaylistHidesAgainstAWholeSourceWhoseCategoriesReload) {
    const int rounds = envNumber("VELMORA_STRESS_ROUNDS", kSanitized ? 60 : 150) / 2;
    Watchdog watchdog(envNumber("VELMORA_STRESS_DEADLINE", 120));
    const QString listID = QStringLiteral("PLAYLIST0001");
    source->setItems(device, listID, tracks);
    const CategoryDBPtr playlist =
        CategoryDB::create(QStringLiteral("Mix"), listID, medialibrary::kUserPlaylistKind, device);
    const CategoryDBPtr mirror =
        CategoryDB::create(QStringLiteral("Music"), music, QStringLiteral("Music"), library);
    // A category the source never answers for: it adds nothing to the source's list.
    const CategoryDBPtr silent = CategoryDB::create(
        QStringLiteral("Books"), QStringLiteral("BOOKS"), QStringLiteral("Books"), library);
    const access::DeviceDBPtr other =
        access::DeviceDB::create(library, QStringLiteral("iTunes"), QStringLiteral("iTunes"));
    other->setArrCategory({silent, mirror});
    watchdog.stage("first loads");
    playlist->reload(true);
    mirror->reload(true);
    silent->reload(true);
    ASSERT_EQ(other->allFileBackup().size(), std::size_t(tracks.size()));
    playlist->setMirrorDeviceDB(other);
    hammer(playlist, mirror, rounds, watchdog);
}

// The grouping's picture threads fetch while loads on a worker cancel them and the main
// thread starts new ones; the items' artwork must survive the loads that replace them.
TEST_F(CatalogueStressTest, PictureThreadsStartedAndCancelledAcrossLoadsAllEnd) {
    const int rounds = std::max(1, envNumber("VELMORA_STRESS_ROUNDS", kSanitized ? 60 : 150) / 3);
    Watchdog watchdog(envNumber("VELMORA_STRESS_DEADLINE", 120));
    const CategoryDBPtr category =
        CategoryDB::create(QStringLiteral("Music"), music, QStringLiteral("Music"), device);
    category->reload(true);

    std::atomic<bool> finished{false};
    std::thread loader([&] {
        for (int r = 0; r < rounds; ++r) {
            category->reload(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        finished = true;
    });
    watchdog.stage("starting and cancelling picture threads");
    int step = 0;
    while (!finished) {
        const access::GroupListPtr groups =
            step % 2 ? category->albumViewDB(true) : category->artistViewDB(true);
        if (step % 3 == 0)
            category->stopACSThread();
        if (step % 4 == 0)
            category->startACSThread(groups);
        QCoreApplication::processEvents();
        ++step;
    }
    watchdog.stage("joining the loader");
    loader.join();

    // Let one picture thread run to its end: every group then has its picture.
    watchdog.stage("last picture thread");
    const access::GroupListPtr last = category->albumViewDB(true);
    ASSERT_TRUE(
        foundation::runLoopUntil([&] { return category->runningACSThreadCount() == 0; }, 20000));
    {
        std::lock_guard hold(last->lock);
        for (const access::AlbumCollectionStubPtr& g : last->groups)
            ASSERT_FALSE(g->artwork().isEmpty()) << g->album().toStdString();
    }
    EXPECT_GT(source->artworkLookups.load(), 0);

    // A load keeps the pictures already fetched, matched by file ID.
    QSet<QString> pictured;
    for (const access::FileStubPtr& f : category->allFileBackup())
        if (!f->artwork().isEmpty())
            pictured.insert(f->fileID());
    ASSERT_GE(pictured.size(), qsizetype(last->groups.size()));
    category->reload(true);
    for (const access::FileStubPtr& f : category->allFileBackup())
        EXPECT_EQ(f->artwork().isEmpty(), !pictured.contains(f->fileID()))
            << f->fileID().toStdString();
}

// A load must not wait for the movie picture thread to walk every tile: the thread holds the
// category's lock while it runs, and the load cancels it. With a slow device (1 ms a path)
// the whole walk takes seconds. Disabled until the load cancels the picture threads before
// it takes the category's lock: today it waits for the thread's end.
TEST_F(CatalogueStressTest, ALoadCancelsTheMoviePictureThreadInsteadOfWaitingForItsEnd) {
    Watchdog watchdog(envNumber("VELMORA_STRESS_DEADLINE", 120));
    const CategoryDBPtr category =
        CategoryDB::create(QStringLiteral("Movies"), music, QStringLiteral("Movies"), device);
    category->reload(true);
    source->pathLookupMicros = 1000;
    const std::size_t tiles = category->fileIDViewDB(true)->groups.size();
    ASSERT_EQ(tiles, std::size_t(tracks.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the thread is under way

    watchdog.stage("a load against the movie picture thread");
    const auto start = std::chrono::steady_clock::now();
    std::thread loader([&] { category->reload(true); });
    loader.join();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    source->pathLookupMicros = 0;
    EXPECT_LT(took.count(), 1000) << "the load waited for the picture thread of " << tiles
                                  << " tiles";
    category->stopACSThread();
    EXPECT_TRUE(
        foundation::runLoopUntil([&] { return category->runningACSThreadCount() == 0; }, 20000));
}

} // namespace
} // namespace velmora::testing
