#pragma once
// The longest the main loop went without running a 10-ms timer, while this lives.

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace velmora::testing {

class LongestGap {
public:
    LongestGap() {
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, Clock::now() - last_);
            last_ = Clock::now();
        });
        tick_.start(10);
    }
    // A stall that ends only now counts too.
    long long ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::max(longest_, Clock::now() - last_))
            .count();
    }

private:
    using Clock = std::chrono::steady_clock;
    QTimer tick_;
    Clock::time_point last_ = Clock::now();
    Clock::duration longest_{};
};

} // namespace velmora::testing
