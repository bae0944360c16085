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

} // namespace
