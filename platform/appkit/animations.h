#pragma once
// Window animations: moving a window's origin or frame over a time and reporting a tag at
// the end, snapshots of a window's area, borderless effect windows, and the fold of one
// window into another that stands in for the genie effect.

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace velmora::appkit {

using AnimationDone = std::function<void(int tag)>;

// Moves the widget's top-left corner (origin) or its whole frame from where it is to the
// target in the time; done gets the tag once it is there. A duration of 0 or less moves at
// once. The animation belongs to the widget and ends with it.
QVariantAnimation* animateOrigin(QWidget* widget, const QPoint& target, int milliseconds, int tag,
                                 AnimationDone done);
QVariantAnimation* animateFrame(QWidget* widget, const QRect& target, int milliseconds, int tag,
                                AnimationDone done);

// The pixels of the window in the rectangle (window coordinates); the whole window for an
// empty one.
QPixmap snapshotOfWindow(QWidget* window, const QRect& area = {});

// A window with no title bar and no frame that shows a picture, stretched to its size.
class NoTitleWindow : public QWidget {
public:
    explicit NoTitleWindow(const QPixmap& picture = {}, QWidget* parent = nullptr);
    void setPicture(const QPixmap& picture);
    const QPixmap& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
};

// NO where windows cannot be placed by the program (Wayland).
bool canPlaceWindows();

constexpr int kFoldMilliseconds = 50;

// Folds the window into the target window: a snapshot of it shrinks into the target's frame
// while the window itself is hidden; done gets the tag at the end. Where windows cannot be
// placed the window is hidden and done runs at once.
void foldWindow(QWidget* window, QWidget* into, int tag, AnimationDone done,
                int milliseconds = kFoldMilliseconds);

} // namespace velmora::appkit
