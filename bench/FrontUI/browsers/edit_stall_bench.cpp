// A device of 50,000 tracks in the track list: 5,000 of them deleted through the list's Delete,
// from the command to the rows gone and the database on the device, beside one write of the
// same database (the floor); and an edit of one name: the longest the main thread stands still
// from the edit until it is on the device, and how long it takes to get there.

#include "FrontUI/access/catalogue/device_db.h"
#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/source_writes.h"
#include "FrontUI/browsers/common_list_view_ctl.h"
#include "platform/foundation/run_loop.h"
#include "platform/medialibrary/gpod_database.h"
#include "platform/medialibrary/media_library.h"
#include "platform/medialibrary/script_binding.h"

#include "platform/medialibrary/device_bed.h"
#include "support/floor_report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace acc = velmora::access;
namespace br = velmora::browsers;
namespace foundation = velmora::foundation;
namespace ml = velmora::medialibrary;
using velmora::bench::Device;
using velmora::bench::native;

namespace {

constexpr int kDeviceTracks = 50000;
constexpr int kDeleted = 5000;

Device& device() {
    static Device bed(kDeviceTracks);
    return bed;
}

// The device's Music list in the track list, as the device pane shows it.
struct Shown {
    void show() {
        id.clear();
        for (const ml::SourceInfo& s : ml::MediaLibrary::shared().sources())
            if (s.volumePath == device().volume)
                id = s.persistentID.toLower();
        source = acc::DeviceDB::create(id, QStringLiteral("Pod"), QStringLiteral("Pod"));
        // The device pane's device: a delete goes on only while it is still the one shown.
        acc::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(source);
        source->reloadCategoryList();
        music = source->getCategoryDBFromCategoryKind(ml::kMusic);
        if (!music)
            return;
        ctl = std::make_unique<br::CommonListViewCtl>();
        ctl->setConfirmDelete([](int) { return true; });
        ctl->setCategoryDB(music);
        ctl->reloadDataToView();
        foundation::runLoopUntil([&] { return ctl->dataSource()->rowCount() >= kDeviceTracks; },
                                 120000);
    }
    int rows() const { return ctl ? ctl->dataSource()->rowCount() : 0; }
    QString id;
    acc::DeviceDBPtr source;
    acc::CategoryDBPtr music;
    std::unique_ptr<br::CommonListViewCtl> ctl;
};

// The device put back to its 50,000 tracks and shown afresh.
Shown& freshList() {
    static Shown shown;
    device().reset();
    ml::MediaLibrary::shared().sources(); // the service reads the database put back
    shown.show();
    return shown;
}

void DeleteFromList(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Shown& list = freshList();
        if (list.rows() < kDeviceTracks) {
            state.SkipWithError("the device's list is not shown");
            return;
        }
        br::CommonListView* view = list.ctl->view();
        const auto* model = list.ctl->dataSource();
        view->selectionModel()->select(
            QItemSelection(model->index(1000, 0), model->index(1000 + kDeleted - 1, 0)),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        state.ResumeTiming();
        QElapsedTimer took;
        took.start();
        list.ctl->rightMenu_delete();
        if (!foundation::runLoopUntil([&] { return !list.ctl->isDeleting(); }, 600000)) {
            state.SkipWithError("the delete did not end");
            break;
        }
        state.SetIterationTime(double(took.nsecsElapsed()) / 1e9);
        if (list.rows() != kDeviceTracks - kDeleted) {
            state.SkipWithError("the rows were not deleted");
            break;
        }
    }
}

// The longest the main loop went without turning while it lived, in milliseconds.
struct LoopProbe {
    LoopProbe() {
        QObject::connect(&probe, &QTimer::timeout,
                         [this] { longest = std::max(longest, sinceTurn.restart()); });
        sinceTurn.start();
        probe.start(5);
    }
    qint64 gap() { return longest = std::max(longest, sinceTurn.restart()); }
    QElapsedTimer sinceTurn;
    qint64 longest = 0;
    QTimer probe;
};

// The longest the main loop goes without turning with nothing to do, over the time an edit
// takes: what the machine's load alone costs.
void IdleLoopGap(benchmark::State& state) {
    for (auto _ : state) {
        LoopProbe loop;
        foundation::runLoopUntil([] { return false; }, 3000);
        state.SetIterationTime(double(loop.gap()) / 1e3);
    }
}

// From the edit until it is on the device: the longest the main loop went without turning.
void EditStall(benchmark::State& state) {
    Shown& list = freshList();
    auto* data = list.ctl->dataSource();
    const int name = data->columnOf(QStringLiteral("Name"));
    int n = 0;
    for (auto _ : state) {
        LoopProbe loop;
        if (!data->setData(data->index(n % 10, name), QStringLiteral("Stall %1").arg(n),
                           Qt::EditRole)) {
            state.SkipWithError("the edit was refused");
            break;
        }
        loop.gap();
        if (!foundation::runLoopUntil([] { return acc::waitForSourceWrites(0); }, 60000)) {
            state.SkipWithError("the edit was not written");
            break;
        }
        state.SetIterationTime(double(loop.gap()) / 1e3);
        ++n;
    }
}

// From the edit until it is on the device.
void EditOnDisk(benchmark::State& state) {
    Shown& list = freshList();
    auto* data = list.ctl->dataSource();
    const int name = data->columnOf(QStringLiteral("Name"));
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer took;
        took.start();
        if (!data->setData(data->index(n % 10, name), QStringLiteral("Written %1").arg(n),
                           Qt::EditRole)) {
            state.SkipWithError("the edit was refused");
            break;
        }
        if (!foundation::runLoopUntil([] { return acc::waitForSourceWrites(0); }, 60000)) {
            state.SkipWithError("the edit was not written");
            break;
        }
        state.SetIterationTime(double(took.nsecsElapsed()) / 1e9);
        ++n;
    }
}

// One write of the same database by libgpod, through the database layer alone.
void DatabaseWriteFloor(benchmark::State& state) {
    device().reset();
    std::string error;
    const auto db = ml::gpod::Database::open(native(device().volume), &error);
    if (!db) {
        state.SkipWithError("cannot read the database");
        return;
    }
    const std::string temp = native(device().databasePath()) + ".floor";
    for (auto _ : state) {
        QElapsedTimer took;
        took.start();
        if (!db->write(temp, &error)) {
            state.SkipWithError("database write failed");
            break;
        }
        state.SetIterationTime(double(took.nsecsElapsed()) / 1e9);
    }
    std::remove(temp.c_str());
}

BENCHMARK(DatabaseWriteFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(IdleLoopGap)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(EditStall)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(EditOnDisk)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(DeleteFromList)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("VELMORA_VOLUMES", device().volumes.toUtf8());
    ml::registerScriptApplications(ml::MediaLibrary::shared());
    ml::MediaLibrary::shared().launch();
    while (!ml::MediaLibrary::shared().isRunning())
        QThread::msleep(20);
    const int status = velmora::bench::runAgainstFloors(
        argc, argv,
        {{"DeleteFromList/iterations:2/manual_time", "DatabaseWriteFloor/iterations:3/manual_time",
          1.5},
         {"EditOnDisk/iterations:3/manual_time", "DatabaseWriteFloor/iterations:3/manual_time", 0}},
        {{"EditStall/iterations:3/manual_time", 100},
         {"EditOnDisk/iterations:3/manual_time", 2000}});
    ml::unregisterScriptApplications();
    return status;
}
