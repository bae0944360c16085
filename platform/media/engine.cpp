#include "platform/media/engine.h"

#include "platform/foundation/log.h"
#include "platform/media/timeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace velmora::media {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto kTickInterval = std::chrono::milliseconds(200);
// Sound and pictures are decoded ahead in bursts, not one piece per wake-up: a decoder woken
// for each picture runs on cold caches and costs far more per picture.
constexpr double kAudioAhead = 0.4;  // seconds of sound queued by a burst
constexpr double kAudioRefill = 0.2; // a burst starts below this much
// Pictures up to about kAheadBytes queued, between these counts: each burst's first picture
// costs the most, so small pictures go in long bursts; large ones in short ones, or a 4K
// movie would hold hundreds of MB of pictures.
constexpr std::size_t kFewestPicturesAhead = 2;
constexpr std::size_t kMostPicturesAhead = 24;
constexpr double kAheadBytes = 40.0 * 1024 * 1024;
constexpr std::size_t kPicturesRefill = 3; // a burst starts at this many or fewer
constexpr double kBurstMargin = 0.01;      // a burst stops this long before a picture is due
constexpr double kLongestWait = 0.1;       // seconds between steps at most
constexpr auto kTickSlack = std::chrono::milliseconds(50);
// A picture this close to its time is shown on this wake-up rather than after one more.
constexpr double kDueEarly = 0.003;
constexpr double kShowAnyway = 0.25; // a late picture is shown after this long without one

// A picture on its way to the sink, as the sink takes it.
struct Presented {
    std::optional<VideoFrame> frame;
    std::optional<PictureFrame> picture;
    explicit operator bool() const { return frame || picture; }
};

struct Command {
    enum Kind { Play, Pause, Resume, Stop, Seek, Update } kind;
    double seconds = 0;
    std::uint64_t number = 0;
};

double secondsSince(SteadyClock::time_point from) {
    return std::chrono::duration<double>(SteadyClock::now() - from).count();
}

} // namespace

// What only the engine's thread touches.
struct Playback {
    VideoDecoder* video = nullptr;
    AudioDecoder* audio = nullptr;
    std::unique_ptr<AudioSink> sink;

    std::deque<DecodedPicture> ahead; // decoded, not yet shown, in order
    std::size_t pictureBytes = 0;     // of the last picture decoded
    DecodedPicture shown;             // on screen, for VPUpdate
    bool videoDrained = false;
    bool audioEnded = false;
    SteadyClock::time_point lastShown;
    std::string subtitle;

    // The audio clock: media time of the first sample queued since the last flush.
    bool audioStarted = false;
    double audioBase = 0;
    // Sound is queued where the timeline puts it: frames queued since the flush (silence
    // included), silence still owed before the sound decoded next, and that sound.
    std::int64_t placedFrames = 0;
    std::int64_t silenceOwed = 0;
    std::optional<DecodedSound> nextSound;
    // The wall clock, used before sound starts, without sound, and after it ends.
    double wallBase = 0;
    SteadyClock::time_point wallAnchor;
    bool wallRunning = false;

    bool rewind = false; // the next play starts from the start
    SteadyClock::time_point nextTick;
};

struct Player {
    std::mutex mutex; // guards everything down to `position`
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<Command> commands;
    std::uint64_t issued = 0;
    std::uint64_t completed = 0;
    int state = kPlayerStateStopped;
    bool quit = false;
    bool stopInFlight = false; // the end-of-media stop callback is being made
    std::uint64_t decoderChanges = 0;
    PlayerCallback callback = nullptr;
    void* user = nullptr;

    std::mutex decoderMutex; // held by the engine while it uses decoders
    VideoDecoder* video = nullptr;
    AudioDecoder* audio = nullptr;
    bool decodersChanged = false;
    // Set while VPSetDecoder waits for decoderMutex: a burst of decoding ends for it.
    std::atomic<int> handOvers{0};

    std::mutex sinkMutex; // held while a frame is handed to the sink
    FrameSink* sink = nullptr;
    std::uint32_t viewId = 0;
    std::uint32_t lastViewId = 0;

    std::atomic<double> position{0};
    // Seeks asked for and not yet applied: until they are, the place they asked for is the
    // played time, and what the engine reaches meanwhile is not told.
    std::atomic<int> seeksQueued{0};

    std::thread thread;
    std::thread::id engineThread;
    bool deleteOnExit = false; // destroyed from its own callback
    Playback playback;

    void run();
    void apply(const Command& command);
    void notify(std::uintptr_t wparam);
    bool takeDecoders();
    void seekTo(double seconds);
    double clock();
    // Sets the played time unless a seek waits to replace it.
    void publish(double seconds);
    void setRunning(bool running);
    void flushSound();
    // Decodes sound onto the sink's queue at its place; false at the end of the sound.
    bool queueSound();
    // Answers whether the media has ended, and how long to wait before the next step.
    std::pair<bool, double> step();
    void present(Presented shown, const std::string* subtitle);
    // What the sink is handed for that picture: the picture itself when it converts pictures
    // and nothing is blended in, else the picture in BGRA at the size the sink shows it, in
    // storage the sink gave back.
    Presented forSink(const DecodedPicture& picture);
    // Decodes the next picture onto the queue; false (and drained) at the end.
    bool decodePicture();
    // Under decoderMutex: a burst of pictures onto the queue, ended early when the first one
    // queued is nearly due.
    void refill();
    bool onEngineThread() const { return std::this_thread::get_id() == engineThread; }
};

void Player::notify(std::uintptr_t wparam) {
    PlayerCallback function = nullptr;
    void* object = nullptr;
    {
        std::lock_guard lock(mutex);
        if (quit) {
            return;
        }
        function = callback;
        object = user;
    }
    if (function) {
        function(object, kPlayerMessage, wparam, 0);
    }
}

// Under decoderMutex: picks up decoders VPSetDecoder attached. Answers whether they changed.
bool Player::takeDecoders() {
    if (!decodersChanged) {
        return false;
    }
    decodersChanged = false;
    Playback& pb = playback;
    pb.video = video;
    pb.audio = audio;
    // Pictures of the old decoder are dropped with it.
    pb.ahead.clear();
    pb.shown = {};
    pb.pictureBytes = 0;
    pb.videoDrained = false;
    pb.audioEnded = false;
    flushSound();
    return true;
}

void Player::flushSound() {
    Playback& pb = playback;
    if (pb.sink) {
        pb.sink->flush();
    }
    pb.audioStarted = false;
    pb.placedFrames = 0;
    pb.silenceOwed = 0;
    pb.nextSound.reset();
}

bool Player::queueSound() {
    Playback& pb = playback;
    const AudioFormat format = pb.sink->format();
    const auto ahead = static_cast<std::int64_t>(kAudioAhead * format.sampleRate);
    while (pb.sink->queuedFrames() < ahead) {
        if (pb.silenceOwed > 0) {
            // Written as the queue drains: a sound that starts minutes late owes that much.
            const std::int64_t frames = std::min(pb.silenceOwed, ahead);
            const std::vector<std::uint8_t> silence(
                static_cast<std::size_t>(frames) * format.bytesPerFrame(), 0);
            pb.sink->write(silence.data(), silence.size());
            pb.placedFrames += frames;
            pb.silenceOwed -= frames;
            continue;
        }
        if (pb.nextSound) {
            pb.sink->write(pb.nextSound->bytes.data(), pb.nextSound->bytes.size());
            pb.placedFrames +=
                static_cast<std::int64_t>(pb.nextSound->bytes.size() / format.bytesPerFrame());
            pb.nextSound.reset();
            continue;
        }
        DecodedSound sound;
        if (!pb.audio->decode(format, sound)) {
            return false;
        }
        const bool first = !pb.audioStarted;
        if (first) {
            // The clock goes on from where the wall clock has it, not from the sound's time.
            pb.audioBase = clock();
            pb.audioStarted = true;
            pb.sink->flush();
        }
        const SoundPlace place =
            placeSound(pb.placedFrames, sound.seconds - pb.audioBase, format.sampleRate, first);
        pb.audioBase += static_cast<double>(place.jump) / format.sampleRate;
        const auto drop = static_cast<std::size_t>(place.drop) * format.bytesPerFrame();
        if (drop >= sound.bytes.size()) {
            continue;
        }
        sound.bytes.erase(sound.bytes.begin(),
                          sound.bytes.begin() + static_cast<std::ptrdiff_t>(drop));
        pb.silenceOwed = place.silence;
        pb.nextSound = std::move(sound);
    }
    return true;
}

double Player::clock() {
    Playback& pb = playback;
    if (pb.sink && pb.audioStarted && (!pb.audioEnded || pb.sink->queuedFrames() > 0)) {
        const double t = pb.audioBase + pb.sink->heardFrames() / pb.sink->format().sampleRate;
        // The wall clock follows, so it goes on from here when the sound ends.
        pb.wallBase = t;
        pb.wallAnchor = SteadyClock::now();
        return t;
    }
    return pb.wallRunning ? pb.wallBase + secondsSince(pb.wallAnchor) : pb.wallBase;
}

void Player::setRunning(bool running) {
    Playback& pb = playback;
    pb.wallBase = clock();
    pb.wallAnchor = SteadyClock::now();
    pb.wallRunning = running;
    if (pb.sink) {
        pb.sink->setPaused(!running);
    }
    if (running) {
        pb.nextTick = SteadyClock::now() + kTickInterval;
        pb.lastShown = SteadyClock::now();
    }
}

// Under decoderMutex.
void Player::seekTo(double seconds) {
    Playback& pb = playback;
    seconds = std::max(seconds, 0.0);
    pb.ahead.clear();
    pb.shown = {};
    pb.videoDrained = false;
    pb.audioEnded = false;
    if (pb.video) {
        pb.video->seek(seconds);
    }
    if (pb.audio) {
        pb.audio->seek(seconds);
    }
    flushSound();
    pb.wallBase = seconds;
    pb.wallAnchor = SteadyClock::now();
    pb.rewind = false;
    publish(seconds);
}

void Player::publish(double seconds) {
    if (seeksQueued.load() == 0) {
        position = seconds;
    }
}

void Player::present(Presented shown, const std::string* subtitle) {
    std::lock_guard lock(sinkMutex);
    if (!sink) {
        return;
    }
    if (shown.picture) {
        sink->presentPicture(std::move(*shown.picture));
    } else if (shown.frame && shown.frame->width > 0) {
        sink->presentFrame(std::move(*shown.frame));
    }
    if (subtitle) {
        sink->presentSubtitle(*subtitle);
    }
}

bool Player::decodePicture() {
    Playback& pb = playback;
    DecodedPicture picture;
    if (!pb.video->decode(picture)) {
        pb.videoDrained = true;
        return false;
    }
    pb.pictureBytes = pictureBytes(picture);
    pb.ahead.push_back(std::move(picture));
    return true;
}

void Player::refill() {
    Playback& pb = playback;
    // Until a picture is decoded, as if its format were the commonest (8-bit 4:2:0).
    const double bytes =
        pb.pictureBytes > 0
            ? double(pb.pictureBytes)
            : std::max(1.0, 1.5 * pb.video->width() * static_cast<double>(pb.video->height()));
    const auto most = std::clamp(static_cast<std::size_t>(kAheadBytes / bytes),
                                 kFewestPicturesAhead, kMostPicturesAhead);
    while (!pb.videoDrained && pb.ahead.size() < most && handOvers.load() == 0 &&
           (pb.ahead.empty() || clock() + kBurstMargin < pb.ahead.front().seconds)) {
        decodePicture();
    }
}

Presented Player::forSink(const DecodedPicture& picture) {
    bool convertsPictures = false;
    {
        std::lock_guard lock(sinkMutex);
        convertsPictures = sink && sink->convertsPictures();
    }
    if (convertsPictures) {
        if (std::optional<PictureFrame> shared = playback.video->share(picture)) {
            return {std::nullopt, std::move(shared)};
        }
    }
    FrameSize bounds;
    std::vector<std::uint8_t> spare;
    {
        std::lock_guard lock(sinkMutex);
        if (sink) {
            bounds = sink->frameBounds();
            spare = sink->spareBuffer();
        }
    }
    return {playback.video->convert(picture, bounds, std::move(spare)), std::nullopt};
}

void Player::apply(const Command& command) {
    Playback& pb = playback;
    switch (command.kind) {
    case Command::Play: {
        std::lock_guard lock(decoderMutex);
        takeDecoders();
        if (pb.rewind) {
            seekTo(0);
        }
        setRunning(true);
        break;
    }
    case Command::Resume:
        setRunning(true);
        break;
    case Command::Pause:
        setRunning(false);
        publish(clock());
        break;
    case Command::Stop:
        setRunning(false);
        flushSound();
        pb.rewind = true;
        publish(0);
        notify(kPlayerStopped);
        break;
    case Command::Seek:
    case Command::Update: {
        Presented frame;
        {
            std::lock_guard lock(decoderMutex);
            takeDecoders();
            if (command.kind == Command::Seek) {
                --seeksQueued;
                seekTo(command.seconds);
            }
            // The picture on screen, or the one at the new place, is shown now.
            if (pb.video && !pb.shown.frame && pb.ahead.empty() && !pb.videoDrained) {
                decodePicture();
            }
            const DecodedPicture* picture =
                pb.shown.frame ? &pb.shown : (pb.ahead.empty() ? nullptr : &pb.ahead.front());
            if (pb.video && picture) {
                frame = forSink(*picture);
            }
        }
        present(std::move(frame), nullptr);
        if (command.kind == Command::Seek) {
            setRunning(pb.wallRunning);
        }
        break;
    }
    }
}

std::pair<bool, double> Player::step() {
    Playback& pb = playback;
    std::unique_lock lock(decoderMutex);
    if (takeDecoders()) {
        seekTo(position);
        setRunning(true);
    }
    double wait = kLongestWait;
    if (pb.audio && !pb.audioEnded) {
        if (!pb.sink) {
            pb.sink = openAudioSink(pb.audio->nativeFormat());
            pb.sink->setPaused(false);
        }
        const AudioFormat format = pb.sink->format();
        if (pb.sink->queuedFrames() < kAudioRefill * format.sampleRate && !queueSound()) {
            pb.audioEnded = true;
        }
        wait = std::min(wait, kAudioRefill / 2);
    }
    double now = clock();
    Presented frame;
    std::optional<std::string> subtitle;
    if (pb.video) {
        if (pb.ahead.size() <= kPicturesRefill) {
            refill();
            now = clock();
        }
        for (;;) {
            if (pb.ahead.empty()) {
                if (pb.videoDrained || !decodePicture()) {
                    break;
                }
                continue;
            }
            if (pb.ahead.front().seconds > now + kDueEarly) {
                wait = std::min(wait, pb.ahead.front().seconds - now);
                break;
            }
            DecodedPicture due = std::move(pb.ahead.front());
            pb.ahead.pop_front();
            if (pb.ahead.empty() && !pb.videoDrained) {
                decodePicture();
            }
            // Late: a picture whose successor is due too is dropped unconverted, unless
            // none was shown for a while.
            if (!pb.ahead.empty() && pb.ahead.front().seconds <= now + kDueEarly &&
                secondsSince(pb.lastShown) < kShowAnyway) {
                continue;
            }
            frame = forSink(due);
            pb.shown = std::move(due);
            pb.lastShown = SteadyClock::now();
            if (!pb.ahead.empty()) {
                wait = std::min(wait, pb.ahead.front().seconds - now);
            }
            break;
        }
        std::string text = pb.video->subtitleText(now);
        if (text != pb.subtitle) {
            pb.subtitle = text;
            subtitle = std::move(text);
        }
    }
    const bool videoDone = !pb.video || (pb.videoDrained && pb.ahead.empty());
    const bool audioDone =
        !pb.audio || (pb.audioEnded && (!pb.sink || pb.sink->queuedFrames() == 0));
    publish(now);
    lock.unlock();
    const bool shown = bool(frame);
    if (frame || subtitle) {
        present(std::move(frame), subtitle ? &*subtitle : nullptr);
    }
    if (shown) {
        // Just after a picture is shown the next one is furthest off, so the burst comes
        // now: waking when a picture is due leaves no time for one, and pictures were then
        // decoded one per wake-up on cold caches.
        lock.lock();
        if (!decodersChanged && pb.video && pb.ahead.size() <= kPicturesRefill) {
            refill();
            if (!pb.ahead.empty()) {
                wait = std::min(wait, pb.ahead.front().seconds - clock());
            }
        }
    }
    return {videoDone && audioDone, std::max(wait, 0.001)};
}

void Player::run() {
    Playback& pb = playback;
    std::uint64_t seenChanges = 0;
    std::unique_lock lock(mutex);
    while (!quit) {
        if (!commands.empty()) {
            const Command command = commands.front();
            commands.pop_front();
            lock.unlock();
            apply(command);
            lock.lock();
            completed = command.number;
            done.notify_all();
            continue;
        }
        if (state != kPlayerStatePlaying) {
            if (decoderChanges != seenChanges) {
                seenChanges = decoderChanges;
                const bool paused = state == kPlayerStatePaused;
                lock.unlock();
                {
                    std::lock_guard decoders(decoderMutex);
                    // Paused: the new decoders wait at the played time.
                    if (takeDecoders() && paused) {
                        seekTo(position);
                    }
                }
                lock.lock();
                continue;
            }
            wake.wait(lock, [&] {
                return quit || !commands.empty() || state == kPlayerStatePlaying ||
                       decoderChanges != seenChanges;
            });
            continue;
        }
        seenChanges = decoderChanges;
        lock.unlock();
        const auto [ended, wait] = step();
        lock.lock();
        if (ended && commands.empty() && state == kPlayerStatePlaying && !quit) {
            state = kPlayerStateStopped;
            stopInFlight = true;
            lock.unlock();
            setRunning(false);
            flushSound();
            pb.rewind = true;
            position = 0;
            notify(kPlayerStopped);
            lock.lock();
            stopInFlight = false;
            done.notify_all();
            continue;
        }
        // A tick rides on the wake-up of a picture when one comes near its time.
        if (SteadyClock::now() + kTickSlack >= pb.nextTick && state == kPlayerStatePlaying) {
            pb.nextTick += kTickInterval;
            if (pb.nextTick < SteadyClock::now()) {
                pb.nextTick = SteadyClock::now() + kTickInterval;
            }
            lock.unlock();
            notify(kPlayerPlaying);
            lock.lock();
            if (quit || !commands.empty() || state != kPlayerStatePlaying) {
                continue;
            }
        }
        const auto untilTick = pb.nextTick - SteadyClock::now();
        const auto pause = std::min<SteadyClock::duration>(
            std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(wait)),
            untilTick);
        wake.wait_for(lock, pause, [&] {
            return quit || !commands.empty() || state != kPlayerStatePlaying ||
                   decoderChanges != seenChanges;
        });
    }
}

namespace {

// Queues a command under the player's lock; answers its number.
std::uint64_t queue(Player& p, Command::Kind kind, double seconds = 0) {
    p.commands.push_back({kind, seconds, ++p.issued});
    p.wake.notify_all();
    return p.issued;
}

} // namespace

Player* VPCreate() {
    auto* player = new Player;
    player->thread = std::thread([player] {
        player->run();
        // Sound and pictures go with the thread that used them.
        player->playback = {};
        bool selfDelete = false;
        {
            std::lock_guard lock(player->mutex);
            selfDelete = player->deleteOnExit;
        }
        if (selfDelete) {
            player->thread.detach();
            delete player;
        }
    });
    {
        std::lock_guard lock(player->mutex);
        player->engineThread = player->thread.get_id();
    }
    return player;
}

void VPDestroy(Player* player) {
    if (!player) {
        return;
    }
    {
        std::lock_guard lock(player->mutex);
        player->quit = true;
        player->wake.notify_all();
        player->done.notify_all();
        if (player->onEngineThread()) {
            // From its own callback: the thread frees the player when the callback returns.
            player->deleteOnExit = true;
            return;
        }
    }
    player->thread.join();
    delete player;
}

std::uint32_t VPCreateViewEx(Player* player, FrameSink* sink, const std::int32_t*, int, int) {
    if (!player || !sink) {
        return 0;
    }
    std::lock_guard lock(player->sinkMutex);
    player->sink = sink;
    player->viewId = ++player->lastViewId;
    return player->viewId;
}

FrameSink* VPGetPlayerHwnd(Player* player, std::uint32_t viewId) {
    if (!player || viewId == 0) {
        return nullptr;
    }
    std::lock_guard lock(player->sinkMutex);
    return viewId == player->viewId ? player->sink : nullptr;
}

void VPDestroyView(Player* player, std::uint32_t viewId) {
    if (!player || viewId == 0) {
        return;
    }
    std::lock_guard lock(player->sinkMutex);
    if (viewId == player->viewId) {
        player->sink = nullptr;
        player->viewId = 0;
    }
}

void VPSetCallBackPtr(Player* player, PlayerCallback callback) {
    if (player) {
        std::lock_guard lock(player->mutex);
        player->callback = callback;
    }
}

void VPSetCallBack(Player* player, void* user) {
    if (player) {
        std::lock_guard lock(player->mutex);
        player->user = user;
    }
}

void VPSetDecoder(Player* player, VideoDecoder* video, AudioDecoder* audio) {
    if (!player) {
        return;
    }
    {
        // Waits for the step in progress; the engine never keeps a decoder past it.
        ++player->handOvers;
        std::lock_guard decoders(player->decoderMutex);
        --player->handOvers;
        player->video = video;
        player->audio = audio;
        player->decodersChanged = true;
    }
    std::lock_guard lock(player->mutex);
    ++player->decoderChanges;
    player->wake.notify_all();
}

namespace {

// Moves a player in one state to another and queues what the engine does about it.
bool transition(Player* player, int from, int to, Command::Kind kind) {
    if (!player) {
        return false;
    }
    std::lock_guard lock(player->mutex);
    if (player->state != from) {
        return false;
    }
    player->state = to;
    queue(*player, kind);
    return true;
}

} // namespace

void VPPlay(Player* player) {
    if (!transition(player, kPlayerStateStopped, kPlayerStatePlaying, Command::Play)) {
        transition(player, kPlayerStatePaused, kPlayerStatePlaying, Command::Resume);
    }
}

void VPPause(Player* player) {
    transition(player, kPlayerStatePlaying, kPlayerStatePaused, Command::Pause);
}

void VPResume(Player* player) {
    transition(player, kPlayerStatePaused, kPlayerStatePlaying, Command::Resume);
}

void VPStop(Player* player) {
    if (!player) {
        return;
    }
    std::unique_lock lock(player->mutex);
    if (player->onEngineThread()) {
        // From the engine's own callback: stop right here.
        if (player->state != kPlayerStateStopped) {
            player->state = kPlayerStateStopped;
            lock.unlock();
            player->apply({Command::Stop, 0, 0});
        }
        return;
    }
    if (player->state != kPlayerStateStopped) {
        player->state = kPlayerStateStopped;
        const std::uint64_t number = queue(*player, Command::Stop);
        player->done.wait(lock, [&] { return player->quit || player->completed >= number; });
        return;
    }
    // Stopping by itself at the end of the media: its callback is made before we return.
    player->done.wait(lock, [&] { return player->quit || !player->stopInFlight; });
}

void VPSeek(Player* player, double seconds, int) {
    if (!player) {
        return;
    }
    std::lock_guard lock(player->mutex);
    ++player->seeksQueued;
    queue(*player, Command::Seek, std::max(seconds, 0.0));
    player->position = std::max(seconds, 0.0);
}

void VPUpdate(Player* player) {
    if (!player) {
        return;
    }
    std::lock_guard lock(player->mutex);
    queue(*player, Command::Update);
}

double VPGetPlayedTime(Player* player) {
    return player ? player->position.load() : 0.0;
}

int VPIsActivate(Player* player) {
    if (!player) {
        return kPlayerStateStopped;
    }
    std::lock_guard lock(player->mutex);
    return player->state;
}

} // namespace velmora::media
