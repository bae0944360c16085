/*
 * Measures how late a repeating main-thread timer fires and reports it when the application quits.
 * The timer's timeout feeds tick, which records each firing's lateness after the first. figures
 * reduces those records to a count, maximum, 99th percentile and count over 100 ms. writeTo saves
 * the figures and every firing to a file.
 */
#include "FrontUI/shell/latency_probe.h"

#include "platform/foundation/log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace velmora::shell {

LatencyProbe::LatencyProbe(std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), interval_(interval) {
    // A coarse timer may fire up to 5% late by design; that is not the windows' delay.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(interval_);
    connect(&timer_, &QTimer::timeout, this,
            [this] { tick(Clock::now(), QDateTime::currentMSecsSinceEpoch()); });
}

// Setting last_ here means the first firing is measured against the start time rather than being
// dropped.
void LatencyProbe::start() {
    last_ = Clock::now();
    timer_.start();
}

void LatencyProbe::stop() {
    timer_.stop();
}

// Worked example: interval 100 ms, previous firing at 0 ms, this one at 130 ms, so late is 130 −
// 100 = 30 ms; a firing at 95 ms would give −5, which is clamped to 0.
void LatencyProbe::tick(Clock::time_point now, qint64 wallMs) {
    if (last_) {
        const std::chrono::duration<double, std::milli> late = now - (*last_ + interval_);
        ticks_.push_back({wallMs, std::max(0.0, late.count())});
    }
    last_ = now;
}

// The lateness values are copied and sorted, so the stored ticks keep their firing order for
// writeTo.
LatencyFigures LatencyProbe::figures() const {
    LatencyFigures f;
    f.ticks = qint64(ticks_.size());
    if (ticks_.empty())
        return f;
    std::vector<double> sorted;
    sorted.reserve(ticks_.size());
    for (const Tick& t : ticks_)
        sorted.push_back(t.lateMs);
    std::sort(sorted.begin(), sorted.end());
    f.maxMs = sorted.back();
    // Nearest rank: the smallest value at or above 99% of the ticks.
    const auto rank = std::size_t(std::ceil(0.99 * double(sorted.size())));
    // With 10 ticks the rank is ceil(9.9) = 10, so index 9, which is the maximum; with 200 ticks
    // it is ceil(198) = 198, so index 197; one tick gives index 0.
    f.p99Ms = sorted[std::max<std::size_t>(rank, 1) - 1];
    f.over100Ms = std::count_if(sorted.begin(), sorted.end(), [](double l) { return l > 100.0; });
    return f;
}

bool LatencyProbe::writeTo(const QString& path) const {
    const LatencyFigures f = figures();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QString text = QStringLiteral("ticks %1\nmax_ms %2\np99_ms %3\nover_100ms %4\n")
                       .arg(f.ticks)
                       .arg(f.maxMs, 0, 'f', 1)
                       .arg(f.p99Ms, 0, 'f', 1)
                       .arg(f.over100Ms);
    for (const Tick& t : ticks_)
        text += QStringLiteral("tick %1 %2\n").arg(t.wallMs).arg(t.lateMs, 0, 'f', 1);
    file.write(text.toUtf8());
    return file.commit();
}

void installLatencyProbeFromEnvironment(QCoreApplication& app) {
    const QString path = qEnvironmentVariable("VELMORA_LATENCY_LOG");
    if (path.isEmpty())
        return;
    // The probe is parented to the application, which deletes it; the figures are written from
    // aboutToQuit, while the application object still exists.
    auto* probe = new LatencyProbe(std::chrono::milliseconds(100), &app);
    probe->start();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, probe, [probe, path] {
        probe->stop();
        if (!probe->writeTo(path))
            foundation::logMessage(QStringLiteral("cannot write the latency figures to ") + path);
    });
}

} // namespace velmora::shell
