// "To computer" on a device of 50,000 tracks, the main window and the transfer windows as the
// application installs them, the Folder tab the destination: the longest the main thread
// stands still from the click until the run has started and a moment after, beside the same
// window left alone for as long (the floor).

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/folders/folder_view_ctl.h"
#include "FrontUI/shell/app_transfer_windows.h"
#include "FrontUI/shell/main_wnd_ctl.h"
#include "FrontUI/transfer/transfer_mgr.h"
#include "FrontUI/transfer/windows/transfer_and_convert.h"
#include "FrontUI/widgets/transfer_windows.h"
#include "platform/appkit/taskbar_progress.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThreadPool>
#include <QToolButton>

#include "FrontUI/transfer/live_bed.h"
#include "support/floor_report.h"
#include "support/longest_gap.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace velmora;
using velmora::bench::LiveDevice;

constexpr int kTracks = 50000;
constexpr int kWaitMs = 120000;
// How long the window is watched after the run has started.
constexpr int kAfterStartMs = 500;

LiveDevice& made() {
    static LiveDevice device(kTracks);
    return device;
}

LiveDevice& bed() {
    made().start();
    return made();
}

// The device shown in the main window, the Folder tab on an empty folder.
struct Scene {
    foundation::UserDefaults defaults{bed().home + QStringLiteral("/defaults.plist")};
    appkit::RecordingTaskbarProgress taskbar;
    shell::MainWndCtl window;
    shell::AppTransferWindows windows{window, defaults, {nullptr, nullptr, nullptr, &taskbar}};
    QString folder = bed().home + QStringLiteral("/Backup");

    Scene() {
        widgets::setTransferWindows(&windows);
        windows.transferWindow().tranferFailedWnd().present = [](auto&) {};
        window.setCapacitySettleMs(0);
        for (const access::DeviceDBPtr& d : access::DeviceMgr::defaultDeviceMgr().deviceDBArray())
            if (d->deviceID() == bed().deviceID)
                access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(d);
        window.frontAndLoadData();
        window.show();
        foundation::runLoopUntil([&] { return window.curDeviceDB() && !window.isLoading(); },
                                 kWaitMs);
        window.findChild<QToolButton*>(QStringLiteral("folderViewBtn_"))->click();
        QDir().mkpath(folder);
        window.getFolderViewCtl()->folderLoadNewPath(folder);
        foundation::runLoopUntil([] { return false; }, 500);
    }
    bool ready() const { return window.curDeviceDB() && window.getMacTab() == 1; }
    // The run cut short and its window gone, outside the timing.
    void endRun() {
        transfer::TransferMgr& mgr = windows.transferMgr();
        foundation::runLoopUntil([&] { return mgr.isRunning(); }, kWaitMs);
        mgr.cancelTransfer();
        foundation::runLoopUntil([&] { return !mgr.isRunning(); }, kWaitMs);
        foundation::runLoopUntil([&] { return !windows.transferWidget()->isVisible(); }, kWaitMs);
        QThreadPool::globalInstance()->waitForDone();
        window.show();
        foundation::runLoopUntil([] { return false; }, 300);
    }
};

std::unique_ptr<Scene> shown;

Scene& scene() {
    if (!shown)
        shown = std::make_unique<Scene>();
    return *shown;
}

void ToComputer(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready()) {
        state.SkipWithError("the device is not shown beside the Folder tab");
        return;
    }
    auto* toMac = s.window.findChild<QPushButton*>(QStringLiteral("toMacBtn_"));
    long long longest = 0;
    for (auto _ : state) {
        QElapsedTimer took;
        took.start();
        std::optional<testing::LongestGap> gap(std::in_place);
        toMac->click();
        const bool started =
            foundation::runLoopUntil([&] { return s.windows.transferMgr().isRunning(); }, kWaitMs);
        state.counters["to_start_ms"] = double(took.elapsed());
        foundation::runLoopUntil([] { return false; }, kAfterStartMs);
        state.SetIterationTime(double(gap->ms()) / 1000);
        longest = std::max(longest, gap->ms());
        gap.reset();
        if (!started) {
            state.SkipWithError("the run never started");
            break;
        }
        s.endRun();
    }
    state.counters["longest_ms"] = double(longest);
}

// The same window, nothing clicked, watched for as long as a click's run takes to start.
void WindowLeftAlone(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        testing::LongestGap gap;
        foundation::runLoopUntil([] { return false; }, 1000 + kAfterStartMs);
        state.SetIterationTime(double(gap.ms()) / 1000);
    }
    (void)s;
}

BENCHMARK(WindowLeftAlone)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ToComputer)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The bed's home and configuration before the service or the defaults are first read.
    qputenv("XDG_CONFIG_HOME", (made().home + QStringLiteral("/.config")).toUtf8());
    bed();
    const int status = velmora::bench::runAgainstFloors(
        argc, argv,
        {{"ToComputer/iterations:3/manual_time", "WindowLeftAlone/iterations:3/manual_time", 0}},
        {{"ToComputer/iterations:3/manual_time", 100}});
    // The windows before the application that holds them.
    shown.reset();
    return status;
}
