// Players driven hard from several threads at once: play, pause, seek, swap and free
// decoders, stop (also from inside the callback), destroy. Run under ThreadSanitizer in CI.
// Length: VELMORA_STRESS_SECONDS (default 6); VELMORA_STRESS_DEADLINE seconds (default 120)
// before a watchdog aborts a run that hangs.

#include "platform/media/engine.h"
#include "platform/media/engine_recorders.h"
#include "platform/media/media_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace media = velmora::media;
using velmora::media_fixtures::files;
using velmora::testing::CallbackRecorder;
using velmora::testing::RecordingSink;
using velmora::testing::wide;

// FFmpeg's libraries are not instrumented: the buffers their decoding threads hand over
// through their own atomics look like races. Nor is the fixture maker under test here.
// Reports with our engine's frames alone still count.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "race:libavcodec.so\nrace:libavutil.so\nrace:libswscale.so\nrace:libswresample.so\n"
           "race:media_fixtures\n";
}
#endif

namespace {

// A set but unparsable value is read by atof as 0, not as the fallback; only an unset variable
// gives the fallback.
double envSeconds(const char* name, double fallback) {
    const char* value = std::getenv(name);
    return value ? std::atof(value) : fallback;
}

// Aborts the whole process unless it is dismissed within the given seconds; only the destructor
// dismisses it.
struct Watchdog {
    explicit Watchdog(double seconds)
        : thread([this, seconds] {
              std::unique_lock lock(mutex);
              if (!ended.wait_for(lock, std::chrono::duration<double>(seconds),
                                  [this] { return done; })) {
                  std::fprintf(stderr, "engine stress run hung\n");
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        ended.notify_all();
        thread.join();
    }
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    // Declared last because members are built in declaration order, and the thread starts in the
    // initializer and uses mutex, ended and done at once.
    std::thread thread;
};

// One player with a recorder attached, a sink as its view, and the decoders it currently plays.
struct Driven {
    media::Player* player = media::VPCreate();
    CallbackRecorder recorder;
    RecordingSink sink;
    media::VideoDecoder* video = nullptr;
    media::AudioDecoder* audio = nullptr;

    Driven() {
        recorder.attach(player);
        media::VPCreateViewEx(player, &sink, nullptr, 0, 1);
        // The callback reads the player back, and now and then stops it from inside.
        recorder.during = [this] {
            media::VPGetPlayedTime(player);
            // The counter advances only while the player is playing, so every 17th such callback
            // stops it: fetch_add returns 16, 33, 50 and so on on those calls.
            if (media::VPIsActivate(player) == media::kPlayerStatePlaying &&
                calls.fetch_add(1) % 17 == 16) {
                media::VPStop(player);
            }
        };
    }
    ~Driven() {
        // The player is destroyed before the decoders it was handed.
        media::VPDestroy(player);
        media::WVDDestroy(video);
        media::WADDestroy(audio);
    }
    void swap(const std::string& path, bool withSound) {
        const std::wstring w = wide(path);
        media::VideoDecoder* oldVideo = video;
        media::AudioDecoder* oldAudio = audio;
        // The new decoders are handed to the player before the old ones are freed.
        video = media::WVDCreate(w.c_str(), nullptr, 0, 0);
        audio = withSound ? media::WADCreate(w.c_str(), nullptr, 0, 0) : nullptr;
        media::VPSetDecoder(player, video, audio);
        media::WVDDestroy(oldVideo);
        media::WADDestroy(oldAudio);
    }
    std::atomic<int> calls{0};
};

// Runs random operations on its own player until the time is up; the seed makes each thread's
// sequence repeatable. Draws of 8 and 9 both fall to the default case, which plays and then sleeps
// up to 59 ms.
void drive(unsigned seed, double seconds, std::atomic<int>& rounds) {
    std::mt19937 random(seed);
    const std::string paths[] = {files().mkv, files().videoOnlyMp4, files().m4a};
    // Kept on the heap so that case 7 can replace it mid-run.
    auto driven = std::make_unique<Driven>();
    driven->swap(paths[0], true);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        switch (random() % 10) {
        case 0:
            media::VPPlay(driven->player);
            break;
        case 1:
            media::VPPause(driven->player);
            break;
        case 2:
            media::VPResume(driven->player);
            break;
        case 3:
            // Seek targets range from 0.00 to 3.99 seconds in steps of 0.01.
            media::VPSeek(driven->player, (random() % 400) / 100.0, 1);
            break;
        case 4:
            driven->swap(paths[random() % 3], random() % 2);
            break;
        case 5:
            media::VPStop(driven->player);
            break;
        case 6:
            media::VPUpdate(driven->player);
            break;
        case 7:
            if (random() % 8 == 0) {
                // On average one round in 80 replaces the player: the new one is built first, and
                // the old one is destroyed when the pointer is reassigned.
                driven = std::make_unique<Driven>();
                driven->swap(paths[random() % 3], true);
            }
            break;
        default:
            media::VPPlay(driven->player);
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 60));
            break;
        }
        const int state = media::VPIsActivate(driven->player);
        // Whatever the interleaving, the reported state must stay within 0 to 2.
        EXPECT_TRUE(state >= 0 && state <= 2);
        ++rounds;
    }
}

} // namespace

TEST(EngineStress, PlayersSurviveEverythingAtOnce) {
    media::setAudioOutput(media::AudioOutput::Null);
    files(); // made before the clock starts
    Watchdog watchdog(envSeconds("VELMORA_STRESS_DEADLINE", 120));
    const double seconds = envSeconds("VELMORA_STRESS_SECONDS", 6);
    std::atomic<int> rounds{0};
    std::vector<std::thread> threads;
    // Three threads with seeds 1000 to 1002 share one round counter, and at least 51 rounds are
    // required in total.
    for (unsigned i = 0; i < 3; ++i) {
        threads.emplace_back([i, seconds, &rounds] { drive(1000 + i, seconds, rounds); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_GT(rounds, 50);
}
