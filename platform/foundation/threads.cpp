/*
 * Keeps a process-wide count of detached worker threads so that shutdown can wait for them, and
 * maps token strings to recursive locks that live for the whole process. Thread::detach raises the
 * count before a worker starts, and the worker lowers it when its body ends, waking
 * waitForDetached at zero. Unsynchronized drops every hold the calling thread has on a lock and
 * takes the same number back on destruction.
 */
#include "platform/foundation/threads.h"

#include "platform/foundation/log.h"

#include <QHash>

#include <chrono>
#include <condition_variable>
#include <thread>

namespace velmora::foundation {

namespace {

struct Running {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

// Never destroyed: workers may still end while the process exits.
Running& running() {
    static auto* r = new Running;
    return *r;
}

} // namespace

RecursiveLock& lockForToken(const QString& token) {
    static std::mutex mutex;
    static auto* locks = new QHash<QString, RecursiveLock*>;
    std::lock_guard guard(mutex);
    // operator[] inserts a null entry for a new token, which is filled at once, so the same text
    // always yields the same lock.
    RecursiveLock*& lock = (*locks)[token];
    if (lock == nullptr) {
        lock = new RecursiveLock;
    }
    return *lock;
}

Unsynchronized::Unsynchronized(RecursiveLock& lock) : lock_(lock) {
    // held is read once, before any unlock. With a depth of 3, the loop unlocks three times and
    // released_ ends at 3 for the destructor to take back.
    for (int held = lock_.heldByThisThread(); released_ < held; ++released_)
        lock_.unlock();
}

Unsynchronized::Unsynchronized(const QString& token) : Unsynchronized(lockForToken(token)) {}

Unsynchronized::~Unsynchronized() {
    for (; released_ > 0; --released_)
        lock_.lock();
}

std::shared_ptr<Thread> Thread::detach(std::function<void(Thread&)> body) {
    std::shared_ptr<Thread> thread(new Thread);
    {
        std::lock_guard guard(running().mutex);
        // Counted before the thread starts, so a waitForDetached called right after detach cannot
        // see zero.
        ++running().count;
    }
    std::thread([thread, body = std::move(body)] {
        try {
            body(*thread);
        } catch (const std::exception& e) {
            logMessage(QStringLiteral("worker thread raised: %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            logMessage(QStringLiteral("worker thread raised"));
        }
        thread->finished_ = true;
        std::lock_guard guard(running().mutex);
        if (--running().count == 0)
            running().ended.notify_all();
    }).detach();
    return thread;
}

bool Thread::waitForDetached(int timeoutMs) {
    std::unique_lock lock(running().mutex);
    return running().ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [] { return running().count == 0; });
}

} // namespace velmora::foundation
