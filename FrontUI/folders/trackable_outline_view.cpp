/*
 * Follows the pointer over the rows' eject buttons and keeps a left press that lands on a button
 * away from QTreeView, so no row is selected by it. Every button rectangle comes from
 * infoButtonRectAt, which refills the single shared cell for the asked row before measuring. Moves
 * set the tracked row only for rows that have a button, and set the hover flag only when the
 * pointer is inside that button. A press on a button sets pressedRow_ until the release. While it
 * is set, moves only switch the pressed look, and a release inside the button emits
 * infoButtonClicked. Only the rows whose look changed are repainted.
 */
#include "FrontUI/folders/trackable_outline_view.h"

#include "platform/foundation/log.h"

#include <QMouseEvent>

namespace velmora::folders {

// The cell is parented to the view, so it is deleted with it. Mouse tracking is what delivers
// mouseMoveEvent with no button held, and track relies on that.
TrackableOutlineView::TrackableOutlineView(QWidget* parent)
    : QTreeView(parent), cell_(new ImagePreviewCell(this)) {
    setItemDelegate(cell_);
    setHeaderHidden(true);
    // The rows start one indentation in, which leaves room for the buttons.
    setRootIsDecorated(true);
    setIndentation(20);
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true);
}

// The one delegate holds one row's content at a time, so prepare must fill it for this row before
// the rect is asked for; otherwise the answer would describe whichever row was prepared last. With
// no model or an out-of-range row the rect is empty, which every caller reads as no button.
QRect TrackableOutlineView::infoButtonRectAt(int row) {
    if (!model() || row < 0 || row >= model()->rowCount())
        return {};
    const QModelIndex index = model()->index(row, 0);
    cell_->prepare(index);
    return cell_->infoButtonRect(visualRect(index), fontMetrics());
}

// A row of -1 or one past the model is ignored, so callers may pass a stale or reset row
// unchecked.
void TrackableOutlineView::updateCell(int row) {
    if (model() && row >= 0 && row < model()->rowCount())
        viewport()->update(visualRect(model()->index(row, 0)));
}

// A row counts as tracked only when it has a button. With the pointer anywhere on row 3 and row 3
// having a button, newRow is 3; on a row without a button it is -1. The row that lost tracking is
// repainted. Hover is a narrower second test: the point must lie in the button itself.
void TrackableOutlineView::track(const QPoint& position) {
    const QModelIndex index = indexAt(position);
    const int row = index.isValid() ? index.row() : -1;
    const QRect button = infoButtonRectAt(row);
    const int newRow = button.isEmpty() ? -1 : row;
    if (newRow != iMouseRow_) {
        const int old = iMouseRow_;
        iMouseRow_ = newRow;
        iMouseCol_ = newRow < 0 ? -1 : 0;
        cell_->setTrackedRow(newRow);
        updateCell(old);
    }
    const bool hovered = newRow >= 0 && button.contains(position);
    if (hovered != cell_->mouseHoveredInInfoButton()) {
        cell_->setMouseHoveredInInfoButton(hovered);
        updateCell(newRow);
    }
}

// Tracking runs first so the cell's tracked row and hover already match the pressed row when it
// repaints. The event is accepted and not passed on, so QTreeView never changes selection or the
// current index for it.
void TrackableOutlineView::mousePressEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(position);
        const QRect button = index.isValid() ? infoButtonRectAt(index.row()) : QRect();
        if (!button.isEmpty() && button.contains(position)) {
            track(position);
            pressedRow_ = index.row();
            isEjectClick_ = true;
            cell_->setMouseDownInInfoButton(true);
            clearSelection();
            updateCell(pressedRow_);
            event->accept();
            return;
        }
    }
    QTreeView::mousePressEvent(event);
}

// While a press is followed, moves only switch the pressed and hovered look when the pointer
// crosses the button's edge. QTreeView never sees these moves, so dragging off the button selects
// nothing.
void TrackableOutlineView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    if (pressedRow_ >= 0) {
        const bool inside = infoButtonRectAt(pressedRow_).contains(position);
        if (inside != cell_->mouseDownInInfoButton()) {
            cell_->setMouseDownInInfoButton(inside);
            cell_->setMouseHoveredInInfoButton(inside);
            isEjectClick_ = true;
            updateCell(pressedRow_);
        }
        event->accept();
        return;
    }
    track(position);
    QTreeView::mouseMoveEvent(event);
}

// pressedRow_ is cleared before the signal is emitted, so any code reached from it finds no press
// in progress. isEjectClick_ ends true only when the release lands inside the button.
void TrackableOutlineView::mouseReleaseEvent(QMouseEvent* event) {
    if (pressedRow_ < 0) {
        QTreeView::mouseReleaseEvent(event);
        return;
    }
    const int row = pressedRow_;
    pressedRow_ = -1;
    const bool inside = infoButtonRectAt(row).contains(event->position().toPoint());
    cell_->setMouseDownInInfoButton(false);
    updateCell(row);
    event->accept();
    if (inside) {
        isEjectClick_ = true;
        emit infoButtonClicked(row);
    } else {
        isEjectClick_ = false;
    }
}

void TrackableOutlineView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A quick second click on the button is one more press of it, never a row activation.
    const QModelIndex index = indexAt(event->position().toPoint());
    // Handing the event to mousePressEvent makes the second click take the same press path, so the
    // release that follows can emit the signal again.
    if (index.isValid() && infoButtonRectAt(index.row()).contains(event->position().toPoint())) {
        mousePressEvent(event);
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

// Leaving during a followed press keeps the tracked row, so the pressed look lasts until the
// release.
void TrackableOutlineView::leaveEvent(QEvent* event) {
    if (pressedRow_ < 0) {
        const int old = iMouseRow_;
        iMouseRow_ = iMouseCol_ = -1;
        cell_->setTrackedRow(-1);
        updateCell(old);
    }
    QTreeView::leaveEvent(event);
}

} // namespace velmora::folders
