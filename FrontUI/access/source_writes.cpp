#include "FrontUI/access/source_writes.h"

#include "platform/foundation/alerts.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace velmora::access {

namespace {

struct Job {
    std::function<bool()> write;
    std::function<void(bool)> answered;
};

struct Queue {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<Job> jobs;
    bool draining = false;
};

Queue& queue() {
    static Queue* q = new Queue; // outlives the workers still draining at exit
    return *q;
}

// The one worker that drains the queue; it ends when the queue is empty.
void drain() {
    Queue& q = queue();
    for (;;) {
        Job job;
        {
            std::lock_guard lock(q.mutex);
            if (q.jobs.empty()) {
                q.draining = false;
                q.idle.notify_all();
                return;
            }
            job = std::move(q.jobs.front());
            q.jobs.pop_front();
        }
        const bool written = job.write();
        if (job.answered)
            foundation::performOnMainThread(
                [answered = std::move(job.answered), written] { answered(written); }, false);
    }
}

} // namespace

void writeToSource(std::function<bool()> write, std::function<void(bool)> answered) {
    Queue& q = queue();
    {
        std::lock_guard lock(q.mutex);
        q.jobs.push_back({std::move(write), std::move(answered)});
        if (q.draining)
            return;
        q.draining = true;
    }
    foundation::Thread::detach([](foundation::Thread&) { drain(); });
}

bool waitForSourceWrites(int timeoutMs) {
    Queue& q = queue();
    std::unique_lock lock(q.mutex);
    const auto done = [&q] { return !q.draining; };
    if (timeoutMs < 0) {
        q.idle.wait(lock, done);
        return true;
    }
    return q.idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

void alertUnsavedChange() {
    foundation::logMessage(QStringLiteral("a change could not be written back to its source"));
    // Refusals that come while the message is up (a burst of edits to a device that went read
    // only) are told by it: the user answers one message, not one stacked over another.
    static bool showing = false;
    if (showing)
        return;
    showing = true;
    foundation::Alert alert;
    alert.messageText =
        foundation::localizedString(QStringLiteral("The change could not be saved."));
    alert.informativeText = foundation::localizedString(
        QStringLiteral("The item shows again what the device or the library holds."));
    foundation::runModalAlert(alert);
    showing = false;
}

} // namespace velmora::access
