// 30 s of a 720p clip played by MyPlayer under the null audio sink into its video view on
// the offscreen platform, beside the engine's decoders reading the same 30 s alone. Both are
// timed by the process CPU time they take. The playback also gives the A/V drift at the
// view's paint: each frame's time against the player's audio clock when it is first painted,
// and the frames never painted. And a song with a 53 MB cover: the longest the main loop stands
// still from the play until it plays, beside opening its decoder alone and beside the loop left
// idle as long.

#include "FrontUI/player/my_player.h"
#include "FrontUI/player/video_view.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/process.h"
#include "platform/media/audio_sink.h"
#include "platform/media/decoder.h"
#include "platform/media/engine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "support/floor_report.h"
#include "support/longest_gap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <vector>

namespace media = velmora::media;
namespace foundation = velmora::foundation;
namespace player = velmora::player;

namespace {

constexpr int kSeconds = 30;
constexpr int kRate = 25;
constexpr double kDriftLimit = 0.040;

void ffmpeg(const QStringList& arguments) {
    const foundation::ProcessResult made = foundation::runProcess(
        "ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-y"} + arguments);
    if (!made.succeeded()) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", made.standardError.constData());
        std::abort();
    }
}

struct Clip {
    QTemporaryDir dir;
    std::string path;

    Clip() {
        const QString file = dir.filePath("clip_720p.mp4");
        ffmpeg({"-f",       "lavfi",
                "-i",       QStringLiteral("testsrc2=size=1280x720:rate=%1").arg(kRate),
                "-f",       "lavfi",
                "-i",       "sine=frequency=440:sample_rate=48000",
                "-t",       QString::number(kSeconds),
                "-c:v",     "mpeg4",
                "-q:v",     "4",
                "-g",       "50",
                "-pix_fmt", "yuv420p",
                "-c:a",     "aac",
                "-ac",      "2",
                "-b:a",     "128k",
                file});
        path = file.toStdString();
    }
};

const Clip& clip() {
    static Clip made;
    return made;
}

// A song as a tagger leaves it with a scan of the sleeve: a 4200 x 4200 picture of noise that no
// compression shrinks.
struct CoveredSong {
    QTemporaryDir dir;
    std::string path;

    CoveredSong() {
        const QString cover = dir.filePath("cover.png");
        const QString song = dir.filePath("song.mp3");
        const QString file = dir.filePath("covered.mp3");
        ffmpeg({"-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "4200x4200", "-i", "/dev/urandom",
                "-frames:v", "1", cover});
        ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=5", "-c:a", "libmp3lame", song});
        ffmpeg({"-i", song, "-i", cover, "-map", "0", "-map", "1", "-c", "copy", "-id3v2_version",
                "3", "-disposition:v", "attached_pic", file});
        path = file.toStdString();
    }
};

const CoveredSong& coveredSong() {
    static CoveredSong made;
    return made;
}

void OpenCoveredAlone(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer took;
        took.start();
        auto audio =
            media::AudioDecoder::open(coveredSong().path, nullptr, media::kPlaybackOptions);
        state.SetIterationTime(double(took.nsecsElapsed()) / 1e9);
        if (!audio)
            state.SkipWithError("no decoder");
    }
}

void IdleLoopGap(benchmark::State& state) {
    for (auto _ : state) {
        velmora::testing::LongestGap loop;
        QEventLoop idle;
        QTimer::singleShot(500, &idle, &QEventLoop::quit);
        idle.exec();
        state.SetIterationTime(double(loop.ms()) / 1e3);
    }
}

void PlayCoveredStall(benchmark::State& state) {
    media::setAudioOutput(media::AudioOutput::Null);
    QWidget host;
    host.resize(320, 240);
    host.show();
    player::MyPlayer myPlayer(&host);
    for (auto _ : state) {
        myPlayer.forceStop();
        if (!myPlayer.loadProbewick(QString::fromStdString(coveredSong().path))) {
            state.SkipWithError("no media information");
            return;
        }
        velmora::testing::LongestGap loop;
        bool answered = false, played = false;
        myPlayer.playInBackground([&](bool ok) {
            answered = true;
            played = ok;
        });
        QElapsedTimer waited;
        waited.start();
        while (!answered && waited.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(double(loop.ms()) / 1e3);
        if (!played)
            state.SkipWithError("the song did not play");
    }
    myPlayer.forceStop();
}

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// What the playback saw, for the summary after the table.
struct Drift {
    int pictures = 0;           // in the clip, counted by the decoding run
    std::vector<double> drifts; // one per frame painted, at its first paint
    int paints = 0;
};
Drift drift;

// With convert, each picture is also turned into BGRA, as playback does for the pictures it
// shows (the view converts them as it paints them); for information.
void Decode(benchmark::State& state, bool convert,
            const media::DecoderOptions& options = media::DecoderOptions{}) {
    for (auto _ : state) {
        const double start = processCpuSeconds();
        auto video = media::VideoDecoder::open(clip().path, nullptr, options);
        auto audio = media::AudioDecoder::open(clip().path, nullptr, options);
        if (!video || !audio) {
            state.SkipWithError("no decoder");
            return;
        }
        media::DecodedPicture picture;
        int pictures = 0;
        while (video->decode(picture)) {
            if (convert)
                benchmark::DoNotOptimize(video->convert(picture).pixels.data());
            ++pictures;
        }
        const media::AudioFormat format = audio->nativeFormat();
        media::DecodedSound sound;
        while (audio->decode(format, sound))
            benchmark::DoNotOptimize(sound.bytes.data());
        state.SetIterationTime(processCpuSeconds() - start);
        state.counters["pictures"] = pictures;
        drift.pictures = pictures;
    }
}

void DecodeAlone(benchmark::State& state) {
    Decode(state, false);
}
void DecodeAndConvert(benchmark::State& state) {
    Decode(state, true);
}
// With the options the player's decoders use.
void DecodeAndConvertAsPlayed(benchmark::State& state) {
    Decode(state, true, media::kPlaybackOptions);
}

void Playback(benchmark::State& state) {
    media::setAudioOutput(media::AudioOutput::Null);
    for (auto _ : state) {
        QWidget host;
        host.resize(1280, 720);
        host.show();
        player::MyPlayer myPlayer(&host);
        if (!myPlayer.loadProbewick(QString::fromStdString(clip().path))) {
            state.SkipWithError("no media information");
            return;
        }
        // Waited for in an event loop that only the stop or the time limit ends: a loop that
        // polled would add its own wake-ups to what is measured.
        bool stopped = false;
        QEventLoop loop;
        auto& center = foundation::NotificationCenter::defaultCenter();
        center.addObserver(&stopped, player::MYPLAYER_STOPPED_NOTIFICATION, nullptr,
                           [&](const foundation::Notification&) {
                               stopped = true;
                               loop.quit();
                           });

        std::set<double> painted;
        drift.drifts.clear();
        drift.paints = 0;
        player::VideoView* view = myPlayer.getLumenpane();
        view->setPaintObserver([&](double seconds) {
            ++drift.paints;
            if (painted.insert(seconds).second)
                drift.drifts.push_back(seconds - media::VPGetPlayedTime(myPlayer.data().hPlayer_));
        });

        const double start = processCpuSeconds();
        if (!myPlayer.play()) {
            center.removeObserver(&stopped);
            state.SkipWithError("nothing to play");
            return;
        }
        QTimer::singleShot((kSeconds + 15) * 1000, &loop, &QEventLoop::quit);
        if (!stopped)
            loop.exec();
        const bool ended = stopped;
        state.SetIterationTime(processCpuSeconds() - start);
        view->setPaintObserver(nullptr);
        center.removeObserver(&stopped);
        if (!ended) {
            state.SkipWithError("playback did not end");
            return;
        }
        state.counters["frames_painted"] = double(drift.drifts.size());
        state.counters["paints"] = drift.paints;
    }
}

BENCHMARK(DecodeAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(DecodeAndConvert)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(DecodeAndConvertAsPlayed)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(Playback)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(OpenCoveredAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(IdleLoopGap)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(PlayCoveredStall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void printDrift() {
    std::vector<double> magnitudes;
    for (double d : drift.drifts)
        magnitudes.push_back(std::abs(d));
    if (magnitudes.empty()) {
        std::printf("\nno frame was painted\n");
        return;
    }
    std::sort(magnitudes.begin(), magnitudes.end());
    const auto within = std::count_if(magnitudes.begin(), magnitudes.end(),
                                      [](double m) { return m < kDriftLimit; });
    const double share = 100.0 * double(within) / double(magnitudes.size());
    const std::size_t p99 = std::min(magnitudes.size() - 1, magnitudes.size() * 99 / 100);
    double mean = 0;
    for (double d : drift.drifts)
        mean += d;
    mean /= double(drift.drifts.size());
    const int dropped = std::max(0, drift.pictures - int(drift.drifts.size()));
    std::printf("\nA/V drift at the view's paint (frame time - played time)\n");
    std::printf("  frames in the clip %d, painted %zu (paints %d), dropped %d\n", drift.pictures,
                drift.drifts.size(), drift.paints, dropped);
    std::printf("  mean %.1f ms, p99 |drift| %.1f ms, max |drift| %.1f ms\n", mean * 1e3,
                magnitudes[p99] * 1e3, magnitudes.back() * 1e3);
    std::printf("  |drift| < %.0f ms: %.2f %% of frames (target 99 %%)  %s\n", kDriftLimit * 1e3,
                share, share >= 99.0 ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    clip(); // made before anything is timed
    coveredSong();
    const int status = velmora::bench::runAgainstFloors(
        argc, argv,
        {{"Playback/iterations:1/manual_time", "DecodeAlone/iterations:3/manual_time", 1.3},
         {"DecodeAndConvert/iterations:3/manual_time", "DecodeAlone/iterations:3/manual_time", 0},
         {"DecodeAndConvertAsPlayed/iterations:3/manual_time",
          "DecodeAlone/iterations:3/manual_time", 0},
         {"Playback/iterations:1/manual_time", "DecodeAndConvert/iterations:3/manual_time", 0},
         {"Playback/iterations:1/manual_time", "DecodeAndConvertAsPlayed/iterations:3/manual_time",
          0},
         {"PlayCoveredStall/iterations:3/manual_time", "OpenCoveredAlone/iterations:3/manual_time",
          0},
         {"PlayCoveredStall/iterations:3/manual_time", "IdleLoopGap/iterations:3/manual_time", 0}},
        {{"PlayCoveredStall/iterations:3/manual_time", 100.0}});
    printDrift();
    return status;
}
