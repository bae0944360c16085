#pragma once
// Worker threads and recursive locks.

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace velmora::foundation {

// A recursive lock: the thread holding it may take it again.
class RecursiveLock {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};

// The process-wide lock of a token string ("transfer_lock" ...): the same lock for the
// same text, created on first use and never freed.
RecursiveLock& lockForToken(const QString& token);

// Holds a lock for its scope; released also when an exception passes.
class Synchronized {
public:
    explicit Synchronized(RecursiveLock& lock) : guard_(lock) {}
    explicit Synchronized(const QString& token) : guard_(lockForToken(token)) {}

private:
    std::lock_guard<RecursiveLock> guard_;
};

// A detached worker thread. The body gets the thread, to look at its cancel flag.
class Thread {
public:
    static std::shared_ptr<Thread> detach(std::function<void(Thread&)> body);
    // Waits until every detached worker has ended, at most timeoutMs; true when none runs.
    // Called before the application object goes, so no worker posts to a destroyed one.
    static bool waitForDetached(int timeoutMs);

    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    bool isFinished() const { return finished_; }

private:
    Thread() = default;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};
};

} // namespace velmora::foundation
