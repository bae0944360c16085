// Songs queued for conversion in one list, as a large resumed run queues them (a hundred of
// each name), beside the floor of the same number queued as ten lists of a tenth: a queue
// that grows with its length alone costs the same both ways.

#include "FrontUI/access/catalogue/catalogue_preferences.h"
#include "FrontUI/transfer/convert_mgr.h"
#include "platform/foundation/user_defaults.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include "support/floor_report.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

using namespace velmora;

// Each request names a source path from its index: album i/100 and track i%100, so i = 250 gives
// album2/track50. With 10,000 songs every track name appears under 100 albums. With the tenth,
// 1,000 songs, each track name appears under only 10.
QVariantList songs(int count) {
    QVariantList requests;
    for (int i = 0; i < count; ++i)
        requests.append(QVariantMap{
            {"srcDict",
             QVariantMap{
                 {"type", "Mac"},
                 {"path",
                  QStringLiteral("/music/album%1/track%2.flac").arg(i / 100).arg(i % 100)}}},
            {"dstDict", QVariantMap{{"type", "Mac"}, {"path", "/dst"}}}});
    return requests;
}

// Returns seconds, the unit SetIterationTime takes. Aborts when the queue holds a different number
// of items than were requested, so a queue that drops or merges same-named songs stops the run
// instead of timing less work.
double queueMs(transfer::ConvertMgr& mgr, const QVariantList& requests) {
    const auto start = std::chrono::steady_clock::now();
    mgr.setConvertArray(requests);
    if (mgr.convertItems().size() != size_t(requests.size()))
        std::abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One manager serves every iteration, and each iteration queues the same 10,000 requests again.
void QueueOneList(benchmark::State& state) {
    transfer::ConvertMgr mgr;
    const QVariantList requests = songs(int(state.range(0)));
    for (auto _ : state)
        state.SetIterationTime(queueMs(mgr, requests));
}

// Each iteration queues 1,000 requests ten times and reports the sum of the ten times.
void QueueTenListsOfATenth(benchmark::State& state) {
    transfer::ConvertMgr mgr;
    const QVariantList requests = songs(int(state.range(0)) / 10);
    for (auto _ : state) {
        double seconds = 0;
        for (int i = 0; i < 10; ++i)
            seconds += queueMs(mgr, requests);
        state.SetIterationTime(seconds);
    }
}

} // namespace

BENCHMARK(QueueTenListsOfATenth)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(QueueOneList)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The temporary folder becomes XDG_CONFIG_HOME before the application is made, and the output
// folder default is set inside it. The one-list run may take at most 1.5 times the ten-list floor.
int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    QCoreApplication app(argc, argv);
    foundation::UserDefaults::standardUserDefaults().setObject(
        home.filePath("out"), QString::fromLatin1(access::kPFTmpFilePath));
    return velmora::bench::runAgainstFloors(
        argc, argv,
        {{"QueueOneList/10000/iterations:5/manual_time",
          "QueueTenListsOfATenth/10000/iterations:5/manual_time", 1.5}},
        {{"QueueOneList/10000/iterations:5/manual_time", 100}});
}
