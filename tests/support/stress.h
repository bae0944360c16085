#pragma once
// What the stress and timing tests share: whether a sanitizer slows the run, sizes from the
// environment, and a watchdog that turns a hang into a failure.

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace velmora::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// The longest the main loop may stand still in a test that proves the window answers. A
// sanitizer makes a click's own repaint several times slower; a window that waited for the work
// would stand still for seconds either way.
inline constexpr int kAnswersWithinMs = kSanitized ? 400 : 100;

inline int envNumber(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Aborts the process when the run has not finished by the deadline, naming the stage it was
// in: a deadlock must fail the test, not stall it.
class Watchdog {
public:
    explicit Watchdog(int seconds)
        : thread_([this, seconds] {
              std::unique_lock lock(mutex_);
              if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
                  std::fprintf(stderr, "stress run still going after %d s (stage: %s): hung\n",
                               seconds, stage_);
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    void stage(const char* name) {
        std::lock_guard lock(mutex_);
        stage_ = name;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    const char* stage_ = "start";
    std::thread thread_;
};

} // namespace velmora::testing
