// Media information beside FFmpeg's own probe of the same file, and the DVD title list
// beside libdvdread reading the same tables; snapshots are timed on their own.
#include "platform/media/capture.h"
#include "platform/media/media_fixtures.h"
#include "platform/media/media_info.h"
#include "platform/media/wide_path.h"

#include "support/floor_report.h"

#include <benchmark/benchmark.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <QCoreApplication>

namespace {

using namespace velmora;

// 0 selects the 1080p H.264 fixture; any other value selects the MKV.
const std::string& pathOf(int which) {
    const auto& files = media_fixtures::files();
    return which == 0 ? files.h264_1080p : files.mkv;
}

void MediaInfo(benchmark::State& state) {
    // The path is converted to a wide path once, before the loop.
    const std::wstring path = *media::utf8ToWidePath(pathOf(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        // Getting and releasing the information both fall inside each timed iteration.
        media::MediaFileInfo* info = media::KYXGetMediaFileInfo(path.c_str(), 0);
        benchmark::DoNotOptimize(info);
        media::KYXReleaseMediaFileInfo(info);
    }
}

void BareProbe(benchmark::State& state) {
    const std::string path = pathOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        // Stream information is probed only when the open succeeds; avformat_close_input runs
        // either way, and a failed open leaves format null.
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) == 0)
            avformat_find_stream_info(format, nullptr);
        benchmark::DoNotOptimize(format);
        avformat_close_input(&format);
    }
}

void DvdTitleList(benchmark::State& state) {
    const std::string disc = media_fixtures::files().videoTs;
    for (auto _ : state) {
        for (int set = 1; set <= 2; ++set) {
            const std::wstring ifo =
                *media::utf8ToWidePath(disc + "/VTS_0" + std::to_string(set) + "_0.IFO");
            media::IfoFile* file = media::IFOOpen(ifo.c_str());
            media::MediaFileInfo* info = media::IFOGetFileInfo(file);
            benchmark::DoNotOptimize(info);
            media::KYXReleaseMediaFileInfo(info);
            media::IFOClose(file);
        }
    }
}

void DvdTablesOnly(benchmark::State& state) {
    const std::string disc = media_fixtures::files().videoTs;
    for (auto _ : state) {
        for (int set = 1; set <= 2; ++set) {
            // For each title set the floor opens the disc, the manager tables and that set's
            // tables, then sums the cells of every program chain so the tables are actually
            // walked.
            dvd_reader_t* reader = DVDOpen(disc.c_str());
            ifo_handle_t* vmg = ifoOpen(reader, 0);
            ifo_handle_t* vts = ifoOpen(reader, set);
            int cells = 0;
            for (int i = 0; vts && i < vts->vts_pgcit->nr_of_pgci_srp; ++i)
                cells += vts->vts_pgcit->pgci_srp[i].pgc->nr_of_cells;
            benchmark::DoNotOptimize(cells);
            ifoClose(vts);
            ifoClose(vmg);
            DVDClose(reader);
        }
    }
}

void DvdSnapshot(benchmark::State& state) {
    const media::CaptureSource source{media_fixtures::files().videoTs + "/VTS_01_0.IFO", 2, 0};
    for (auto _ : state)
        benchmark::DoNotOptimize(media::captureFrame(source, 10.0, 160, 120));
}

BENCHMARK(MediaInfo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BareProbe)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DvdTitleList)->Unit(benchmark::kMillisecond);
BENCHMARK(DvdTablesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(DvdSnapshot)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // QCoreApplication comes first, FFmpeg logging is silenced, and the fixtures are built before
    // any benchmark is timed.
    QCoreApplication app(argc, argv);
    av_log_set_level(AV_LOG_QUIET);
    media_fixtures::files();
    return velmora::bench::runAgainstFloors(argc, argv,
                                            {{"MediaInfo/0", "BareProbe/0", 1.1},
                                             {"MediaInfo/1", "BareProbe/1", 1.1},
                                             {"DvdTitleList", "DvdTablesOnly", 1.3},
                                             {"DvdSnapshot", "DvdTablesOnly", 0}});
}
