// Reading synthetic track databases against floors measured in the same run: a memory
// copy of the plain bytes, one inflate pass of the compressed stream; and a database written
// by libgpod, read by us and parsed by libgpod itself.
#include "ipoddb_api/iPodDBControl.h"

#include "fixtures/files.h"
#include "fixtures/track_db.h"

#include "support/floor_report.h"

#include <benchmark/benchmark.h>
#include <gpod/itdb.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>

using namespace velmora::fixtures;

namespace {

// One synthetic database per track count: its tracks, the plain and compressed bytes, and the
// folders they were written to as iTunesDB and iTunesCDB.
struct Database {
    std::vector<FixtureTrack> tracks;
    std::vector<uint8_t> plain;
    std::vector<uint8_t> compressed;
    std::filesystem::path plain_folder;
    std::filesystem::path compressed_folder;
};

TempDir& scratch() {
    // One temporary folder holds every generated database for the whole run.
    static TempDir dir;
    return dir;
}

const Database& database(size_t count) {
    // Keyed by track count, so each size is built and written once and shared by every benchmark
    // with that argument; operator[] inserts an empty pointer on first use, which the check below
    // fills.
    static std::map<size_t, std::unique_ptr<Database>> cache;
    auto& slot = cache[count];
    if (!slot) {
        slot = std::make_unique<Database>();
        TrackDbContent content;
        content.tracks = numbered_tracks(count);
        slot->tracks = content.tracks;
        slot->plain = make_track_db(content);
        // The compressed bytes come from the plain ones, so both hold the same tracks, and
        // ReadCompressed can report the plain size as ReadPlain does.
        slot->compressed = compress_track_db(slot->plain);
        const std::string name = std::to_string(count);
        slot->plain_folder = scratch() / ("plain" + name);
        slot->compressed_folder = scratch() / ("compressed" + name);
        write_file(slot->plain_folder / "iTunesDB", slot->plain);
        write_file(slot->compressed_folder / "iTunesCDB", slot->compressed);
    }
    return *slot;
}

void read_folder(benchmark::State& state, const std::filesystem::path& folder, size_t bytes) {
    // One reader is reused; each Read reads the folder again, and a result of zero or less counts
    // as failure.
    CiPodDBControl db;
    for (auto _ : state) {
        if (db.Read(folder.c_str()) <= 0) {
            state.SkipWithError("read failed");
            break;
        }
    }
    // Throughput is iterations times the bytes passed in, which for the compressed read is the
    // plain size, so both reads report comparable rates; 4 iterations over 1 MB report 4 MB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void ReadPlain(benchmark::State& state) {
    const auto& db = database(static_cast<size_t>(state.range(0)));
    read_folder(state, db.plain_folder, db.plain.size());
}

void FloorMemcpy(benchmark::State& state) {
    const auto& db = database(static_cast<size_t>(state.range(0)));
    // Filling the target with 1 writes every page before the loop, so first-touch page faults fall
    // outside the timed copies.
    std::vector<uint8_t> target(db.plain.size(), 1);
    for (auto _ : state) {
        std::memcpy(target.data(), db.plain.data(), db.plain.size());
        // ClobberMemory forces the copy to count as observed, so it cannot be dropped as unused.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * db.plain.size()));
}

// Not a floor: how much of a plain read the kernel's file copy alone takes.
void FileRead(benchmark::State& state) {
    const auto& db = database(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> target(db.plain.size(), 1);
    const auto path = db.plain_folder / "iTunesDB";
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "rb");
        // A failed open yields zero bytes, which the size check below turns into an error.
        const size_t got = file ? std::fread(target.data(), 1, target.size(), file) : 0;
        if (file) {
            std::fclose(file);
        }
        if (got != target.size()) {
            state.SkipWithError("file read failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * db.plain.size()));
}

void ReadCompressed(benchmark::State& state) {
    const auto& db = database(static_cast<size_t>(state.range(0)));
    read_folder(state, db.compressed_folder, db.plain.size());
}

void FloorInflate(benchmark::State& state) {
    const auto& db = database(static_cast<size_t>(state.range(0)));
    // The little-endian 32-bit value at offset 4 is taken as the header length, and inflation
    // starts right after it.
    const uint32_t header = get_le32(db.compressed, 4);
    std::vector<uint8_t> target(db.plain.size(), 1);
    for (auto _ : state) {
        z_stream s{};
        // A new stream each iteration puts inflateInit and inflateEnd in the timed work; with
        // Z_FINISH and an output buffer of exactly the plain size, any result but Z_STREAM_END
        // counts as failure.
        inflateInit(&s);
        s.next_in = const_cast<Bytef*>(db.compressed.data() + header);
        s.avail_in = static_cast<uInt>(db.compressed.size() - header);
        s.next_out = target.data();
        s.avail_out = static_cast<uInt>(target.size());
        const int ret = inflate(&s, Z_FINISH);
        inflateEnd(&s);
        if (ret != Z_STREAM_END) {
            state.SkipWithError("inflate failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * db.plain.size()));
}

// 100,000 look-ups by ID per iteration, in a scattered order.
void LookupById(benchmark::State& state) {
    const auto& db = database(static_cast<size_t>(state.range(0)));
    CiPodDBControl reader;
    if (reader.Read(db.plain_folder.c_str()) <= 0) {
        state.SkipWithError("read failed");
        return;
    }
    std::vector<uint64_t> ids;
    for (const auto& track : db.tracks) {
        ids.push_back(track.id);
    }
    // The fixed seed 3 gives the same scattered order in every run.
    std::shuffle(ids.begin(), ids.end(), std::mt19937_64(3));
    // With 100,000 tracks the resize keeps every ID; a smaller database would be padded with ID 0.
    ids.resize(100000, 0);
    size_t found = 0;
    for (auto _ : state) {
        for (uint64_t id : ids) {
            // Hits are summed into found, which DoNotOptimize keeps alive, so the look-ups cannot
            // be optimised away.
            found += reader.GetLocationByID(id).size() > 0;
        }
    }
    benchmark::DoNotOptimize(found);
    // Items are look-ups: 100,000 per iteration.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ids.size()));
}

// A device volume whose track database libgpod wrote, with count tracks.
const std::filesystem::path& libgpod_volume(size_t count) {
    // Keyed by track count, with an empty path marking a volume not yet built.
    static std::map<size_t, std::filesystem::path> cache;
    auto& volume = cache[count];
    if (volume.empty()) {
        const auto folder = scratch() / ("libgpod" + std::to_string(count));
        std::filesystem::create_directories(folder);
        GError* error = nullptr;
        Itdb_iTunesDB* db = nullptr;
        // itdb_init_ipod lays out a new device in the folder, and itdb_parse then loads its empty
        // database; any failure exits the process, because the libgpod benchmarks need this
        // volume.
        if (itdb_init_ipod(folder.c_str(), "MA002", "Bench", &error)) {
            db = itdb_parse(folder.c_str(), &error);
        }
        if (!db) {
            std::fprintf(stderr, "libgpod: %s\n", error ? error->message : "no database");
            std::exit(1);
        }
        Itdb_Playlist* master = itdb_playlist_mpl(db);
        // Titles, device paths and IDs come from numbered_tracks, the same generator as the
        // synthetic databases, with a fixed artist, album, size and length.
        for (const auto& fixture : numbered_tracks(count)) {
            Itdb_Track* track = itdb_track_new();
            track->title = g_strdup(fixture.title.c_str());
            track->artist = g_strdup("Bench Artist");
            track->album = g_strdup("Bench Album");
            track->ipod_path = g_strdup(fixture.location.c_str());
            track->mediatype = ITDB_MEDIATYPE_AUDIO;
            track->dbid = fixture.id;
            track->size = 4000000;
            track->tracklen = 200000;
            // Added at the front: appending walks the whole list each time.
            itdb_track_add(db, track, 0);
            // Each track is also inserted at position 0 of the master playlist.
            itdb_playlist_add_track(master, track, 0);
        }
        // The in-memory database is freed whether or not the write succeeded; error is read only
        // when the write failed.
        const bool written = itdb_write(db, &error);
        itdb_free(db);
        if (!written) {
            std::fprintf(stderr, "libgpod: %s\n", error ? error->message : "write failed");
            std::exit(1);
        }
        volume = folder;
    }
    return volume;
}

void ReadLibgpodDb(benchmark::State& state) {
    const auto& volume = libgpod_volume(static_cast<size_t>(state.range(0)));
    const auto folder = volume / "iPod_Control" / "iTunes";
    // Bytes processed are the size of the file libgpod wrote.
    read_folder(state, folder, std::filesystem::file_size(folder / "iTunesDB"));
}

void ParseLibgpod(benchmark::State& state) {
    const auto& volume = libgpod_volume(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Each iteration parses the whole volume afresh and frees it.
        Itdb_iTunesDB* db = itdb_parse(volume.c_str(), nullptr);
        if (!db) {
            state.SkipWithError("itdb_parse failed");
            break;
        }
        itdb_free(db);
    }
}

// The two sizes for the read benchmarks, and a separate count for the libgpod pair.
constexpr int small = 10000;
constexpr int large = 100000;
constexpr int libgpod_tracks = 50000;

BENCHMARK(ReadPlain)->Arg(small)->Arg(large)->Unit(benchmark::kMillisecond);
BENCHMARK(FloorMemcpy)->Arg(small)->Arg(large)->Unit(benchmark::kMillisecond);
BENCHMARK(FileRead)->Arg(small)->Arg(large)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadCompressed)->Arg(small)->Arg(large)->Unit(benchmark::kMillisecond);
BENCHMARK(FloorInflate)->Arg(small)->Arg(large)->Unit(benchmark::kMillisecond);
// Look-ups run only on the large database.
BENCHMARK(LookupById)->Arg(large)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadLibgpodDb)->Arg(libgpod_tracks)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseLibgpod)->Arg(libgpod_tracks)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    using velmora::bench::FloorPair;
    std::vector<FloorPair> pairs;
    // Names take the form "name/arg"; for example, "ReadPlain/10000" is paired with
    // "FloorMemcpy/10000" at 4.0.
    for (int n : {small, large}) {
        const std::string arg = "/" + std::to_string(n);
        pairs.push_back({"ReadPlain" + arg, "FloorMemcpy" + arg, 4.0});
        pairs.push_back({"FileRead" + arg, "FloorMemcpy" + arg, 0}); // the file copy alone
        pairs.push_back({"ReadCompressed" + arg, "FloorInflate" + arg, 2.3});
    }
    // Against libgpod's parse of the same file: at least ten times faster.
    const std::string libgpod_arg = "/" + std::to_string(libgpod_tracks);
    pairs.push_back({"ReadLibgpodDb" + libgpod_arg, "ParseLibgpod" + libgpod_arg, 0.1});
    return velmora::bench::runAgainstFloors(argc, argv, pairs,
                                            {{"LookupById/" + std::to_string(large), 50}});
}
