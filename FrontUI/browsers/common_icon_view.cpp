/*
 * Builds the group grid's view, which takes its rows and its delegate calls from its controller
 * and answers drag-and-drop itself. While the controller shows no category, every drop is refused.
 * Otherwise acceptsGridDrop judges the data, where the drag came from and whether the grid shows a
 * device category, and performDragOperation turns an accepted drop into transfer requests aimed at
 * the shown category among the known devices. Key and mouse handling call back into the controller
 * to open a group, and a press records whether it landed on a tile.
 */
#include "FrontUI/browsers/common_icon_view.h"

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/browsers/common_icon_view_ctl.h"
#include "FrontUI/widgets/drag_badges.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace velmora::browsers {

void setDarkGridLook(appkit::ImageBrowserView& grid) {
    QFont subtitle = grid.font();
    subtitle.setPointSize(11);
    QFont title = grid.font();
    title.setPointSize(12);
    title.setBold(true);
    grid.setTitleStyle(title, Qt::white);
    grid.setSubtitleStyle(subtitle, QColor(210, 210, 210));
    grid.setBackgroundColor(QColor(51, 51, 51));
}

CommonIconView::CommonIconView(CommonIconViewCtl* controller, QWidget* parent)
    : appkit::ImageBrowserView(parent), ctlCommonIconView_(controller) {
    setObjectName(QStringLiteral("viewBrowser"));
    setDataSource(controller);
    setDelegate(controller);
    setDraggingDestinationDelegate(this);
}

Qt::DropAction CommonIconView::draggingEntered(appkit::ImageBrowserView*, const QMimeData* data,
                                               const QObject* source) {
    // isiTunesOrDeviceView is false for a category whose deviceType is "Device", so this is true
    // exactly for a device grid; with no category the next check refuses anyway.
    const bool deviceGrid = !ctlCommonIconView_->isiTunesOrDeviceView();
    if (!ctlCommonIconView_->dbCategory())
        return Qt::IgnoreAction;
    return acceptsGridDrop(data, appkit::dragOrigin(source, this), deviceGrid) ? Qt::CopyAction
                                                                               : Qt::IgnoreAction;
}

bool CommonIconView::performDragOperation(appkit::ImageBrowserView*, const QMimeData* data,
                                          const QObject* source) {
    const access::CategoryDBPtr shown = ctlCommonIconView_->dbCategory();
    if (!shown)
        return false;
    const PaneLinks& links = ctlCommonIconView_->paneLinks();
    // The pane's own device list is used when it is linked; otherwise the manager's default list
    // is.
    const access::DeviceDBList devices =
        links.devices ? links.devices() : access::DeviceMgr::defaultDeviceMgr().deviceDBArray();
    const QVariantList requests = gridDropRequests(data, appkit::dragOrigin(source, this),
                                                   !ctlCommonIconView_->isiTunesOrDeviceView(),
                                                   gridDropDestination(*shown, devices));
    return postTransferRequests(this, requests);
}

QImage CommonIconView::draggingImageFromSelection() {
    // A single tile dragged shows no count badge (an empty image). Several show
    // numberOfDraggingDatas, which counts the track items written when the drag began, not the
    // tiles.
    if (selectionIndexes().size() == 1)
        return {};
    return widgets::listDragBadge(ctlCommonIconView_->numberOfDraggingDatas());
}

void selectEveryTile(appkit::ImageBrowserView& grid) {
    grid.setFocus();
    QList<int> all;
    for (int i = 0; i < grid.numberOfItems(); ++i)
        all.append(i);
    grid.setSelectionIndexes(all, false);
}

void CommonIconView::keyDownSeletedCategory() {
    selectEveryTile(*this);
}

void CommonIconView::keyPressEvent(QKeyEvent* event) {
    const QList<int> selected = selectionIndexes();
    // Return and Enter open a group only when exactly one tile is selected. Every key is accepted
    // here and the base view's key handling is never run.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && selected.size() == 1)
        ctlCommonIconView_->openGroup(selected.first());
    event->accept();
}

void CommonIconView::mousePressEvent(QMouseEvent* event) {
    // Recorded before the base handler runs, so isDraggedCell tells later code whether this press
    // began on a tile (an index of 0 or more) or on empty space.
    isDraggedCell_ = indexOfItemAtPoint(event->position().toPoint()) >= 0;
    appkit::ImageBrowserView::mousePressEvent(event);
}

} // namespace velmora::browsers
