#pragma once
// A clock for tests: while one is installed, every Timer started waits for advance() instead
// of real time, and fires on the main thread in the order of its due time (modal runs
// included, since advance may be called from inside one).

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::foundation {

class Timer;

class ManualClock {
public:
    // Installs the clock; one at a time. Timers started before keep real time.
    ManualClock();
    // Uninstalls it; timers still waiting on it never fire.
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    // Moves the clock on by the seconds and fires every timer due by then, earliest first
    // (equal times in the order they were scheduled). From a worker the call is handed to the
    // main thread and waited for.
    void advance(double seconds);
    // Seconds since the clock was installed.
    double now() const { return now_; }
    // Valid timers still waiting on the clock.
    int waitingTimers() const;

private:
    friend bool scheduleOnManualClockImpl(const std::shared_ptr<Timer>& timer);
    struct Entry {
        std::weak_ptr<Timer> timer;
        double due = 0;
        std::uint64_t order = 0;
    };
    void schedule(const std::shared_ptr<Timer>& timer);

    double now_ = 0;
    std::uint64_t nextOrder_ = 0;
    std::vector<Entry> entries_;
};

namespace detail {
// Hands a starting timer to the installed clock; NO when none is installed. Main thread.
bool scheduleOnManualClock(const std::shared_ptr<Timer>& timer);
} // namespace detail

} // namespace velmora::foundation
