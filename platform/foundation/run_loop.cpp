/*
 * Moves work onto the main thread and runs timers and nested loops there, all on Qt's event loop
 * of the application object. A call from another thread is wrapped in a CallEvent and posted to
 * one Dispatcher that lives on the application's thread. The Dispatcher runs the call with
 * exceptions caught, then fulfils the promise that a waiting caller blocks on. A Timer keeps a
 * reference to itself in self_ from scheduling until it is invalidated or a one-shot has fired. It
 * starts on the main thread, on a manual clock or on a QTimer whose callback holds only a weak
 * reference.
 */
#include "platform/foundation/run_loop.h"

#include "platform/foundation/log.h"
#include "platform/foundation/manual_clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>

#include <future>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

// Under ThreadSanitizer: the hand-over of a call to the main thread is ordered inside Qt's
// event queue, which is not instrumented, so the queue's release and acquire are told to the
// sanitizer by hand.
#if defined(__SANITIZE_THREAD__)
#define VELMORA_TSAN_HANDOVER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMORA_TSAN_HANDOVER 1
#endif
#endif

#ifdef VELMORA_TSAN_HANDOVER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace velmora::foundation {

namespace {

void handedOver([[maybe_unused]] void* event) {
#ifdef VELMORA_TSAN_HANDOVER
    __tsan_release(event);
#endif
}

void takenOver([[maybe_unused]] void* event) {
#ifdef VELMORA_TSAN_HANDOVER
    __tsan_acquire(event);
#endif
}

// Registered once during static initialisation, so every CallEvent carries the same type number
// and no other event of the process gets it.
const QEvent::Type callEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

struct CallEvent : QEvent {
    CallEvent(std::function<void()> f, std::shared_ptr<std::promise<void>> d)
        : QEvent(callEventType), function(std::move(f)), done(std::move(d)) {}
    std::function<void()> function;
    // Null when the caller does not wait.
    std::shared_ptr<std::promise<void>> done;
};

// Exceptions stop here and are only logged, so a failing call does not unwind through Qt's event
// dispatch and a waiting caller's promise is still set afterwards.
void runGuarded(const std::function<void()>& function) {
    try {
        function();
    } catch (const std::exception& e) {
        logMessage(QStringLiteral("main-thread call raised: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        logMessage(QStringLiteral("main-thread call raised"));
    }
}

// Receives the handed-over calls on the main thread.
class Dispatcher : public QObject {
public:
    bool event(QEvent* e) override {
        // Before the event's first field is read: its type was written by the handing thread.
        takenOver(e);
        // Events that are not calls keep QObject's own handling.
        if (e->type() != callEventType) {
            return QObject::event(e);
        }
        auto* call = static_cast<CallEvent*>(e);
        runGuarded(call->function);
        if (call->done) {
            // Set only after the function has returned, so a caller waiting in handOver sees its
            // effects when it wakes.
            call->done->set_value();
        }
        return true;
    }
};

// Never freed: it must outlive every thread that may still hand work over.
Dispatcher* dispatcher() {
    static std::mutex mutex;
    static Dispatcher* instance = nullptr;
    std::lock_guard lock(mutex);
    auto* app = QCoreApplication::instance();
    // Nothing is created without an application object, so a later call made once one exists still
    // gets a Dispatcher.
    if (app == nullptr) {
        return nullptr;
    }
    if (instance == nullptr) {
        instance = new Dispatcher;
        // Moved to the application's thread so its events are delivered there, whichever thread
        // happened to create it.
        instance->moveToThread(app->thread());
    }
    return instance;
}

bool handOver(std::function<void()> function, bool wait, int priority) {
    Dispatcher* target = dispatcher();
    if (target == nullptr) {
        logMessage(QStringLiteral("no application object: main-thread call dropped"));
        return false;
    }
    // Only a waiting call gets a promise. The future is taken before posting, because after
    // postEvent the event belongs to Qt and may already have been run and deleted.
    auto done = wait ? std::make_shared<std::promise<void>>() : nullptr;
    auto finished = done ? done->get_future() : std::future<void>();
    auto* call = new CallEvent(std::move(function), done);
    // Marked before postEvent, since the event may be delivered and read the moment it is queued.
    handedOver(call);
    // Posted events of higher priority are delivered first, so the low priority used by
    // performOnMainThreadWhenIdle lets already-queued normal calls go ahead.
    QCoreApplication::postEvent(target, call, priority);
    if (wait) {
        finished.wait();
    }
    return true;
}

} // namespace

bool isMainThread() {
    if (auto* app = QCoreApplication::instance()) {
        return QThread::currentThread() == app->thread();
    }
    // Without an application object, the main thread is the one whose Linux thread id equals the
    // process id, that is, the process's first thread.
    return ::syscall(SYS_gettid) == ::getpid();
}

bool performOnMainThread(std::function<void()> function, bool wait) {
    // On the main thread the function runs at once, ahead of anything already queued, and wait
    // makes no difference.
    if (isMainThread()) {
        runGuarded(function);
        return true;
    }
    return handOver(std::move(function), wait, Qt::NormalEventPriority);
}

bool detail::performOnMainThreadWhenIdle(std::function<void()> function) {
    return handOver(std::move(function), false, Qt::LowEventPriority);
}

bool runLoopUntil(const std::function<bool()>& condition, int timeLimitMs) {
    if (condition()) {
        return true;
    }
    QEventLoop loop;
    QTimer poll;
    QTimer limit;
    // Nothing signals a change of the condition, so it is polled every 5 ms. The limit timer ends
    // the loop otherwise, and the condition is read once more for the answer.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition()) {
            loop.quit();
        }
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] { loop.quit(); });
    poll.start(5);
    limit.setSingleShot(true);
    // With a timeLimitMs of 200, the loop quits after about 40 polls at most.
    limit.start(timeLimitMs);
    loop.exec();
    return condition();
}

Timer::Timer(double seconds, bool repeats, std::function<void(Timer&)> fire)
    : seconds_(seconds), repeats_(repeats), fire_(std::move(fire)) {}

Timer::~Timer() {
    if (timer_ == nullptr) {
        return;
    }
    // A QTimer is deleted on its own thread; from another thread its deletion is queued to it
    // through deleteLater.
    if (isMainThread()) {
        delete timer_;
    } else {
        timer_->deleteLater();
    }
}

std::shared_ptr<Timer> Timer::scheduledTimer(double seconds, bool repeats,
                                             std::function<void(Timer&)> fire) {
    std::shared_ptr<Timer> timer(new Timer(seconds, repeats, std::move(fire)));
    // Keeps the timer alive for the run loop even when the caller drops the returned pointer.
    timer->self_ = timer;
    // Started without waiting, so a worker does not block. If invalidate() comes before the start
    // runs, start() only drops the self-reference.
    performOnMainThread([timer] { timer->start(); }, false);
    return timer;
}

void Timer::start() {
    if (!valid_) {
        self_.reset();
        return;
    }
    // When a manual clock takes the timer, that clock drives it and no QTimer is made.
    if (detail::scheduleOnManualClock(shared_from_this())) {
        return;
    }
    timer_ = new QTimer;
    timer_->setSingleShot(!repeats_);
    timer_->setTimerType(Qt::PreciseTimer);
    // A weak reference, so the QTimer never keeps the Timer alive; a timeout that comes after the
    // Timer is gone does nothing.
    QObject::connect(timer_, &QTimer::timeout, timer_, [weak = weak_from_this()] {
        if (auto timer = weak.lock()) {
            timer->fire();
        }
    });
    // Seconds become whole milliseconds, with negatives clamped to zero: 0.0025 s gives 2 ms.
    timer_->start(static_cast<int>(std::max(0.0, seconds_) * 1000.0));
}

void Timer::fire() {
    if (!valid_) {
        return;
    }
    // Keeps the timer alive through its own callback, which may drop the last reference.
    const std::shared_ptr<Timer> keep = shared_from_this();
    // A one-shot is made invalid before its callback runs, so isValid() reads NO inside the
    // callback and a second timeout cannot run it again.
    if (!repeats_) {
        valid_ = false;
    }
    fire_(*this);
    // Also true when the callback invalidated a repeating timer; then its QTimer stops and the run
    // loop's reference is dropped.
    if (!valid_) {
        if (timer_ != nullptr) {
            timer_->stop();
        }
        self_.reset();
    }
}

void Timer::invalidate() {
    // The exchange lets only the first of several invalidating calls go on.
    if (!valid_.exchange(false)) {
        return;
    }
    std::weak_ptr<Timer> weak = weak_from_this();
    // timer_ and self_ are touched only on the main thread, so stopping and releasing are handed
    // there; the weak reference skips a timer that has ended meanwhile.
    performOnMainThread(
        [weak] {
            if (auto timer = weak.lock()) {
                if (timer->timer_ != nullptr) {
                    timer->timer_->stop();
                }
                timer->self_.reset();
            }
        },
        false);
}

int ModalRun::run() {
    return loop_.exec();
}

void ModalRun::stop(int response) {
    // exit() makes the exec() in run() return this response once control gets back to the loop.
    loop_.exit(response);
}

} // namespace velmora::foundation
