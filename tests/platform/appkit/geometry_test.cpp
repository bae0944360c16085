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

TEST(Geometry, MasksShareTheChangeAmongFlexibleParts) {
    const QRectF frame(10, 20, 100, 50); // parent 400 x 300: right margin 290, bottom 230
    const QSizeF from(400, 300);
    const QSizeF to(460, 330);
    // 63: every part flexible, three shares of 20 across, of 10 down.
    EXPECT_EQ(autoresizedFrame(frame, from, to, 63), QRectF(30, 30, 120, 60));
    // 39: x as 63; only the top margin flexible in y, so the child keeps its bottom margin.
    EXPECT_EQ(autoresizedFrame(frame, from, to, 39), QRectF(30, 50, 120, 50));
    // 12: right and bottom margins flexible: the child stays at the top-left.
    EXPECT_EQ(autoresizedFrame(frame, from, to, 12), frame);
    // 6: width and right margin share the change; nothing flexible in y keeps the top.
    EXPECT_EQ(autoresizedFrame(frame, from, to, 6), QRectF(10, 20, 130, 50));
    // 18: width and height take it all; 0 keeps everything.
    EXPECT_EQ(autoresizedFrame(frame, from, to, 18), QRectF(10, 20, 160, 80));
    EXPECT_EQ(autoresizedFrame(frame, from, to, 0), frame);
    // 9: left and bottom margins: pinned to the top-right.
    EXPECT_EQ(autoresizedFrame(frame, from, to, 9), QRectF(70, 20, 100, 50));
    // A shrink past the size stops at 0.
    EXPECT_EQ(autoresizedFrame(frame, from, QSizeF(200, 300), 2).width(), 0);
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
    EXPECT_EQ(label->geometry(), QRect(30, 30, 120, 60));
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
