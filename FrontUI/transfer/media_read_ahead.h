#pragma once

// The media checks of the files a run sends as they are, made ahead of the copies on a few
// threads of their own: a check takes about as long as copying a small song, so a run that
// made each one before its copy would take twice as long.

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velmora::transfer {

class MediaReadAhead {
public:
    // Starts checking the paths in their order with check, on up to threads threads.
    MediaReadAhead(std::function<bool(const QString&)> check, QStringList paths, int threads);
    // Stops the checks not begun and waits for those under way.
    ~MediaReadAhead();
    MediaReadAhead(const MediaReadAhead&) = delete;
    MediaReadAhead& operator=(const MediaReadAhead&) = delete;

    // The path's answer, waiting for its check (made here when no thread has begun it yet);
    // nothing for a path that is not among those given.
    std::optional<bool> readable(const QString& path);

private:
    enum State : int { kWaiting, kChecking, kReadable, kUnreadable };
    void work();
    // Checks the path at index when nobody has begun it; NO when somebody has.
    bool checkIfWaiting(qsizetype index);

    const std::function<bool(const QString&)> check_;
    const QStringList paths_;
    QHash<QString, qsizetype> index_;
    std::unique_ptr<std::atomic<int>[]> states_;
    std::atomic<qsizetype> next_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable checked_;
    std::vector<std::thread> threads_;
};

} // namespace velmora::transfer
