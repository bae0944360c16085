// The player engine under the null sink (and once on SDL's dummy driver): states, ticks,
// the one stop message, nothing after VPDestroy, seeking to the frame, sound-only,
// video-only and DVD playback, decoders swapped while playing, and pictures handed over
// unconverted to hosts that convert them.

#include "platform/media/engine.h"
#include "platform/media/engine_recorders.h"
#include "platform/media/media_fixtures.h"

#include "platform/foundation/process.h"
#include "support/stress.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include <unistd.h>

namespace media = velmora::media;
using velmora::media_fixtures::files;
using velmora::testing::CallbackRecorder;
using velmora::testing::RecordingSink;
using velmora::testing::wide;

namespace {

using Params = std::array<std::uint32_t, media::kDecoderParamWords>;

void sleepFor(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

class EnginePlayer : public ::testing::Test {
protected:
    void SetUp() override {
        media::setAudioOutput(media::AudioOutput::Null);
        player = media::VPCreate();
        recorder.attach(player);
        viewId = media::VPCreateViewEx(player, &sink, rect.data(), 0, 1);
    }
    void TearDown() override {
        media::VPDestroy(player);
        media::WVDDestroy(video);
        media::WADDestroy(audio);
        media::KYXDVDDecoderDestroy(dvd);
    }
    void load(const std::string& path, const Params& params = {}) {
        const std::wstring w = wide(path);
        video = media::WVDCreate(w.c_str(), params.data(), 0, 0);
        audio = media::WADCreate(w.c_str(), params.data(), 0, 0);
        media::VPSetDecoder(player, video, audio);
    }

    // Plays to the end (recordings up to a quarter minute long); the latest time the clock
    // told while playing, or -1.
    double playedUntilStop() {
        recorder.during = [&] {
            latestPlayed = std::max(latestPlayed.load(), media::VPGetPlayedTime(player));
        };
        media::VPPlay(player);
        return recorder.waitStops(1, 20) ? latestPlayed.load() : -1;
    }

    std::atomic<double> latestPlayed{0};
    std::array<std::int32_t, 4> rect{0, 0, 320, 240};
    media::Player* player = nullptr;
    CallbackRecorder recorder;
    RecordingSink sink;
    std::uint32_t viewId = 0;
    media::VideoDecoder* video = nullptr;
    media::AudioDecoder* audio = nullptr;
    media::DvdDecoder* dvd = nullptr;
};

} // namespace

TEST_F(EnginePlayer, PlaysToTheEndWithTicksAndExactlyOneStop) {
    EXPECT_NE(viewId, 0u);
    EXPECT_EQ(media::VPGetPlayerHwnd(player, viewId), &sink);
    EXPECT_EQ(media::VPGetPlayerHwnd(player, viewId + 1), nullptr);
    load(files().mkv);
    ASSERT_TRUE(video && audio);
    media::VPSeek(player, 2.8, 1);
    EXPECT_DOUBLE_EQ(media::VPGetPlayedTime(player), 2.8);
    media::VPPlay(player);
    EXPECT_EQ(media::VPIsActivate(player), media::kPlayerStatePlaying);
    ASSERT_TRUE(recorder.waitStops(1));
    EXPECT_EQ(media::VPIsActivate(player), media::kPlayerStateStopped);
    // About 1.2 s of play: a tick every 200 ms.
    EXPECT_GE(recorder.tickCount(), 4);
    EXPECT_LE(recorder.tickCount(), 8);
    {
        std::lock_guard lock(sink.mutex);
        ASSERT_FALSE(sink.times.empty());
        EXPECT_NEAR(sink.times.back(), 3.96, 0.04);
        EXPECT_TRUE(std::is_sorted(sink.times.begin(), sink.times.end()));
    }
    // All from the engine's thread.
    {
        std::lock_guard lock(recorder.mutex);
        for (std::thread::id id : recorder.threads) {
            EXPECT_NE(id, std::this_thread::get_id());
        }
    }
    sleepFor(0.4);
    EXPECT_EQ(recorder.stopCount(), 1);
    media::VPStop(player); // already stopped: no second message
    EXPECT_EQ(recorder.stopCount(), 1);
    EXPECT_EQ(media::VPGetPlayedTime(player), 0.0);

    // Played again: from the start.
    media::VPPlay(player);
    ASSERT_TRUE(recorder.waitTicks(recorder.tickCount() + 1));
    EXPECT_LT(media::VPGetPlayedTime(player), 1.0);
}

TEST_F(EnginePlayer, PauseHoldsTheClockAndStopReportsBeforeReturning) {
    load(files().mkv);
    media::VPPlay(player);
    ASSERT_TRUE(recorder.waitTicks(2));
    media::VPPause(player);
    EXPECT_EQ(media::VPIsActivate(player), media::kPlayerStatePaused);
    sleepFor(0.1);
    const double held = media::VPGetPlayedTime(player);
    const int ticks = recorder.tickCount();
    sleepFor(0.4);
    EXPECT_NEAR(media::VPGetPlayedTime(player), held, 0.01);
    EXPECT_EQ(recorder.tickCount(), ticks);
    EXPECT_GT(held, 0.3);

    media::VPResume(player);
    EXPECT_EQ(media::VPIsActivate(player), media::kPlayerStatePlaying);
    ASSERT_TRUE(recorder.waitTicks(ticks + 2));
    EXPECT_GT(media::VPGetPlayedTime(player), held + 0.2);

    // Paused, then stopped: the message has come when VPStop returns.
    media::VPPause(player);
    media::VPStop(player);
    EXPECT_EQ(recorder.stopCount(), 1);
    EXPECT_EQ(media::VPIsActivate(player), media::kPlayerStateStopped);
    media::VPPlay(player);
    media::VPStop(player);
    EXPECT_EQ(recorder.stopCount(), 2);
}

TEST_F(EnginePlayer, NothingComesAfterDestroy) {
    std::atomic<bool> destroyed{false};
    std::atomic<int> late{0};
    recorder.during = [&] {
        sleepFor(0.03); // keep one in flight while VPDestroy runs
        if (destroyed) {
            ++late;
        }
    };
    load(files().mkv);
    media::VPPlay(player);
    ASSERT_TRUE(recorder.waitTicks(2));
    media::VPDestroyView(player, viewId);
    const std::size_t frames = sink.frameCount();
    EXPECT_EQ(media::VPGetPlayerHwnd(player, viewId), nullptr);
    media::VPDestroy(player);
    destroyed = true;
    player = nullptr;
    sleepFor(0.3);
    EXPECT_EQ(late, 0);
    EXPECT_EQ(sink.frameCount(), frames);
    EXPECT_EQ(recorder.stopCount(), 0);
}

TEST_F(EnginePlayer, SeekShowsThePictureAtThatTime) {
    load(files().mkv);
    const double frame = video->frameSeconds();
    // Stopped, then paused, then playing.
    media::VPSeek(player, 1.5, 1);
    ASSERT_TRUE(sink.waitFrame([&](double t) { return std::abs(t - 1.5) <= frame; }));
    media::VPPlay(player);
    media::VPPause(player);
    media::VPSeek(player, 0.7, 1);
    ASSERT_TRUE(sink.waitFrame([&](double t) { return std::abs(t - 0.7) <= frame; }));
    EXPECT_NEAR(media::VPGetPlayedTime(player), 0.7, 1e-9);
    const std::size_t shown = sink.frameCount();
    media::VPUpdate(player);
    ASSERT_TRUE(sink.waitFrame([&](double) { return sink.times.size() > shown; }));
    EXPECT_NEAR(sink.times.back(), sink.times[shown - 1], 1e-9);
    media::VPResume(player);
    media::VPSeek(player, 3.0, 1);
    ASSERT_TRUE(sink.waitFrame([&](double t) { return t >= 3.0 - frame; }));
    ASSERT_TRUE(recorder.waitTicks(recorder.tickCount() + 1));
    EXPECT_GE(media::VPGetPlayedTime(player), 3.0);
}

TEST_F(EnginePlayer, SoundOnlyAndVideoOnlyPlayToTheirEnds) {
    load(files().m4a);
    ASSERT_EQ(video, nullptr);
    ASSERT_NE(audio, nullptr);
    media::VPSeek(player, 2.0, 1);
    media::VPPlay(player);
    ASSERT_TRUE(recorder.waitTicks(2));
    const double during = media::VPGetPlayedTime(player);
    EXPECT_GT(during, 2.2);
    EXPECT_LT(during, 3.0);
    ASSERT_TRUE(recorder.waitStops(1));
    EXPECT_EQ(sink.frameCount(), 0u);
    media::WADDestroy(audio);
    audio = nullptr;

    load(files().videoOnlyMp4);
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(audio, nullptr);
    media::VPSeek(player, 2.0, 1);
    media::VPPlay(player);
    ASSERT_TRUE(recorder.waitStops(2));
    std::lock_guard lock(sink.mutex);
    // About 24 pictures are due; a loaded machine (a sanitizer build) may drop late ones.
    EXPECT_GE(sink.times.size(), 12u);
    EXPECT_NEAR(sink.times.back(), 2.96, 0.001);
}

TEST_F(EnginePlayer, DvdTitlePlaysWithItsSubPicture) {
    const std::wstring ifo =
        wide(QDir(QString::fromStdString(files().videoTs)).filePath("VTS_02_0.IFO").toStdString());
    Params params{};
    params[media::kParamProgramID] = 3; // 8 s, a bar sub-picture from 1 s to 4 s
    Params withBar = params;
    withBar[media::kParamSubtitleID] = 0x20;
    dvd = media::KYXCreateDVDDecoder(ifo.c_str(), withBar.data(), params.data(), nullptr);
    ASSERT_NE(dvd, nullptr);
    media::VPSetDecoder(player, media::KYXGetVideoDecoder(dvd), media::KYXGetAudioDecoder(dvd));
    media::VPSeek(player, 6.8, 1);
    media::VPPlay(player);
    ASSERT_TRUE(recorder.waitStops(1));
    std::lock_guard lock(sink.mutex);
    EXPECT_GE(sink.times.size(), 20u);
    EXPECT_GT(sink.times.back(), 7.8);
    EXPECT_EQ(sink.last.width, 352);
}

// The middle pixel of a BGRA picture is red.
bool redInTheMiddle(const media::VideoFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0)
        return false;
    const std::size_t at =
        std::size_t(frame.height / 2) * frame.stride + std::size_t(frame.width / 2) * 4;
    return frame.pixels[at + 2] > 150 && frame.pixels[at + 1] < 90 && frame.pixels[at] < 90;
}

// Each VOB of the title starts its clock again: the second cell's red shows after 6 s, a
// seek lands in it, and playback goes on to the title's end.
TEST_F(EnginePlayer, DvdTitleOfTwoCellsPlaysWholeAndSeeksIntoItsSecondCell) {
    const std::wstring ifo = wide(files().twoCellTs + "/VTS_01_0.IFO");
    Params params{};
    params[media::kParamProgramID] = 1;
    dvd = media::KYXCreateDVDDecoder(ifo.c_str(), params.data(), params.data(), nullptr);
    ASSERT_NE(dvd, nullptr);
    media::VideoDecoder* title = media::KYXGetVideoDecoder(dvd);
    EXPECT_NEAR(title->duration(), 12.0, 0.2);
    media::VPSetDecoder(player, title, media::KYXGetAudioDecoder(dvd));
    media::VPSeek(player, 9.0, 1);
    ASSERT_TRUE(sink.waitFrame([&](double t) { return std::abs(t - 9.0) <= 0.05; }));
    {
        std::lock_guard lock(sink.mutex);
        EXPECT_TRUE(redInTheMiddle(sink.last));
    }
    media::VPSeek(player, 10.5, 1);
    media::VPPlay(player);
    ASSERT_TRUE(recorder.waitStops(1));
    std::lock_guard lock(sink.mutex);
    EXPECT_GT(sink.times.back(), 11.8);
    EXPECT_TRUE(redInTheMiddle(sink.last));
}

TEST_F(EnginePlayer, DecodersSwappedWhilePlayingAreNeverTouchedAgain) {
    const std::string mkv = files().mkv;
    const std::string mp4 = files().videoOnlyMp4;
    load(mkv);
    media::VPPlay(player);
    for (int i = 0; i < 12; ++i) {
        sleepFor(0.05);
        media::VideoDecoder* oldVideo = video;
        media::AudioDecoder* oldAudio = audio;
        const std::wstring w = wide(i % 3 == 2 ? mp4 : mkv);
        video = media::WVDCreate(w.c_str(), nullptr, 0, 0);
        audio = i % 3 == 1 ? nullptr : media::WADCreate(w.c_str(), nullptr, 0, 0);
        media::VPSetDecoder(player, video, audio);
        // Freed at once: AddressSanitizer reports any later use.
        media::WVDDestroy(oldVideo);
        media::WADDestroy(oldAudio);
    }
    EXPECT_EQ(media::VPIsActivate(player), media::kPlayerStatePlaying);
    const std::size_t frames = sink.frameCount();
    ASSERT_TRUE(sink.waitFrame([&](double) { return sink.times.size() > frames + 3; }));
    media::VPSetDecoder(player, nullptr, nullptr);
    media::WVDDestroy(video);
    media::WADDestroy(audio);
    video = nullptr;
    audio = nullptr;
    // Nothing to play: the end comes at once.
    ASSERT_TRUE(recorder.waitStops(1));
}

// A title switch replaces the decoders and goes back to the played place with stop, play,
// pause, seek and resume in a row: once the seek is asked for, the start the engine reaches
// on its way is never told.
TEST_F(EnginePlayer, DecodersReplacedAtThePlaceNeverTellTheStartMeanwhile) {
    const std::wstring w = wide(files().mkv);
    load(files().mkv);
    media::VPPlay(player);
    std::atomic<double> asked{-1};
    std::atomic<double> lowest{1e9};
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            const double place = asked.load();
            const double played = media::VPGetPlayedTime(player);
            if (place >= 0 && asked.load() == place) {
                lowest = std::min(lowest.load(), played - place);
            }
        }
    });
    for (int round = 0; round < 20; ++round) {
        const double place = 1.0 + 0.1 * round;
        media::VPStop(player);
        media::VideoDecoder* oldVideo = video;
        media::AudioDecoder* oldAudio = audio;
        video = media::WVDCreate(w.c_str(), nullptr, 0, 0);
        audio = media::WADCreate(w.c_str(), nullptr, 0, 0);
        media::VPSetDecoder(player, video, audio);
        media::WVDDestroy(oldVideo);
        media::WADDestroy(oldAudio);
        media::VPPlay(player);
        media::VPPause(player);
        media::VPSeek(player, place, 1);
        asked = place;
        media::VPResume(player);
        sleepFor(0.1);
        asked = -1;
    }
    done = true;
    watcher.join();
    EXPECT_GT(lowest.load(), -0.05);
}

TEST_F(EnginePlayer, TextSubtitlesReachTheSink) {
    Params params{};
    params[media::kParamSubtitleID] = velmora::testing::subtitleIdOf(files().mkv, 0); // "Hello"
    load(files().mkv, params);
    media::VPSeek(player, 0.3, 1);
    media::VPPlay(player);
    ASSERT_TRUE(velmora::testing::waitFor(sink.mutex, sink.changed, 5,
                                          [&] { return sink.texts.size() >= 2; }));
    media::VPStop(player);
    std::lock_guard lock(sink.mutex);
    EXPECT_EQ(sink.texts[0], "Hello");
    EXPECT_EQ(sink.texts[1], "");
}

TEST(EngineSdl, PlaysOnTheDummyDriver) {
    qputenv("SDL_AUDIODRIVER", "dummy");
    media::setAudioOutput(media::AudioOutput::Sdl);
    media::Player* player = media::VPCreate();
    CallbackRecorder recorder;
    recorder.attach(player);
    const std::wstring w = wide(files().m4a);
    media::AudioDecoder* audio = media::WADCreate(w.c_str(), nullptr, 0, 0);
    ASSERT_NE(audio, nullptr);
    media::VPSetDecoder(player, nullptr, audio);
    media::VPSeek(player, 2.0, 1);
    const auto start = std::chrono::steady_clock::now();
    media::VPPlay(player);
    ASSERT_TRUE(recorder.waitStops(1));
    // The device consumed the second in about real time.
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(took, 0.7);
    EXPECT_LT(took, 3.0);
    EXPECT_GE(recorder.tickCount(), 3);
    media::VPDestroy(player);
    media::WADDestroy(audio);
    media::setAudioOutput(media::AudioOutput::Null);
}

namespace {

// A host showing pictures in a 160 x 160 area, lending back the storage of the frame before.
struct BoundedSink : media::FrameSink {
    std::mutex mutex;
    media::Player* player = nullptr;
    std::vector<double> lateness; // picture time less the played time, as each arrives
    std::vector<std::pair<int, int>> sizes;
    std::vector<std::uint8_t> returned;
    const std::uint8_t* lent = nullptr;
    int reused = 0;

    void presentFrame(media::VideoFrame frame) override {
        std::lock_guard lock(mutex);
        lateness.push_back(frame.seconds - media::VPGetPlayedTime(player));
        sizes.emplace_back(frame.width, frame.height);
        if (lent && frame.pixels.data() == lent)
            ++reused;
        returned = std::move(frame.pixels);
    }
    void presentSubtitle(const std::string&) override {}
    media::FrameSize frameBounds() override { return {160, 160}; }
    std::vector<std::uint8_t> spareBuffer() override {
        std::lock_guard lock(mutex);
        lent = returned.data();
        return std::move(returned);
    }
};

} // namespace

TEST_F(EnginePlayer, PicturesComeOnTimeAtTheHostsSizeInLentStorage) {
    BoundedSink bounded;
    bounded.player = player;
    media::VPDestroyView(player, viewId);
    ASSERT_NE(media::VPCreateViewEx(player, &bounded, rect.data(), 0, 1), 0u);
    load(files().mkv); // 100 pictures of 320 x 240 in 4 s
    ASSERT_TRUE(video && audio);
    media::VPPlay(player);
    ASSERT_TRUE(recorder.waitStops(1));

    std::lock_guard lock(bounded.mutex);
    // Decoded ahead in bursts, yet shown one by one at their time: none dropped when the
    // machine keeps up (a loaded one may drop a few).
    ASSERT_GE(bounded.lateness.size(), 90u);
    const auto onTime = std::count_if(bounded.lateness.begin(), bounded.lateness.end(),
                                      [](double d) { return std::abs(d) < 0.04; });
    EXPECT_GE(double(onTime) / double(bounded.lateness.size()), 0.95);
    for (const auto& size : bounded.sizes) {
        EXPECT_EQ(size, std::make_pair(160, 120));
    }
    EXPECT_GE(bounded.reused, int(bounded.sizes.size()) - 2);
}

namespace {

// A host converting pictures itself, keeping how each time reached it.
struct ConvertingSink : media::FrameSink {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<double, bool>> shown; // time, whether it came as a picture
    std::optional<media::PictureFrame> lastPicture;

    bool convertsPictures() override { return true; }
    void presentPicture(media::PictureFrame picture) override {
        std::lock_guard lock(mutex);
        shown.emplace_back(picture.seconds, true);
        lastPicture = std::move(picture);
        changed.notify_all();
    }
    void presentFrame(media::VideoFrame frame) override {
        std::lock_guard lock(mutex);
        shown.emplace_back(frame.seconds, false);
        changed.notify_all();
    }
    void presentSubtitle(const std::string&) override {}
};

} // namespace

TEST_F(EnginePlayer, HostsConvertingPicturesGetThemUnlessASubPictureIsShown) {
    ConvertingSink converting;
    media::VPDestroyView(player, viewId);
    ASSERT_NE(media::VPCreateViewEx(player, &converting, rect.data(), 0, 1), 0u);
    const std::wstring ifo =
        wide(QDir(QString::fromStdString(files().videoTs)).filePath("VTS_02_0.IFO").toStdString());
    Params withBar{};
    withBar[media::kParamProgramID] = 3; // the bar sub-picture from 1 s to 4 s
    withBar[media::kParamSubtitleID] = 0x20;
    dvd = media::KYXCreateDVDDecoder(ifo.c_str(), withBar.data(), nullptr, nullptr);
    ASSERT_NE(dvd, nullptr);
    media::VPSetDecoder(player, media::KYXGetVideoDecoder(dvd), nullptr);
    media::VPSeek(player, 0.5, 1);
    media::VPPlay(player);
    ASSERT_TRUE(velmora::testing::waitFor(converting.mutex, converting.changed, 10, [&] {
        return !converting.shown.empty() && converting.shown.back().first >= 2.4;
    }));
    media::VPStop(player);
    // Stopped: nothing of the decoders is used, the picture kept still converts.
    media::VPSetDecoder(player, nullptr, nullptr);
    media::KYXDVDDecoderDestroy(dvd);
    dvd = nullptr;

    std::lock_guard lock(converting.mutex);
    int pictures = 0;
    int frames = 0;
    for (const auto& [seconds, asPicture] : converting.shown) {
        if (seconds < 0.9) {
            EXPECT_TRUE(asPicture) << seconds;
            pictures += asPicture;
        } else if (seconds >= 2.0) { // the bar's packet is read some way past its start
            EXPECT_FALSE(asPicture) << seconds;
            frames += !asPicture;
        }
    }
    EXPECT_GE(pictures, 5);
    EXPECT_GE(frames, 3);
    ASSERT_TRUE(converting.lastPicture.has_value());
    media::PictureScaler scaler;
    std::vector<std::uint8_t> pixels(32u * 24u * 4u);
    ASSERT_TRUE(scaler.convert(converting.lastPicture->frame.get(), pixels.data(), 32 * 4, 32, 24));
    EXPECT_GT(pixels[(12u * 32u + 16u) * 4u + 2u], 180); // red before 5 s
}

namespace {

// What this process holds in memory, in bytes.
double residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE));
}

} // namespace

// Pictures are decoded ahead by the memory they really take: a 10-bit 4:4:4 picture holds four
// times what the commonest kind does, so far fewer of them wait.
TEST_F(EnginePlayer, PicturesDecodedAheadAreCountedByTheMemoryTheyTake) {
    if (velmora::testing::kSanitized)
        GTEST_SKIP() << "a sanitizer keeps freed memory: the process's size says nothing";
    QTemporaryDir work;
    const QString clip = work.filePath("deep.mkv");
    ASSERT_TRUE(velmora::foundation::runProcess(
                    "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                               "testsrc2=size=1280x720:rate=10:duration=5", "-c:v", "libx264",
                               "-preset", "ultrafast", "-pix_fmt", "yuv444p10le", clip})
                    .succeeded());
    load(clip.toStdString());
    ASSERT_NE(video, nullptr);
    const double before = residentBytes();
    std::mutex peakMutex;
    double peak = before;
    recorder.during = [&] {
        const double now = residentBytes();
        std::lock_guard lock(peakMutex);
        peak = std::max(peak, now);
    };
    media::VPPlay(player);
    ASSERT_TRUE(recorder.waitStops(1, 20));
    std::lock_guard lock(peakMutex);
    // Each picture is 5.5 MB: 24 of them (133 MB) waited when they were taken for 8-bit 4:2:0
    // ones; about 40 MB of them now, beside what the decoder keeps.
    EXPECT_LT(peak - before, 100e6) << "grew by " << (peak - before) / 1e6 << " MB";
}

// Sound that starts after the picture: the opening plays on the wall clock, the sound comes
// in at its time, and the whole video is played.
TEST_F(EnginePlayer, AVideoWhoseSoundStartsLatePlaysFromItsStart) {
    QTemporaryDir work;
    const QString clip = work.filePath("late.mp4");
    ASSERT_TRUE(velmora::foundation::runProcess(
                    "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                               "testsrc=size=160x120:rate=25:duration=5", "-itsoffset", "3", "-f",
                               "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2",
                               "-c:v", "mpeg4", "-c:a", "aac", clip})
                    .succeeded());
    load(clip.toStdString());
    ASSERT_NE(audio, nullptr);
    media::VPPlay(player);
    ASSERT_TRUE(recorder.waitTicks(1));
    EXPECT_LT(media::VPGetPlayedTime(player), 1.5);
    ASSERT_TRUE(recorder.waitStops(1));
    std::lock_guard lock(sink.mutex);
    const auto opening = std::count_if(sink.times.begin(), sink.times.end(),
                                       [](double t) { return t > 0.2 && t < 2.8; });
    // About 65 pictures are due; a loaded machine (a sanitizer build) may drop late ones.
    EXPECT_GE(opening, 15);
    EXPECT_GT(sink.times.back(), 4.8);
}

// Sound with a hole in its clock: what follows the hole plays at its time, after silence.
TEST_F(EnginePlayer, SoundAfterAGapPlaysAtItsTime) {
    QTemporaryDir work;
    const QString song = work.filePath("gap.mka");
    ASSERT_TRUE(velmora::foundation::runProcess(
                    "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                               "sine=frequency=440:sample_rate=48000:duration=3,"
                               "aselect='not(between(t,1,2))'",
                               "-c:a", "flac", song})
                    .succeeded());
    load(song.toStdString());
    ASSERT_NE(audio, nullptr);
    // The last tick comes within a fifth of a second of the end, at 3 s, not at 2 s.
    EXPECT_GT(playedUntilStop(), 2.5);
}

// A recording's sound with a hole of more than ten seconds: what follows plays at its time.
TEST_F(EnginePlayer, RecordingsSoundAfterALongDropoutPlaysAtItsTime) {
    QTemporaryDir work;
    const QString song = work.filePath("gap.mpg");
    ASSERT_TRUE(velmora::foundation::runProcess(
                    "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                               "sine=frequency=440:sample_rate=48000:duration=14,"
                               "aselect='not(between(t,1,12))'",
                               "-c:a", "mp2", "-f", "mpeg", song})
                    .succeeded());
    load(song.toStdString());
    ASSERT_NE(audio, nullptr);
    EXPECT_GT(playedUntilStop(), 13.5);
}
