// An edit of a track's name in the track list of a device of 20,000 tracks: how long the main
// thread is held by the edit, beside one write of the same device database (the floor), and
// how long the edit takes to reach the device.

#include "FrontUI/access/catalogue/device_db.h"
#include "FrontUI/access/source_writes.h"
#include "FrontUI/browsers/common_list_view_data_source.h"
#include "platform/foundation/run_loop.h"
#include "platform/medialibrary/gpod_database.h"
#include "platform/medialibrary/media_library.h"
#include "platform/medialibrary/script_binding.h"

#include "platform/medialibrary/device_bed.h"
#include "support/floor_report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>

namespace acc = velmora::access;
namespace br = velmora::browsers;
namespace foundation = velmora::foundation;
namespace ml = velmora::medialibrary;
using velmora::bench::Device;
using velmora::bench::native;

namespace {

constexpr int kDeviceTracks = 20000;

Device& device() {
    static Device bed(kDeviceTracks);
    return bed;
}

// The device's Music list as the track list shows it.
struct Shown {
    Shown() {
        for (const ml::SourceInfo& s : ml::MediaLibrary::shared().sources())
            if (s.volumePath == device().volume)
                id = s.persistentID.toLower();
        source = acc::DeviceDB::create(id, QStringLiteral("Pod"), QStringLiteral("Pod"));
        source->reloadCategoryList();
        music = source->getCategoryDBFromCategoryKind(ml::kMusic);
        if (!music)
            return;
        music->reload(false);
        music->refreshAfterFilter();
        data.setCategoryDB(music);
        data.addColumn(QStringLiteral("Name"));
        data.reloadData();
    }
    QString id;
    acc::DeviceDBPtr source;
    acc::CategoryDBPtr music;
    br::CommonListViewDataSource data;
};

Shown& shown() {
    static Shown s;
    return s;
}

bool writesDone() {
    return acc::waitForSourceWrites(0);
}

// The time setData holds the main thread, for an edit whose write then runs to its end.
void EditStall(benchmark::State& state) {
    Shown& list = shown();
    if (list.data.rowCount() < kDeviceTracks) {
        state.SkipWithError("the device's list is not shown");
        return;
    }
    const int name = list.data.columnOf(QStringLiteral("Name"));
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer held;
        held.start();
        const bool taken = list.data.setData(list.data.index(n % 10, name),
                                             QStringLiteral("Edited %1").arg(n), Qt::EditRole);
        state.SetIterationTime(double(held.nsecsElapsed()) / 1e9);
        if (!taken)
            state.SkipWithError("the edit was refused");
        ++n;
        if (!foundation::runLoopUntil(writesDone, 60000))
            state.SkipWithError("the edit was not written");
    }
}

// From the edit until it is on the device.
void EditWritten(benchmark::State& state) {
    Shown& list = shown();
    const int name = list.data.columnOf(QStringLiteral("Name"));
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer took;
        took.start();
        if (!list.data.setData(list.data.index(n % 10, name), QStringLiteral("Written %1").arg(n),
                               Qt::EditRole))
            state.SkipWithError("the edit was refused");
        if (!foundation::runLoopUntil(writesDone, 60000))
            state.SkipWithError("the edit was not written");
        state.SetIterationTime(double(took.nsecsElapsed()) / 1e9);
        ++n;
    }
}

// One write of the same database by the database layer alone.
void DatabaseWriteFloor(benchmark::State& state) {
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
        if (!db->write(temp, &error))
            state.SkipWithError("database write failed");
        state.SetIterationTime(double(took.nsecsElapsed()) / 1e9);
    }
    std::remove(temp.c_str());
}

BENCHMARK(DatabaseWriteFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(EditStall)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(EditWritten)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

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
        {{"EditStall/iterations:3/manual_time", "DatabaseWriteFloor/iterations:3/manual_time", 0.1},
         {"EditWritten/iterations:3/manual_time", "DatabaseWriteFloor/iterations:3/manual_time",
          0}},
        {{"EditStall/iterations:3/manual_time", 100}});
    ml::unregisterScriptApplications();
    return status;
}
