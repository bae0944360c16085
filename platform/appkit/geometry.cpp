#include "platform/appkit/geometry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace velmora::appkit {

namespace {

const char* const kMaskProperty = "velmoraAutoresizingMask";
const char* const kFrameProperty = "velmoraExactFrame";
const char* const kFromProperty = "velmoraFrameFrom";
const char* const kShownProperty = "velmoraShownFrame";
const char* const kFilterProperty = "velmoraAutoresizes";

struct Axis {
    double lead;
    double size;
};

// One axis: lead margin, size and trail margin, each flexible by its own bit. The change is
// shared in proportion to the flexible parts' lengths, so a margin of 0 (a bar flush with its
// parent's sides) stays 0. When every flexible part is 0 (a parent collapsed a moment), a
// flexible size takes it all, so a child that filled its parent fills it again.
Axis resizeAxis(double lead, double size, double oldExtent, double newExtent, bool leadFlex,
                bool sizeFlex, bool trailFlex) {
    const double delta = newExtent - oldExtent;
    const int flexible = int(leadFlex) + int(sizeFlex) + int(trailFlex);
    if (flexible == 0 || delta == 0) {
        return {lead, size};
    }
    const double trail = oldExtent - lead - size;
    const double leadWeight = leadFlex ? std::max(0.0, lead) : 0.0;
    const double sizeWeight = sizeFlex ? std::max(0.0, size) : 0.0;
    const double total = leadWeight + sizeWeight + (trailFlex ? std::max(0.0, trail) : 0.0);
    double leadShare = 0;
    double sizeShare = 0;
    if (total > 0) {
        leadShare = delta * leadWeight / total;
        sizeShare = delta * sizeWeight / total;
    } else if (sizeFlex) {
        sizeShare = delta;
    } else if (leadFlex) {
        leadShare = delta / flexible;
    }
    return {lead + leadShare, std::max(0.0, size + sizeShare)};
}

// Keeps the exact frames of the children between resizes, so rounding never adds up.
class AutoresizeFilter : public QObject {
public:
    explicit AutoresizeFilter(QWidget* parent) : QObject(parent), lastSize_(parent->size()) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && watched == parent()) {
            auto* parentWidget = static_cast<QWidget*>(watched);
            const QSize newSize = parentWidget->size();
            if (newSize != lastSize_) {
                apply(parentWidget, lastSize_, newSize);
                lastSize_ = newSize;
            }
        }
        return false;
    }

private:
    static void apply(QWidget* parent, QSize oldSize, QSize newSize) {
        for (QObject* object : parent->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (child == nullptr || !child->property(kMaskProperty).isValid()) {
                continue;
            }
            const int mask = child->property(kMaskProperty).toInt();
            if (child->property(kShownProperty).toRect() != child->geometry()) {
                // Moved by someone else meanwhile: its frame counts from here.
                child->setProperty(kFrameProperty, QRectF(child->geometry()));
                child->setProperty(kFromProperty, QSizeF(oldSize));
            }
            // Each frame is worked out from the one the child had at a known parent size, not
            // from the last one: a size held at 0 while the parent was narrower than the
            // fixed parts would otherwise lose what it could not give, for good.
            const QRect next =
                autoresizedFrame(child->property(kFrameProperty).toRectF(),
                                 child->property(kFromProperty).toSizeF(), newSize, mask)
                    .toRect();
            child->setProperty(kShownProperty, next);
            child->setGeometry(next);
        }
    }

    QSize lastSize_;
};

} // namespace

QRectF flippedRect(const QRectF& bottomLeft, double parentHeight) {
    return {bottomLeft.x(), parentHeight - bottomLeft.y() - bottomLeft.height(), bottomLeft.width(),
            bottomLeft.height()};
}

QRect toTopLeft(const QRectF& bottomLeft, double parentHeight) {
    return flippedRect(bottomLeft, parentHeight).toRect();
}

QRectF autoresizedFrame(const QRectF& frame, const QSizeF& oldParent, const QSizeF& newParent,
                        int mask) {
    const Axis x =
        resizeAxis(frame.x(), frame.width(), oldParent.width(), newParent.width(),
                   mask & ViewMinXMargin, mask & ViewWidthSizable, mask & ViewMaxXMargin);
    // From the top: the top margin is the max-Y margin, the bottom one the min-Y margin.
    const Axis y =
        resizeAxis(frame.y(), frame.height(), oldParent.height(), newParent.height(),
                   mask & ViewMaxYMargin, mask & ViewHeightSizable, mask & ViewMinYMargin);
    return {x.lead, y.lead, x.size, y.size};
}

void setAutoresizingMask(QWidget* child, int mask) {
    QWidget* parent = child->parentWidget();
    if (parent == nullptr) {
        return;
    }
    child->setProperty(kMaskProperty, mask);
    child->setProperty(kFrameProperty, QRectF(child->geometry()));
    child->setProperty(kFromProperty, QSizeF(parent->size()));
    child->setProperty(kShownProperty, child->geometry());
    if (!parent->property(kFilterProperty).toBool()) {
        parent->setProperty(kFilterProperty, true);
        parent->installEventFilter(new AutoresizeFilter(parent));
    }
}

int autoresizingMask(const QWidget* child) {
    return child->property(kMaskProperty).toInt();
}

namespace {

const QScreen* screenOf(const QWidget* window) {
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

// A title bar and borders as desktop window managers draw them, before one has been drawn.
QSize frameAround(const QWidget* window) {
    const QSize frame = window->frameGeometry().size() - window->size();
    return !window->isVisible() || frame.isEmpty() ? frame.expandedTo(QSize(16, 48)) : frame;
}

void centreIn(QWidget* window, const QRect& available, QSize frame) {
    const QSize outer = window->size() + frame;
    window->move(std::max(available.left(), available.center().x() - outer.width() / 2),
                 std::max(available.top(), available.center().y() - outer.height() / 2));
}

} // namespace

void fitOnScreen(QWidget* window, QSize wanted) {
    const QScreen* screen = screenOf(window);
    if (!screen) {
        window->resize(wanted);
        return;
    }
    const QRect available = screen->availableGeometry();
    const QSize frame = frameAround(window);
    window->resize(
        wanted.boundedTo(available.size() - frame).expandedTo(window->minimumSizeHint()));
    centreIn(window, available, frame);
}

void centreOnScreen(QWidget* window) {
    if (const QScreen* screen = screenOf(window))
        centreIn(window, screen->availableGeometry(), frameAround(window));
}

} // namespace velmora::appkit
