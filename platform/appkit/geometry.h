#pragma once
// Frames as the window descriptions give them (origin at the parent's bottom-left, y up) and
// the autoresizing rules that move a child when its parent is resized.

#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>

class QWidget;

namespace velmora::appkit {

// The same rectangle with its origin at the parent's top-left: y' = H - y - h.
QRectF flippedRect(const QRectF& bottomLeft, double parentHeight);
QRect toTopLeft(const QRectF& bottomLeft, double parentHeight);

enum AutoresizingMask : int {
    ViewNotSizable = 0,
    ViewMinXMargin = 1,
    ViewWidthSizable = 2,
    ViewMaxXMargin = 4,
    ViewMinYMargin = 8, // the bottom margin
    ViewHeightSizable = 16,
    ViewMaxYMargin = 32, // the top margin
};

// The child's new frame (top-left coordinates) after its parent went from oldParent to
// newParent: along each axis the change is shared evenly among the flexible parts (leading
// margin, size, trailing margin); with none flexible the child keeps its leading margin. A
// size never goes below 0.
QRectF autoresizedFrame(const QRectF& frame, const QSizeF& oldParent, const QSizeF& newParent,
                        int mask);

// Gives the child the mask; from then on every resize of its parent moves and sizes it by
// autoresizedFrame. The child must already have its parent and its frame.
void setAutoresizingMask(QWidget* child, int mask);
int autoresizingMask(const QWidget* child);

// Sizes the window to wanted, but no larger than the available area of its screen (its frame
// included, guessed before the window system has drawn one), never below what its layout
// needs, and centres it there, so none of its controls lies off the screen.
void fitOnScreen(QWidget* window, QSize wanted);

// Centres the window, its frame included, on the available area of its screen: without a
// window manager to place it, a new window would stand at the screen's corner.
void centreOnScreen(QWidget* window);

} // namespace velmora::appkit
