#pragma once
// What the link thread and the converting thread share about one job: pause, abort and
// progress. Defined in full here because the converter's executable and its engine module
// each compile it (the executable exports nothing to the module).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmora::converter {

class Control {
public:
    void pause() {
        std::lock_guard lock(mutex_);
        if (!paused_) {
            paused_ = true;
            pausedAt_ = now();
        }
    }
    void resume() {
        {
            std::lock_guard lock(mutex_);
            if (paused_) {
                paused_ = false;
                pausedFor_ += now() - pausedAt_;
            }
        }
        changed_.notify_all();
    }
    void abort() {
        {
            std::lock_guard lock(mutex_);
            aborted_ = true;
        }
        changed_.notify_all();
    }
    bool aborted() const { return aborted_; }
    // Blocks while paused; false once aborted.
    bool waitWhilePaused() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !paused_ || aborted_; });
        return !aborted_;
    }

    // Progress: seconds done out of the length; 100 only once the trailer is written.
    void setDone(double seconds, double length) {
        std::lock_guard lock(mutex_);
        if (startedAt_ < 0)
            startedAt_ = now();
        const double fraction = length > 0 ? std::clamp(seconds / length, 0.0, 1.0) : 0.0;
        percent_ = std::min(99, int(fraction * 100));
        const double spent = now() - startedAt_ - pausedFor_;
        if (fraction > 0.001)
            secondsLeft_ = unsigned(std::max(0.0, spent / fraction - spent));
    }
    void finish() {
        secondsLeft_ = 0;
        percent_ = 100;
    }
    int percent() const { return percent_; }
    unsigned secondsLeft() const { return secondsLeft_; }

private:
    static double now() {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool paused_ = false;
    std::atomic<bool> aborted_{false};
    std::atomic<int> percent_{0};
    std::atomic<unsigned> secondsLeft_{0};
    double startedAt_ = -1;
    double pausedFor_ = 0;
    double pausedAt_ = 0;
};

} // namespace velmora::converter
