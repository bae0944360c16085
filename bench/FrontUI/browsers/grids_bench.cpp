// The grids over 100,000 tracks in 10,000 albums: the album grid's rebuild beside the
// grouping alone, a search listing every album in the album list beside the album grouping of
// the filtered items alone, and paints while the grid, the album list and a 2,000-photo grid
// scroll (each iteration one scroll step and one full paint; the 99th percentile is shown).

#include "FrontUI/access/catalogue/synthetic_catalogue.h"
#include "FrontUI/browsers/common_icon_view.h"
#include "FrontUI/browsers/common_icon_view_ctl.h"
#include "FrontUI/browsers/icon_list_view_ctl.h"
#include "FrontUI/browsers/photo_icon_view_ctl.h"
#include "platform/foundation/run_loop.h"

#include "support/floor_report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace acc = velmora::access;
namespace browsers = velmora::browsers;
namespace foundation = velmora::foundation;
using velmora::testing::SyntheticShape;
using velmora::testing::SyntheticSource;

namespace {

// One category of synthetic tracks is built lazily by music() and shared by every case; the same
// call installs the synthetic source, which the photo case later extends with its own items. Each
// floor calls the category's grouping method directly, while the matching view case drives a
// controller over the same category, so main can weigh the two against each other. The scroll
// cases share scrollPaints, which renders into an offscreen image instead of waiting for a paint
// event. After each rebuild, the grid cases stop the category's ACS thread outside timing, so work
// from one run does not overlap the next.
const QString kDevice = QStringLiteral("00f1e2d3c4b5a697");
const QString kMusic = QStringLiteral("MUSICCATEGORY");

// The source and category are created on the first call only; the reference to a static means
// every case sees the same loaded category.
acc::CategoryDBPtr& music() {
    static acc::CategoryDBPtr category;
    if (!category) {
        auto source = std::make_shared<SyntheticSource>();
        source->setItems(kDevice, kMusic, velmora::testing::syntheticTracks(SyntheticShape{}));
        acc::setSourceAccess(source);
        category = acc::CategoryDB::create(QStringLiteral("Music"), kMusic, QStringLiteral("Music"),
                                           kDevice);
        category->reload();
    }
    return category;
}

// Each run rebuilds the album grouping through albumViewDB(true); the ACS thread is stopped
// untimed before the next run.
void AlbumViewFloor(benchmark::State& state) {
    const acc::CategoryDBPtr category = music();
    for (auto _ : state) {
        benchmark::DoNotOptimize(category->albumViewDB(true));
        state.PauseTiming();
        category->stopACSThread();
        state.ResumeTiming();
    }
}

// Times the grid's full reload over the same category; the tile count after the last run is
// reported, so the results show how many cells were built.
void IconGridReload(benchmark::State& state) {
    const acc::CategoryDBPtr category = music();
    browsers::CommonIconViewCtl grid;
    grid.view()->resize(1000, 700);
    grid.setCategoryDB(category);
    for (auto _ : state) {
        grid.reload(true);
        state.PauseTiming();
        category->stopACSThread();
        state.ResumeTiming();
    }
    state.counters["tiles"] = double(grid.arrData().size());
}

void SpecialAlbumFloor(benchmark::State& state) {
    const acc::CategoryDBPtr category = music();
    for (auto _ : state)
        benchmark::DoNotOptimize(category->specialAlbum(QString()));
}

// An empty value lists every album. The observer is registered once, before the first run, and the
// local event loop runs only while isPreparing is still true, so a showCategory that finishes at
// once is not waited on.
void AlbumListSearch(benchmark::State& state) {
    const acc::CategoryDBPtr category = music();
    browsers::iconListViewCtl list;
    list.view()->resize(1000, 700);
    list.setCategoryDB(category);
    list.setViewKind(browsers::kAlbumView);
    list.setValueOfViewKind(QString());
    QEventLoop loop;
    foundation::NotificationCenter::defaultCenter().addObserver(
        &loop, browsers::kIconListFinishReadNotification, nullptr,
        [&](const foundation::Notification&) { loop.quit(); });
    for (auto _ : state) {
        list.showCategory();
        if (list.isPreparing())
            loop.exec();
    }
    foundation::NotificationCenter::defaultCenter().removeObserver(&loop);
    state.counters["albums"] = double(list.arrForShow().size());
}

// One scroll step and a full paint of the view per iteration; the 99th percentile of the
// paints goes to a counter.
void scrollPaints(benchmark::State& state, QWidget* window, QAbstractScrollArea* view) {
    // Shows the window and drains pending events once, so layout and the scroll range are settled
    // before the first step.
    window->resize(1000, 700);
    window->show();
    QApplication::processEvents();
    // The surface is sized from the viewport after the resize and show, so each render covers the
    // visible area.
    QImage surface(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = view->verticalScrollBar();
    // An eighth of the viewport height per step, so a 640-pixel viewport moves 80 pixels; the
    // floor of 1 keeps a zero-height viewport moving.
    const int step = std::max(1, view->viewport()->height() / 8);
    std::vector<double> paints;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Wraps to 0 when the next step would reach or pass the maximum: with maximum 500, value
        // 450 and step 80, the value goes back to 0, not to 500.
        bar->setValue(bar->value() + step >= bar->maximum() ? 0 : bar->value() + step);
        // The painter is ended inside the timed span, so the render is complete before the time is
        // read.
        QPainter painter(&surface);
        view->viewport()->render(&painter);
        painter.end();
        paints.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(paints.begin(), paints.end());
    if (!paints.empty())
        state.counters["p99_ms"] = paints[std::min(paints.size() - 1, paints.size() * 99 / 100)];
}

// The ACS thread is stopped after the scroll, so it is not still running when the next case
// starts.
void GridScroll(benchmark::State& state) {
    browsers::CommonIconViewCtl grid;
    grid.setCategoryDB(music());
    grid.reload(false);
    scrollPaints(state, grid.view(), grid.controlView());
    music()->stopACSThread();
}

void AlbumListScroll(benchmark::State& state) {
    browsers::iconListViewCtl list;
    list.setCategoryDB(music());
    list.setViewKind(browsers::kAlbumView);
    list.setValueOfViewKind(QString());
    list.view()->resize(1000, 700);
    list.showCategory();
    // Waits up to 60000 for the album list to finish preparing; the result is not checked before
    // scrolling.
    foundation::runLoopUntil([&] { return !list.isPreparing(); }, 60000);
    scrollPaints(state, list.view(), list.tableView());
}

void PhotoGridScroll(benchmark::State& state) {
    // 2,000 picture files, small as a device's thumbnails are.
    static QTemporaryDir folder;
    // The folder and paths are static, so the 2,000 JPEG files are written on the first call only
    // and reused by later calls.
    static QStringList paths;
    if (paths.isEmpty()) {
        QImage picture(160, 120, QImage::Format_RGB32);
        for (int i = 0; i < 2000; ++i) {
            // The hue cycles with i % 360, so neighbouring pictures differ in colour.
            picture.fill(QColor::fromHsv(i % 360, 200, 200));
            paths << folder.filePath(QStringLiteral("p%1.jpg").arg(i));
            picture.save(paths.last(), "JPG");
        }
    }
    music(); // installs the source
    auto category = acc::CategoryDB::create(QStringLiteral("Photos"), QStringLiteral("PHOTOS"),
                                            QStringLiteral("Music"), kDevice);
    QList<velmora::medialibrary::TrackInfo> items;
    browsers::PhotoIconViewCtl grid;
    grid.setCategoryDB(category);
    // The grid reads its cells from the category's items: path in the description.
    for (int i = 0; i < paths.size(); ++i) {
        velmora::medialibrary::TrackInfo t;
        t.persistentID = QStringLiteral("P%1").arg(i);
        t.name = QStringLiteral("p%1.jpg").arg(i);
        t.description = paths[i];
        items << t;
    }
    // Casts the installed source back to SyntheticSource to add the photo items; this only holds
    // because music() installed a SyntheticSource.
    std::static_pointer_cast<SyntheticSource>(acc::sourceAccess())
        ->setItems(kDevice, "PHOTOS", items);
    grid.reload(true);
    foundation::runLoopUntil([&] { return !grid.isLoading(); }, 60000);
    // Let the pictures of the first screens arrive, as a user waits for them.
    foundation::runLoopUntil([] { return false; }, 300);
    scrollPaints(state, grid.view(), grid.controlView());
    // Reports how many cells the photo grid built, so a run that built no cells shows up in the
    // results.
    state.counters["cells"] = double(grid.arrData().size());
}

BENCHMARK(AlbumViewFloor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(IconGridReload)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SpecialAlbumFloor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(AlbumListSearch)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(GridScroll)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(AlbumListScroll)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(PhotoGridScroll)->Unit(benchmark::kMillisecond)->Iterations(300);

} // namespace

int main(int argc, char** argv) {
    // Here an empty QT_QPA_PLATFORM also falls back to offscreen, and HOME is set before
    // QApplication is created.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    // Two triples of case, floor and factor, then four cases with fixed limits; the three scroll
    // cases share one limit.
    return velmora::bench::runAgainstFloors(
        argc, argv,
        {{"AlbumListSearch/iterations:5", "SpecialAlbumFloor/iterations:5", 1.5},
         {"IconGridReload/iterations:5", "AlbumViewFloor/iterations:5", 1.3}},
        {{"AlbumListSearch/iterations:5", 300},
         {"GridScroll/iterations:300", 16.7},
         {"AlbumListScroll/iterations:300", 16.7},
         {"PhotoGridScroll/iterations:300", 16.7}});
}
