// The engine's video decoders at full speed on a 1080p H.264 and a 720p MPEG-4 file of 20 s,
// beside `ffmpeg -threads N -i FILE -f null -` run as a child process on the same file with
// the same N. Decoding alone is what ffmpeg does there; the conversion to BGRA that the
// engine adds for each picture it shows is timed apart, for information.

#include "platform/foundation/process.h"
#include "platform/media/decoder.h"

#include <QDir>
#include <QTemporaryDir>

#include "support/floor_report.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace media = velmora::media;
namespace foundation = velmora::foundation;

namespace {

const int kThreads = std::max(1, std::min(4, int(std::thread::hardware_concurrency())));

struct Clips {
    QTemporaryDir dir;
    std::string h264;
    std::string mpeg4;

    static std::string make(const QString& path, const QString& size, const QStringList& codec) {
        const foundation::ProcessResult made = foundation::runProcess(
            "ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                  "testsrc2=size=" + size + ":rate=25", "-t", "20"}
                          << codec << "-pix_fmt"
                          << "yuv420p" << path);
        if (!made.succeeded()) {
            std::fprintf(stderr, "ffmpeg failed: %s\n", made.standardError.constData());
            std::abort();
        }
        return path.toStdString();
    }

    Clips() {
        h264 = make(dir.filePath("h264_1080p.mp4"), "1920x1080",
                    {"-c:v", "libx264", "-preset", "veryfast", "-b:v", "8M"});
        mpeg4 = make(dir.filePath("mpeg4_720p.mp4"), "1280x720",
                     {"-c:v", "mpeg4", "-q:v", "4", "-g", "50"});
    }
};

const Clips& clips() {
    static Clips made;
    return made;
}

const std::string& fileOf(int which) {
    return which == 0 ? clips().h264 : clips().mpeg4;
}

void FfmpegFloor(benchmark::State& state) {
    const QString file = QString::fromStdString(fileOf(int(state.range(0))));
    for (auto _ : state) {
        const foundation::ProcessResult result = foundation::runProcess(
            "ffmpeg", {"-nostdin", "-v", "error", "-threads", QString::number(kThreads), "-i", file,
                       "-f", "null", "-"});
        if (!result.succeeded()) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
}

void EngineDecode(benchmark::State& state, bool convert) {
    const std::string& file = fileOf(int(state.range(0)));
    for (auto _ : state) {
        auto decoder = media::VideoDecoder::open(file, nullptr, {kThreads});
        if (!decoder) {
            state.SkipWithError("no decoder");
            return;
        }
        media::DecodedPicture picture;
        int pictures = 0;
        while (decoder->decode(picture)) {
            if (convert) {
                benchmark::DoNotOptimize(decoder->convert(picture).pixels.data());
            }
            ++pictures;
        }
        state.counters["pictures"] = pictures;
    }
}

void EngineDecodeOnly(benchmark::State& state) {
    EngineDecode(state, false);
}
void EngineDecodeAndConvert(benchmark::State& state) {
    EngineDecode(state, true);
}

// 0: the 1080p H.264 file, 1: the 720p MPEG-4 file.
BENCHMARK(FfmpegFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(EngineDecodeOnly)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(EngineDecodeAndConvert)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    clips(); // made before anything is timed
    std::printf("decoding threads: %d\n", kThreads);
    const std::string suffix = "/iterations:3/real_time";
    return velmora::bench::runAgainstFloors(
        argc, argv,
        {{"EngineDecodeOnly/0" + suffix, "FfmpegFloor/0" + suffix, 1.15},
         {"EngineDecodeOnly/1" + suffix, "FfmpegFloor/1" + suffix, 1.15},
         {"EngineDecodeAndConvert/0" + suffix, "FfmpegFloor/0" + suffix, 0},
         {"EngineDecodeAndConvert/1" + suffix, "FfmpegFloor/1" + suffix, 0}});
}
