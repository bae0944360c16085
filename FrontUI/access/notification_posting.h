#pragma once
// Posting notifications on the main thread: at once when the caller is the main thread,
// otherwise handed over to the main thread (in order), waiting for the delivery or not.
// Handed-over posts always go through the default centre.

#include "platform/foundation/notifications.h"

void postNotificationOnMainThread(velmora::foundation::NotificationCenter& center,
                                  const velmora::foundation::Notification& notification);
void postNotificationOnMainThread(velmora::foundation::NotificationCenter& center,
                                  const velmora::foundation::Notification& notification, bool wait);
void postNotificationOnMainThreadWithName(velmora::foundation::NotificationCenter& center,
                                          const QString& name,
                                          const velmora::foundation::NotificationObject& object);
void postNotificationOnMainThreadWithName(velmora::foundation::NotificationCenter& center,
                                          const QString& name,
                                          const velmora::foundation::NotificationObject& object,
                                          const QVariantMap& userInfo);
void postNotificationOnMainThreadWithName(velmora::foundation::NotificationCenter& center,
                                          const QString& name,
                                          const velmora::foundation::NotificationObject& object,
                                          const QVariantMap& userInfo, bool wait);
