// The application's start on a 20,000-track device: from nothing to the main window showing
// the device's and the library's category lists, beside the two category-list reloads it
// cannot do without; the path a user waits through, from launch (the library service not
// yet running, the closing effect at its real length) to the first rows of the device's list,
// with the automatic pick's 2.0 s and with a pick at once; and the longest stall of the main
// thread while a device loads, as a 10-ms watchdog timer sees it.

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/devices/device_db_manager.h"
#include "FrontUI/access/operations/dispatch.h"
#include "FrontUI/browsers/device_view_ctl.h"
#include "FrontUI/browsers/itunes_view_ctl.h"
#include "FrontUI/shell/app_delegate.h"
#include "FrontUI/shell/app_state.h"
#include "FrontUI/shell/device_connect.h"
#include "FrontUI/shell/main_wnd_ctl.h"
#include "platform/foundation/process.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/medialibrary/media_library.h"
#include "platform/medialibrary/script_binding.h"
#include "platform/volumes/workspace.h"

#include "support/floor_report.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace acc = velmora::access;
namespace foundation = velmora::foundation;
namespace shell = velmora::shell;

namespace {

// VELMORA_BENCH_TRACKS gives a smaller device, to compare a start on a few tracks.
const int kTracks = qEnvironmentVariableIntValue("VELMORA_BENCH_TRACKS") > 0
                        ? qEnvironmentVariableIntValue("VELMORA_BENCH_TRACKS")
                        : 20000;
constexpr int kWaitMs = 120000;

acc::DeviceDBPtr sampleDevice() {
    const acc::DeviceDBList devices = acc::DeviceMgr::defaultDeviceMgr().deviceDBArray();
    return devices.empty() ? nullptr : devices.front();
}

bool listsLoaded(const acc::DeviceDBPtr& device, const acc::DeviceDBPtr& library) {
    return device && library && !device->arrCategory().empty() && !library->arrCategory().empty();
}

// A start as main() makes it, the first-start hint left out. The device is picked at once
// with no closing effect unless the real path is asked for: the effect at its length, and
// the automatic pick when AUTOPICK.
struct Start {
    std::unique_ptr<shell::MainWndCtl> window = std::make_unique<shell::MainWndCtl>();
    std::unique_ptr<shell::KorvathAppDelegate> delegate;

    explicit Start(bool realPath = false, bool autoPick = false) {
        window->setCapacitySettleMs(0);
        delegate = std::make_unique<shell::KorvathAppDelegate>(
            *window, foundation::UserDefaults::standardUserDefaults());
        delegate->setShowFirstStartHint(false);
        delegate->setAnimationScale(realPath ? 1.0 : 0.0);
        delegate->applicationDidFinishLaunching();
        if (!autoPick)
            delegate->deviceConnectWindow()->pick(0);
    }
    // Rows in a shown list of the device pane (its sidebar of categories aside).
    bool deviceRowsShown() const {
        if (!window->isVisible())
            return false;
        const QWidget* pane = window->getDeviceViewCtl()->view();
        for (const QAbstractItemView* view : pane->findChildren<QAbstractItemView*>())
            if (view->isVisible() && view->model() && view->model()->rowCount() > 0 &&
                view->objectName() != QLatin1String("DeviceCategoryOutline"))
                return true;
        return false;
    }
    bool shown() const {
        return window->isVisible() && !window->isLoading() && window->curDeviceDB() &&
               listsLoaded(window->curDeviceDB(), window->getiTunesViewCtl()->getiTunesDB());
    }
    ~Start() {
        // The window's workers call back into it: let them end and their calls run first.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        delegate.reset();
        window.reset();
        acc::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(nullptr);
        QCoreApplication::processEvents();
    }
};

void ColdStart(benchmark::State& state) {
    for (auto _ : state) {
        auto start = std::make_unique<Start>();
        const bool shown = foundation::runLoopUntil([&] { return start->shown(); }, kWaitMs);
        state.PauseTiming();
        if (!shown)
            state.SkipWithError("the main window did not show the lists");
        start.reset();
        state.ResumeTiming();
    }
}

// Launch to the device's first rows as the user waits for them: the library service not yet
// running, the closing effect at its length; with the automatic pick (1) or a pick at once (0).
void LaunchToRows(benchmark::State& state) {
    const bool autoPick = state.range(0) != 0;
    auto& library = velmora::medialibrary::MediaLibrary::shared();
    for (auto _ : state) {
        state.PauseTiming();
        library.quit();
        state.ResumeTiming();
        auto start = std::make_unique<Start>(true, autoPick);
        const bool shown =
            foundation::runLoopUntil([&] { return start->deviceRowsShown(); }, kWaitMs);
        state.PauseTiming();
        if (!shown) {
            for (const QAbstractItemView* view :
                 start->window->getDeviceViewCtl()->view()->findChildren<QAbstractItemView*>())
                if (view->isVisible())
                    std::fprintf(stderr, "shown: %s %lld rows\n", qPrintable(view->objectName()),
                                 view->model() ? (long long)view->model()->rowCount() : -1LL);
            state.SkipWithError("the device's rows never showed");
            break;
        }
        start.reset();
        state.ResumeTiming();
    }
}

// The floor: the device's and a new library's category lists, as the start loads them.
void ReloadCategoryLists(benchmark::State& state) {
    const acc::DeviceDBPtr device = sampleDevice();
    for (auto _ : state) {
        const acc::DeviceDBPtr library =
            acc::DeviceDB::create(QString::fromLatin1(acc::kLibraryDeviceID),
                                  QStringLiteral("iTunes"), QStringLiteral("iTunes"));
        acc::DeviceMgr::activeiTunes();
        device->reloadCategoryList();
        library->reloadCategoryList();
        if (!listsLoaded(device, library))
            state.SkipWithError("no category lists");
    }
}

// The longest interval between two ticks of a 10-ms timer while the shown device loads
// again, the load's own main-thread steps included.
void LoadStall(benchmark::State& state) {
    Start start;
    if (!foundation::runLoopUntil([&] { return start.shown(); }, kWaitMs)) {
        state.SkipWithError("the main window did not show the lists");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 longest = 0;
        QTimer watchdog;
        watchdog.setTimerType(Qt::PreciseTimer);
        QObject::connect(&watchdog, &QTimer::timeout,
                         [&] { longest = std::max(longest, clock.restart()); });
        clock.start();
        watchdog.start(10);
        foundation::runLoopUntil([] { return false; }, 30);
        start.window->frontAndLoadData();
        const bool loaded = foundation::runLoopUntil([&] { return start.shown(); }, kWaitMs);
        // One more tick, so a stall at the very end is seen too.
        foundation::runLoopUntil([] { return false; }, 20);
        watchdog.stop();
        if (!loaded)
            state.SkipWithError("the device did not load");
        state.SetIterationTime(double(longest) / 1000.0);
    }
}

BENCHMARK(ReloadCategoryLists)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ColdStart)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(LaunchToRows)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(LoadStall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

bool makeSampleDevice(const QString& volumes) {
    foundation::ProcessOptions options;
    options.timeLimitMs = 600000;
    const auto made = foundation::runProcess(
        QStringLiteral(VELMORA_SAMPLE_DEVICE),
        {volumes, QStringLiteral("--tracks"), QString::number(kTracks)}, options);
    if (!made.succeeded())
        std::fprintf(stderr, "sample_device failed: %s\n", made.standardError.constData());
    return made.succeeded();
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A home, configuration and volumes folder of its own before anything reads them.
    QTemporaryDir scratch;
    for (const char* sub : {"home/Music", "config", "volumes"})
        QDir(scratch.path()).mkpath(QString::fromLatin1(sub));
    qputenv("HOME", scratch.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toUtf8());
    qputenv("VELMORA_VOLUMES", scratch.filePath(QStringLiteral("volumes")).toUtf8());
    qputenv("VELMORA_NO_ANIMATION", "1");
    QApplication app(argc, argv);
    if (!makeSampleDevice(scratch.filePath(QStringLiteral("volumes"))))
        return 1;

    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    shell::setDefaultPreferences(defaults);
    auto& library = velmora::medialibrary::MediaLibrary::shared();
    // Scripts reach the library service through this, as in the application.
    velmora::medialibrary::registerScriptApplications(library);
    library.launch();
    velmora::volumes::workspaceNotificationCenter();
    acc::DeviceDBManager::defaultDeviceDBManager();
    acc::DeviceMgr::defaultDeviceMgr();
    if (!foundation::runLoopUntil([&] { return library.isRunning() && sampleDevice(); }, kWaitMs)) {
        std::fprintf(stderr, "the library service or the sample device is missing\n");
        return 1;
    }
    return velmora::bench::runAgainstFloors(
        argc, argv, {{"ColdStart/iterations:5", "ReloadCategoryLists/iterations:5", 1.5}},
        {{"LoadStall/iterations:5/manual_time", 100},
         {"LaunchToRows/1/iterations:3", 2600},
         {"LaunchToRows/0/iterations:3", 600}});
}
