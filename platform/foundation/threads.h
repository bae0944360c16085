#pragma once
// Worker threads and recursive locks.

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora::foundation {

// A recursive lock: the thread holding it may take it again.
class RecursiveLock {
public:
    void lock() {
        mutex_.lock();
        taken();
    }
    void unlock() {
        if (--depth_ == 0)
            owner_ = std::thread::id();
        mutex_.unlock();
    }
    bool try_lock() {
        if (!mutex_.try_lock())
            return false;
        taken();
        return true;
    }
    // How many times the calling thread holds the lock (0 when it does not).
    int heldByThisThread() const {
        return owner_.load() == std::this_thread::get_id() ? depth_ : 0;
    }

private:
    void taken() {
        if (depth_++ == 0)
            owner_ = std::this_thread::get_id();
    }

    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0; // changed only by the holder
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

// Lets go of every hold the calling thread has on a lock for its scope and takes them all
// back at its end: slow work done inside a caller's lock that others must not wait for.
class Unsynchronized {
public:
    explicit Unsynchronized(RecursiveLock& lock);
    explicit Unsynchronized(const QString& token);
    ~Unsynchronized();
    Unsynchronized(const Unsynchronized&) = delete;
    Unsynchronized& operator=(const Unsynchronized&) = delete;

private:
    RecursiveLock& lock_;
    int released_ = 0;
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
