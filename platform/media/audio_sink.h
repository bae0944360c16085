#pragma once
// Where the engine's decoded sound goes: an SDL audio device, or a null sink that consumes
// samples at the real-time rate so clocks and timing behave as with a device.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::media {

// Interleaved signed 16-bit samples in native byte order.
struct AudioFormat {
    int sampleRate = 48000;
    int channels = 2;
    int bytesPerFrame() const { return channels * 2; }
};

enum class AudioOutput { Sdl, Null };

// Which output new players open; the null one for tests. Process-wide.
void setAudioOutput(AudioOutput output);
AudioOutput audioOutput();

class AudioSink {
public:
    virtual ~AudioSink();

    const AudioFormat& format() const { return format_; }

    // Queues samples without blocking; whole frames only.
    void write(const std::uint8_t* data, std::size_t bytes);
    // Frames queued and not yet consumed by the output.
    std::int64_t queuedFrames() const;
    // Frames the output consumed since the last flush (silence it had to fill not counted).
    std::int64_t playedFrames() const;
    // Frames heard by now: as played, less what of the output's last slice has yet to sound
    // (the output takes a slice at once and plays it out in real time), so a clock read from
    // it moves smoothly between slices. Never past playedFrames, never backwards.
    double heardFrames() const;
    // Drops what is queued and restarts the played count.
    void flush();
    virtual void setPaused(bool paused) = 0;

protected:
    explicit AudioSink(const AudioFormat& format) : format_(format) {}
    // The output takes bytes; what the queue lacks becomes silence.
    void pull(std::uint8_t* out, std::size_t bytes);
    // Under the queue lock, before each answer: an output that keeps no thread of its own
    // consumes here what it would have played by now.
    // Const: the output consumes with time whether or not anyone asks, so bringing the count
    // up to date changes nothing a reader could tell apart.
    virtual void catchUpLocked() const {}
    // Drops up to that many frames from the front of the queue as played; answers how many.
    std::int64_t consumeLocked(std::int64_t frames) const;
    // Frames queued and played, under the queue lock.
    std::int64_t queuedFramesLocked() const;

    AudioFormat format_;
    mutable std::mutex mutex_;

private:
    std::vector<std::uint8_t> ring_;
    // Moved by consumption, which catching up does from const getters too.
    mutable std::size_t head_ = 0;  // next byte to consume
    mutable std::size_t count_ = 0; // bytes queued
    mutable std::int64_t played_ = 0;
    mutable std::int64_t lastSliceFrames_ = 0; // taken by the last pull
    std::chrono::steady_clock::time_point lastPull_;
};

// Opens the output that setAudioOutput chose, asking for the format; the sink may answer a
// different one, which the caller converts to. An SDL device that does not open falls back
// to the null sink, and the log says so.
std::unique_ptr<AudioSink> openAudioSink(const AudioFormat& wanted);

// The null sink itself, for the fall-back and for tests.
std::unique_ptr<AudioSink> openNullAudioSink(const AudioFormat& wanted);

} // namespace velmora::media
