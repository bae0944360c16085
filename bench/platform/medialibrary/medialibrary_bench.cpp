// A library of 100,000 tracks listed with every property through the object model, beside
// the floor of one plain SQLite query over the same rows and pictures.

#include "platform/medialibrary/library_store.h"
#include "platform/medialibrary/media_library.h"

#include <QTemporaryDir>

#include "support/floor_report.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>

namespace ml = velmora::medialibrary;

namespace {

// Both the seeding loop and the listing checks use this count, so the seeded rows and the expected
// listing size always agree.
constexpr int kTracks = 100000;

// The library is built once and shared by both benchmarks. Its service is left running over a
// database of kTracks tracks.
struct Library {
    QTemporaryDir home;
    std::unique_ptr<ml::MediaLibrary> service;
    QString playlistID;

    Library() {
        service = std::make_unique<ml::MediaLibrary>(
            ml::MediaLibrary::Options{home.path(), home.filePath("volumes"), {}, {}});
        service->launch();
        const QString lib = service->libraryID(); // creates the database
        // The service is stopped while the store writes rows directly, and launched again once
        // seeding is done.
        service->quit();
        ml::LibraryStore store;
        if (!store.open(service->databasePath()))
            std::abort();
        const QByteArray picture(2048, 'p');
        // All rows go in one transaction. Any failed add returns its error, which makes seeded
        // false and aborts the program.
        const ml::Status seeded = store.transaction([&]() -> ml::Status {
            for (int i = 0; i < kTracks; ++i) {
                ml::TrackInfo t;
                t.name = QStringLiteral("Track %1").arg(i);
                // The moduli give 500 artists, 2000 albums, 300 composers and 20 genres, and years
                // run from 1960 to 2019. Track 61, for example, gets artist 61 and year 1961.
                t.artist = QStringLiteral("Artist %1").arg(i % 500);
                t.album = QStringLiteral("Album %1").arg(i % 2000);
                t.composer = QStringLiteral("Composer %1").arg(i % 300);
                t.genre = QStringLiteral("Genre %1").arg(i % 20);
                t.year = 1960 + i % 60;
                // Only every tenth track (i % 10 == 0) has a show, drawn from 40 names.
                t.show = i % 10 ? QString() : QStringLiteral("Show %1").arg(i % 40);
                t.releaseDate = QDateTime::fromSecsSinceEpoch(1000000000 + i, Qt::UTC);
                t.description = QStringLiteral("A description of track %1").arg(i);
                t.seasonNumber = i % 5;
                t.rating = (i % 6) * 20;
                t.ratingKind = QStringLiteral("user");
                t.playedCount = i % 100;
                t.trackNumber = i % 20 + 1;
                t.durationMs = 180000 + i % 120000;
                t.kind = ml::kMusic;
                t.location =
                    QStringLiteral("/home/user/Music/iTunes/Media/Artist/Album/%1.mp3").arg(i);
                t.size = 4000000 + i;
                // Every fiftieth track gets one 2048-byte picture: 2000 pictures over 100,000
                // tracks, and never two on the same track.
                if (i % 50 == 0)
                    t.artworks.append(picture);
                if (ml::Result<QString> added = store.addTrack(t, {}); !added)
                    return ml::Status::failure(added.error);
            }
            return {};
        });
        if (!seeded)
            std::abort();
        service->launch();
        // This is the playlist whose listing must hold every track.
        playlistID = store.libraryPlaylistID();
        (void)lib;
    }
};

Library& library() {
    // Built on first use by whichever benchmark runs first, then kept for the rest of the program.
    static Library lib;
    return lib;
}

void ObjectModel(benchmark::State& state) {
    Library& lib = library();
    const QString source = lib.service->libraryID();
    for (auto _ : state) {
        ml::Result<ml::PlaylistInfo> list = lib.service->playlist(source, lib.playlistID);
        // A listing of any other size counts as an error for the run.
        if (!list || list.value->fileTracks.size() != kTracks)
            state.SkipWithError("listing failed");
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations() * kTracks);
}

// Every column of every row read once, as a plain client of SQLite would.
void PlainSqliteFloor(benchmark::State& state) {
    Library& lib = library();
    sqlite3* db = nullptr;
    sqlite3_open_v2(lib.service->databasePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY,
                    nullptr);
    sqlite3_stmt* q = nullptr;
    // The LEFT JOIN keeps tracks without a picture, and since no track has two pictures, each
    // track yields exactly one row.
    sqlite3_prepare_v2(db,
                       "SELECT t.*, a.data FROM tracks t LEFT JOIN artworks a ON a.track_id = t.id "
                       "ORDER BY t.id",
                       -1, &q, nullptr);
    for (auto _ : state) {
        std::size_t bytes = 0;
        int rows = 0;
        while (sqlite3_step(q) == SQLITE_ROW) {
            const int columns = sqlite3_column_count(q);
            for (int c = 0; c < columns; ++c) {
                // Integers are read only for their low bit. Every other value is fetched and its
                // byte count summed, so every value is still read.
                if (sqlite3_column_type(q, c) == SQLITE_INTEGER)
                    bytes += static_cast<std::size_t>(sqlite3_column_int64(q, c) & 1);
                else {
                    benchmark::DoNotOptimize(sqlite3_column_blob(q, c));
                    bytes += static_cast<std::size_t>(sqlite3_column_bytes(q, c));
                }
            }
            ++rows;
        }
        // Rewinds the statement so that the next iteration runs the query again.
        sqlite3_reset(q);
        if (rows != kTracks)
            state.SkipWithError("query failed");
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kTracks);
}

// Each benchmark repeats for at least two seconds, which adds min_time:2.000 to the names that
// main looks up.
BENCHMARK(PlainSqliteFloor)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ObjectModel)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    // ObjectModel's median may take at most three times the plain query's median.
    return velmora::bench::runAgainstFloors(
        argc, argv, {{"ObjectModel/min_time:2.000", "PlainSqliteFloor/min_time:2.000", 3.0}});
}
