#include "platform/media/audio_sink.h"

#include "platform/foundation/log.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace velmora::media {

namespace {

std::atomic<AudioOutput> gOutput{AudioOutput::Sdl};

// SDL's subsystem start and stop are not thread-safe.
std::mutex& sdlMutex() {
    static std::mutex mutex;
    return mutex;
}

// Consumes samples at the real-time rate without a thread of its own: whatever asks the
// queue first takes off what would have played since it was last asked. A thread waking for
// each slice cost more than the decoding it stood beside.
class NullAudioSink final : public AudioSink {
public:
    explicit NullAudioSink(const AudioFormat& format) : AudioSink(format) {}
    void setPaused(bool paused) override {
        std::lock_guard lock(mutex_);
        catchUpLocked();
        paused_ = paused;
        since_ = std::chrono::steady_clock::now();
    }

private:
    void catchUpLocked() const override {
        if (paused_) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        owed_ += std::chrono::duration<double>(now - since_).count() * format_.sampleRate;
        since_ = now;
        const auto frames = static_cast<std::int64_t>(owed_);
        owed_ -= static_cast<double>(frames);
        // Silence the queue lacked is not owed later.
        consumeLocked(frames);
    }

    bool paused_ = true;
    mutable double owed_ = 0; // fractional frames carried to the next catch-up
    mutable std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
};

class SdlAudioSink final : public AudioSink {
public:
    SdlAudioSink(const AudioFormat& format, SDL_AudioDeviceID device)
        : AudioSink(format), device_(device) {}
    ~SdlAudioSink() override {
        // Closing waits for a callback in flight.
        SDL_CloseAudioDevice(device_);
        std::lock_guard lock(sdlMutex());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        // The last user frees what SDL keeps beside its subsystems (hints, driver lists).
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) {
            SDL_Quit();
        }
    }
    void setPaused(bool paused) override { SDL_PauseAudioDevice(device_, paused ? 1 : 0); }

    static void callback(void* self, Uint8* stream, int length) {
        static_cast<SdlAudioSink*>(self)->pull(stream, static_cast<std::size_t>(length));
    }

    // The callback needs the object's address, known only once the device is open.
    static std::unique_ptr<AudioSink> open(const AudioFormat& wanted) {
        {
            std::lock_guard lock(sdlMutex());
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                foundation::logMessage(
                    QStringLiteral("audio: no SDL audio (%1); sound is discarded")
                        .arg(QString::fromUtf8(SDL_GetError())));
                return nullptr;
            }
        }
        auto sink = std::unique_ptr<SdlAudioSink>(new SdlAudioSink(wanted, 0));
        SDL_AudioSpec want{};
        want.freq = wanted.sampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(std::clamp(wanted.channels, 1, 8));
        want.samples = 1024;
        want.callback = &SdlAudioSink::callback;
        want.userdata = sink.get();
        SDL_AudioSpec have{};
        const SDL_AudioDeviceID device =
            SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (device == 0) {
            foundation::logMessage(QStringLiteral("audio: no audio device opens (%1); sound is "
                                                  "discarded")
                                       .arg(QString::fromUtf8(SDL_GetError())));
            return nullptr; // the destructor leaves the subsystem again
        }
        std::lock_guard lock(sink->mutex_);
        sink->device_ = device;
        sink->format_.sampleRate = have.freq;
        sink->format_.channels = have.channels;
        return sink;
    }

private:
    SDL_AudioDeviceID device_;
};

} // namespace

void setAudioOutput(AudioOutput output) {
    gOutput = output;
}
AudioOutput audioOutput() {
    return gOutput;
}

AudioSink::~AudioSink() = default;

void AudioSink::write(const std::uint8_t* data, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    catchUpLocked();
    if (count_ + bytes > ring_.size()) {
        // Grow and unwrap; the engine keeps a fraction of a second queued, so this settles.
        std::vector<std::uint8_t> grown(std::max(ring_.size() * 2, count_ + bytes + 65536));
        for (std::size_t i = 0; i < count_; ++i) {
            grown[i] = ring_[(head_ + i) % ring_.size()];
        }
        ring_ = std::move(grown);
        head_ = 0;
    }
    std::size_t tail = (head_ + count_) % ring_.size();
    std::size_t left = bytes;
    while (left > 0) {
        const std::size_t piece = std::min(left, ring_.size() - tail);
        std::memcpy(ring_.data() + tail, data + (bytes - left), piece);
        left -= piece;
        tail = (tail + piece) % ring_.size();
    }
    count_ += bytes;
}

std::int64_t AudioSink::queuedFrames() const {
    std::lock_guard lock(mutex_);
    catchUpLocked();
    return queuedFramesLocked();
}

std::int64_t AudioSink::queuedFramesLocked() const {
    return static_cast<std::int64_t>(count_) / format_.bytesPerFrame();
}

std::int64_t AudioSink::playedFrames() const {
    std::lock_guard lock(mutex_);
    catchUpLocked();
    return played_;
}

double AudioSink::heardFrames() const {
    std::lock_guard lock(mutex_);
    catchUpLocked();
    const double sounding =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - lastPull_).count() *
        format_.sampleRate;
    return static_cast<double>(played_ - lastSliceFrames_) +
           std::min(sounding, static_cast<double>(lastSliceFrames_));
}

void AudioSink::flush() {
    std::lock_guard lock(mutex_);
    catchUpLocked();
    head_ = 0;
    count_ = 0;
    played_ = 0;
    lastSliceFrames_ = 0;
}

void AudioSink::pull(std::uint8_t* out, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    const auto frameBytes = static_cast<std::size_t>(format_.bytesPerFrame());
    const std::size_t take = std::min(bytes, count_) / frameBytes * frameBytes;
    for (std::size_t done = 0; done < take;) {
        const std::size_t piece = std::min(take - done, ring_.size() - head_);
        std::memcpy(out + done, ring_.data() + head_, piece);
        done += piece;
        head_ = (head_ + piece) % ring_.size();
    }
    count_ -= take;
    played_ += static_cast<std::int64_t>(take / frameBytes);
    // What the slice before still had to sound is taken as heard now.
    lastSliceFrames_ = static_cast<std::int64_t>(take / frameBytes);
    lastPull_ = std::chrono::steady_clock::now();
    std::memset(out + take, 0, bytes - take);
}

std::int64_t AudioSink::consumeLocked(std::int64_t frames) const {
    const auto frameBytes = static_cast<std::size_t>(format_.bytesPerFrame());
    const std::size_t take =
        std::min(static_cast<std::size_t>(std::max<std::int64_t>(frames, 0)) * frameBytes,
                 count_ / frameBytes * frameBytes);
    if (take > 0) {
        head_ = (head_ + take) % ring_.size();
        count_ -= take;
    }
    played_ += static_cast<std::int64_t>(take / frameBytes);
    // Taken as it sounds: nothing of it is still to be heard.
    lastSliceFrames_ = 0;
    return static_cast<std::int64_t>(take / frameBytes);
}

std::unique_ptr<AudioSink> openNullAudioSink(const AudioFormat& wanted) {
    return std::make_unique<NullAudioSink>(wanted);
}

std::unique_ptr<AudioSink> openAudioSink(const AudioFormat& wanted) {
    if (gOutput == AudioOutput::Sdl) {
        if (auto sink = SdlAudioSink::open(wanted)) {
            return sink;
        }
    }
    return openNullAudioSink(wanted);
}

} // namespace velmora::media
