// The library's pause, as the player asks for it under the script lock, while another thread
// adds a large file to the library, or to a device, under that lock; beside the floor of the
// same pause with nothing being added.

#include "platform/foundation/threads.h"
#include "platform/medialibrary/device_bed.h"
#include "platform/medialibrary/media_library.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/floor_report.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace ml = velmora::medialibrary;
using velmora::foundation::Synchronized;

namespace {

constexpr qint64 kAddedBytes = qint64(256) << 20;
const QString kScriptLock = QStringLiteral("g_script_lock");

struct Library {
    QTemporaryDir home;
    ml::MediaLibrary service{
        {home.path(), home.filePath("volumes"), std::chrono::milliseconds(0), {}}};
    QString song = home.filePath("big.mp3");

    Library() {
        service.launch();
        if (!service.setCopyFilesToMediaFolder(true))
            std::abort();
        QFile file(song);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(kAddedBytes, 'a')) < 0)
            std::abort();
    }
};

// What Play does first: pause the library, under the script lock.
double pauseMs(ml::MediaLibrary& service) {
    const auto start = std::chrono::steady_clock::now();
    {
        Synchronized lock(kScriptLock);
        service.pause();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PauseIdle(benchmark::State& state) {
    Library library;
    for (auto _ : state)
        state.SetIterationTime(pauseMs(library.service));
}

// The pause, pressed while another thread adds song to source as a transfer does: under the
// script lock. Answers the track's ID.
QString pauseDuringAdd(benchmark::State& state, ml::MediaLibrary& service, const QString& source,
                       const QString& song) {
    std::atomic<bool> started{false};
    QString added;
    std::thread adder([&] {
        Synchronized lock(kScriptLock);
        started = true;
        const ml::Result<QString> track = service.addFile(source, {}, song);
        if (!track)
            std::abort();
        added = *track.value;
    });
    while (!started)
        std::this_thread::yield();
    // Well into the copy of the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state.SetIterationTime(pauseMs(service));
    adder.join();
    return added;
}

void PauseDuringAdd(benchmark::State& state) {
    Library library;
    for (auto _ : state) {
        pauseDuringAdd(state, library.service, library.service.libraryID(), library.song);
        QDir(library.service.mediaFolder()).removeRecursively();
    }
}

void PauseDuringDeviceAdd(benchmark::State& state) {
    velmora::bench::Device device(1);
    ml::MediaLibrary service{{device.root.filePath(QStringLiteral("home")),
                              device.volumes,
                              std::chrono::milliseconds(0),
                              {}}};
    service.launch();
    QString pod;
    for (const ml::SourceInfo& source : service.sources())
        if (source.kind == ml::kDeviceSourceKind)
            pod = source.persistentID;
    const QString song =
        velmora::bench::makeLargeSong(device.root.filePath(QStringLiteral("big.mp3")), kAddedBytes);
    const ml::Result<QList<ml::PlaylistInfo>> all = service.libraryPlaylists(pod);
    if (pod.isEmpty() || song.isEmpty() || !all || all.value->isEmpty())
        std::abort();
    for (auto _ : state) {
        const QString added = pauseDuringAdd(state, service, pod, song);
        // The device keeps one copy at a time.
        if (!service.removeTrack(pod, all.value->first().persistentID, added))
            std::abort();
    }
}

} // namespace

BENCHMARK(PauseIdle)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(PauseDuringAdd)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(PauseDuringDeviceAdd)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv) {
    return velmora::bench::runAgainstFloors(
        argc, argv,
        {{"PauseDuringAdd/iterations:5/manual_time", "PauseIdle/iterations:5/manual_time", 0},
         {"PauseDuringDeviceAdd/iterations:5/manual_time", "PauseIdle/iterations:5/manual_time",
          0}},
        {{"PauseDuringAdd/iterations:5/manual_time", 100},
         {"PauseDuringDeviceAdd/iterations:5/manual_time", 100}});
}
