// Per-file overhead of the engine: 10,000 small files from a device into a folder through the
// whole route (notifications handed to the main thread, numbering, the record and its
// journal), beside a plain loop of the same durable copies; and the run's last 1,000 files
// against its first 1,000. And 2,000 small files sent onto a device of 20,000 tracks through
// the live access layer and the media library service, whose adds are committed as a group
// when the run ends, beside copying them with an fsync of each plus one database write.

#include "FrontUI/access/operations/dispatch.h"
#include "FrontUI/transfer/transfer_mgr.h"
#include "FrontUI/transfer/transfer_request.h"
#include "platform/foundation/files.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/run_loop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "live_bed.h"
#include "platform/medialibrary/device_bed.h"
#include "support/floor_report.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>
#include <vector>

namespace {

using namespace velmora::transfer;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 10000;
constexpr int kSlice = 1000;
constexpr int kDeviceTracks = 20000;
constexpr int kSentFiles = 2000;

// The device side: track IDs answered by files of a folder standing for the volume. Each
// route lookup is timed, so the run can be cut into slices.
class VolumeAccess : public TransferAccess {
public:
    QString volume;
    std::mutex mutex;
    std::vector<Clock::time_point> lookups;

    AddOutcome addItemInCategory(const QString&, const QString&, const QString&,
                                 const QVariantMap&) override {
        return {};
    }
    QString itemPathInFinder(const QString&, const QString&, const QString& fileID) override {
        std::lock_guard lock(mutex);
        lookups.push_back(Clock::now());
        return volume + QStringLiteral("/F%1.mp3").arg(fileID);
    }
    QString libraryItemPath(const QString&, const QString&) override { return {}; }
    QString sdVideoPath(const QString& path) override { return path; }
    AddOutcome addToLibrary(const QString&, const QString&, const QVariantMap&) override {
        return {};
    }
    QString uniqueFileName(const QString& path) override { return path; }
    QString libraryCopyFolder() override { return {}; }
    bool isDRMFile(const QString&) override { return false; }
    bool isVideo(const QString&) override { return false; }
    bool isAudio(const QString&) override { return true; }
    std::optional<DeviceInfo> currentDevice() override { return std::nullopt; }
    std::optional<DeviceInfo> device(const QString& id) override {
        return DeviceInfo{id, QStringLiteral("Pod"), QStringLiteral("DNC_iPod_Classic")};
    }
    bool isDeviceConnected(const QString&) override { return true; }
    std::optional<QString> flush(const QString&) override { return std::nullopt; }
};

struct Fixture {
    QTemporaryDir root{QDir::currentPath() + QStringLiteral("/transfer_bench.XXXXXX")};
    QString volume = root.filePath(QStringLiteral("volume"));
    int outs = 0;

    Fixture() {
        QDir().mkpath(volume);
        const QByteArray data(4096, 's');
        for (int i = 0; i < kFiles; ++i) {
            QFile f(volume + QStringLiteral("/F%1.mp3").arg(i));
            if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
                std::abort();
        }
    }
    // A new folder for every run, all removed with the fixture: files made where many were just
    // deleted are slower to make, which would fall on whichever run came next.
    QString freshOut() {
        const QString out = root.filePath(QStringLiteral("out%1").arg(++outs));
        QDir().mkpath(out);
        return out;
    }
    QVariantList itemsInto(const QString& out) const {
        QVariantList items;
        const QVariantMap destination{{QStringLiteral("type"), QStringLiteral("Mac")},
                                      {QStringLiteral("path"), out}};
        for (int i = 0; i < kFiles; ++i) {
            const QVariantMap src{{QStringLiteral("type"), QStringLiteral("Device")},
                                  {QStringLiteral("deviceID"), QStringLiteral("00000000000000aa")},
                                  {QStringLiteral("categoryID"), QStringLiteral("C")},
                                  {QStringLiteral("fileID"), QString::number(i)},
                                  {QStringLiteral("fileMsg"),
                                   QVariantMap{{QStringLiteral("filename"),
                                                QStringLiteral("Track %1").arg(i % 2000)}}}};
            items.append(QVariantMap{{QStringLiteral("srcDict"), src},
                                     {QStringLiteral("dstDict"), destination}});
        }
        return items;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

double firstSliceMs = 0, lastSliceMs = 0;

void EngineDeviceToFolder(benchmark::State& state) {
    Fixture& f = fixture();
    auto access = std::make_shared<VolumeAccess>();
    access->volume = f.volume;
    QTemporaryDir home;
    velmora::foundation::UserDefaults defaults(home.filePath(QStringLiteral("defaults.plist")));
    TransferMgr mgr(access, defaults);
    int notified = 0;
    bool finished = false;
    auto& center = velmora::foundation::NotificationCenter::defaultCenter();
    center.addObserver(&mgr, QString(), &mgr, [&](const velmora::foundation::Notification& n) {
        if (n.name == QLatin1String(kTransferFinishNotification))
            finished = true;
        else
            ++notified;
    });
    QString out;
    for (auto _ : state) {
        state.PauseTiming();
        out = f.freshOut();
        const QVariantList items = f.itemsInto(out);
        access->lookups.clear();
        notified = 0;
        finished = false;
        state.ResumeTiming();
        mgr.setTransferArray(items);
        mgr.startTransfer();
        velmora::foundation::runLoopUntil([&] { return finished; }, 3600 * 1000);
    }
    center.removeObserver(&mgr);
    if (notified != kFiles || QDir(out).count() != kFiles + 2)
        state.SkipWithError("not every file arrived");
    // The route's lookups come after the filtering pass's.
    const auto& t = access->lookups;
    if (t.size() == size_t(2 * kFiles)) {
        const auto ms = [](Clock::duration d) {
            return std::chrono::duration<double, std::milli>(d).count();
        };
        firstSliceMs = ms(t[kFiles + kSlice] - t[kFiles]);
        lastSliceMs = ms(t.back() - t[t.size() - kSlice - 1]);
    }
}

void PlainCopyLoop(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        const QString out = f.freshOut();
        state.ResumeTiming();
        for (int i = 0; i < kFiles; ++i)
            velmora::foundation::copyItem(
                f.volume + QStringLiteral("/F%1.mp3").arg(i),
                out + QStringLiteral("/Track %1_%2.mp3").arg(i % 2000).arg(i));
    }
}

// The slices of the last engine run, shown as runs of their own.
void FirstThousand(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(firstSliceMs / 1000.0);
}
void LastThousand(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(lastSliceMs / 1000.0);
}

struct SendBed {
    velmora::bench::LiveDevice live{kDeviceTracks};
    QStringList files =
        velmora::bench::makeSongs(live.device.root.filePath(QStringLiteral("media")), kSentFiles);
};

SendBed& sendBed() {
    static SendBed bed;
    return bed;
}

void CopyFsyncDatabaseFloor(benchmark::State& state) {
    const double cpu = velmora::bench::processCpuMs();
    velmora::bench::copyFsyncFloor(state, sendBed().live.device, sendBed().files);
    state.counters["cpu_all_threads_ms"] = velmora::bench::processCpuMs() - cpu;
}

void EngineFolderToDevice(benchmark::State& state) {
    SendBed& bed = sendBed();
    // Started after the floor's runs, which write the volume's database behind its back.
    if (bed.live.deviceID.isEmpty())
        bed.live.device.reset();
    bed.live.start();
    if (bed.live.music.isEmpty()) {
        state.SkipWithError("the device has no music category");
        return;
    }
    const QVariantList items = bed.live.sendItems(bed.files);
    velmora::foundation::UserDefaults defaults(bed.live.home + QStringLiteral("/defaults.plist"));
    TransferMgr mgr(liveTransferAccess(), defaults);
    velmora::bench::RunCount count;
    const double cpu = velmora::bench::processCpuMs();
    for (auto _ : state)
        count = velmora::bench::runEngine(mgr, items);
    state.counters["cpu_all_threads_ms"] = velmora::bench::processCpuMs() - cpu;
    const auto tracks =
        velmora::access::IM_ZUVW_GetItemInCategory(nullptr, bed.live.deviceID, bed.live.music);
    if (count.sent != kSentFiles || count.failed != 0 || !tracks ||
        tracks->size() != size_t(kDeviceTracks + kSentFiles))
        state.SkipWithError("not every file reached the device's database");
    state.SetItemsProcessed(state.iterations() * kSentFiles);
}

BENCHMARK(PlainCopyLoop)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(EngineDeviceToFolder)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(FirstThousand)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(LastThousand)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(CopyFsyncDatabaseFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(EngineFolderToDevice)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return velmora::bench::runAgainstFloors(
        argc, argv,
        {{"EngineDeviceToFolder/iterations:1", "PlainCopyLoop/iterations:1", 1.15},
         {"LastThousand/iterations:1/manual_time", "FirstThousand/iterations:1/manual_time", 1.2},
         {"EngineFolderToDevice/iterations:1/real_time",
          "CopyFsyncDatabaseFloor/iterations:1/real_time", 1.3}});
}
