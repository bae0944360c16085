// The sink's clock: what it says was heard moves with time inside the output's slices, never
// past what was played and never backwards.

#include "platform/media/audio_sink.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace media = velmora::media;

namespace {

// An output pulled by hand.
class HandPulledSink final : public media::AudioSink {
public:
    HandPulledSink() : AudioSink({1000, 1}) {}
    void setPaused(bool) override {}
    void take(int frames) {
        std::vector<std::uint8_t> out(std::size_t(frames) * 2);
        pull(out.data(), out.size());
    }
};

TEST(AudioSinkClock, HeardFramesFollowTimeWithinTheLastSlice) {
    HandPulledSink sink;
    EXPECT_EQ(sink.heardFrames(), 0);
    const std::vector<std::uint8_t> sound(400 * 2, 1);
    sink.write(sound.data(), sound.size());

    sink.take(200); // 0.2 s at 1000 frames a second
    EXPECT_EQ(sink.playedFrames(), 200);
    const double first = sink.heardFrames();
    EXPECT_LT(first, 100); // the slice has only begun to sound
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const double later = sink.heardFrames();
    EXPECT_GE(later, first + 50);
    EXPECT_LE(later, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(sink.heardFrames(), 200); // held at what was played

    // The next slice goes on from there; silence filled in is not counted.
    sink.take(300);
    EXPECT_EQ(sink.playedFrames(), 400);
    EXPECT_GE(sink.heardFrames(), 200);
    EXPECT_LE(sink.heardFrames(), 400);

    sink.flush();
    EXPECT_EQ(sink.heardFrames(), 0);
}

// The null output plays in real time without a thread: paused it takes nothing, playing it
// takes what time allows and never more than was written, and silence it had to fill is not
// made up later from sound written after it.
TEST(AudioSinkClock, NullOutputConsumesInRealTimeOnlyWhilePlaying) {
    const auto sink = media::openNullAudioSink({1000, 1});
    const std::vector<std::uint8_t> sound(300 * 2, 1);
    sink->write(sound.data(), sound.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(sink->playedFrames(), 0); // opened paused
    EXPECT_EQ(sink->queuedFrames(), 300);

    sink->setPaused(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::int64_t played = sink->playedFrames();
    EXPECT_GE(played, 90);
    EXPECT_LE(played, 300);
    // Each reading catches up with the clock, so a later one may be a few frames on (a slow
    // sanitizer run takes milliseconds between two calls).
    const std::int64_t queued = sink->queuedFrames();
    EXPECT_LE(queued, 300 - played);
    EXPECT_GE(queued, 300 - played - 20);
    const double heard = sink->heardFrames();
    EXPECT_GE(heard, double(played));
    EXPECT_LE(heard, double(sink->playedFrames()));

    sink->setPaused(true);
    const std::int64_t atPause = sink->playedFrames();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(sink->playedFrames(), atPause);

    sink->setPaused(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(sink->playedFrames(), 300); // all of it, no more
    EXPECT_EQ(sink->queuedFrames(), 0);
    sink->write(sound.data(), 50 * 2);   // after a stretch of silence
    EXPECT_GE(sink->queuedFrames(), 40); // not swallowed at once
}

} // namespace
