// Throughput of the engine on a set of 1 GiB, one large file and 2,000 small ones, made when the
// benchmark starts on the build folder's file system: the large file sent onto a device volume,
// and the whole set, listed on the volume, taken from it into a folder, each through the live
// access layer and the media library service, beside copying the same files with an fsync of
// each in the same run. Their times vary with the machine's other writers: for figures, run
// with --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true, and the table
// compares medians. Nothing is deleted before the bed goes (deletions slow the writes that
// follow them), so each repetition takes about 4 GiB more of the disk.

#include "FrontUI/transfer/transfer_access.h"
#include "FrontUI/transfer/transfer_mgr.h"
#include "platform/foundation/user_defaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "live_bed.h"
#include "platform/medialibrary/device_bed.h"
#include "support/floor_report.h"

#include <benchmark/benchmark.h>

namespace {

using velmora::bench::copySynced;
using velmora::bench::processCpuMs;

constexpr qint64 kSetBytes = qint64(1) << 30;
constexpr int kSmallFiles = 2000;

struct SetBed {
    velmora::bench::LiveDevice live{0};
    QString media = live.device.root.filePath(QStringLiteral("media"));
    QStringList small = velmora::bench::makeSongs(media, kSmallFiles);
    QString large;
    QStringList set, names;
    std::vector<std::uint64_t> ids;

    SetBed() {
        qint64 smallBytes = 0;
        for (const QString& f : small)
            smallBytes += QFileInfo(f).size();
        large = velmora::bench::makeLargeSong(media + QStringLiteral("/large.mp3"),
                                              kSetBytes - smallBytes);
        set = QStringList{large} + small;
        ids = live.device.list(set);
        for (int i = 0; i < set.size(); ++i)
            names.append(QStringLiteral("Song %1").arg(i));
        live.start();
        velmora::bench::settle(live.device.root.path());
    }
    // A new folder for every run, all removed with the bed: the file system is slower to make
    // files where many were just deleted, which would fall on whichever run came next.
    QString freshFolder(const QString& name) {
        const QString folder = live.device.root.filePath(name + QString::number(++folders));
        QDir().mkpath(folder);
        return folder;
    }
    int folders = 0;
    // The set's files as the volume holds them, in the order of the set.
    QStringList onVolume() const { return live.device.listed; }
};

SetBed& setBed() {
    static SetBed bed;
    return bed;
}

qint64 bytesOf(const QStringList& files) {
    qint64 total = 0;
    for (const QString& f : files)
        total += QFileInfo(f).size();
    return total;
}

void LargeCopyFloor(benchmark::State& state) {
    SetBed& bed = setBed();
    const double cpu = processCpuMs();
    for (auto _ : state) {
        state.PauseTiming();
        const QString target = bed.freshFolder(QStringLiteral("large")) + QStringLiteral("/a.mp3");
        state.ResumeTiming();
        if (!copySynced(bed.large, target))
            state.SkipWithError("copy failed");
    }
    state.counters["cpu_all_threads_ms"] = processCpuMs() - cpu;
    state.SetBytesProcessed(state.iterations() * QFileInfo(bed.large).size());
}

void EngineLargeOntoDevice(benchmark::State& state) {
    SetBed& bed = setBed();
    velmora::foundation::UserDefaults defaults(bed.live.home + QStringLiteral("/defaults.plist"));
    velmora::transfer::TransferMgr mgr(velmora::transfer::liveTransferAccess(), defaults);
    const QVariantList items = bed.live.sendItems({bed.large});
    const double cpu = processCpuMs();
    velmora::bench::RunCount count;
    for (auto _ : state)
        count = velmora::bench::runEngine(mgr, items);
    state.counters["cpu_all_threads_ms"] = processCpuMs() - cpu;
    if (count.sent != 1 || count.failed != 0)
        state.SkipWithError("the large file was not sent");
    state.SetBytesProcessed(state.iterations() * QFileInfo(bed.large).size());
}

void SetCopyFloor(benchmark::State& state) {
    SetBed& bed = setBed();
    const QStringList from = bed.onVolume();
    const double cpu = processCpuMs();
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = bed.freshFolder(QStringLiteral("floor"));
        state.ResumeTiming();
        for (int i = 0; i < from.size(); ++i)
            if (!copySynced(from[i],
                            folder + QLatin1Char('/') + bed.names[i] + QStringLiteral(".mp3"))) {
                state.SkipWithError("copy failed");
                break;
            }
    }
    state.counters["cpu_all_threads_ms"] = processCpuMs() - cpu;
    state.SetBytesProcessed(state.iterations() * bytesOf(from));
}

void EngineSetFromDevice(benchmark::State& state) {
    SetBed& bed = setBed();
    velmora::foundation::UserDefaults defaults(bed.live.home + QStringLiteral("/defaults.plist"));
    velmora::transfer::TransferMgr mgr(velmora::transfer::liveTransferAccess(), defaults);
    QString folder;
    velmora::bench::RunCount count;
    const double cpu = processCpuMs();
    for (auto _ : state) {
        state.PauseTiming();
        folder = bed.freshFolder(QStringLiteral("out"));
        const QVariantList items = bed.live.fetchItems(bed.ids, folder, bed.names);
        state.ResumeTiming();
        count = velmora::bench::runEngine(mgr, items);
    }
    state.counters["cpu_all_threads_ms"] = processCpuMs() - cpu;
    qint64 arrivedBytes = 0;
    const QFileInfoList arrived = QDir(folder).entryInfoList(QDir::Files);
    for (const QFileInfo& f : arrived)
        arrivedBytes += f.size();
    if (count.sent != bed.set.size() || count.failed != 0 || arrived.size() != bed.set.size() ||
        arrivedBytes != bytesOf(bed.set))
        state.SkipWithError("not every file arrived whole");
    state.SetBytesProcessed(state.iterations() * bytesOf(bed.set));
}

BENCHMARK(LargeCopyFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(EngineLargeOntoDevice)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(SetCopyFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(EngineSetFromDevice)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // At least 0.9x the floor's throughput: at most 1/0.9 of its time.
    return velmora::bench::runAgainstFloors(argc, argv,
                                            {{"EngineLargeOntoDevice/iterations:1/real_time",
                                              "LargeCopyFloor/iterations:1/real_time", 1.0 / 0.9},
                                             {"EngineSetFromDevice/iterations:1/real_time",
                                              "SetCopyFloor/iterations:1/real_time", 1.0 / 0.9}});
}
