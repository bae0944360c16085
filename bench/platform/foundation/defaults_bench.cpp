// A setting saved on the main thread (a folder picked, a pane's view) while a transfer's
// unfinished-work record of many requests waits in the same defaults, the record itself
// rewritten, and a setting read while another thread writes that record; beside the floor of
// writing a file of the defaults' size to the same folder, durably.

#include "platform/foundation/user_defaults.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include "support/floor_report.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using velmora::foundation::UserDefaults;

namespace {

// The record and the setting live as two keys of the same defaults file.
const QString kRecordKey = QStringLiteral("Transfer_Remained_files");
const QString kSettingKey = QStringLiteral("pathOfFolderBeforeQuit");

// A record as a backup of that many files leaves it.
QVariantMap recordOf(int requests) {
    // One entry per request, each holding a source map and a destination map; the path varies with
    // i / 12 and i, so i = 25 gives "Artist 2" and "track 25", and the record grows linearly with
    // requests.
    QVariantList data;
    for (int i = 0; i < requests; ++i)
        data.append(QVariantMap{
            {QStringLiteral("srcDict"),
             QVariantMap{{QStringLiteral("type"), QStringLiteral("Device")},
                         {QStringLiteral("deviceID"), QStringLiteral("37709c17d946e853")},
                         {QStringLiteral("fileID"), QString::number(100000 + i)}}},
            {QStringLiteral("dstDict"),
             QVariantMap{{QStringLiteral("type"), QStringLiteral("Mac")},
                         {QStringLiteral("path"),
                          QStringLiteral("/home/someone/Music/Backup/Artist %1/Album/track %2.mp3")
                              .arg(i / 12)
                              .arg(i)}}}});
    return {{QStringLiteral("Data"), data},
            {QStringLiteral("DeviceID"), QStringLiteral("37709c17d946e853")},
            {QStringLiteral("DeviceName"), QStringLiteral("Player")},
            {QStringLiteral("DeviceIcon"), QStringLiteral("DNC_iPod_Classic")}};
}

struct Bed {
    QTemporaryDir home;
    // The defaults file sits inside the temporary folder and is deleted with the Bed.
    UserDefaults defaults{home.filePath(QStringLiteral("Velmora.plist"))};

    explicit Bed(int requests) {
        // The record is saved and synchronized once, untimed, so each benchmark starts from a file
        // that holds it; any failure aborts.
        if (!defaults.setObject(recordOf(requests), kRecordKey) || !defaults.synchronize())
            std::abort();
    }
    // The size on disk, used for the floor's byte count and reported in KiB.
    qint64 fileSize() const { return QFileInfo(defaults.filePath()).size(); }
};

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void SaveASettingBesideARecord(benchmark::State& state) {
    Bed bed(int(state.range(0)));
    int n = 0;
    for (auto _ : state) {
        // Manual time covers only setObject and synchronize; ++n gives every save a new value.
        const auto start = std::chrono::steady_clock::now();
        bed.defaults.setObject(QStringLiteral("/home/someone/Music/%1").arg(++n), kSettingKey);
        if (!bed.defaults.synchronize())
            std::abort();
        state.SetIterationTime(since(start));
    }
    // Reported after the loop; a 2,048-byte file shows as 2.0.
    state.counters["file_kb"] = double(bed.fileSize()) / 1024;
}

// The record itself rewritten, one request fewer each time, as a conversion's record is on the
// main thread after each file.
void RewriteTheRecord(benchmark::State& state) {
    Bed bed(int(state.range(0)));
    // A local copy that loses one request per iteration, so 10 iterations take 3,000 requests down
    // to 2,990.
    QVariantMap record = recordOf(int(state.range(0)));
    for (auto _ : state) {
        // The shortened list is built before start, so only the save is timed.
        QVariantList data = record.value(QStringLiteral("Data")).toList();
        data.removeFirst();
        record.insert(QStringLiteral("Data"), data);
        const auto start = std::chrono::steady_clock::now();
        if (!bed.defaults.setObject(record, kRecordKey) || !bed.defaults.synchronize())
            std::abort();
        state.SetIterationTime(since(start));
    }
}

// The floor: the same number of bytes written to a file beside them, as durably.
void WriteAFileOfTheirSize(benchmark::State& state) {
    Bed bed(int(state.range(0)));
    // As many bytes as the defaults file, all 'x'.
    const QByteArray bytes(bed.fileSize(), 'x');
    const QString path = bed.home.filePath(QStringLiteral("floor.plist"));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // QSaveFile writes to a temporary file and replaces the target only on commit.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            std::abort();
        state.SetIterationTime(since(start));
    }
}

// The longest a setting read waits while another thread keeps rewriting the record.
void ReadWhileTheRecordIsWritten(benchmark::State& state) {
    Bed bed(int(state.range(0)));
    const QVariantMap record = recordOf(int(state.range(0)));
    bed.defaults.setObject(QStringLiteral("/home/someone/Music"), kSettingKey);
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            // The writer stops after three rewrites or when stop is set, whichever comes first;
            // each rewrite changes DeviceName, so the record really differs.
            for (int i = 0; !stop && i < 3; ++i) {
                QVariantMap changed = record;
                changed.insert(QStringLiteral("DeviceName"), QStringLiteral("Player %1").arg(i));
                bed.defaults.setObject(changed, kRecordKey);
                bed.defaults.synchronize();
            }
        });
        double longest = 0;
        const auto begun = std::chrono::steady_clock::now();
        // Reads for one second with 1 ms pauses and keeps the slowest single read; that maximum,
        // not a mean, becomes the iteration time.
        while (since(begun) < 1.0) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(bed.defaults.stringForKey(kSettingKey));
            longest = std::max(longest, since(start));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Joining before the next iteration means two writers never overlap and none outlives bed.
        stop = true;
        writer.join();
        state.SetIterationTime(longest);
    }
}

} // namespace

// UseManualTime takes each iteration's time from SetIterationTime, Iterations(10) caps the durable
// writes at ten per size, and the names gain "/iterations:10/manual_time", which main must match.
BENCHMARK(WriteAFileOfTheirSize)
    ->Arg(3000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
BENCHMARK(SaveASettingBesideARecord)
    ->Arg(3000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
BENCHMARK(RewriteTheRecord)
    ->Arg(3000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
// Only the largest record is used, with three iterations of about a second of reads each.
BENCHMARK(ReadWhileTheRecordIsWritten)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

int main(int argc, char** argv) {
    // The first list holds the setting save against a file of the same size at 2.0 for both sizes,
    // with record rewrites listed at 0.
    return velmora::bench::runAgainstFloors(
        argc, argv,
        {{"SaveASettingBesideARecord/3000/iterations:10/manual_time",
          "WriteAFileOfTheirSize/3000/iterations:10/manual_time", 2.0},
         {"SaveASettingBesideARecord/30000/iterations:10/manual_time",
          "WriteAFileOfTheirSize/30000/iterations:10/manual_time", 2.0},
         {"RewriteTheRecord/3000/iterations:10/manual_time",
          "WriteAFileOfTheirSize/3000/iterations:10/manual_time", 0},
         {"RewriteTheRecord/30000/iterations:10/manual_time",
          "WriteAFileOfTheirSize/30000/iterations:10/manual_time", 0}},
        {{"SaveASettingBesideARecord/3000/iterations:10/manual_time", 100},
         {"SaveASettingBesideARecord/30000/iterations:10/manual_time", 100},
         {"RewriteTheRecord/3000/iterations:10/manual_time", 100},
         {"RewriteTheRecord/30000/iterations:10/manual_time", 100},
         {"ReadWhileTheRecordIsWritten/30000/iterations:3/manual_time", 100}});
}
