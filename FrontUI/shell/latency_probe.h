// How late a repeating timer on the main thread fires: a measure of how promptly the windows
// answer while work runs. Started only when VELMORA_LATENCY_LOG names a file.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>
#include <vector>

class QCoreApplication;

namespace velmora::shell {

struct LatencyFigures {
    qint64 ticks = 0;
    double maxMs = 0;
    double p99Ms = 0;
    qint64 over100Ms = 0; // ticks more than 100 ms late
};

class LatencyProbe : public QObject {
public:
    using Clock = std::chrono::steady_clock;

    explicit LatencyProbe(std::chrono::milliseconds interval, QObject* parent = nullptr);

    void start();
    void stop();
    // One firing at NOW (WALL_MS since the epoch); its lateness is how long after the previous
    // firing plus the interval it came.
    void tick(Clock::time_point now, qint64 wallMs);

    LatencyFigures figures() const;
    // "key value" lines, then "tick WALL_MS LATE_MS" for each firing, so that a stretch of
    // the run can be told apart; false when the file cannot be written.
    bool writeTo(const QString& path) const;

private:
    std::chrono::milliseconds interval_;
    QTimer timer_;
    std::optional<Clock::time_point> last_;
    struct Tick {
        qint64 wallMs;
        double lateMs;
    };
    std::vector<Tick> ticks_;
};

// A probe of 100 ms whose figures go to $VELMORA_LATENCY_LOG when the application quits.
void installLatencyProbeFromEnvironment(QCoreApplication& app);

} // namespace velmora::shell
