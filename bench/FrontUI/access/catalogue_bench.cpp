// The catalogue over 100,000 tracks (10,000 albums, 2,500 artists): a load, the searches,
// hide-duplicates against a mirror of the same size, the album and artist groupings and the
// transfer jobs of a whole category, each beside a floor over the same strings.

#include "FrontUI/access/catalogue/category_db.h"
#include "FrontUI/access/catalogue/synthetic_catalogue.h"
#include "FrontUI/access/operations/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"

#include "support/floor_report.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

namespace acc = velmora::access;
namespace foundation = velmora::foundation;
namespace ml = velmora::medialibrary;
using velmora::testing::SyntheticShape;
using velmora::testing::SyntheticSource;

namespace {

const QString kDevice = QStringLiteral("00f1e2d3c4b5a697");
const QString kMusic = QStringLiteral("MUSICCATEGORY");
// Three letters, upper-case against the lower-case text, so the case folding works too.
const QString kSearch = QStringLiteral("ÉJÀ");
// The number of searched fields, in the order stringsOf fills them: 0 is album, 5 is name and 10
// is author.
constexpr int kFields = 11;

using SearchFields = std::array<QString, kFields>;
using TwinKey = std::array<QString, 6>;

// The strings the catalogue looks at, taken out of its items once so that each floor does
// the same work on the same data without the catalogue around it.
struct Strings {
    // Each vector is indexed like the category's item list, so entry i in every vector belongs to
    // the same item.
    std::vector<SearchFields> search;
    std::vector<TwinKey> twins;
    std::vector<QString> albums, artists;
};

Strings stringsOf(const acc::FileStubList& items) {
    Strings s;
    for (const acc::FileStubPtr& f : items) {
        // This order must match the field indexes that FilterAll and FilterName pass to
        // containsScan.
        s.search.push_back({f->album(), f->artist(), f->composer(), f->descriptions(), f->genre(),
                            f->name(), f->releaseDate(), f->season(), f->show(), f->year(),
                            f->author()});
        // The six fields the floor compares to decide whether two items are twins.
        s.twins.push_back({f->artist(), f->album(), f->genre(), f->name(), f->time(), f->show()});
        s.albums.push_back(f->album());
        s.artists.push_back(f->artist());
    }
    return s;
}

acc::CategoryDBPtr loadedCategory(const QString& device, const QString& id) {
    acc::CategoryDBPtr c =
        acc::CategoryDB::create(QStringLiteral("Music"), id, QStringLiteral("Music"), device);
    c->reload(true);
    return c;
}

struct World {
    std::shared_ptr<SyntheticSource> source = std::make_shared<SyntheticSource>();
    QList<ml::TrackInfo> tracks;
    acc::CategoryDBPtr music, mirror;
    Strings items, mirrorItems;

    World() {
        SyntheticShape shape;
        // The device's tracks. The mirror's tracks start at a different first ID and add a suffix
        // to odd names, so only the even half match.
        tracks = velmora::testing::syntheticTracks(shape);
        shape.firstID = 0x2000000000000000ULL;
        shape.oddNameSuffix = QStringLiteral(" (version longue)");
        source->setItems(kDevice, kMusic, tracks);
        source->setItems(QString::fromLatin1(acc::kLibraryDeviceID), kMusic,
                         velmora::testing::syntheticTracks(shape));
        // Installed before any category is loaded, because loading reads items from this source.
        acc::setSourceAccess(source);
        music = loadedCategory(kDevice, kMusic);
        mirror = loadedCategory(QString::fromLatin1(acc::kLibraryDeviceID), kMusic);
        // Taken from the whole loaded list, before any filter has been applied.
        items = stringsOf(music->allFileBackup());
        mirrorItems = stringsOf(mirror->allFileBackup());
    }
};

// Made on first use and dropped before the application object goes.
std::unique_ptr<World> theWorld;

// Built once, outside any timed loop, and shared by all the benchmarks. main resets it before the
// application object goes.
World& world() {
    if (!theWorld)
        theWorld = std::make_unique<World>();
    return *theWorld;
}

void setHideSame(bool on) {
    foundation::UserDefaults::standardUserDefaults().setObject(on, QStringLiteral("DupContsBtn"));
}

// Lets the picture threads end and the main-thread posts they made run, off the clock.
void settle(benchmark::State& state, acc::CategoryDB& category) {
    // Timing is paused so the wait for threads and posted events is not measured.
    state.PauseTiming();
    // The count holds finished threads until they are reaped, which the clean-up timer does
    // only every few seconds.
    const bool ended = foundation::runLoopUntil(
        [&] {
            category.releaseFinishedThread();
            return category.runningACSThreadCount() == 0;
        },
        5000);
    // Runs the main-thread posts the threads made, so they do not land inside the next timed pass.
    QCoreApplication::processEvents();
    if (!ended)
        state.SkipWithError("picture threads did not end");
    state.ResumeTiming();
}

void expectCount(benchmark::State& state, std::size_t got, std::size_t expected) {
    // A size mismatch marks the run as an error, so the timing of a wrong result is not reported
    // as if it were valid.
    if (got != expected)
        state.SkipWithError(
            QStringLiteral("%1 items, expected %2").arg(got).arg(expected).toUtf8().constData());
}

// ---- load ----

void CategoryReload(benchmark::State& state) {
    World& w = world();
    // A separate category from the world's, so the reloads do not disturb the filter and grouping
    // state of w.music.
    acc::CategoryDBPtr c =
        acc::CategoryDB::create(QStringLiteral("Music"), kMusic, QStringLiteral("Music"), kDevice);
    for (auto _ : state)
        c->reload(true);
    // The count is checked after the loop, against the number of synthetic tracks.
    expectCount(state, c->allFileBackup().size(), std::size_t(w.tracks.size()));
}

// One plain record per track, holding the fields a catalogue item keeps, as the floor for a load.
struct PlainItem {
    QString fileID, name, time, artist, album, composer, genre, year, show, author, releaseDate,
        descriptions, season, ratingKind;
    int rating = 0, plays = 0;
    unsigned no = 0;
};

void ReloadFloor(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        std::vector<PlainItem> out;
        out.reserve(std::size_t(w.tracks.size()));
        for (const ml::TrackInfo& t : std::as_const(w.tracks)) {
            PlainItem p;
            p.fileID = t.persistentID;
            p.name = t.name;
            p.time = t.time;
            p.artist = t.artist;
            p.album = t.album;
            p.composer = t.composer;
            p.genre = t.genre;
            // A zero year or season becomes an empty string rather than "0".
            p.year = t.year ? QString::number(t.year) : QString();
            p.show = t.show;
            // Author is filled from the artist.
            p.author = t.artist;
            p.releaseDate = t.releaseDate.toString(Qt::ISODate);
            p.descriptions = t.description;
            p.season = t.seasonNumber ? QString::number(t.seasonNumber) : QString();
            p.ratingKind = t.ratingKind;
            p.rating = t.rating;
            p.plays = t.playedCount;
            p.no = unsigned(t.trackNumber);
            out.push_back(std::move(p));
        }
        // Keeps the compiler from dropping the vector that is built but never read.
        benchmark::DoNotOptimize(out.data());
    }
}

// ---- search ----

std::vector<int> containsScan(const std::vector<SearchFields>& rows, const QString& search,
                              int firstField, int lastField) {
    // Gives the index of each row where any field from firstField to lastField contains the search
    // text, ignoring case. The break makes each row appear at most once.
    std::vector<int> hits;
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (int f = firstField; f <= lastField; ++f)
            if (rows[i][std::size_t(f)].contains(search, Qt::CaseInsensitive)) {
                hits.push_back(int(i));
                break;
            }
    return hits;
}

void filterBy(benchmark::State& state, const QString& property, int firstField, int lastField) {
    World& w = world();
    // Hide-duplicates is off, so the filtered count can equal the plain scan's count.
    setHideSame(false);
    w.music->setFilterByProperty(property);
    w.music->setFilterString(kSearch);
    for (auto _ : state)
        w.music->refreshAfterFilter();
    // The expected count comes from the floor's own scan of the same strings.
    expectCount(state, w.music->allFileWithoutCheckFresh().size(),
                containsScan(w.items.search, kSearch, firstField, lastField).size());
    // Clears the filter and refreshes so that later benchmarks see the whole list again.
    w.music->clearFilterString();
    w.music->refreshAfterFilter();
}

void FilterAll(benchmark::State& state) {
    filterBy(state, QStringLiteral("All"), 0, kFields - 1);
}
// "Name" is the sixth of the searched fields.
void FilterName(benchmark::State& state) {
    filterBy(state, QStringLiteral("Name"), 5, 5);
}

void FilterAllFloor(benchmark::State& state) {
    World& w = world();
    for (auto _ : state)
        benchmark::DoNotOptimize(containsScan(w.items.search, kSearch, 0, kFields - 1));
}
void FilterNameFloor(benchmark::State& state) {
    World& w = world();
    for (auto _ : state)
        benchmark::DoNotOptimize(containsScan(w.items.search, kSearch, 5, 5));
}

// ---- hide-duplicates ----

struct HashedKey {
    // Holds a pointer instead of a copy of the six strings. The keys live in the world, which
    // outlives every set built from them.
    const TwinKey* fields;
    bool operator==(const HashedKey& other) const { return *fields == *other.fields; }
};
size_t qHash(const HashedKey& key, size_t seed = 0) {
    // Hashes the six strings in order, so it agrees with the element-wise equality above.
    return qHashRange(key.fields->begin(), key.fields->end(), seed);
}

void HideDuplicates(benchmark::State& state) {
    World& w = world();
    setHideSame(true);
    // Its own category with the mirror attached, leaving w.music without hide-duplicates state.
    acc::CategoryDBPtr c = loadedCategory(kDevice, kMusic);
    c->setMirrorCategoryDB(w.mirror);
    for (auto _ : state) {
        // Forces the twins to be computed again on every pass rather than reused.
        c->setNeedReHideSame();
        c->refreshAfterFilter();
    }
    // Even tracks have a twin on the other side, odd ones a longer name.
    expectCount(state, c->hideSameList().size(), std::size_t(w.tracks.size() / 2));
    // Turns the setting off again so the benchmarks that follow are not filtered.
    setHideSame(false);
}

void HideDuplicatesFloor(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        // The floor builds the set of mirror keys and then keeps each item that has no twin in it,
        // which should keep half the tracks, as the check at 996 expects.
        QSet<HashedKey> mirror;
        mirror.reserve(qsizetype(w.mirrorItems.twins.size()));
        for (const TwinKey& k : w.mirrorItems.twins)
            mirror.insert({&k});
        std::vector<int> kept;
        for (std::size_t i = 0; i < w.items.twins.size(); ++i)
            if (!mirror.contains({&w.items.twins[i]}))
                kept.push_back(int(i));
        benchmark::DoNotOptimize(kept.data());
    }
}

// ---- groupings ----

void grouping(benchmark::State& state, acc::GroupListPtr (acc::CategoryDB::*view)(bool),
              std::size_t expected) {
    World& w = world();
    std::size_t groups = 0;
    for (auto _ : state) {
        // Calls the chosen grouping through the member pointer and counts its groups.
        groups = ((*w.music).*view)(true)->groups.size();
        // Stops the picture threads the grouping started, then waits for them off the clock so the
        // next pass starts clean.
        w.music->stopACSThread();
        settle(state, *w.music);
    }
    expectCount(state, groups, expected);
}

void AlbumGrouping(benchmark::State& state) {
    // The synthetic catalogue has 10,000 albums and 2,500 artists.
    grouping(state, &acc::CategoryDB::albumViewDB, 10000);
}
void ArtistGrouping(benchmark::State& state) {
    grouping(state, &acc::CategoryDB::artistViewDB, 2500);
}

struct FloorGroup {
    std::vector<int> members;
    QSet<QString> albums;
};

// Groups the item indexes by key and collects each group's distinct albums. keys must be as long
// as items.albums, because both are read with the same index.
void groupFloor(benchmark::State& state, const std::vector<QString>& keys) {
    World& w = world();
    for (auto _ : state) {
        QHash<QString, FloorGroup> groups;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            FloorGroup& g = groups[keys[i]];
            g.members.push_back(int(i));
            g.albums.insert(w.items.albums[i]);
        }
        benchmark::DoNotOptimize(groups.size());
    }
}

void AlbumGroupingFloor(benchmark::State& state) {
    groupFloor(state, world().items.albums);
}
void ArtistGroupingFloor(benchmark::State& state) {
    groupFloor(state, world().items.artists);
}

// ---- transfer jobs ----

// The builder loads the category again first, as every whole-category command does.
void TransferToDevice(benchmark::State& state) {
    World& w = world();
    acc::CategoryDBPtr c = loadedCategory(kDevice, kMusic);
    std::size_t jobs = 0;
    // Every pass builds one job per track, toward a destination device and category that exist
    // only as strings.
    for (auto _ : state)
        jobs = std::size_t(c->makeTransferDataToDevice(QStringLiteral("0123456789abcdef"),
                                                       QStringLiteral("DESTMUSIC"))
                               .size());
    expectCount(state, jobs, std::size_t(w.tracks.size()));
}

void TransferToDeviceFloor(benchmark::State& state) {
    World& w = world();
    // One destination map, shared by every job the floor builds.
    const QVariantMap destination{{QStringLiteral("type"), QStringLiteral("Device")},
                                  {QStringLiteral("deviceID"), QStringLiteral("0123456789abcdef")},
                                  {QStringLiteral("categoryID"), QStringLiteral("DESTMUSIC")}};
    for (auto _ : state) {
        QVariantList jobs;
        jobs.reserve(w.tracks.size());
        for (const ml::TrackInfo& t : std::as_const(w.tracks)) {
            QVariantMap message{{QStringLiteral("filename"), t.name},
                                {QStringLiteral("fileartist"), t.artist},
                                {QStringLiteral("filegenre"), t.genre},
                                {QStringLiteral("filealbum"), t.album},
                                {QStringLiteral("fileplaycount"), t.playedCount},
                                {QStringLiteral("fileyear"), t.year},
                                {QStringLiteral("fileshow"), t.show},
                                {QStringLiteral("filedescription"), t.description},
                                {QStringLiteral("fileseason"), t.seasonNumber},
                                {QStringLiteral("filerating"), t.rating}};
            QVariantMap src{{QStringLiteral("type"), QStringLiteral("Device")},
                            {QStringLiteral("categoryID"), kMusic},
                            {QStringLiteral("categoryKind"), QStringLiteral("Music")},
                            {QStringLiteral("deviceID"), kDevice},
                            {QStringLiteral("fileID"), t.persistentID},
                            {QStringLiteral("fileMsg"), message}};
            // Each job pairs a source map, which describes the track and its category, with the
            // shared destination.
            jobs.append(QVariantMap{{QStringLiteral("srcDict"), src},
                                    {QStringLiteral("dstDict"), destination}});
        }
        benchmark::DoNotOptimize(jobs.size());
    }
}

// Each floor is registered just before the benchmark it measures.
BENCHMARK(ReloadFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(CategoryReload)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterAllFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterAll)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterNameFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterName)->Unit(benchmark::kMillisecond);
BENCHMARK(HideDuplicatesFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(HideDuplicates)->Unit(benchmark::kMillisecond);
BENCHMARK(AlbumGroupingFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(AlbumGrouping)->Unit(benchmark::kMillisecond);
BENCHMARK(ArtistGroupingFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(ArtistGrouping)->Unit(benchmark::kMillisecond);
BENCHMARK(TransferToDeviceFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(TransferToDevice)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The catalogue posts to the main thread and reads the user defaults of a home of its own.
    QCoreApplication app(argc, argv);
    // The temporary home is removed when home goes out of scope at the end of main.
    QTemporaryDir home;
    // Redirects the home and config folders, so the user defaults that setHideSame writes land in
    // the temporary folder.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    // Pairs each benchmark with the floor that runs over the same strings.
    const int status =
        velmora::bench::runAgainstFloors(argc, argv,
                                         {{"CategoryReload", "ReloadFloor", 0},
                                          {"FilterAll", "FilterAllFloor", 0},
                                          {"FilterName", "FilterNameFloor", 0},
                                          {"HideDuplicates", "HideDuplicatesFloor", 0},
                                          {"AlbumGrouping", "AlbumGroupingFloor", 0},
                                          {"ArtistGrouping", "ArtistGroupingFloor", 0},
                                          {"TransferToDevice", "TransferToDeviceFloor", 0}},
                                         {{"FilterAll", 100},
                                          {"FilterName", 100},
                                          {"HideDuplicates", 100},
                                          {"AlbumGrouping", 150},
                                          {"ArtistGrouping", 150}});
    // Releases the categories while the source and the application object still exist.
    theWorld.reset();
    // Clears the global source, which the world's constructor installed.
    acc::setSourceAccess(nullptr);
    return status;
}
