// The track list over a category of 100,000 tracks: shown from setCategoryDB to its first
// paint beside the catalogue's own reload and filter, a sort by "Name" beside a stable sort of
// the same names, the paint of each scrolled page, and the longest the main thread stalls on
// clicks made while a reload waits for the other side's list, beside the same clicks alone;
// and a search typed and cleared over 20,000 tracks all selected, beside the same search with
// nothing selected. And the main thread's part of a drop of 10,000 computer files on the
// device: its requests posted, beside building them.

#include "FrontUI/access/catalogue/synthetic_catalogue.h"
#include "FrontUI/browsers/common_list_view_ctl.h"
#include "FrontUI/browsers/track_drag.h"
#include "platform/foundation/threads.h"
#include "platform/foundation/user_defaults.h"

#include "support/floor_report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace acc = velmora::access;
namespace br = velmora::browsers;
namespace foundation = velmora::foundation;
using velmora::testing::SyntheticShape;
using velmora::testing::SyntheticSource;

namespace {

// Builds one shared world of synthetic tracks, installs it as the source every category reads, and
// measures each case with Google Benchmark before main hands the results to runAgainstFloors. Most
// cases create a fresh CategoryDB for each run, so nothing cached by an earlier run is reused, and
// they wait through showCategory for kReloadFinishedNotification before timing a paint or a sort.
// world() must run before any category is created, so every case that makes one calls it first.
// The click-stall cases report their own time through SetIterationTime instead of the loop's wall
// time.
const QString kDevice = QStringLiteral("00f1e2d3c4b5a697");
const QString kMusic = QStringLiteral("MUSICCATEGORY");
const QString kSelected = QStringLiteral("SELECTEDCATEGORY");

// Holds two categories on one device: kMusic from a default SyntheticShape, and kSelected with
// 20,000 tracks in 2,000 albums by 500 artists for the search cases; the source is installed
// process-wide here and cleared in main.
struct World {
    World() {
        source = std::make_shared<SyntheticSource>();
        tracks = velmora::testing::syntheticTracks(SyntheticShape{});
        source->setItems(kDevice, kMusic, tracks);
        SyntheticShape smaller;
        smaller.tracks = 20000;
        smaller.albums = 2000;
        smaller.artists = 500;
        source->setItems(kDevice, kSelected, velmora::testing::syntheticTracks(smaller));
        acc::setSourceAccess(source);
    }
    std::shared_ptr<SyntheticSource> source;
    // Kept so ShowToFirstPaint can check that the list shows every generated track.
    QList<velmora::medialibrary::TrackInfo> tracks;
};

World& world() {
    // A function-local static is built on the first call only, so the synthetic tracks are
    // generated once per process however many cases run.
    static World w;
    return w;
}

acc::CategoryDBPtr freshCategory() {
    return acc::CategoryDB::create(QStringLiteral("Music"), kMusic, QStringLiteral("Music"),
                                   kDevice);
}

// Hands the category to the list and runs the main loop until its reload has finished.
void showCategory(br::CommonListViewCtl& ctl, const acc::CategoryDBPtr& category) {
    bool done = false;
    // The observer is registered before the reload starts, so a reload that finishes quickly
    // cannot post its notification before anyone listens; &done is the key that removeObserver
    // uses later.
    foundation::NotificationCenter::defaultCenter().addObserver(
        &done, br::kReloadFinishedNotification, nullptr, [&](const auto&) { done = true; });
    ctl.setCategoryDB(category);
    ctl.reloadDataToView();
    // Each pass is capped at 5 ms so the main loop keeps delivering the reload's queued events
    // between checks of done.
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::yieldCurrentThread();
    }
    foundation::NotificationCenter::defaultCenter().removeObserver(&done);
}

// Floor for ShowToFirstPaint: the catalogue's reload, applyShouldMirror and filter with no view
// attached; the item count goes through DoNotOptimize so the work is not discarded.
void CatalogueReloadAndFilter(benchmark::State& state) {
    world();
    for (auto _ : state) {
        acc::CategoryDBPtr c = freshCategory();
        c->reload(false);
        c->applyShouldMirror();
        c->refreshAfterFilter();
        benchmark::DoNotOptimize(c->allFileWithoutCheckFresh().size());
    }
}

// One view is shown once, and each iteration hands it a new category and repaints the viewport
// synchronously, so the timed span runs from setCategoryDB to a finished paint.
void ShowToFirstPaint(benchmark::State& state) {
    world();
    br::CommonListViewCtl ctl;
    ctl.view()->resize(900, 600);
    ctl.view()->show();
    for (auto _ : state) {
        showCategory(ctl, freshCategory());
        ctl.view()->viewport()->repaint();
    }
    if (ctl.dataSource()->rowCount() != world().tracks.size())
        state.SkipWithError("not every track shown");
}

// The names are collected once outside the loop; SortByName is held against this case-insensitive
// stable sort.
void StableSortNamesFloor(benchmark::State& state) {
    world();
    const acc::CategoryDBPtr c = freshCategory();
    c->reload(true);
    c->refreshAfterFilter();
    const acc::FileStubList items = c->allFileWithoutCheckFresh();
    std::vector<QString> names;
    for (const acc::FileStubPtr& item : items)
        names.push_back(item->name());
    for (auto _ : state) {
        // The copy is not timed, and each run sorts its own unsorted copy; sorting one vector
        // again and again would time an already sorted input after the first run.
        state.PauseTiming();
        std::vector<QString> copy = names;
        state.ResumeTiming();
        std::stable_sort(copy.begin(), copy.end(), [](const QString& a, const QString& b) {
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        });
        benchmark::DoNotOptimize(copy.data());
    }
}

// The category is shown once, but the view is never shown, so only the data source's sort is timed
// and no paint is.
void SortByName(benchmark::State& state) {
    world();
    br::CommonListViewCtl ctl;
    ctl.view()->resize(900, 600);
    const acc::CategoryDBPtr c = freshCategory();
    showCategory(ctl, c);
    const int name = ctl.dataSource()->columnOf(QStringLiteral("Name"));
    for (auto _ : state) {
        state.PauseTiming();
        // Back to the load order, so every run sorts the same list.
        c->sortShownList([&](const acc::FileStub& a, const acc::FileStub& b) {
            return a.fileID() < b.fileID();
        });
        state.ResumeTiming();
        ctl.dataSource()->sort(name, Qt::AscendingOrder);
    }
}

// The value wraps modulo the maximum: with maximum 1000, page step 600 and value 600, the next
// value is 1200 % 1000 = 200. std::max(1, ...) avoids a modulo by zero when the list fits without
// scrolling, and then the value stays 0.
void ScrollPagePaint(benchmark::State& state) {
    world();
    br::CommonListViewCtl ctl;
    ctl.view()->resize(900, 600);
    ctl.view()->show();
    showCategory(ctl, freshCategory());
    QScrollBar* bar = ctl.view()->verticalScrollBar();
    std::vector<double> paints;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        bar->setValue((bar->value() + bar->pageStep()) % std::max(1, bar->maximum()));
        ctl.view()->viewport()->repaint();
        paints.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // With 600 iterations the index is 600 * 99 / 100 = 594, the 595th smallest paint; std::min
    // keeps the index inside the vector for any size, and one paint gives index 0.
    std::sort(paints.begin(), paints.end());
    if (!paints.empty())
        state.counters["p99_ms"] = paints[std::min(paints.size() - 1, paints.size() * 99 / 100)];
}

// Clicks on a row every 50 ms for 1.2 s; the longest a click with the events it caused took
// the main thread. With RELOADING, hide-duplicates is on and the other side's list never
// loads: the list's reload waits five pauses of 200 ms for it meanwhile.
double longestClickStall(bool reloading) {
    world();
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    br::CommonListViewCtl ctl;
    ctl.view()->resize(900, 600);
    ctl.view()->show();
    const acc::CategoryDBPtr category = freshCategory();
    showCategory(ctl, category);
    // Created in both modes but attached only when reloading; no items are set for its category
    // key in the synthetic source.
    const acc::CategoryDBPtr mirror =
        acc::CategoryDB::create(QStringLiteral("Music"), QStringLiteral("NEVERLOADED"),
                                QStringLiteral("Music"), QStringLiteral("iTunesDisguiseID"));
    // In the mode without a reload, done is never set, and the wait after the clicks is skipped.
    bool done = false;
    foundation::NotificationCenter::defaultCenter().addObserver(
        &done, br::kReloadFinishedNotification, nullptr, [&](const auto&) { done = true; });
    if (reloading) {
        defaults.setObject(true, QStringLiteral("DupContsBtn"));
        category->setMirrorCategoryDB(mirror);
        // Every pause the reload asks for becomes a real 200 ms sleep, whatever duration it
        // passes, so five pauses fill about 1 s of the 1.2 s click window.
        category->setMirrorPause([](std::chrono::milliseconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        });
        ctl.reloadDataToView();
    }
    double longest = 0;
    QElapsedTimer clicking;
    clicking.start();
    // row % 40 cycles the selection through rows 0 to 39. processEvents runs inside the timed
    // span, so any work queued behind the click counts toward that click. The 50 ms sleep falls
    // outside it, which allows at most about 24 clicks.
    for (int row = 0; clicking.elapsed() < 1200; ++row) {
        QElapsedTimer click;
        click.start();
        ctl.view()->selectRow(row % 40);
        QCoreApplication::processEvents();
        longest = std::max(longest, double(click.nsecsElapsed()) / 1e6);
        QThread::msleep(50);
    }
    // Waits for the slow reload to finish before the controller is destroyed and the default is
    // removed, so no reload is still in flight when the next run starts.
    while (reloading && !done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::yieldCurrentThread();
    }
    foundation::NotificationCenter::defaultCenter().removeObserver(&done);
    // Removed in both modes, so the setting cannot carry over into a later case.
    defaults.removeObjectForKey(QStringLiteral("DupContsBtn"));
    return longest;
}

// Milliseconds / 1e3 gives seconds, the unit SetIterationTime takes; the case's time is the worst
// click, not the length of the click loop.
void ClickStallAlone(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(longestClickStall(false) / 1e3);
}

void ClickStallDuringMirrorWait(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(longestClickStall(true) / 1e3);
}

// Types "1" (13,439 of the 20,000 tracks match) and clears it again, each filter reloaded to
// the end; with ALL, every track was selected first and the list restores that selection after
// each filter.
void searchRoundTrip(benchmark::State& state, bool all) {
    // One iteration runs two full reloads: the filter set to "1", then cleared. The check after
    // the loop expects all 20,000 rows to be selected again after the final empty filter, or none.
    world();
    br::CommonListViewCtl ctl;
    ctl.view()->resize(900, 600);
    ctl.view()->show();
    const acc::CategoryDBPtr category = acc::CategoryDB::create(QStringLiteral("Music"), kSelected,
                                                                QStringLiteral("Music"), kDevice);
    showCategory(ctl, category);
    if (all)
        ctl.view()->selectAll();
    for (auto _ : state) {
        for (const QString& text : {QStringLiteral("1"), QString()}) {
            category->setFilterString(text);
            showCategory(ctl, category);
        }
    }
    if (ctl.view()->selectedRowIndexes().size() != (all ? 20000u : 0u))
        state.SkipWithError("the selection was not restored");
}

void SearchRoundTripNoneSelected(benchmark::State& state) {
    searchRoundTrip(state, false);
}

void SearchRoundTripAllSelected(benchmark::State& state) {
    searchRoundTrip(state, true);
}

constexpr int kDroppedFiles = 10000;

// Each entry is a map of type "Mac" with a distinct path; the list is built before each case's
// loop so building it is never timed.
QVariantList droppedFiles() {
    QVariantList items;
    for (int i = 0; i < kDroppedFiles; ++i)
        items.append(QVariantMap{
            {QStringLiteral("type"), QStringLiteral("Mac")},
            {QStringLiteral("path"), QStringLiteral("/home/user/Music/track%1.mp3").arg(i)}});
    return items;
}

// The drop target is the Music category of the synthetic device.
const QVariantMap kMusicOnDevice{{QStringLiteral("type"), QStringLiteral("Device")},
                                 {QStringLiteral("deviceID"), kDevice},
                                 {QStringLiteral("categoryID"), kMusic}};

// Floor: only makeRequests, the work done before anything is posted.
void BuildDropRequestsFloor(benchmark::State& state) {
    const QVariantList items = droppedFiles();
    for (auto _ : state)
        benchmark::DoNotOptimize(br::makeRequests(items, kMusicOnDevice).size());
}

// Timing pauses while waitForDetached lets the posted work finish, so that work is neither counted
// as the main thread's part nor left overlapping the next run.
void BuildAndPostDropRequests(benchmark::State& state) {
    const QVariantList items = droppedFiles();
    for (auto _ : state) {
        br::postTransferRequests(&state, br::makeRequests(items, kMusicOnDevice));
        state.PauseTiming();
        foundation::Thread::waitForDetached(10000);
        state.ResumeTiming();
    }
}

// Fixed iteration counts and manual time become part of each case's name, which is why main refers
// to names such as "ClickStallAlone/iterations:3/manual_time".
BENCHMARK(CatalogueReloadAndFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(ShowToFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(StableSortNamesFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(SortByName)->Unit(benchmark::kMillisecond);
BENCHMARK(ScrollPagePaint)->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK(BuildDropRequestsFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildAndPostDropRequests)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SearchRoundTripNoneSelected)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchRoundTripAllSelected)->Unit(benchmark::kMillisecond);
BENCHMARK(ClickStallAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(ClickStallDuringMirrorWait)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // Falls back to the offscreen platform so the cases run without a display; a QT_QPA_PLATFORM
    // that is already set is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // HOME and XDG_CONFIG_HOME point into a temporary directory that is removed when main returns,
    // so anything the cases store there does not outlive the run.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    // Each triple names a case, the floor it is measured against and a factor; each pair in the
    // second list gives a case a fixed limit.
    const int status = velmora::bench::runAgainstFloors(
        argc, argv,
        {{"ShowToFirstPaint", "CatalogueReloadAndFilter", 1.5},
         {"SortByName", "StableSortNamesFloor", 1.3},
         {"SearchRoundTripAllSelected", "SearchRoundTripNoneSelected", 1.5},
         {"BuildAndPostDropRequests/iterations:5", "BuildDropRequestsFloor", 2.5},
         {"ClickStallDuringMirrorWait/iterations:3/manual_time",
          "ClickStallAlone/iterations:3/manual_time", 0}},
        {{"ShowToFirstPaint", 200},
         {"ScrollPagePaint", 16.7},
         {"BuildAndPostDropRequests/iterations:5", 100},
         {"ClickStallDuringMirrorWait/iterations:3/manual_time", 100}});
    // Clears the process-wide source that World installed, before the application object is
    // destroyed.
    acc::setSourceAccess(nullptr);
    return status;
}
