// The library's pause, as the player asks for it under the script lock, while another thread
// adds a large file to the library under that lock; beside the floor of the same pause with
// nothing being added.

#include "platform/foundation/threads.h"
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

void PauseDuringAdd(benchmark::State& state) {
    Library library;
    for (auto _ : state) {
        std::atomic<bool> started{false};
        std::thread adder([&] {
            Synchronized lock(kScriptLock);
            started = true;
            if (!library.service.addFile(library.service.libraryID(), {}, library.song))
                std::abort();
        });
        while (!started)
            std::this_thread::yield();
        // Well into the copy of the file.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        state.SetIterationTime(pauseMs(library.service));
        adder.join();
        QDir(library.service.mediaFolder()).removeRecursively();
    }
}

} // namespace

BENCHMARK(PauseIdle)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(PauseDuringAdd)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv) {
    return velmora::bench::runAgainstFloors(
        argc, argv,
        {{"PauseDuringAdd/iterations:5/manual_time", "PauseIdle/iterations:5/manual_time", 0}},
        {{"PauseDuringAdd/iterations:5/manual_time", 100}});
}
