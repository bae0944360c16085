// Three long songs sent onto a device of 20,000 tracks through the live engine, the device
// managers listening to the volumes folder as the application's do: the longest the main
// thread stands still while the device's volume folder is renamed away after the first song
// has arrived, beside the same run left alone (the floor).

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/devices/device_db_manager.h"
#include "FrontUI/transfer/transfer_access.h"
#include "FrontUI/transfer/transfer_mgr.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/process.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"

#include <QCoreApplication>
#include <QDir>

#include "live_bed.h"
#include "support/floor_report.h"
#include "support/longest_gap.h"

#include <benchmark/benchmark.h>

namespace {

using namespace velmora;
using velmora::bench::LiveDevice;

constexpr int kTracks = 20000;

LiveDevice& bed() {
    static LiveDevice device(kTracks);
    device.start();
    return device;
}

// Five minutes of sound each, about 50 MB.
QStringList songs() {
    static QStringList made = [] {
        QStringList out;
        for (int i = 1; i <= 3; ++i) {
            const QString path = bed().device.root.filePath(QStringLiteral("long%1.wav").arg(i));
            if (!foundation::runProcess("ffmpeg",
                                        {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                                         "-i", "sine=frequency=440:duration=300", "-ac", "2", path})
                     .succeeded())
                std::abort();
            out.append(path);
        }
        return out;
    }();
    return made;
}

void sendThree(benchmark::State& state, bool rename) {
    LiveDevice& device = bed();
    const QStringList files = songs();
    const QString volume = device.device.volume, moved = volume + QStringLiteral(" moved");
    foundation::UserDefaults defaults(device.home + QStringLiteral("/defaults.plist"));
    long long longest = 0;
    for (auto _ : state) {
        transfer::TransferMgr mgr(transfer::liveTransferAccess(), defaults);
        bool renamed = false;
        int heard = 0;
        auto& center = foundation::NotificationCenter::defaultCenter();
        for (const char* name : {access::kDeviceDBManagerDeviceUnmountNotification,
                                 access::kDeviceDBManagerDeviceMountNotification})
            center.addObserver(&heard, QString::fromLatin1(name), nullptr,
                               [&](const foundation::Notification&) { ++heard; });
        center.addObserver(&renamed, QString::fromLatin1(transfer::kTransferSuccessNotification),
                           nullptr, [&](const foundation::Notification&) {
                               if (rename && !renamed)
                                   renamed = QDir().rename(volume, moved);
                           });
        std::optional<testing::LongestGap> gap(std::in_place);
        bench::runEngine(mgr, device.sendItems(files));
        // The managers hear the volume go and come back.
        foundation::runLoopUntil([] { return false; }, 1500);
        state.SetIterationTime(double(gap->ms()) / 1000);
        longest = std::max(longest, gap->ms());
        gap.reset();
        center.removeObserver(&renamed);
        center.removeObserver(&heard);
        // The run measures nothing unless the managers heard the volume go and come.
        if (rename && heard < 2)
            state.SkipWithError("the device managers did not hear the rename");
        if (renamed)
            QDir().rename(moved, volume);
        device.device.reset();
        foundation::runLoopUntil([] { return false; }, 1500);
    }
    state.counters["longest_ms"] = double(longest);
}

void RunLeftAlone(benchmark::State& state) {
    sendThree(state, false);
}
void VolumeRenamedMidCopy(benchmark::State& state) {
    sendThree(state, true);
}

BENCHMARK(RunLeftAlone)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(VolumeRenamedMidCopy)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return velmora::bench::runAgainstFloors(
        argc, argv,
        {{"VolumeRenamedMidCopy/iterations:3/manual_time", "RunLeftAlone/iterations:3/manual_time",
          0}},
        {{"VolumeRenamedMidCopy/iterations:3/manual_time", 100}});
}
