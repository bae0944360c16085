#include "platform/appkit/geometry.h"
#include "platform/appkit/outlets.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace velmora::appkit {
namespace {

TEST(Geometry, BottomLeftFramesBecomeTopLeftOnes) {
    EXPECT_EQ(flippedRect(QRectF(20, 15, 200, 30), 220), QRectF(20, 175, 200, 30));
    EXPECT_EQ(toTopLeft(QRectF(130, 130, 410, 50), 220), QRect(130, 40, 410, 50));
    EXPECT_EQ(toTopLeft(QRectF(0, 0, 530, 220), 220), QRect(0, 0, 530, 220));
}

TEST(Geometry, MasksShareTheChangeAmongFlexiblePartsByTheirLengths) {
    const QRectF frame(10, 20, 100, 50); // parent 400 x 300: right margin 290, bottom 230
    const QSizeF from(400, 300);
    const QSizeF to(460, 330);
    // 63: every part flexible: 60 across shared 10 : 100 : 290, 30 down shared 20 : 50 : 230.
    EXPECT_EQ(autoresizedFrame(frame, from, to, 63), QRectF(11.5, 22, 115, 55));
    // 39: x as 63; only the top margin flexible in y, so the child keeps its bottom margin.
    EXPECT_EQ(autoresizedFrame(frame, from, to, 39), QRectF(11.5, 50, 115, 50));
    // 12: right and bottom margins flexible: the child stays at the top-left.
    EXPECT_EQ(autoresizedFrame(frame, from, to, 12), frame);
    // 6: width and right margin share the change 100 : 290; nothing flexible in y.
    const QRectF six = autoresizedFrame(frame, from, to, 6);
    EXPECT_DOUBLE_EQ(six.width(), 100 + 60.0 * 100 / 390);
    EXPECT_EQ(six.topLeft(), frame.topLeft());
    // 18: width and height take it all; 0 keeps everything.
    EXPECT_EQ(autoresizedFrame(frame, from, to, 18), QRectF(10, 20, 160, 80));
    EXPECT_EQ(autoresizedFrame(frame, from, to, 0), frame);
    // 9: left and bottom margins: pinned to the top-right.
    EXPECT_EQ(autoresizedFrame(frame, from, to, 9), QRectF(70, 20, 100, 50));
    // A shrink past the size stops at 0.
    EXPECT_EQ(autoresizedFrame(frame, from, QSizeF(200, 300), 2).width(), 0);
}

// A player's control bar spans its video with flexible side margins: however the video
// shrinks or grows, the bar stays flush with both sides, even after the video collapsed.
TEST(Geometry, ABarFlushWithItsParentsSidesStaysFlush) {
    const QRectF bar(0, 460, 640, 20); // bottom of a 640 x 480 video, from the top
    const QRectF narrow = autoresizedFrame(bar, {640, 480}, {328, 480}, 39);
    EXPECT_EQ(narrow, QRectF(0, 460, 328, 20));
    EXPECT_EQ(autoresizedFrame(narrow, {328, 480}, {1280, 720}, 39), QRectF(0, 700, 1280, 20));
    const QRectF collapsed = autoresizedFrame(bar, {640, 480}, {0, 480}, 39);
    EXPECT_EQ(collapsed.width(), 0);
    EXPECT_EQ(autoresizedFrame(collapsed, {0, 480}, {328, 480}, 39), QRectF(0, 460, 328, 20));
}

// A child with fixed margins, its parent narrowed below them and widened again, has its
// margins again: the part cut while there was no room is given back.
TEST(Geometry, FixedMarginsComeBackAfterTheParentWasNarrowerThanThem) {
    QWidget bar;
    bar.resize(328, 20);
    auto* slider = makeOutlet<QWidget>(&bar, QStringLiteral("slider"), QRectF(40, 0, 278, 20),
                                       ViewWidthSizable);
    bar.show();
    for (int width : {30, 0, 45, 328}) {
        bar.resize(width, 20);
        QApplication::processEvents();
        EXPECT_GE(slider->width(), 0);
    }
    EXPECT_EQ(slider->geometry(), QRect(40, 0, 278, 20));
}

TEST(Geometry, ChildrenFollowTheirParentsResize) {
    QWidget window;
    window.resize(400, 300);
    auto* label = makeOutlet<QLabel>(&window, QStringLiteral("messageTextField_"),
                                     QRectF(10, 230, 100, 50), 63, QStringLiteral("text"));
    auto* button =
        makeOutlet<QPushButton>(&window, QStringLiteral("OKButton_"), QRectF(300, 10, 80, 30),
                                ViewMinXMargin | ViewMaxYMargin, QStringLiteral("OK"));
    auto* fixed = makeOutlet<QWidget>(&window, QStringLiteral("fixed"), QRectF(0, 0, 50, 50), 12);
    EXPECT_EQ(label->geometry(), QRect(10, 20, 100, 50));
    EXPECT_EQ(findOutlet<QPushButton>(&window, QStringLiteral("OKButton_")), button);
    EXPECT_EQ(findOutlet<QLabel>(&window, QStringLiteral("OKButton_")), nullptr);

    window.show();
    window.resize(460, 330);
    QApplication::processEvents();
    EXPECT_EQ(label->geometry(), QRect(12, 22, 115, 55));
    // Bottom-right button: moves by the whole change in both directions.
    EXPECT_EQ(button->geometry(), QRect(360, 290, 80, 30));
    EXPECT_EQ(fixed->geometry(), QRect(0, 250, 50, 50));

    // Back and forth lands where it started: the exact frames are kept.
    for (int i = 0; i < 5; ++i) {
        window.resize(401 + i, 301);
        QApplication::processEvents();
    }
    window.resize(400, 300);
    QApplication::processEvents();
    EXPECT_EQ(label->geometry(), QRect(10, 20, 100, 50));
    EXPECT_EQ(button->geometry(), QRect(300, 260, 80, 30));
}

} // namespace
} // namespace velmora::appkit
