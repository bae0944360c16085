#pragma once

// A record of fields behind one lock, for the catalogue's objects that the views read while
// worker threads fill them.

#include <mutex>
#include <utility>

namespace velmora::access {

template <class Fields, class Mutex = std::mutex> class LockedFields {
public:
    template <class T> T get(T Fields::*field) const {
        std::lock_guard guard(mutex_);
        return fields_.*field;
    }
    template <class T, class V> void set(T Fields::*field, V&& value) {
        std::lock_guard guard(mutex_);
        fields_.*field = std::forward<V>(value);
    }
    // Runs work on the fields under the lock and answers what it answers.
    template <class Work> auto read(Work&& work) const {
        std::lock_guard guard(mutex_);
        return work(static_cast<const Fields&>(fields_));
    }
    template <class Work> auto write(Work&& work) {
        std::lock_guard guard(mutex_);
        return work(fields_);
    }
    // Both records under both locks, taken in a deadlock-free order.
    template <class Work> auto readWith(const LockedFields& other, Work&& work) const {
        std::scoped_lock guard(mutex_, other.mutex_);
        return work(static_cast<const Fields&>(fields_), static_cast<const Fields&>(other.fields_));
    }

private:
    mutable Mutex mutex_;
    Fields fields_;
};

} // namespace velmora::access
