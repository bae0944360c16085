#pragma once
// The main thread and its run loop (Qt's event loop of the application object): the
// main-thread test, hand-over of work to the main thread, timers and modal runs.

#include <QEventLoop>

#include <atomic>
#include <functional>
#include <memory>

class QTimer;

namespace velmora::foundation {

class ManualClock;

// YES on the thread of the application object (the process's first thread when there is
// none yet).
bool isMainThread();

// Runs the function on the main thread, handed over in order. On the main thread itself it
// runs at once. With wait the call returns after the function has run. NO when there is no
// application object to hand over to (nothing runs then).
bool performOnMainThread(std::function<void()> function, bool wait);

// Runs the main loop until the condition holds or the time limit passes; answers the
// condition. Main thread only; for waits that must keep the loop alive, and for tests.
bool runLoopUntil(const std::function<bool()>& condition, int timeLimitMs);

// A timer on the main run loop; it fires on the main thread, also during modal runs, and
// a worker may schedule one without waiting for the main thread. The
// run loop keeps a scheduled timer alive until it is invalidated or, when not repeating,
// has fired.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    static std::shared_ptr<Timer> scheduledTimer(double seconds, bool repeats,
                                                 std::function<void(Timer&)> fire);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Stops the timer; from any thread. Once it returns the callback is not started again.
    void invalidate();
    bool isValid() const { return valid_; }
    double timeInterval() const { return seconds_; }

private:
    friend class ManualClock;
    Timer(double seconds, bool repeats, std::function<void(Timer&)> fire);
    void start();
    void fire();

    const double seconds_;
    const bool repeats_;
    std::function<void(Timer&)> fire_;
    std::atomic<bool> valid_{true};
    QTimer* timer_ = nullptr;
    std::shared_ptr<Timer> self_;
};

// A modal run of the main loop: run() returns the response given to stop(). Timers and
// handed-over work go on during it.
class ModalRun {
public:
    int run();
    void stop(int response);
    bool isRunning() const { return loop_.isRunning(); }

private:
    QEventLoop loop_;
};

namespace detail {
// Runs the function on the main thread once the loop has handled the work already waiting.
bool performOnMainThreadWhenIdle(std::function<void()> function);
} // namespace detail

} // namespace velmora::foundation
