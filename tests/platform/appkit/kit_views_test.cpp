// Animations, effect windows, the tool-tip delay and taskbar progress.
#include "platform/appkit/animations.h"
#include "platform/appkit/taskbar_progress.h"
#include "platform/appkit/tooltip_style.h"

#include "platform/foundation/run_loop.h"
#include "support/scoped_env.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QVariantAnimation>

#include <memory>

#include <gtest/gtest.h>

namespace velmora::appkit {
namespace {

TEST(Animations, OriginAndFrameReportTheirTagAtTheEnd) {
    QWidget window;
    window.setGeometry(10, 10, 100, 80);
    std::vector<int> tags;
    animateOrigin(&window, QPoint(50, 60), 0, 7, [&](int tag) { tags.push_back(tag); });
    EXPECT_EQ(window.pos(), QPoint(50, 60));
    EXPECT_EQ(tags, std::vector<int>{7});

    animateFrame(&window, QRect(0, 0, 300, 200), 40, 9, [&](int tag) { tags.push_back(tag); });
    EXPECT_EQ(tags.size(), 1u);
    ASSERT_TRUE(foundation::runLoopUntil([&] { return tags.size() == 2; }, 5000));
    EXPECT_EQ(tags.back(), 9);
    EXPECT_EQ(window.geometry(), QRect(0, 0, 300, 200));
}

TEST(Animations, FoldHidesTheWindowAndEndsWithItsTag) {
    QWidget window;
    QWidget target;
    window.setGeometry(100, 100, 200, 150);
    target.setGeometry(400, 100, 60, 40);
    window.show();
    target.show();
    ASSERT_TRUE(canPlaceWindows());
    const QPixmap snapshot = snapshotOfWindow(&window, QRect(0, 0, 50, 40));
    EXPECT_EQ(snapshot.size(), QSize(50, 40));

    int ended = -1;
    foldWindow(&window, &target, 3, [&](int tag) { ended = tag; });
    EXPECT_FALSE(window.isVisible());
    const auto effects = [] {
        int count = 0;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            count += dynamic_cast<NoTitleWindow*>(top) != nullptr && top->isVisible();
        }
        return count;
    };
    EXPECT_EQ(effects(), 1);
    ASSERT_TRUE(foundation::runLoopUntil([&] { return ended == 3; }, 5000));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(effects(), 0);

    // A window already hidden folds at once.
    ended = -1;
    foldWindow(&window, &target, 4, [&](int tag) { ended = tag; });
    EXPECT_EQ(ended, 4);
}

TEST(ToolTips, OnlyTheApplicationsStyleWaitsThreeSeconds) {
    // A widget does not own the style it is given; this one outlives the widget.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QWidget own;
    own.setStyle(fusion.get());
    installToolTipDelay(*qApp);
    installToolTipDelay(*qApp);
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 3000);
    EXPECT_NE(own.style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 3000);
    EXPECT_NE(dynamic_cast<ToolTipDelayStyle*>(QApplication::style()), nullptr);
}

TEST(TaskbarProgress, TheTileBecomesTheIconAndThePlainOneComesBack) {
    velmora::testing::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", QString());
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QImage plain(16, 16, QImage::Format_ARGB32);
    plain.fill(Qt::blue);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(plain)));
    LauncherTaskbarProgress progress;
    EXPECT_FALSE(progress.busConnected());
    QImage tile(128, 128, QImage::Format_ARGB32);
    tile.fill(Qt::green);
    progress.setProgress(0.5, Qt::red);
    progress.setBadge(3);
    progress.setTile(tile);
    EXPECT_EQ(QApplication::windowIcon().pixmap(16, 16).toImage().pixelColor(8, 8),
              QColor(Qt::green));
    progress.restorePlainIcon();
    EXPECT_EQ(QApplication::windowIcon().pixmap(16, 16).toImage().pixelColor(8, 8),
              QColor(Qt::blue));

    RecordingTaskbarProgress recorder;
    recorder.setProgress(0.25, Qt::green);
    recorder.setBadge(std::nullopt);
    recorder.restorePlainIcon();
    ASSERT_EQ(recorder.calls().size(), 3u);
    EXPECT_EQ(recorder.calls()[0].kind, RecordingTaskbarProgress::Call::Progress);
    EXPECT_EQ(recorder.calls()[0].colour, QColor(Qt::green));
    EXPECT_FALSE(recorder.calls()[1].badge.has_value());
}

TEST(TaskbarProgress, TheLauncherEntryHearsProgressAndCount) {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty() ||
        QStandardPaths::findExecutable("dbus-monitor").isEmpty()) {
        GTEST_SKIP() << "no message bus programs";
    }
    QProcess bus;
    bus.start("dbus-daemon", {"--session", "--print-address", "--nofork"});
    ASSERT_TRUE(bus.waitForReadyRead(5000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    QProcess monitor;
    monitor.start("dbus-monitor", {"--address", address,
                                   "type='signal',interface='" + LauncherEntryInterface + "'"});
    QByteArray heard;
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] {
            heard += monitor.readAllStandardOutput();
            return heard.contains("NameAcquired");
        },
        5000));
    {
        velmora::testing::ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", address);
        LauncherTaskbarProgress progress;
        ASSERT_TRUE(progress.busConnected());
        progress.setProgress(0.5, Qt::red);
        progress.setBadge(7);
    }
    EXPECT_TRUE(foundation::runLoopUntil(
        [&] {
            heard += monitor.readAllStandardOutput();
            return heard.contains("int64 7");
        },
        5000));
    EXPECT_TRUE(heard.contains("member=Update"));
    EXPECT_TRUE(heard.contains("string \"application://velmora.desktop\""));
    EXPECT_TRUE(heard.contains("double 0.5"));
    EXPECT_TRUE(heard.contains("\"count-visible\""));
    monitor.kill();
    bus.kill();
    monitor.waitForFinished();
    bus.waitForFinished();
}

} // namespace
} // namespace velmora::appkit
