#pragma once
// Holds the calls that pass it (a device write, a read of a slow device) until the test opens
// it, or for a limit at most, so that a window waiting on a held call is slow, not stuck.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmora::testing {

class HeldGate {
public:
    // A call held past the limit goes on; with openOnTimeout it opens the gate for every call.
    explicit HeldGate(std::chrono::milliseconds limit, bool openOnTimeout = false)
        : limit_(limit), openOnTimeout_(openOnTimeout) {}

    // Called on the caller's thread: waits until the gate opens or the limit passes.
    void wait() {
        std::unique_lock lock(mutex_);
        ++held_;
        ++waiting_;
        if (!opened_.wait_for(lock, limit_, [this] { return open_; }) && openOnTimeout_)
            open_ = true;
        --waiting_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    // Calls that came to the gate so far.
    int held() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    // A call is waiting now, the gate not open.
    bool holding() {
        std::lock_guard lock(mutex_);
        return waiting_ > 0 && !open_;
    }

private:
    const std::chrono::milliseconds limit_;
    const bool openOnTimeout_;
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int held_ = 0;
    int waiting_ = 0;
};

} // namespace velmora::testing
