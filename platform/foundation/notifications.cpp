/*
 * Keeps observer registrations as shared entries under a mutex. Posting copies the matching ones
 * out and calls them without the lock; a removed flag lets removeObserver stop delivery to
 * handlers that were already copied. Separately, a table from address to life number lets a
 * notification whose raw object pointer was stamped when queued be dropped on arrival if that
 * object died or its address was reused. The queue either posts at once or defers delivery through
 * the main-thread idle hook.
 */
#include "platform/foundation/notifications.h"

#include "platform/foundation/run_loop.h"

#include <atomic>
#include <unordered_map>

namespace velmora::foundation {

struct NotificationCenter::Registration {
    const void* observer;
    QString name;
    const void* sender;
    Handler handler;
    // Atomic because removeObserver may set it on one thread while a post on another thread reads
    // it.
    std::atomic<bool> removed{false};

    bool matches(const Notification& n) const {
        // An empty name and a null sender act as wildcards.
        return (name.isEmpty() || name == n.name) &&
               (sender == nullptr || sender == n.object.identity());
    }
};

NotificationCenter& NotificationCenter::defaultCenter() {
    // Allocated and never deleted, so the centre outlives static destruction.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

void NotificationCenter::addObserver(const void* observer, const QString& name, const void* sender,
                                     Handler handler) {
    // Built outside the lock; only the push onto registrations_ needs it.
    auto registration = std::make_shared<Registration>();
    registration->observer = observer;
    registration->name = name;
    registration->sender = sender;
    registration->handler = std::move(handler);
    std::lock_guard lock(mutex_);
    registrations_.push_back(std::move(registration));
}

void NotificationCenter::removeObserver(const void* observer) {
    removeObserver(observer, QString(), nullptr);
}

void NotificationCenter::removeObserver(const void* observer, const QString& name,
                                        const void* sender) {
    std::lock_guard lock(mutex_);
    // Each match is flagged removed before it is erased, so a post that already copied it skips
    // it.
    std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& r) {
        const bool hit = r->observer == observer && (name.isEmpty() || r->name == name) &&
                         (sender == nullptr || r->sender == sender);
        if (hit) {
            r->removed = true;
        }
        return hit;
    });
}

void NotificationCenter::postNotification(const Notification& notification) {
    // The copied shared pointers keep each registration alive even if it is removed during
    // delivery.
    std::vector<std::shared_ptr<Registration>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& r : registrations_) {
            if (r->matches(notification)) {
                targets.push_back(r);
            }
        }
    }
    // Called without the lock, so handlers may add, remove and post themselves.
    for (const auto& r : targets) {
        // Checked per handler, so a handler that removes a later one in the same post stops that
        // one's call.
        if (!r->removed) {
            r->handler(notification);
        }
    }
}

void NotificationCenter::postNotificationName(const QString& name, const NotificationObject& object,
                                              const QVariantMap& userInfo) {
    postNotification(Notification{name, object, userInfo});
}

namespace {

struct Lives {
    std::mutex mutex;
    std::unordered_map<const void*, std::uint64_t> byAddress;
    std::uint64_t next = 0;
};

// Never destroyed: objects may still go while the process exits.
Lives& lives() {
    static auto* l = new Lives;
    return *l;
}

} // namespace

PostedObjectLifetime::PostedObjectLifetime(const void* owner) : owner_(owner) {
    Lives& l = lives();
    std::lock_guard guard(l.mutex);
    // Each construction takes a fresh number: object A at address X gets 5 and is destroyed, then
    // B at X gets 6, so a notification stamped 5 is dropped.
    l.byAddress[owner_] = ++l.next;
}

PostedObjectLifetime::~PostedObjectLifetime() {
    Lives& l = lives();
    std::lock_guard guard(l.mutex);
    // Once erased, lifeOf reports 0 for that address.
    l.byAddress.erase(owner_);
}

std::uint64_t PostedObjectLifetime::lifeOf(const void* object) {
    // A null object has life 0.
    if (!object)
        return 0;
    Lives& l = lives();
    std::lock_guard guard(l.mutex);
    const auto found = l.byAddress.find(object);
    return found == l.byAddress.end() ? 0 : found->second;
}

NotificationQueue& NotificationQueue::defaultQueue() {
    static NotificationQueue queue;
    return queue;
}

void NotificationQueue::enqueueNotification(const Notification& notification, PostingStyle style) {
    if (style == PostingStyle::PostNow) {
        NotificationCenter::defaultCenter().postNotification(notification);
        return;
    }
    // Stamped on the posting thread and checked again on the main thread, where a notification
    // whose stamped object has gone is dropped; an object given as shared_ptr has life 0 and is
    // always delivered.
    detail::performOnMainThreadWhenIdle([notification = notification.handedOver()] {
        if (notification.object.isAlive())
            NotificationCenter::defaultCenter().postNotification(notification);
    });
}

} // namespace velmora::foundation
