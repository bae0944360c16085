/*
 * Lets tests drive timers by hand: the constructor records itself as the one installed clock. A
 * starting Timer reaches schedule through detail::scheduleOnManualClock, which stores a weak
 * reference, a due time and a sequence number. advance then repeatedly fires the earliest due
 * entry until none is due by the target. Entries whose timer is released or invalid are dropped at
 * each step, not when that happens.
 */
#include "platform/foundation/manual_clock.h"

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"

#include <algorithm>

namespace velmora::foundation {

namespace {

// Only the main thread schedules and fires; the pointer is read there.
ManualClock* installedClock = nullptr;

// A repeating timer of no interval would otherwise fire forever within one advance.
constexpr double kShortestRepeatSeconds = 0.001;

} // namespace

// False tells the caller no clock is installed, so the timer keeps real time.
bool scheduleOnManualClockImpl(const std::shared_ptr<Timer>& timer) {
    if (installedClock == nullptr) {
        return false;
    }
    installedClock->schedule(timer);
    return true;
}

bool detail::scheduleOnManualClock(const std::shared_ptr<Timer>& timer) {
    return scheduleOnManualClockImpl(timer);
}

ManualClock::ManualClock() {
    if (installedClock != nullptr) {
        logMessage(QStringLiteral("manual clock replaces the one installed"));
    }
    installedClock = this;
}

ManualClock::~ManualClock() {
    if (installedClock == this) {
        installedClock = nullptr;
    }
}

void ManualClock::schedule(const std::shared_ptr<Timer>& timer) {
    // A negative interval counts as zero, so a timer is never due before now.
    entries_.push_back({timer, now_ + std::max(0.0, timer->seconds_), nextOrder_++});
}

int ManualClock::waitingTimers() const {
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) {
        const auto timer = e.timer.lock();
        return timer && timer->isValid();
    }));
}

void ManualClock::advance(double seconds) {
    if (!isMainThread()) {
        // The worker blocks until the main thread has advanced, since entries_ and now_ are only
        // touched there.
        performOnMainThread([this, seconds] { advance(seconds); }, true);
        return;
    }
    const double target = now_ + std::max(0.0, seconds);
    for (;;) {
        // Pruned on every pass because a fired callback may invalidate or release timers.
        std::erase_if(entries_, [](const Entry& e) {
            const auto timer = e.timer.lock();
            return !timer || !timer->isValid();
        });
        auto next =
            std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
                // Equal due times fall back to order, so timers due at 1.0 with orders 0 and 1
                // fire 0 first; a rescheduled repeat takes a new order and goes behind them.
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
        if (next == entries_.end() || next->due > target) {
            break;
        }
        // The lock succeeds here because erase_if has just removed every expired entry.
        const std::shared_ptr<Timer> timer = next->timer.lock();
        // The max keeps now_ from moving back when a nested advance inside a callback has already
        // passed this due time.
        now_ = std::max(now_, next->due);
        if (timer->repeats_) {
            // A repeating 0.5 s timer due at 1.0 during advance(1.2) fires at 1.0, moves to 1.5
            // and waits for a later advance.
            next->due += std::max(timer->seconds_, kShortestRepeatSeconds);
            next->order = nextOrder_++;
        } else {
            // Erased before fire, so the iterator is never used after the callback changes
            // entries_.
            entries_.erase(next);
        }
        // The callback may schedule timers or advance the clock itself (from a modal run).
        timer->fire();
    }
    // The clock ends at the target even when no timer was due.
    now_ = std::max(now_, target);
}

} // namespace velmora::foundation
