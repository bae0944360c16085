#pragma once
// Notifications: the default centre delivers a post synchronously on the posting thread,
// to the matching observers in the order they were added; the default queue posts now or
// once the main loop is idle. Names are plain strings, matched exactly.

#include <QString>
#include <QVariantMap>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::foundation {

// Held as a member by a plain object that names itself in notifications handed over to the
// main thread: such a notification is delivered only while its object still lives, also when
// a new object has since taken the same address.
class PostedObjectLifetime {
public:
    explicit PostedObjectLifetime(const void* owner);
    ~PostedObjectLifetime();
    PostedObjectLifetime(const PostedObjectLifetime&) = delete;
    PostedObjectLifetime& operator=(const PostedObjectLifetime&) = delete;

    // The life of the object at that address now: 0 when none is registered there.
    static std::uint64_t lifeOf(const void* object);

private:
    const void* owner_;
};

// The object of a notification: an identity (what observers filter on) and the pointer
// itself. A shared_ptr keeps the object alive while the notification travels; a raw pointer
// to an object with a PostedObjectLifetime, stamped as it is handed to another thread, is
// checked alive on arrival.
class NotificationObject {
public:
    NotificationObject() = default;
    NotificationObject(std::nullptr_t) {}
    template <class T>
    NotificationObject(T* object) : identity_(object), value_(object), raw_(object != nullptr) {}
    template <class T>
    NotificationObject(std::shared_ptr<T> object) : identity_(object.get()), value_(object) {}

    bool isNil() const { return identity_ == nullptr; }
    const void* identity() const { return identity_; }
    // The same object, stamped with the life of a raw one now: what crosses to another thread.
    // Stamping takes a process-wide lock, so a post delivered where it is made does without.
    NotificationObject handedOver() const {
        NotificationObject out(*this);
        if (raw_)
            out.life_ = PostedObjectLifetime::lifeOf(identity_);
        return out;
    }
    // False once the registered object it was stamped from is gone.
    bool isAlive() const { return life_ == 0 || PostedObjectLifetime::lifeOf(identity_) == life_; }

    // The object as T, when it was given as T* or std::shared_ptr<T>; else null.
    template <class T> T* as() const {
        if (auto* raw = std::any_cast<T*>(&value_)) {
            return *raw;
        }
        if (auto* shared = std::any_cast<std::shared_ptr<T>>(&value_)) {
            return shared->get();
        }
        return nullptr;
    }
    template <class T> std::shared_ptr<T> shared() const {
        auto* shared = std::any_cast<std::shared_ptr<T>>(&value_);
        return shared ? *shared : nullptr;
    }

    friend bool operator==(const NotificationObject& a, const NotificationObject& b) {
        return a.identity_ == b.identity_;
    }

private:
    const void* identity_ = nullptr;
    std::any value_;
    bool raw_ = false;
    std::uint64_t life_ = 0;
};

struct Notification {
    QString name;
    NotificationObject object;
    // No user information and an empty dictionary are the same.
    QVariantMap userInfo;

    // What crosses to another thread (see NotificationObject::handedOver).
    Notification handedOver() const { return {name, object.handedOver(), userInfo}; }
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();
    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Registers the handler for the observer (an identity only, never dereferenced). An
    // empty name matches every name; a null sender matches every sender.
    void addObserver(const void* observer, const QString& name, const void* sender,
                     Handler handler);
    // Removes every registration of the observer, or those of one name and sender (empty
    // name and null sender act as wildcards). Safe inside a post: a handler removed there is
    // not called afterwards, also by the post under way.
    void removeObserver(const void* observer);
    void removeObserver(const void* observer, const QString& name, const void* sender);

    void postNotification(const Notification& notification);
    void postNotificationName(const QString& name, const NotificationObject& object = {},
                              const QVariantMap& userInfo = {});

private:
    struct Registration;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Registration>> registrations_;
};

enum class PostingStyle {
    // Delivered on the calling thread before the call returns.
    PostNow,
    // Delivered on the main thread once the main loop has handled the work already
    // waiting; the call returns first.
    PostWhenIdle,
};

class NotificationQueue {
public:
    // Posts through the default centre. No coalescing: every post is delivered.
    static NotificationQueue& defaultQueue();
    void enqueueNotification(const Notification& notification, PostingStyle style);
};

} // namespace velmora::foundation
