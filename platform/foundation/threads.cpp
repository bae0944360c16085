#include "platform/foundation/threads.h"

#include "platform/foundation/log.h"

#include <QHash>

#include <thread>

namespace velmora::foundation {

RecursiveLock& lockForToken(const QString& token) {
    static std::mutex mutex;
    static auto* locks = new QHash<QString, RecursiveLock*>;
    std::lock_guard guard(mutex);
    RecursiveLock*& lock = (*locks)[token];
    if (lock == nullptr) {
        lock = new RecursiveLock;
    }
    return *lock;
}

std::shared_ptr<Thread> Thread::detach(std::function<void(Thread&)> body) {
    std::shared_ptr<Thread> thread(new Thread);
    std::thread([thread, body = std::move(body)] {
        try {
            body(*thread);
        } catch (const std::exception& e) {
            logMessage(QStringLiteral("worker thread raised: %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            logMessage(QStringLiteral("worker thread raised"));
        }
        thread->finished_ = true;
    }).detach();
    return thread;
}

} // namespace velmora::foundation
