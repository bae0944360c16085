// A 50-title disc read for its tiles (no preparation utility) beside libdvdread opening the
// same title-set files and walking the same tables plus one frame per title; and the 50
// tiles built from the records.

#include "FrontUI/folders/dvd_title_reader.h"
#include "FrontUI/folders/dvd_view_ctl.h"
#include "dvd_fixture.h"
#include "platform/media/capture.h"

#include "support/floor_report.h"

#include <benchmark/benchmark.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

namespace {

using namespace velmora;

// Path of the fixture disc inside the temporary directory, set in main before any benchmark runs.
QString g_volume;
// Records from the one untimed read in main, reused by BuildTiles so that the disc read stays out
// of its timing.
QVariantList g_titles;
// One capture source per title, built in main from the title's SrcFilePath, DecParam_ProgramID and
// VideoID values.
std::vector<media::CaptureSource> g_frames;

// A read with no items, or with a count other than 50, flags the run with an error, but the loop
// still finishes its iterations.
void ReadDisc(benchmark::State& state) {
    for (auto _ : state) {
        const folders::DVDReading reading = folders::readDVDDataForItemView(g_volume);
        if (!reading.items || reading.items->size() != 50)
            state.SkipWithError("the disc did not read as 50 titles");
        benchmark::DoNotOptimize(reading);
    }
}

void TablesAndFrames(benchmark::State& state) {
    const std::string folder = (g_volume + "/VIDEO_TS").toStdString();
    for (auto _ : state) {
        // Sets 1 to 5 are the five title sets that main places on the disc.
        for (int set = 1; set <= 5; ++set) {
            // A fresh reader for each set, so the cost of opening the folder is counted five times
            // per iteration.
            dvd_reader_t* reader = DVDOpen(folder.c_str());
            // Table 0 is the video manager, opened and closed with each set so that its read is
            // counted too.
            ifo_handle_t* vmg = ifoOpen(reader, 0);
            ifo_handle_t* vts = ifoOpen(reader, set);
            int cells = 0;
            // The null checks let a set whose table fails to open count zero cells and carry on.
            for (int i = 0; vts && vts->vts_pgcit && i < vts->vts_pgcit->nr_of_pgci_srp; ++i)
                cells += vts->vts_pgcit->pgci_srp[i].pgc->nr_of_cells;
            benchmark::DoNotOptimize(cells);
            ifoClose(vts);
            ifoClose(vmg);
            DVDClose(reader);
        }
        // One frame per title, 10 s in, at 160 x 120.
        for (const media::CaptureSource& source : g_frames)
            benchmark::DoNotOptimize(media::captureFrame(source, 10.0, 160, 120));
    }
}

// One pane, sized once, is given the same 50 records on every iteration; the tile count goes to
// DoNotOptimize so the build is kept.
void BuildTiles(benchmark::State& state) {
    folders::DVDViewCtl pane;
    pane.view()->resize(900, 700);
    pane.setDeviceType(QStringLiteral("hardware_3.5mm"));
    for (auto _ : state) {
        pane.addItemViewToView(g_titles, 0);
        benchmark::DoNotOptimize(pane.tiles().size());
    }
}

// The disc benchmarks are fixed at 5 iterations, which puts the "/iterations:5" suffix on the
// names that main passes on.
BENCHMARK(ReadDisc)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(TablesAndFrames)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BuildTiles)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Offscreen lets the run work without a display; a value that is already set is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir volumes;
    g_volume = volumes.filePath(QStringLiteral("FIFTY"));
    // Five title sets of 10 titles each give the 50 titles that ReadDisc checks for.
    dvd_fixture::placeDisc(dvd_fixture::videoTs({10, 10, 10, 10, 10}), g_volume);
    // Switched off before any read, so the read below and every timed read go without it.
    folders::dvdReadingTools().runDiscwarden = false;
    const folders::DVDReading reading = folders::readDVDDataForItemView(g_volume);
    // If the read fails, g_titles stays empty, so g_frames is empty too and BuildTiles gets no
    // records.
    if (reading.items)
        g_titles = *reading.items;
    for (const QVariant& title : g_titles) {
        const QVariantMap record = title.toMap();
        g_frames.push_back({record.value(QStringLiteral("SrcFilePath")).toString().toStdString(),
                            record.value(QStringLiteral("DecParam_ProgramID")).toInt(),
                            record.value(QStringLiteral("VideoID")).toUInt()});
    }
    // Each pair and floor is named as the benchmark library reports it, with the iteration suffix
    // included.
    return bench::runAgainstFloors(argc, argv,
                                   {{"ReadDisc/iterations:5", "TablesAndFrames/iterations:5", 1.3}},
                                   {{"BuildTiles", 50.0}});
}
