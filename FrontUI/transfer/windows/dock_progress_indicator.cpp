/*
 * Keeps the bar's minimum, maximum and current value, copies them to an optional QProgressBar, and
 * pushes them to the taskbar both as a fraction and as a drawn tile. The badge number travels
 * separately: setNumber only stores it, and updateNumber pushes it. Each push path has its own
 * timestamp, checked by accept, so a push within half a second of the last accepted one on that
 * path is dropped, not queued. The value setters push the tile at once, so three setter calls in a
 * row may push only the first.
 */
#include "FrontUI/transfer/windows/dock_progress_indicator.h"

#include <QPainter>
#include <QProgressBar>

#include <chrono>

namespace velmora::transfer_windows {
namespace {

constexpr int kTile = 128;

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A frame given from the tile's bottom-left corner, in the painter's top-left coordinates.
QRectF fromBottomLeft(double x, double y, double w, double h) {
    // Qt's y grows downward, so the top edge is 128 - y - h; the outer frame (4, 4, 120, 16) has
    // its top at 108.
    return {x, kTile - y - h, w, h};
}

} // namespace

// A null clock falls back to steady-clock seconds, so tests can pass a clock of their own.
DockProgressIndicator::DockProgressIndicator(appkit::TaskbarProgress& taskbar,
                                             std::function<double()> clock, QImage icon)
    : taskbar_(taskbar), clock_(clock ? std::move(clock) : steadySeconds), icon_(std::move(icon)) {}

void DockProgressIndicator::setMinValue(double value) {
    min_ = value;
    if (progress_)
        progress_->setMinimum(int(value));
    updateDockTile();
}

void DockProgressIndicator::setMaxValue(double value) {
    max_ = value;
    if (progress_)
        progress_->setMaximum(int(value));
    updateDockTile();
}

void DockProgressIndicator::setDoubleValue(double value) {
    current_ = value;
    if (progress_)
        progress_->setValue(int(value));
    updateDockTile();
}

void DockProgressIndicator::setHiddenProgress(bool hidden) {
    progressHidden_ = hidden;
    if (progress_)
        progress_->setHidden(hidden);
    // Only hiding acts on the taskbar; showing again changes nothing there until the next accepted
    // updateDockTile.
    if (hidden)
        taskbar_.restorePlainIcon();
}

void DockProgressIndicator::setHiddenNumberLabel(bool hidden) {
    // Passing false does nothing here: the label returns only when setNumber clears noNumberLabel_
    // and updateNumber pushes it.
    if (!hidden)
        return;
    taskbar_.setBadge(std::nullopt);
    badgeShown_ = false;
    noNumberLabel_ = true;
}

void DockProgressIndicator::setNumber(int number) {
    number_ = number;
    noNumberLabel_ = false;
}

bool DockProgressIndicator::accept(std::optional<double>& last) {
    const double now = clock_();
    // The first call on a path is always accepted, because its timestamp is still empty; a dropped
    // update's values are drawn only if a later update is accepted.
    if (last && now - *last < 0.5)
        return false;
    last = now;
    return true;
}

void DockProgressIndicator::updateNumber() {
    if (!accept(numberChangeTimeCtl_))
        return;
    badgeShown_ = !noNumberLabel_;
    taskbar_.setBadge(noNumberLabel_ ? std::nullopt : std::optional<int>(number_));
}

double DockProgressIndicator::filledWidth(double min, double max, double current) {
    if (max <= min)
        return 0;
    // With min 0, max 100 and current 50 this gives 59. max <= min gives 0 rather than dividing by
    // zero or a negative span, and drawTile clamps values outside the range.
    return 118.0 / (max - min) * (current - min);
}

QImage DockProgressIndicator::drawTile() const {
    QImage tile(kTile, kTile, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    // Without an icon of its own, the taskbar's plain 128-pixel icon is drawn under the bar.
    const QImage icon = icon_.isNull() ? taskbar_.plainIcon(kTile) : icon_;
    if (!icon.isNull())
        painter.drawImage(QRectF(0, 0, kTile, kTile), icon);
    const QRectF frame = fromBottomLeft(4, 4, 120, 16);
    painter.fillRect(frame, Qt::white);
    painter.setPen(QColor(0x8e, 0x8e, 0x8e));
    // Insetting by half a pixel puts the one-pixel pen lines on pixel centres inside the white
    // frame.
    painter.drawRect(frame.adjusted(0.5, 0.5, -0.5, -0.5));
    const double width = std::clamp(filledWidth(min_, max_, current_), 0.0, 118.0);
    painter.fillRect(fromBottomLeft(5, 5, width, 14), piColor_);
    return tile;
}

void DockProgressIndicator::updateDockTile() {
    if (!accept(titleChangeTimeCtr_))
        return;
    const double span = max_ - min_;
    // The fraction is clamped to 0..1: current 25 in 0..100 gives 0.25, and an empty span gives 0.
    taskbar_.setProgress(span > 0 ? std::clamp((current_ - min_) / span, 0.0, 1.0) : 0.0, piColor_);
    taskbar_.setTile(drawTile());
}

} // namespace velmora::transfer_windows
