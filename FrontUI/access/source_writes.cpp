/*
 * Serializes writes of changes back to their source through one queue, drained by at most one
 * worker thread at a time, and removes chosen items in one batch. writeToSource queues a job and
 * starts a detached worker only when none is draining. drain takes all pending jobs at once and
 * runs them inside one WriteBatch; after finish() it tells each job's callback, on the main
 * thread, whether its own range of changes was written. waitForSourceWrites blocks on the same
 * mutex until the draining flag clears. removeItems repeats the before/after change counting on
 * the calling thread.
 */
#include "FrontUI/access/source_writes.h"

#include "FrontUI/access/operations/stored_handlers.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"
#include "platform/medialibrary/media_library.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace velmora::access {

namespace {

// write answers whether it accepted the change; answered, when set, receives whether it was
// written and why not.
struct Job {
    std::function<bool()> write;
    WriteAnswer answered;
};

struct Queue {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<Job> jobs;
    // True while a worker runs drain. It is set in writeToSource and cleared in drain, both under
    // mutex, so no second worker starts while one is running.
    bool draining = false;
};

Queue& queue() {
    static Queue* q = new Queue; // outlives the workers still draining at exit
    return *q;
}

// The one worker that drains the queue; it ends when the queue is empty. The jobs waiting
// are taken together: their device changes apply in order, then each device is written once.
void drain() {
    Queue& q = queue();
    for (;;) {
        std::deque<Job> jobs;
        {
            std::lock_guard lock(q.mutex);
            // The emptiness test and clearing draining happen in one locked step. A job pushed by
            // writeToSource is therefore either taken by this loop or finds draining false and
            // starts a new worker.
            if (q.jobs.empty()) {
                q.draining = false;
                q.idle.notify_all();
                return;
            }
            // The whole deque is taken at once and the lock released, so new jobs can queue while
            // these run; the next turn of the loop takes them.
            jobs.swap(q.jobs);
        }
        std::vector<bool> taken;
        std::vector<std::pair<int, int>> changes;
        std::vector<QString> refusals;
        medialibrary::MediaLibrary::WriteBatch batch;
        const CompiledHandlersScope compiled;
        for (Job& job : jobs) {
            // The batch's change count before and after each write gives the range of changes that
            // job made. outcome later judges just that range, so one job's failed changes do not
            // mark the others.
            const int before = batch.changes();
            takeChangeRefusal(); // not an earlier job's
            taken.push_back(job.write());
            refusals.push_back(taken.back() ? QString() : takeChangeRefusal());
            changes.emplace_back(before, batch.changes());
        }
        batch.finish();
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            const medialibrary::Status reached = batch.outcome(changes[i].first, changes[i].second);
            const bool written = taken[i] && reached;
            // A written job gets an empty reason. A job that accepted its change but whose changes
            // failed gets the batch's error. A job that refused gets the refusal it left.
            const QString why = written ? QString() : taken[i] ? reached.error : refusals[i];
            if (jobs[i].answered)
                foundation::performOnMainThread([answered = std::move(jobs[i].answered), written,
                                                 why] { answered(written, why); },
                                                false);
        }
    }
}

} // namespace

void writeToSource(std::function<bool()> write, WriteAnswer answered) {
    Queue& q = queue();
    {
        std::lock_guard lock(q.mutex);
        q.jobs.push_back({std::move(write), std::move(answered)});
        // The running worker finds this job when it next looks at the queue.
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
    // A negative timeout waits without limit. Otherwise the answer is whether the queue drained in
    // time; jobs queued during the wait keep draining true and lengthen it.
    if (timeoutMs < 0) {
        q.idle.wait(lock, done);
        return true;
    }
    return q.idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

void alertUnsavedChange(const QString& why) {
    foundation::logMessage(
        QStringLiteral("a change could not be written back to its source: %1").arg(why));
    // Refusals that come while the message is up (a burst of edits to a device that went read
    // only) are told by it: the user answers one message, not one stacked over another.
    static bool showing = false;
    if (showing)
        return;
    showing = true;
    foundation::Alert alert;
    alert.messageText =
        foundation::localizedString(QStringLiteral("The change could not be saved."));
    alert.informativeText =
        why.isEmpty()
            ? foundation::localizedString(
                  QStringLiteral("The item shows again what the device or the library holds."))
            : foundation::localizedString(
                  QStringLiteral("%1 The item shows again what the device or the library holds."))
                  .arg(why);
    foundation::runModalAlert(alert);
    showing = false;
}

Removal removeItems(const FileStubList& chosen) {
    Removal out;
    std::vector<bool> taken;
    std::vector<std::pair<int, int>> changes;
    medialibrary::MediaLibrary::WriteBatch batch;
    const CompiledHandlersScope compiled;
    // Looked up again inside the batch: a change that landed since the user chose them counts.
    FileStubList items;
    // heldAs[i] belongs to items[i], since both are appended together.
    QStringList heldAs;
    for (const FileStubPtr& item : chosen) {
        if (const std::optional<QString> id = item->heldAs()) {
            items.push_back(item);
            heldAs.append(*id);
        } else {
            // Items with no heldAs are not asked to remove anything; they are only listed in gone.
            out.gone.push_back(item);
        }
    }
    QString refusal;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int before = batch.changes();
        takeChangeRefusal(); // not an earlier change's
        taken.push_back(items[i]->remove(heldAs[qsizetype(i)]));
        // Only the first refusal is kept.
        if (!taken.back() && refusal.isEmpty())
            refusal = takeChangeRefusal();
        changes.emplace_back(before, batch.changes());
    }
    batch.finish();
    out.leftBehind = batch.leftBehind().join(QLatin1Char(' '));
    // Each item answers for its own device: another device's failed write keeps only its own.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const medialibrary::Status written = batch.outcome(changes[i].first, changes[i].second);
        (taken[i] && written ? out.removed : out.kept).push_back(items[i]);
        // out.why takes the first failed write's error; a refusal is used only when no write
        // failed.
        if (!written && out.why.isEmpty())
            out.why = written.error;
    }
    if (out.why.isEmpty())
        out.why = refusal;
    return out;
}

void alertUndeleted(const Removal& removal) {
    // With nothing kept and no files left behind, no message appears.
    if (removal.kept.empty() && removal.leftBehind.isEmpty())
        return;
    foundation::Alert alert;
    // Every item was removed but some files stayed; the message lists them.
    if (removal.kept.empty()) {
        alert.messageText = foundation::localizedString(
            QStringLiteral("The items were deleted, but not all of their files were removed."));
        alert.informativeText = removal.leftBehind;
        foundation::runModalAlert(alert);
        return;
    }
    foundation::logMessage(
        QStringLiteral("%1 items were not deleted: %2").arg(removal.kept.size()).arg(removal.why));
    alert.messageText = foundation::localizedString(QStringLiteral("%1 of the items could not be "
                                                                   "deleted."))
                            .arg(removal.kept.size());
    alert.informativeText =
        removal.why.isEmpty()
            ? foundation::localizedString(
                  QStringLiteral("The device or the library refused the change; they stay on it."))
            : removal.why;
    // Leftover files are appended after the reason.
    if (!removal.leftBehind.isEmpty())
        alert.informativeText += QLatin1Char(' ') + removal.leftBehind;
    foundation::runModalAlert(alert);
}

} // namespace velmora::access
