/*
 * Runs one media check per path on worker threads ahead of the callers who need the answers. Each
 * path's state leaves "waiting" through a compare-exchange, so only one thread checks it: a worker
 * taking the next index, or a caller of readable that gets there first. The answer is stored under
 * the mutex and announced on the condition variable that readable waits on.
 */
#include "FrontUI/transfer/media_read_ahead.h"

#include <algorithm>

namespace velmora::transfer {

MediaReadAhead::MediaReadAhead(std::function<bool(const QString&)> check, QStringList paths,
                               int threads)
    : check_(std::move(check)), paths_(std::move(paths)),
      states_(std::make_unique<std::atomic<int>[]>(size_t(paths_.size()))) {
    for (qsizetype i = 0; i < paths_.size(); ++i) {
        states_[size_t(i)] = kWaiting;
        index_.insert(paths_[i], i);
    }
    // At least one thread, and no more than there are paths: three paths with eight threads asked
    // start three workers, and no paths start none.
    const qsizetype count = std::min<qsizetype>(std::max(threads, 1), paths_.size());
    for (qsizetype t = 0; t < count; ++t)
        threads_.emplace_back([this] { work(); });
}

MediaReadAhead::~MediaReadAhead() {
    stop_ = true;
    for (std::thread& thread : threads_)
        thread.join();
}

bool MediaReadAhead::checkIfWaiting(qsizetype index) {
    int waiting = kWaiting;
    if (!states_[size_t(index)].compare_exchange_strong(waiting, kChecking))
        return false;
    const bool readable = check_(paths_[index]);
    {
        // Stored under the mutex so that a waiter cannot test the state and then miss this
        // notification between its test and its wait.
        std::lock_guard lock(mutex_);
        states_[size_t(index)] = readable ? kReadable : kUnreadable;
    }
    checked_.notify_all();
    return true;
}

void MediaReadAhead::work() {
    while (!stop_) {
        const qsizetype index = next_++;
        if (index >= paths_.size())
            return;
        checkIfWaiting(index);
    }
}

std::optional<bool> MediaReadAhead::readable(const QString& path) {
    const auto found = index_.constFind(path);
    if (found == index_.cend())
        return std::nullopt;
    const qsizetype index = *found;
    checkIfWaiting(index);
    std::unique_lock lock(mutex_);
    checked_.wait(lock, [&] { return states_[size_t(index)] >= kReadable; });
    return states_[size_t(index)] == kReadable;
}

} // namespace velmora::transfer
