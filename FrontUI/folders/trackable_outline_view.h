#pragma once
// The drive list: a tree view that follows the pointer over the rows' eject buttons and takes
// a press on a button for itself, before any selection happens.

#include "FrontUI/folders/image_preview_cell.h"

#include <QTreeView>

namespace velmora::folders {

class TrackableOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit TrackableOutlineView(QWidget* parent = nullptr);

    ImagePreviewCell* cell() const { return cell_; }
    bool isEjectClick() const { return isEjectClick_; }
    void setIsEjectClick(bool value) { isEjectClick_ = value; }
    int iMouseRow() const { return iMouseRow_; }
    int iMouseCol() const { return iMouseCol_; }
    // The eject button's rectangle of a row in viewport coordinates; empty without one.
    QRect infoButtonRectAt(int row);

signals:
    // A click that ended on a row's eject button.
    void infoButtonClicked(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void updateCell(int row);
    void track(const QPoint& position);

    ImagePreviewCell* cell_;
    int iMouseRow_ = -1;
    int iMouseCol_ = -1;
    bool isEjectClick_ = false;
    // A press on a button is being followed to its release.
    int pressedRow_ = -1;
};

} // namespace velmora::folders
