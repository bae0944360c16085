// The main-thread timer whose lateness tells how promptly the windows answer.

#include "FrontUI/shell/latency_probe.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace velmora::shell {
namespace {

using namespace std::chrono_literals;
using Clock = LatencyProbe::Clock;

// Feeds firings whose gaps exceed the interval by the given delays.
LatencyFigures figuresOf(const std::vector<std::chrono::milliseconds>& delays) {
    LatencyProbe probe(100ms);
    Clock::time_point t{};
    probe.tick(t, 0);
    for (const auto delay : delays) {
        t += 100ms + delay;
        probe.tick(t, 0);
    }
    return probe.figures();
}

TEST(LatencyProbe, FiguresCountEachFiringAgainstThePreviousOne) {
    EXPECT_EQ(figuresOf({}).ticks, 0);
    EXPECT_EQ(figuresOf({}).maxMs, 0);

    // 200 firings: 197 on time give or take, three held up by the main thread.
    std::vector<std::chrono::milliseconds> delays(197, 2ms);
    delays.insert(delays.begin() + 50, 350ms);
    delays.insert(delays.begin() + 120, 150ms);
    delays.insert(delays.begin() + 180, 90ms);
    const LatencyFigures f = figuresOf(delays);
    EXPECT_EQ(f.ticks, 200);
    EXPECT_DOUBLE_EQ(f.maxMs, 350);
    // The 198th of 200 in order: the smallest of the three late ones.
    EXPECT_DOUBLE_EQ(f.p99Ms, 90);
    EXPECT_EQ(f.over100Ms, 2);

    // A late firing does not make the ones after it late: the next gap is measured afresh.
    const LatencyFigures once = figuresOf({0ms, 400ms, 0ms, 0ms});
    EXPECT_DOUBLE_EQ(once.maxMs, 400);
    EXPECT_EQ(once.over100Ms, 1);
    // A firing a little early is on time, not a negative lateness.
    const LatencyFigures early = figuresOf({-5ms, -5ms});
    EXPECT_EQ(early.ticks, 2);
    EXPECT_DOUBLE_EQ(early.maxMs, 0);
    EXPECT_DOUBLE_EQ(early.p99Ms, 0);
}

TEST(LatencyProbe, WritesItsFiguresAndReportsAFileItCannotWrite) {
    QTemporaryDir dir;
    LatencyProbe probe(100ms);
    probe.tick(Clock::time_point{}, 1000);
    probe.tick(Clock::time_point{} + 330ms, 1330);
    probe.tick(Clock::time_point{} + 430ms, 1430);
    const QString path = dir.filePath(QStringLiteral("latency.txt"));
    ASSERT_TRUE(probe.writeTo(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("ticks 2\nmax_ms 230.0\np99_ms 230.0\nover_100ms 1\n"
                                         "tick 1330 230.0\ntick 1430 0.0\n"));
    EXPECT_FALSE(probe.writeTo(dir.filePath(QStringLiteral("missing/latency.txt"))));
}

TEST(LatencyProbe, SeesTheMainThreadHeldUp) {
    LatencyProbe probe(20ms);
    probe.start();
    QEventLoop loop;
    // Held up once the timer has fired a few times, then a few more firings.
    QTimer::singleShot(70ms, &loop, [] { std::this_thread::sleep_for(250ms); });
    QTimer::singleShot(400ms, &loop, &QEventLoop::quit);
    loop.exec();
    probe.stop();
    const LatencyFigures f = probe.figures();
    EXPECT_GE(f.ticks, 2);
    EXPECT_GE(f.maxMs, 200);
    EXPECT_GE(f.over100Ms, 1);
}

} // namespace
} // namespace velmora::shell
