// Adds to a device written as a group: 2,000 small files added to a device of 20,000 tracks
// and flushed, beside the floor of copying the same files with an fsync of each plus one
// database write, on the build folder's file system; and one database write at 5,000, 20,000
// and 50,000 tracks against the write at 5,000: four and ten times the tracks may take at most
// eight and thirty times as long (the square of the count would be sixteen and a hundred).

#include "platform/medialibrary/gpod_database.h"
#include "platform/medialibrary/media_library.h"

#include <QDir>

#include "platform/medialibrary/device_bed.h"
#include "support/floor_report.h"

#include <benchmark/benchmark.h>

#include <map>

namespace ml = velmora::medialibrary;
using velmora::bench::Device;
using velmora::bench::native;

namespace {

constexpr int kDeviceTracks = 20000;
constexpr int kFiles = 2000;

struct AddBed {
    Device device{kDeviceTracks};
    QString home = device.root.filePath(QStringLiteral("home"));
    QStringList files =
        velmora::bench::makeSongs(device.root.filePath(QStringLiteral("media")), kFiles);
    AddBed() { QDir().mkpath(home); }
};

AddBed& addBed() {
    static AddBed bed;
    return bed;
}

void AddAndFlush(benchmark::State& state) {
    AddBed& bed = addBed();
    for (auto _ : state) {
        state.PauseTiming();
        bed.device.reset();
        ml::MediaLibrary::Options options{bed.home, bed.device.volumes, {}, nullptr};
        auto service = std::make_unique<ml::MediaLibrary>(options);
        service->launch();
        QString id;
        for (const ml::SourceInfo& s : service->sources())
            if (s.volumePath == bed.device.volume)
                id = s.persistentID;
        state.ResumeTiming();
        for (const QString& file : bed.files)
            if (!service->addFile(id, {}, file)) {
                state.SkipWithError("add failed");
                break;
            }
        if (!service->flush(id))
            state.SkipWithError("flush failed");
        state.PauseTiming();
        service.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

// The same files copied and synced one by one, then the same database written once.
void CopyFsyncFloor(benchmark::State& state) {
    velmora::bench::copyFsyncFloor(state, addBed().device, addBed().files);
}

// One write of a whole database of state.range(0) tracks.
void DatabaseWrite(benchmark::State& state) {
    static std::map<int, std::unique_ptr<Device>> devices;
    const int tracks = static_cast<int>(state.range(0));
    auto& device = devices[tracks];
    if (!device)
        device = std::make_unique<Device>(tracks);
    std::string error;
    std::unique_ptr<ml::gpod::Database> db =
        ml::gpod::Database::open(native(device->volume), &error);
    if (!db) {
        state.SkipWithError("cannot read the database");
        return;
    }
    const std::string temp = native(device->databasePath()) + ".new";
    for (auto _ : state)
        if (!db->write(temp, &error))
            state.SkipWithError("database write failed");
    std::remove(temp.c_str());
}

BENCHMARK(CopyFsyncFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(AddAndFlush)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(DatabaseWrite)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return velmora::bench::runAgainstFloors(
        argc, argv,
        {{"AddAndFlush/iterations:1/real_time", "CopyFsyncFloor/iterations:1/real_time", 1.25},
         {"DatabaseWrite/20000/iterations:1/real_time", "DatabaseWrite/5000/iterations:1/real_time",
          8},
         {"DatabaseWrite/50000/iterations:1/real_time", "DatabaseWrite/5000/iterations:1/real_time",
          30}});
}
