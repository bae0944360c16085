/*
 * Implements the progress slider. SliderModel keeps the position, trim start, trim end and
 * maximum, maps them to x positions in the bar's bottom-left, y-up coordinates, and turns mouse
 * down, drag and up into value changes. Each change runs onChange and then posts
 * PLAYSLIDERBAR_CHANGE_VALUE at once, with the object given at construction. PlaySliderBar owns
 * one model. It flips Qt's top-left mouse points into bar coordinates before handing them to the
 * model. Through onChange it moves its three knob child widgets and repaints. Resizing passes the
 * new size to the model and reapplies the values, so the knobs follow.
 */
#include "FrontUI/player/play_slider_bar.h"

#include "platform/appkit/geometry.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace velmora::player {

SliderModel::SliderModel(foundation::NotificationObject object, QSizeF size)
    : object_(std::move(object)), size_(size) {
    // Centres the bar vertically. For example, a height of 30 and a bar height of 8 give 11.
    sliderBarBottomDis = float((size.height() - sliderBarHeight) * 0.5);
}

// Linear map from value to x. With a width of 200 and a left distance of 10, the usable length is
// 180; with a max of 100, the value 50 lands at 10 + 90 = 100.
double SliderModel::xForValue(double value) const {
    const double usable = usableLength();
    if (usable <= 0 || max_ <= 0)
        return sliderBarLeftDis;
    return sliderBarLeftDis + value / max_ * usable;
}

// Inverse of xForValue and not clamped: an x past either end gives a value below 0 or above max,
// which the setters then clamp. For example, x = 190 gives 180 * 100 / 180 = 100.
std::optional<double> SliderModel::valueForX(double x) const {
    const double usable = usableLength();
    if (usable <= 0) // no bar to point at
        return std::nullopt;
    return (x - sliderBarLeftDis) * max_ / usable;
}

QRectF SliderModel::frameAt(double value, double width, double height) const {
    // Centres a box of the given size on the value's x and on the bar's band. An 18-high knob over
    // an 8-high bar at bottom 11 starts at y = 11 - 5 = 6.
    return {xForValue(value) - width * 0.5, sliderBarBottomDis - (height - sliderBarHeight) * 0.5,
            width, height};
}

QRectF SliderModel::knobFrame() const {
    return frameAt(value_, knobWidth, knobHeight);
}

QRectF SliderModel::trimStartFrame() const {
    return frameAt(trimStart_, trimKnobWidth, trimKnobHeight);
}

QRectF SliderModel::trimEndFrame() const {
    return frameAt(trimEnd_, trimKnobWidth, trimKnobHeight);
}

// Spans the usable length but takes the knob's height, so a click a little above or below the thin
// bar still counts.
QRectF SliderModel::barBand() const {
    const QRectF knob = knobFrame();
    return {double(sliderBarLeftDis), knob.y(), usableLength(), knob.height()};
}

// onChange runs first, so the knob widgets are already moved when listeners get the news. The tag
// is 1 for position, 2 for trim start and 3 for trim end. Listeners read the key spelled
// "isDraging".
void SliderModel::changed(int tag, bool dragging) {
    if (onChange)
        onChange();
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        {PLAYSLIDERBAR_CHANGE_VALUE, object_,
         QVariantMap{{QStringLiteral("value"), QVariant(value_)},
                     {QStringLiteral("trimStartValue"), QVariant(trimStart_)},
                     {QStringLiteral("trimEndValue"), QVariant(trimEnd_)},
                     {QStringLiteral("changeTag"), tag},
                     {QStringLiteral("isDraging"), dragging}}},
        foundation::PostingStyle::PostNow);
}

void SliderModel::setValue(float value, bool dragging) {
    // Kept within 0 to max. Trim start is only floored at 0 and trim end only capped at max; the
    // order between them is kept by the drag code.
    value_ = value < 0 ? 0 : std::min(value, max_);
    changed(1, dragging);
}

void SliderModel::setTrimStartValue(float value, bool dragging) {
    trimStart_ = std::max(0.0f, value);
    changed(2, dragging);
}

void SliderModel::setTrimEndValue(float value, bool dragging) {
    trimEnd_ = std::min(value, max_);
    changed(3, dragging);
}

// Three setters, so three notifications go out, in tag order 1, 2, 3.
void SliderModel::setSliderValue(float value, float trimStart, float trimEnd, bool dragging) {
    setValue(value, dragging);
    setTrimStartValue(trimStart, dragging);
    setTrimEndValue(trimEnd, dragging);
}

// The negated test also rejects NaN. Going from a max of 100 to 200 turns a value of 30 into 60,
// the same spot on the bar. Only onChange runs; no notification is posted.
void SliderModel::setMaxValue(float maxValue) {
    if (!(maxValue > 0))
        return;
    const float scale = maxValue / max_;
    max_ = maxValue;
    value_ *= scale;
    trimStart_ *= scale;
    trimEnd_ *= scale;
    if (onChange)
        onChange();
}

// Records which part later drags move, and posts the start-dragging news right away.
void SliderModel::grab(SliderPart part) {
    dragView_ = part;
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        {PLAYSLIDERBAR_START_DRAGGING_SLIDERKNOB, object_, {}}, foundation::PostingStyle::PostNow);
}

namespace {
bool inLeftHalf(const QRectF& frame, QPointF point) {
    return QRectF(frame.x(), frame.y(), frame.width() * 0.5, frame.height()).contains(point);
}
bool inRightHalf(const QRectF& frame, QPointF point) {
    return QRectF(frame.center().x(), frame.y(), frame.width() * 0.5, frame.height())
        .contains(point);
}
} // namespace

void SliderModel::mouseDown(QPointF point, int clickCount) {
    // Cleared on every press, so a drag left from an earlier press cannot carry on.
    dragView_ = SliderPart::None;
    if (!enable)
        return;
    // On a double click, hitting a trim knob jumps the position to that knob; nothing is grabbed.
    if (clickCount >= 2) {
        if (hideTrim)
            return;
        // Only the outer half of each trim knob counts: the left half of the start knob and the
        // right half of the end knob.
        if (inLeftHalf(trimStartFrame(), point))
            setValue(trimStart_, true);
        else if (inRightHalf(trimEndFrame(), point))
            setValue(trimEnd_, true);
        return;
    }
    // Precedence: position knob first, then the trim knobs, then the bar band.
    if (knobFrame().contains(point)) {
        grab(SliderPart::Position);
    } else if (!hideTrim && inLeftHalf(trimStartFrame(), point)) {
        grab(SliderPart::TrimStart);
        setValue(trimStart_, true);
    } else if (!hideTrim && inRightHalf(trimEndFrame(), point)) {
        grab(SliderPart::TrimEnd);
        setValue(trimEnd_, true);
    } else if (barBand().contains(point)) {
        const auto at = valueForX(point.x());
        if (!at)
            return;
        float value = float(*at);
        // With trimming enforced, a click outside the trim section puts the position at the trim
        // start.
        if (onlyEnableTrimSection && (value < trimStart_ || value > trimEnd_))
            value = trimStart_;
        setValue(value, true);
    }
}

void SliderModel::mouseDragged(QPointF point) {
    if (!enable || dragView_ == SliderPart::None || usableLength() <= 0)
        return;
    // Limits x to the bar's two ends. The upper bound is never below the lower one.
    double x = std::clamp(point.x(), double(sliderBarLeftDis),
                          std::max(double(sliderBarLeftDis), size_.width() - sliderBarLeftDis));
    switch (dragView_) {
    case SliderPart::TrimEnd: {
        x = std::max(x, trimStartFrame().center().x());
        // valueForX has a value here, because a usable length of 0 or less returned earlier. Trim
        // end stays at least 1 above trim start (start 20 gives an end of at least 21). The
        // position follows the dragged knob without the dragging flag.
        const float value = std::max(float(*valueForX(x)), trimStart_ + 1);
        setValue(value, false);
        setTrimEndValue(value, true);
        break;
    }
    case SliderPart::TrimStart: {
        x = std::min(x, trimEndFrame().center().x());
        // Mirror of the trim end case: the start stays at least 1 below the end.
        const float value = std::min(float(*valueForX(x)), trimEnd_ - 1);
        setValue(value, false);
        setTrimStartValue(value, true);
        break;
    }
    case SliderPart::Position: {
        float value = float(*valueForX(x));
        // The std::max keeps the clamp's range valid even when trim end lies below trim start.
        if (onlyEnableTrimSection)
            value = std::clamp(value, trimStart_, std::max(trimStart_, trimEnd_));
        setValue(value, true);
        break;
    }
    case SliderPart::None:
        break;
    }
}

void SliderModel::mouseUp() {
    // Only when a press grabbed a part. This goes through the notification center, not the queue
    // that the other slider news uses.
    if (dragView_ != SliderPart::None)
        foundation::NotificationCenter::defaultCenter().postNotificationName(
            PLAYSLIDERBAR_END_DRAGGING_SLIDERKNOB, object_);
    dragView_ = SliderPart::None;
}

void SliderKnob::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!image_.isNull()) {
        painter.drawImage(QRectF(rect()), image_);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Without an image, the knob is a filled circle.
    painter.setBrush(QColor::fromRgbF(0.0471f, 0.2627f, 0.1412f, 1.0f));
    painter.drawEllipse(QRectF(rect()));
}

void TrimKnob::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!image_.isNull()) {
        painter.drawImage(QRectF(rect()), image_);
        return;
    }
    // Drawn in the bar's y-up coordinates.
    const double w = width(), h = height();
    // Flips to y-up. The triangle spans the top edge and points down to its tip just under
    // mid-height; a 2-pixel stem runs from there to the bottom.
    painter.translate(0, h);
    painter.scale(1, -1);
    QPainterPath triangle;
    triangle.moveTo(0, h);
    triangle.lineTo(w, h);
    triangle.lineTo(w / 2, h / 2 + 2);
    triangle.closeSubpath();
    painter.fillPath(triangle, QColor::fromRgbF(0.2f, 0.5922f, 0.2863f, 1.0f));
    painter.fillRect(QRectF(w / 2 - 1, 0, 2, h / 2 + 3), Qt::black);
}

PlaySliderBar::PlaySliderBar(const QRectF& frame, QWidget* parent)
    : QWidget(parent), model_(this, frame.size()), sliderKnob_(new SliderKnob(this)),
      startTrimKnob_(new TrimKnob(this)), endTrimKnob_(new TrimKnob(this)) {
    // The frame is bottom-left within the parent and is flipped using the parent's height, or its
    // own height when there is no parent.
    setGeometry(appkit::toTopLeft(frame, parent ? parent->height() : frame.height()));
    for (QWidget* knob : {static_cast<QWidget*>(sliderKnob_), static_cast<QWidget*>(startTrimKnob_),
                          static_cast<QWidget*>(endTrimKnob_)})
        knob->setAttribute(Qt::WA_TransparentForMouseEvents); // the bar takes the mouse
    // Named so the knobs can be found from outside (the UI map) as they move.
    sliderKnob_->setObjectName(QStringLiteral("sliderKnob_"));
    startTrimKnob_->setObjectName(QStringLiteral("startTrimKnob_"));
    endTrimKnob_->setObjectName(QStringLiteral("endTrimKnob_"));
    startTrimKnob_->hide();
    endTrimKnob_->hide();
    // Every model change moves the knob widgets and repaints the bar.
    model_.onChange = [this] {
        updateSize();
        update();
    };
    updateSize();
    if (parent)
        appkit::setAutoresizingMask(this, appkit::ViewWidthSizable | appkit::ViewMaxXMargin);
}

QRect PlaySliderBar::widgetRect(const QRectF& barRect) const {
    return appkit::toTopLeft(barRect, height());
}

QPointF PlaySliderBar::barPoint(const QPointF& widgetPoint) const {
    // Flips y: in a 30-high widget, y = 5 becomes 25.
    return {widgetPoint.x(), height() - widgetPoint.y()};
}

void PlaySliderBar::updateSize() {
    sliderKnob_->setGeometry(widgetRect(model_.knobFrame()));
    startTrimKnob_->setGeometry(widgetRect(model_.trimStartFrame()));
    endTrimKnob_->setGeometry(widgetRect(model_.trimEndFrame()));
}

void PlaySliderBar::setBkgImage(const QImage& image) {
    bkImage_ = image;
    update();
}
void PlaySliderBar::setSliderBarImage(const QImage& image) {
    sliderBarImage_ = image;
    update();
}
void PlaySliderBar::setLeftSliderBarImage(const QImage& image) {
    leftSliderBarImage_ = image;
    update();
}
void PlaySliderBar::setTrimSectionImage(const QImage& image) {
    trimSectionImage_ = image;
    update();
}

void PlaySliderBar::setSliderBarHeight(float height) {
    model_.sliderBarHeight = height;
    updateSize();
}
void PlaySliderBar::setSliderBarLeftDis(float distance) {
    model_.sliderBarLeftDis = distance;
    updateSize();
}
void PlaySliderBar::setSliderBarBottomDis(float distance) {
    model_.sliderBarBottomDis = distance;
    updateSize();
}
void PlaySliderBar::setTrimKnobSize(float width, float height) {
    model_.trimKnobWidth = width;
    model_.trimKnobHeight = height;
    updateSize();
}
void PlaySliderBar::setKnobSize(float width, float height) {
    model_.knobWidth = width;
    model_.knobHeight = height;
    updateSize();
}
void PlaySliderBar::setSliderLength(float length) {
    model_.setSliderLength(length);
    updateSize();
}
void PlaySliderBar::setHideTrim(bool hide) {
    model_.hideTrim = hide;
    startTrimKnob_->setVisible(!hide);
    endTrimKnob_->setVisible(!hide);
    update();
}

void PlaySliderBar::setValue(float value, bool dragging) {
    model_.setValue(value, dragging);
}
void PlaySliderBar::setTrimStartValue(float value, bool dragging) {
    model_.setTrimStartValue(value, dragging);
}
void PlaySliderBar::setTrimEndValue(float value, bool dragging) {
    model_.setTrimEndValue(value, dragging);
}
void PlaySliderBar::setSliderValue(float value, float trimStart, float trimEnd, bool dragging) {
    model_.setSliderValue(value, trimStart, trimEnd, dragging);
}
void PlaySliderBar::setMaxValue(float maxValue) {
    model_.setMaxValue(maxValue);
}

void PlaySliderBar::resizeEvent(QResizeEvent*) {
    // Reapplying the same values moves the knobs for the new width and posts three change
    // notifications without the dragging flag.
    model_.setSize(size());
    model_.setSliderValue(model_.getValue(), model_.getTrimStartValue(), model_.getTrimEndValue(),
                          false);
}

void PlaySliderBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double W = width(), L = model_.sliderBarLeftDis, B = model_.sliderBarBottomDis,
                 h = model_.sliderBarHeight;
    auto to = [this](double x, double y, double w, double hh) {
        return appkit::flippedRect(QRectF(x, y, w, hh), height());
    };
    if (!bkImage_.isNull())
        painter.drawImage(QRectF(rect()), bkImage_);
    if (!sliderBarImage_.isNull()) {
        const double w = sliderBarImage_.width(), p = sliderBarImage_.height();
        // Three-slice draw: 14-pixel caps come from each end of the image, placed 4 pixels outside
        // the bar's ends. The middle stretches the image's inner part across W - 2L - 20.
        painter.drawImage(to(L - 4, B, 14, h), sliderBarImage_, QRectF(0, 0, 14, p));
        painter.drawImage(to(L + 10, B, W - 2 * L - 20, h), sliderBarImage_,
                          QRectF(10, 0, w - 20, p));
        painter.drawImage(to(W - L - 10, B, 14, h), sliderBarImage_, QRectF(w - 14, 0, 14, p));
    } else {
        // Without a bar image, the whole widget is filled grey.
        painter.fillRect(rect(), QColor::fromRgbF(0.4235f, 0.4235f, 0.4235f, 1.0f));
    }
    if (!trimSectionImage_.isNull()) {
        const QRectF start = model_.trimStartFrame(), end = model_.trimEndFrame();
        // Spans from the start knob's centre over the gap between the knobs. Both knobs share a
        // width, so this reaches the end knob's centre.
        painter.drawImage(to(start.center().x(), B + 1, end.x() - start.x(), h - 2),
                          trimSectionImage_);
    }
    // The played part, drawn from the bar's left end to the position knob's centre.
    if (!leftSliderBarImage_.isNull())
        painter.drawImage(to(L, B + 1, model_.knobFrame().center().x() - L, h - 2),
                          leftSliderBarImage_);
}

void PlaySliderBar::mousePressEvent(QMouseEvent* event) {
    // On a double click Qt first sends a press, which reaches the model with a count of 1, then
    // the double-click event with 2.
    if (event->button() == Qt::LeftButton)
        model_.mouseDown(barPoint(event->position()), 1);
}

void PlaySliderBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        model_.mouseDown(barPoint(event->position()), 2);
}

void PlaySliderBar::mouseMoveEvent(QMouseEvent* event) {
    // Checks the buttons held, since a move event carries no button of its own.
    if (event->buttons() & Qt::LeftButton)
        model_.mouseDragged(barPoint(event->position()));
}

void PlaySliderBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        model_.mouseUp();
}

} // namespace velmora::player
