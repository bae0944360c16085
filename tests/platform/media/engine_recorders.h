/*
 * Gives tests thread-safe places to collect what the media engine reports from its own threads: a
 * recorder counts player callbacks by kind, and a sink keeps the time of each presented frame and
 * each subtitle text. Each one guards its fields with its own mutex and signals its condition
 * variable on every change. The wait helpers all go through waitFor, so they wake on those signals
 * and recheck their condition under that same lock. Two free helpers turn a UTF-8 path into a wide
 * one and look up a subtitle stream's ID.
 */
#pragma once
// What the engine's tests listen with: a callback recorder and a frame sink that keep what
// the engine's thread told them.

#include "platform/media/engine.h"
#include "platform/media/media_info.h"
#include "platform/media/wide_path.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

// A path that fails to convert becomes an empty wide string rather than an error, so callers go on
// with an empty path.
inline std::wstring wide(const std::string& path) {
    return media::utf8ToWidePath(path).value_or(std::wstring());
}

// The ID of the file's first program's subtitle stream at that index, 0 when none.
inline std::uint32_t subtitleIdOf(const std::string& path, std::size_t index) {
    const std::wstring w = wide(path);
    media::MediaFileInfo* info = media::KYXGetMediaFileInfo(w.c_str(), 0);
    std::uint32_t id = 0;
    if (info && !info->programs.empty() && info->programs[0].subtitles.size() > index) {
        id = info->programs[0].subtitles[index].id;
    }
    // Called on every path, including when no info was returned.
    media::KYXReleaseMediaFileInfo(info);
    return id;
}

// Waits up to `seconds` for the condition, checked under the lock.
template <typename Condition>
bool waitFor(std::mutex& mutex, std::condition_variable& changed, double seconds,
             Condition condition) {
    std::unique_lock lock(mutex);
    // The predicate form rechecks after spurious wakeups; the result is false only when the time
    // ran out with the condition still false.
    return changed.wait_for(lock, std::chrono::duration<double>(seconds), condition);
}

struct CallbackRecorder {
    std::mutex mutex;
    std::condition_variable changed;
    int ticks = 0;
    int stops = 0;
    int others = 0;
    std::vector<std::thread::id> threads;
    std::function<void()> during; // run inside each callback

    // The user pointer must be the recorder that attach installed. The hook runs before the lock
    // is taken, so it may call into the player without holding the recorder's mutex. Then the
    // message is counted as a tick, a stop or something else, and the calling thread's ID is kept.
    static int callback(void* user, std::uint32_t message, std::uintptr_t wparam, std::intptr_t) {
        auto* self = static_cast<CallbackRecorder*>(user);
        if (self->during) {
            self->during();
        }
        std::lock_guard lock(self->mutex);
        if (message == media::kPlayerMessage && wparam == media::kPlayerPlaying) {
            ++self->ticks;
        } else if (message == media::kPlayerMessage && wparam == media::kPlayerStopped) {
            ++self->stops;
        } else {
            ++self->others;
        }
        self->threads.push_back(std::this_thread::get_id());
        self->changed.notify_all();
        return 0;
    }

    // Installs the static callback and this recorder as its user pointer, so the recorder has to
    // stay alive while the player can still call back.
    void attach(media::Player* player) {
        media::VPSetCallBackPtr(player, &CallbackRecorder::callback);
        media::VPSetCallBack(player, this);
    }
    bool waitStops(int count, double seconds = 10) {
        return waitFor(mutex, changed, seconds, [&] { return stops >= count; });
    }
    bool waitTicks(int count, double seconds = 5) {
        return waitFor(mutex, changed, seconds, [&] { return ticks >= count; });
    }
    int stopCount() {
        std::lock_guard lock(mutex);
        return stops;
    }
    int tickCount() {
        std::lock_guard lock(mutex);
        return ticks;
    }
};

struct RecordingSink : media::FrameSink {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<double> times;
    std::vector<std::string> texts;
    media::VideoFrame last;

    // Every frame's time is kept, but the frame itself replaces the previous one, so last holds
    // only the newest.
    void presentFrame(media::VideoFrame frame) override {
        std::lock_guard lock(mutex);
        times.push_back(frame.seconds);
        last = std::move(frame);
        changed.notify_all();
    }
    void presentSubtitle(const std::string& text) override {
        std::lock_guard lock(mutex);
        texts.push_back(text);
        changed.notify_all();
    }
    std::size_t frameCount() {
        std::lock_guard lock(mutex);
        return times.size();
    }
    // Only the newest frame time is tested, so a wanted frame that a later one has already
    // followed is not found.
    bool waitFrame(std::function<bool(double)> wanted, double seconds = 5) {
        return waitFor(mutex, changed, seconds,
                       [&] { return !times.empty() && wanted(times.back()); });
    }
};

} // namespace velmora::testing
