#pragma once
// One conversion: the task's program demuxed and decoded, scaled, re-timed, resampled,
// encoded and muxed into the output file.

#include "platform/media/task_item.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

namespace velmora::converter {

// Shared between the converting thread and the link thread.
class Control {
public:
    void pause();
    void resume();
    void abort();
    bool aborted() const { return aborted_; }
    // Blocks while paused; false once aborted.
    bool waitWhilePaused();

    // Progress: seconds done out of the length; 100 only once the trailer is written.
    void setDone(double seconds, double length);
    void finish();
    int percent() const { return percent_; }
    unsigned secondsLeft() const { return secondsLeft_; }

private:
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

// Converts; on failure answers false with a reason and leaves no output behind.
bool convert(const media::TaskItem& task, Control& control, std::string* error);

} // namespace velmora::converter
