// The taskbar tile and badge as the taskbar receives them, and the failed-files rows.

#include "FrontUI/transfer/windows/dock_progress_indicator.h"
#include "FrontUI/transfer/windows/failed_files.h"
#include "platform/foundation/manual_clock.h"

#include <QColor>

#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

using namespace velmora::transfer_windows;
using Call = appkit::RecordingTaskbarProgress::Call;

// Counts the recorded taskbar calls of one kind, for example how many tile redraws reached the
// taskbar.
int count(const appkit::RecordingTaskbarProgress& t, Call::Kind kind) {
    return int(std::count_if(t.calls().begin(), t.calls().end(),
                             [&](const Call& c) { return c.kind == kind; }));
}

// Columns of the tile's bar row (12 points above the bottom) filled in the colour.
int filledColumns(const QImage& tile, const QColor& colour) {
    int n = 0;
    // Scans every column of row 115 (127 - 12 on the 128-high tile) and adds one for each pixel
    // that equals the colour exactly.
    for (int x = 0; x < tile.width(); ++x)
        n += tile.pixelColor(x, 127 - 12) == colour;
    return n;
}

TEST(DockProgressIndicator, TheTileIsThrottledAndDrawnAlongTheBottomEdge) {
    // The manual clock drives the throttle, so the test decides when half a second has passed.
    foundation::ManualClock clock;
    appkit::RecordingTaskbarProgress taskbar;
    DockProgressIndicator dock(taskbar, [&] { return clock.now(); });
    dock.setPiColor(Qt::green);
    dock.setDoubleValue(50);
    clock.advance(0.1);
    dock.setDoubleValue(80); // dropped: 0.1 s after the last redraw
    // Only the redraw at time 0 went through. The value 80 at 0.1 s was not queued for later
    // either.
    EXPECT_EQ(count(taskbar, Call::Tile), 1);
    const QImage tile = taskbar.calls().back().tile;
    ASSERT_EQ(tile.size(), QSize(128, 128));
    // The helper's width for 50 on a 0–100 range is 59, and the drawn bar fills exactly that many
    // columns.
    EXPECT_DOUBLE_EQ(DockProgressIndicator::filledWidth(0, 100, 50), 59);
    EXPECT_EQ(filledColumns(tile, Qt::green), 59);
    // No plain icon was set, so the tile is transparent away from the bar.
    EXPECT_EQ(tile.pixelColor(64, 20), QColor(Qt::transparent)); // nothing near the top
    // By now 0.6 s have passed since the last redraw, which is past the throttle.
    clock.advance(0.5);
    dock.setDoubleValue(80);
    EXPECT_EQ(count(taskbar, Call::Tile), 2);
    // The value 80 on the 0–100 range arrives at the taskbar as the fraction 0.8, in the call
    // before the last one recorded.
    EXPECT_DOUBLE_EQ(taskbar.calls()[taskbar.calls().size() - 2].value, 0.8);

    // Hiding restores the plain icon at once.
    dock.setHiddenProgress(true);
    EXPECT_EQ(taskbar.calls().back().kind, Call::Plain);
    EXPECT_TRUE(dock.isHiddenProgress());
}

// The tile is the application's icon with the bar over it, not a bar on a blank tile.
TEST(DockProgressIndicator, TheTileDrawsTheApplicationIconUnderTheBar) {
    foundation::ManualClock clock;
    appkit::RecordingTaskbarProgress taskbar;
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(Qt::magenta);
    taskbar.setPlainIcon(icon);
    DockProgressIndicator dock(taskbar, [&] { return clock.now(); });
    dock.setPiColor(Qt::green);
    dock.setDoubleValue(50);
    const QImage tile = taskbar.calls().back().tile;
    ASSERT_EQ(tile.size(), QSize(128, 128));
    // The icon's magenta shows near the top, where the bar never reaches. The bar still fills its
    // 59 columns over it.
    EXPECT_EQ(tile.pixelColor(64, 20), QColor(Qt::magenta));
    EXPECT_EQ(filledColumns(tile, Qt::green), 59);
}

TEST(DockProgressIndicator, TheBadgeIsShownClearedAndShownAgain) {
    foundation::ManualClock clock;
    appkit::RecordingTaskbarProgress taskbar;
    DockProgressIndicator dock(taskbar, [&] { return clock.now(); });
    // Setting the number alone sends nothing; updateNumber is what passes it to the taskbar.
    dock.setNumber(3);
    dock.updateNumber();
    EXPECT_EQ(taskbar.calls().back().badge, std::optional<int>(3));
    EXPECT_TRUE(dock.isHiddenNumberLabel());
    dock.setHiddenNumberLabel(true);
    // Hiding clears the badge at once, without waiting out the throttle.
    EXPECT_EQ(taskbar.calls().back().badge, std::nullopt);
    dock.setNumber(2);
    dock.updateNumber(); // inside the half second: dropped
    EXPECT_EQ(taskbar.calls().back().badge, std::nullopt);
    // 0.6 s is past the half-second throttle, so the next update shows 2.
    clock.advance(0.6);
    dock.updateNumber();
    EXPECT_EQ(taskbar.calls().back().badge, std::optional<int>(2));
}

TEST(FailedFiles, KindsAndHeadlineReplaceTheLastList) {
    TransferFailedClueOnWnd wnd;
    wnd.orderOutWithAllTransferFailedFile({"old.mp3"});
    // The second call replaces the first list, so there are five rows, not six.
    wnd.orderOutWithAllTransferFailedFile({"a.mp4", "b.mp3", "c.jpg", "d.pdf", "e.xyz"});
    ASSERT_EQ(wnd.numberOfRowsInTableView(), 5);
    QStringList kinds;
    for (int row = 0; row < 5; ++row)
        kinds.append(wnd.objectValue("fileKind", row));
    // The kind follows the extension, and an extension it does not know gives "Unknow".
    EXPECT_EQ(kinds, (QStringList{"Video", "Audio", "Photo", "Books", "Unknow"}));
    EXPECT_EQ(wnd.objectValue("fileName", 4), QStringLiteral("e.xyz"));
    EXPECT_TRUE(wnd.headline().contains(QLatin1String("5")));
    // The count is filled into the headline, so no raw placeholder is left.
    EXPECT_FALSE(wnd.headline().contains(QLatin1String("%d")));
    // Other book extensions, such as epub, map to the same kind as pdf.
    EXPECT_EQ(fileKindOf("book.epub"), QStringLiteral("Books"));
}

} // namespace
} // namespace velmora::testing
