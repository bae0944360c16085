/*
 * Delivers notifications on the main thread. A caller already on the main thread posts straight to
 * the given centre. Any other caller hands the post over through performOnMainThread, optionally
 * waiting for it. On arrival, stillThere drops the post if its object is no longer alive, and the
 * rest is posted through the default centre. The short overloads pass no user info and do not
 * wait.
 */
#include "FrontUI/access/notification_posting.h"

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"

using namespace velmora::foundation;

namespace {

// A raw object that went while the post travelled is not handed to the observers.
bool stillThere(const QString& name, const NotificationObject& object) {
    // Only the object's liveness is checked; the name is used for the log line alone.
    if (object.isAlive())
        return true;
    logMessage(QStringLiteral("%1 dropped: its object is gone").arg(name));
    return false;
}

// The centre the caller gave is not carried over; handed-over posts always use the default centre.
void _postNotification(const Notification& notification) {
    if (stillThere(notification.name, notification.object))
        NotificationCenter::defaultCenter().postNotification(notification);
}

// A missing "object" key reads as a default NotificationObject and a missing "userInfo" as an
// empty map, matching how the sender leaves out empty parts.
void _postNotificationName(const QVariantMap& parts) {
    const QString name = parts.value(QStringLiteral("name")).toString();
    const auto object = parts.value(QStringLiteral("object")).value<NotificationObject>();
    if (stillThere(name, object))
        NotificationCenter::defaultCenter().postNotificationName(
            name, object, parts.value(QStringLiteral("userInfo")).toMap());
}

} // namespace

void postNotificationOnMainThread(NotificationCenter& center, const Notification& notification) {
    postNotificationOnMainThread(center, notification, false);
}

void postNotificationOnMainThread(NotificationCenter& center, const Notification& notification,
                                  bool wait) {
    // On the main thread, wait makes no difference, because the post is already synchronous.
    if (isMainThread()) {
        center.postNotification(notification);
        return;
    }
    // The lambda captures a copy of the handed-over notification, since the caller's reference may
    // be gone by the time the main thread runs it.
    performOnMainThread([handed = notification.handedOver()] { _postNotification(handed); }, wait);
}

void postNotificationOnMainThreadWithName(NotificationCenter& center, const QString& name,
                                          const NotificationObject& object) {
    postNotificationOnMainThreadWithName(center, name, object, QVariantMap(), false);
}

void postNotificationOnMainThreadWithName(NotificationCenter& center, const QString& name,
                                          const NotificationObject& object,
                                          const QVariantMap& userInfo) {
    postNotificationOnMainThreadWithName(center, name, object, userInfo, false);
}

void postNotificationOnMainThreadWithName(NotificationCenter& center, const QString& name,
                                          const NotificationObject& object,
                                          const QVariantMap& userInfo, bool wait) {
    if (isMainThread()) {
        center.postNotificationName(name, object, userInfo);
        return;
    }
    // The parts travel in one dictionary, each only when present.
    QVariantMap parts;
    parts.insert(QStringLiteral("name"), name);
    if (!object.isNil()) {
        parts.insert(QStringLiteral("object"), QVariant::fromValue(object.handedOver()));
    }
    if (!userInfo.isEmpty()) {
        parts.insert(QStringLiteral("userInfo"), userInfo);
    }
    // The dictionary is captured by value for the same reason.
    performOnMainThread([parts] { _postNotificationName(parts); }, wait);
}
