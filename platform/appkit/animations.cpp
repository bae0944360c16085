/*
 * Moves and resizes widgets through a QVariantAnimation parented to the widget, pushing each
 * interpolated value through a small setter and reporting the caller's tag once the final value is
 * in place. animateOrigin and animateFrame share one template and differ only in the value type
 * and the setter. foldWindow builds on animateFrame: it shows a frameless window holding a
 * snapshot over the real one, hides the real one, then shrinks the snapshot into the target's
 * frame and deletes it. With nothing to place or no way to place it, the fold hides the window and
 * reports at once.
 */
#include "platform/appkit/animations.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

namespace velmora::appkit {

namespace {

// With a duration of 0 or less the target is applied and done runs before this returns; the
// returned animation is already queued for deletion, so a caller must neither start nor keep it.
template <class Value, class Apply>
QVariantAnimation* animate(QWidget* widget, const Value& from, const Value& to, int milliseconds,
                           int tag, AnimationDone done, Apply apply) {
    auto* animation = new QVariantAnimation(widget);
    if (milliseconds <= 0) {
        apply(widget, to);
        if (done) {
            done(tag);
        }
        animation->deleteLater();
        return animation;
    }
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(milliseconds);
    // Each slot goes through the guard, so it touches the widget only while it still exists.
    QPointer<QWidget> guard(widget);
    QObject::connect(animation, &QVariantAnimation::valueChanged, widget,
                     [guard, apply](const QVariant& value) {
                         if (guard) {
                             apply(guard.data(), value.value<Value>());
                         }
                     });
    QObject::connect(animation, &QVariantAnimation::finished, widget,
                     [guard, to, tag, done = std::move(done), apply] {
                         if (guard) {
                             apply(guard.data(), to);
                         }
                         if (done) {
                             done(tag);
                         }
                     });
    // The animation deletes itself once stopped, so the returned pointer is only good while it
    // runs.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    // Frames come every 16 ms or so, and the animation would end on the first one after its
    // length: chained stages would each run late. It ends at its length instead.
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, animation, [animation] {
        // A stop or an earlier natural end leaves nothing to do; setting the time to the duration
        // emits the last value and finished.
        if (animation->state() == QAbstractAnimation::Running)
            animation->setCurrentTime(animation->duration());
    });
    return animation;
}

} // namespace

QVariantAnimation* animateOrigin(QWidget* widget, const QPoint& target, int milliseconds, int tag,
                                 AnimationDone done) {
    // The start is the widget's position now: from (10, 20) to (110, 20) over 200 ms it moves 100
    // pixels right.
    return animate(widget, widget->pos(), target, milliseconds, tag, std::move(done),
                   [](QWidget* w, const QPoint& p) { w->move(p); });
}

QVariantAnimation* animateFrame(QWidget* widget, const QRect& target, int milliseconds, int tag,
                                AnimationDone done) {
    return animate(widget, widget->geometry(), target, milliseconds, tag, std::move(done),
                   [](QWidget* w, const QRect& r) { w->setGeometry(r); });
}

QPixmap snapshotOfWindow(QWidget* window, const QRect& area) {
    if (window == nullptr) {
        return {};
    }
    // A non-empty area is taken as given, in the window's own coordinates.
    return window->grab(area.isEmpty() ? QRect(QPoint(0, 0), window->size()) : area);
}

NoTitleWindow::NoTitleWindow(const QPixmap& picture, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      picture_(picture) {
    // A translucent background lets the snapshot's transparent pixels show what lies behind.
    setAttribute(Qt::WA_TranslucentBackground);
    // Showing it takes no focus from the window the fold ends in.
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void NoTitleWindow::setPicture(const QPixmap& picture) {
    picture_ = picture;
    update();
}

void NoTitleWindow::paintEvent(QPaintEvent*) {
    // A null picture paints nothing, leaving the window clear.
    if (picture_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The picture is stretched to the widget's rectangle, which is what makes the snapshot shrink
    // as animateFrame resizes it.
    painter.drawPixmap(rect(), picture_);
}

bool canPlaceWindows() {
    // The prefix test also matches platform names that only begin with "wayland".
    return !QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

void foldWindow(QWidget* window, QWidget* into, int tag, AnimationDone done, int milliseconds) {
    if (window == nullptr) {
        if (done) {
            done(tag);
        }
        return;
    }
    // No target, a hidden window or no way to place windows: the window is hidden and done runs
    // synchronously.
    if (!canPlaceWindows() || into == nullptr || !window->isVisible()) {
        window->hide();
        if (done) {
            done(tag);
        }
        return;
    }
    // The effect window has no parent; the done lambda below is what deletes it.
    auto* effect = new NoTitleWindow(snapshotOfWindow(window));
    // The snapshot is stretched over the frame geometry, so it covers the window's title bar and
    // border too.
    effect->setGeometry(window->frameGeometry());
    effect->show();
    window->hide();
    // The end rectangle is the target's frame; the wrapper deletes the effect and then passes the
    // tag on.
    animateFrame(effect, into->frameGeometry(), milliseconds, tag,
                 [effect, done = std::move(done)](int t) {
                     effect->deleteLater();
                     if (done) {
                         done(t);
                     }
                 });
}

} // namespace velmora::appkit
