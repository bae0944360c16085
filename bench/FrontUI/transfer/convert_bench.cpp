// Conversion through the whole manager path (requests, the converter process, its link, the
// 0.5-s poll, notifications) beside the ffmpeg command line doing the same work with the same
// encoders and settings; with the converter's start-up, one progress query and a cancel.

#include "FrontUI/access/catalogue/catalogue_preferences.h"
#include "FrontUI/transfer/convert_mgr.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/process.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include "support/floor_report.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

using namespace velmora;
using namespace velmora::transfer;
using Clock = std::chrono::steady_clock;

// Times a conversion through ConvertMgr against a plain ffmpeg run of the same job, plus the
// converter's start-up, progress queries and a cancel. The Fixture generates a two-minute 720p
// source, owns the manager, listens to its notifications and installs HelloWatch to timestamp the
// converter's first message. rounds() runs kRounds alternating manager and ffmpeg conversions once
// and caches their medians, which the benchmarks then report as manual time. ProgressQuery must
// run before CancelToExit, because it fills cancelMs and cancelOk; run alone, CancelToExit reports
// an error.
constexpr int kSourceSeconds = 120;
constexpr int kSourceWidth = 1280, kSourceHeight = 720;
constexpr int kRounds = 3;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts a copy and takes the upper middle value, so {1,2,3,4} gives 3; an empty list, as hello is
// when no round succeeded, gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// -y overwrites ffmpeg.mp4 from the previous round, and only errors reach stderr; the limit is one
// hour.
bool ffmpeg(const QStringList& arguments) {
    foundation::ProcessOptions options;
    options.timeLimitMs = 3600 * 1000;
    const auto result = foundation::runProcess(
        "ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments, options);
    if (!result.succeeded())
        std::fprintf(stderr, "ffmpeg: %s\n", result.standardError.constData());
    return result.succeeded();
}

// The hello is the first read on a connection other than the listening socket: the time its
// socket becomes readable, taken before the manager handles it.
class HelloWatch : public QObject {
public:
    // Set at most once per arm().
    std::optional<Clock::time_point> hello;
    void arm() {
        hello.reset();
        // The first socket to show activity after arm() becomes the one ignored; only activity on
        // a different socket sets hello.
        first_ = -1;
    }

protected:
    // Always returns false, so the event still reaches the manager and the timestamp is taken
    // before it is handled.
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() == QEvent::SockAct && !hello) {
            if (auto* notifier = qobject_cast<QSocketNotifier*>(target)) {
                const auto fd = notifier->socket();
                if (first_ < 0)
                    first_ = fd;
                else if (fd != first_)
                    hello = Clock::now();
            }
        }
        return false;
    }

private:
    qintptr first_ = -1;
};

struct Fixture {
    // Under the working folder, and removed with the fixture.
    QTemporaryDir root{QDir::currentPath() + "/convert_bench.XXXXXX"};
    QString source = root.filePath("source.avi");
    QString out = root.filePath("out");
    std::unique_ptr<ConvertMgr> mgr;
    HelloWatch watch;
    // Set by the notification observer and cleared by start() before each job.
    bool allFinished = false, converted = false, converting = false;

    Fixture() {
        QDir().mkpath(out);
        // The output folder and quality are written before the manager is constructed.
        foundation::UserDefaults::standardUserDefaults().setObject(
            out, QString::fromLatin1(access::kPFTmpFilePath));
        foundation::UserDefaults::standardUserDefaults().setObject(
            0, QString::fromLatin1(access::kPFConvertQulity));
        const QString size = QString("%1x%2").arg(kSourceWidth).arg(kSourceHeight);
        // 120 s of 1280x720 test pattern at 25 fps and a 440 Hz sine at 48 kHz, MPEG-4 and PCM in
        // AVI; without it nothing can be measured, hence the abort.
        if (!ffmpeg(
                {"-f", "lavfi", "-i",
                 QString("testsrc2=s=%1:r=25:d=%2").arg(size).arg(kSourceSeconds), "-f", "lavfi",
                 "-i",
                 QString("sine=frequency=440:sample_rate=48000:duration=%1").arg(kSourceSeconds),
                 "-c:v", "mpeg4", "-q:v", "4", "-c:a", "pcm_s16le", source}))
            std::abort();
        mgr = std::make_unique<ConvertMgr>();
        // Installed on the application, so it sees the socket notifiers of the manager's link.
        QCoreApplication::instance()->installEventFilter(&watch);
        // Observes every notification name, but only those posted by this manager.
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, QString(), mgr.get(), [this](const foundation::Notification& n) {
                if (n.name == kConvertAllFinishNotification)
                    allFinished = true;
                else if (n.name == kConvertFinishOneNotification)
                    converted = n.userInfo.contains(kConvertedFile);
                else if (n.name == kConvertingNotification)
                    converting = true;
            });
    }
    ~Fixture() {
        foundation::NotificationCenter::defaultCenter().removeObserver(this);
        QCoreApplication::instance()->removeEventFilter(&watch);
    }

    // Set just before startConvert(); both the whole-path time and the hello time are measured
    // from it.
    Clock::time_point launched;

    std::shared_ptr<ConvertItem> start() {
        // Clears the file an earlier round may have left at out/source.mp4.
        QFile::remove(out + "/source.mp4");
        allFinished = converted = converting = false;
        watch.arm();
        // A single Mac-to-Mac request; anything but exactly one item aborts the run.
        mgr->setConvertArray(
            {QVariantMap{{"srcDict", QVariantMap{{"type", "Mac"}, {"path", source}}},
                         {"dstDict", QVariantMap{{"type", "Mac"}, {"path", "/dst"}}}}});
        if (mgr->convertItems().size() != 1)
            std::abort();
        auto item = mgr->convertItems().front();
        launched = Clock::now(); // the converter is spawned from here
        mgr->startConvert();
        return item;
    }

    // The ffmpeg command line with the item's own settings: the picture fitted inside the
    // frame and padded black, then the frame rate; one thread for decoding and filtering and
    // x264's own choice of threads, as the converter runs them.
    QStringList commandLine(const media::EncodeParam& p) const {
        const media::VideoParam& v = p.video;
        // Fits the 16:9 picture inside the profile's frame: for 640x480, h = round(640 / 1.778) =
        // 360, which fits, so the picture is 640x360.
        const double aspect = double(kSourceWidth) / kSourceHeight;
        int w = v.nWidth, h = int(std::lround(v.nWidth / aspect));
        if (h > v.nHeight) {
            h = v.nHeight;
            w = int(std::lround(v.nHeight * aspect));
        }
        // Both sides are rounded down to even numbers, as 4:2:0 chroma needs; the pad offsets are
        // kept even too, e.g. (480 - 360) / 2 = 60.
        w &= ~1;
        h &= ~1;
        const QString filters = QString("scale=%1:%2:flags=bicubic,pad=%3:%4:%5:%6:black,fps=%7")
                                    .arg(w)
                                    .arg(h)
                                    .arg(v.nWidth)
                                    .arg(v.nHeight)
                                    .arg(((v.nWidth - w) / 2) & ~1)
                                    .arg(((v.nHeight - h) / 2) & ~1)
                                    .arg(v.dFrameRate);
        // -g is ten seconds of frames, 250 at 25 fps; the maps take the source's first video and
        // first audio streams.
        return {"-threads", "1", "-i", source, "-filter_threads", "1", "-map", "0:v:0", "-map",
                "0:a:0", "-vf", filters, "-c:v", "libx264", "-profile:v", "baseline", "-preset",
                "veryfast", "-b:v", QString::number(v.nBitrate),
                // The converter's ceiling for a 640x480 profile: level 3.0, 1.5 times the rate.
                "-level", "3.0", "-maxrate", QString::number(std::llround(v.nBitrate * 1.5)),
                "-bufsize", QString::number(std::llround(v.nBitrate * 1.5)), "-g",
                QString::number(std::lround(v.dFrameRate * 10)), "-c:a", "aac", "-b:a",
                QString::number(p.audio.nBitrate), "-ar", QString::number(p.audio.nSampleRate),
                "-ac", QString::number(p.audio.nChannels), root.filePath("ffmpeg.mp4")};
    }
};

// Built on first use by fixture() and destroyed in main before the application object.
std::unique_ptr<Fixture> shared;

Fixture& fixture() {
    if (!shared)
        shared = std::make_unique<Fixture>();
    return *shared;
}

// Latched by rounds(); main returns 1 whenever it is set, whatever the floors say.
bool settingsDiffer = false;

// The settings x264 wrote into the stream ("x264 - core ... options: ..."); empty if none.
std::string x264Settings(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // Reads the whole file and takes the text from the marker up to the next NUL byte, or to the
    // end of the file if there is none.
    const qsizetype start = bytes.indexOf("x264 - core");
    if (start < 0)
        return {};
    const qsizetype end = bytes.indexOf('\0', start);
    return bytes.mid(start, end < 0 ? -1 : end - start).toStdString();
}

struct Rounds {
    double ffmpegMs = 0, managerMs = 0, helloMs = 0;
    bool ok = true;
    bool sameSettings = true;
};

// The two sides alternate, so a change in the machine's load falls on both.
const Rounds& rounds() {
    // A static initialiser, so the first benchmark to ask pays for every round and the others
    // reuse the medians.
    static Rounds r = [] {
        Rounds result;
        Fixture& f = fixture();
        std::vector<double> plain, whole, hello;
        for (int i = 0; i < kRounds; ++i) {
            const auto item = f.start();
            // The limit is kSourceSeconds * 60 * 1000 = 7,200,000 ms.
            const bool finished =
                foundation::runLoopUntil([&] { return f.allFinished; }, kSourceSeconds * 60 * 1000);
            // Kept even for a failed round, whose failure then shows through result.ok.
            whole.push_back(msSince(f.launched));
            // A hello time is kept only for a round that finished, converted and saw a hello.
            if (!finished || !f.converted || !f.watch.hello)
                result.ok = false;
            else
                hello.push_back(
                    std::chrono::duration<double, std::milli>(*f.watch.hello - f.launched).count());

            const QStringList line = f.commandLine(item->encP_);
            const auto plainStart = Clock::now();
            // ffmpeg runs first in the && chain, so it still runs after an earlier failure.
            result.ok = ffmpeg(line) && result.ok;
            plain.push_back(msSince(plainStart));
            std::printf("round %d: manager %.0f ms, ffmpeg %.0f ms\n", i + 1, whole.back(),
                        plain.back());
            // Like for like: both sides must have asked x264 for the same.
            const std::string converter = x264Settings(item->outputPath());
            const std::string floor = x264Settings(f.root.filePath("ffmpeg.mp4"));
            std::printf("converter x264: %s\nffmpeg x264:    %s\n", converter.c_str(),
                        floor.c_str());
            // An empty result on either side counts as a mismatch, since two empty strings would
            // compare equal.
            if (converter.empty() || converter != floor)
                result.sameSettings = false;
            // Once cleared, sameSettings stays false for the remaining rounds.
            settingsDiffer = settingsDiffer || !result.sameSettings;
            std::fflush(stdout);
        }
        result.ffmpegMs = median(plain);
        result.managerMs = median(whole);
        result.helloMs = median(hello);
        return result;
    }();
    return r;
}

// Every iteration reports the same precomputed time; with Iterations(1) that is a single sample.
void report(benchmark::State& state, double ms, bool ok) {
    for (auto _ : state)
        state.SetIterationTime(ms / 1000.0);
    if (!ok)
        state.SkipWithError("a conversion failed");
}

void FfmpegCommandLine(benchmark::State& state) {
    report(state, rounds().ffmpegMs, rounds().ok);
}
void ConvertMgrWholePath(benchmark::State& state) {
    report(state, rounds().managerMs, rounds().ok);
    if (!rounds().sameSettings)
        state.SkipWithError("the converter and the floor asked x264 for different settings");
}
void LaunchToHello(benchmark::State& state) {
    report(state, rounds().helloMs, rounds().ok);
}

double cancelMs = 0;
bool cancelOk = false;

// Queries while a job converts, each from the request to its answer read on the main loop;
// the job is then cancelled and the time to its converter's end kept for CancelToExit.
void ProgressQuery(benchmark::State& state) {
    Fixture& f = fixture();
    const auto item = f.start();
    // Allows up to 10 s for the converting notification and a converter object.
    if (!foundation::runLoopUntil([&] { return f.converting && item->convObj(); }, 10000)) {
        state.SkipWithError("the converter did not start");
        return;
    }
    const auto proxy = item->convObj();
    media::tagConvertProgressInfo info{};
    bool answered = true;
    for (auto _ : state) {
        // A query ends when the answer count moves past its value from before the request, or when
        // the proxy fails; WaitForMoreEvents blocks rather than spins.
        const std::uint64_t before = proxy->answers();
        proxy->requestProgress();
        while (proxy->answers() == before && !proxy->failed())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // One failed query marks the whole benchmark.
        answered = proxy->getProgressInfo(&info) && answered;
    }
    if (!answered)
        state.SkipWithError("a progress query failed");

    const pid_t pid = pid_t(item->process.pid());
    const auto started = Clock::now();
    f.mgr->cancelConvert();
    // Signal 0 only checks that the process exists; it is polled every 100 µs, for at most 5 s.
    while (::kill(pid, 0) == 0 && msSince(started) < 5000)
        ::usleep(100);
    cancelMs = msSince(started);
    // Success needs the converter gone and its partial output removed.
    cancelOk = ::kill(pid, 0) != 0 && !QFile::exists(item->outputPath());
}

void CancelToExit(benchmark::State& state) {
    report(state, cancelMs, cancelOk);
}

BENCHMARK(FfmpegCommandLine)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(ConvertMgrWholePath)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(LaunchToHello)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
// Wall time with no fixed count, so the library chooses how many queries to run.
BENCHMARK(ProgressQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(CancelToExit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // The converter and the profiles lie in the build's bin and share folders; settings and
    // the link's socket go to folders of this run.
    QTemporaryDir home;
    // The bin folder beside the executable's own folder, used only when VELMORA_BIN is not set.
    const QString bin =
        QDir::cleanPath(QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + "/../bin");
    if (qEnvironmentVariableIsEmpty("VELMORA_BIN"))
        qputenv("VELMORA_BIN", bin.toLocal8Bit());
    // Set before QCoreApplication and before the defaults are first read.
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.filePath("run").toLocal8Bit());
    // Created here because the link's socket goes into it.
    QDir().mkpath(home.filePath("run"));
    QCoreApplication app(argc, argv);
    // The suffix Google Benchmark adds for Iterations(1) with UseManualTime; ProgressQuery has
    // neither, so its name is bare.
    const std::string wait = "/iterations:1/manual_time";
    const int status = velmora::bench::runAgainstFloors(
        argc, argv, {{"ConvertMgrWholePath" + wait, "FfmpegCommandLine" + wait, 0.90}},
        {{"LaunchToHello" + wait, 300}, {"ProgressQuery", 1}, {"CancelToExit" + wait, 500}});
    shared.reset(); // its sockets go before the application object
    // Different x264 settings make the comparison meaningless, so they fail the run outright.
    return settingsDiffer ? 1 : status;
}
