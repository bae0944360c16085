/*
 * Checks small widget helpers without showing any window. The badge rules pick a drag badge slice
 * and a text rectangle from an item count. The drop helpers decide whether a drop came from
 * another program and pull its local file paths. The last test checks the fixed geometry of a text
 * cell and an icon list background.
 */
#include "FrontUI/widgets/common_text_field_cell.h"
#include "FrontUI/widgets/drag_badges.h"
#include "FrontUI/widgets/drop_adapter.h"
#include "FrontUI/widgets/icon_list_bkg_view.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

using namespace velmora::widgets;

namespace {

TEST(CountBadgeTest, SliceChangesAtEachBoundary) {
    // The slice tracks the count's digit count: 1 to 4 digits map to One through Four, except that
    // 1 and 0 fall to Drag_BG like counts of 5 or more digits.
    const std::pair<int, const char*> cases[] = {
        {2, "Drag_BG_One"},     {9, "Drag_BG_One"},     {10, "Drag_BG_Two"},
        {99, "Drag_BG_Two"},    {100, "Drag_BG_Three"}, {999, "Drag_BG_Three"},
        {1000, "Drag_BG_Four"}, {9999, "Drag_BG_Four"}, {10000, "Drag_BG"},
        {123456, "Drag_BG"},    {1, "Drag_BG"},         {0, "Drag_BG"},
    };
    for (const auto& [count, slice] : cases) {
        const auto style = listBadgeRule()(count);
        ASSERT_TRUE(style.has_value()) << count;
        EXPECT_EQ(style->sliceName, slice) << count;
        // Only the red plate sizes itself to the text.
        EXPECT_EQ(style->textRect.isEmpty(), style->sliceName == "Drag_BG") << count;
    }
    // At x 24, a one-digit count gets a box 20 wide and a three-digit count a box 30 wide.
    EXPECT_EQ(listBadgeRule()(9)->textRect, QRectF(24, 2, 20, 20));
    EXPECT_EQ(listBadgeRule()(120)->textRect, QRectF(24, 2, 30, 20));
}

TEST(CountBadgeTest, DvdTilesUseTheNarrowOrTheWideBadge) {
    for (int count : {1, 9}) {
        // 1 to 9 use the narrow badge. The next loop shows that 0 and every count from 10 upward
        // use the wide one.
        EXPECT_EQ(dvdTileBadgeRule()(count)->sliceName, "Drag_BG_One");
    }
    for (int count : {10, 250, 0}) {
        EXPECT_EQ(dvdTileBadgeRule()(count)->sliceName, "Drag_BG_Two");
    }
    EXPECT_EQ(dvdTileBadgeRule()(12)->textRect, QRectF(24, 2, 20, 20));
}

TEST(DropAdapterTest, OnlyDropsFromOutsideCountAsFileManagerFiles) {
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/music/a.mp3"), QUrl("https://example.org/b.mp3"),
                   QUrl::fromLocalFile("/music/c d.m4v")});
    // The transfer type is present too, yet with no source the drop still counts as coming from
    // outside.
    files.setData("application/x-velmora-transfer-drag", "[]");

    // No source: the drag comes from another program.
    QDropEvent outside(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(outside.source(), nullptr);
    EXPECT_TRUE(isDropFromFinder(outside));
    // The web address is dropped, and the space in the second path comes back decoded.
    EXPECT_EQ(finderFilePaths(outside), QStringList({"/music/a.mp3", "/music/c d.m4v"}));

    // One of our own views started it: never the file manager's branch.
    QObject pane;
    // Once a source object is given, both helpers answer empty, whatever the data holds.
    EXPECT_TRUE(finderDragTypes(&files, &pane).isEmpty());
    EXPECT_TRUE(finderFilePaths(&files, &pane).isEmpty());

    // Addresses that are no files are not files from the file manager.
    QMimeData web;
    web.setUrls({QUrl("https://example.org/b.mp3")});
    QDropEvent remote(QPointF(5, 5), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    EXPECT_FALSE(isDropFromFinder(remote));
    // With no mime data at all, the answer is false.
    EXPECT_FALSE(isDropFromFinder(
        QDropEvent(QPointF(), Qt::CopyAction, nullptr, Qt::LeftButton, Qt::NoModifier)));
}

TEST(SmallViewsTest, TextCellMarginsAndTitleBackgroundSource) {
    const QRect frame(0, 40, 300, 20);
    // The text loses 6 columns on the left and 15 on the right. The right strip covers 285 to 294,
    // so the last 6 columns fall in neither strip.
    EXPECT_EQ(CommonTextFieldCell::textRect(frame), QRect(6, 40, 279, 20));
    const auto strips = CommonTextFieldCell::marginStrips(frame);
    EXPECT_EQ(strips[0], QRect(0, 40, 6, 20));
    EXPECT_EQ(strips[1], QRect(285, 40, 9, 20));

    const QImage picture(16, 26, QImage::Format_ARGB32);
    // One row is cropped at the top and one at the bottom: 26 rows become 24, starting at row 1.
    EXPECT_EQ(IconListBKGView::sourceRect(picture), QRectF(0, 1, 16, 24));
}

} // namespace
