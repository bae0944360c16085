/*
 * Loads the title-item background once, when the view is built, and stretches it over the whole
 * widget on every paint, leaving out the picture's top and bottom rows.
 */
#include "FrontUI/widgets/icon_list_bkg_view.h"

#include "FrontUI/widgets/slice_manager.h"

#include <QPainter>

namespace velmora::widgets {

IconListBKGView::IconListBKGView(QWidget* parent) : QWidget(parent) {
    const QString path = IMSliceManager::resourcePath(QStringLiteral("BKG_TitleItem.png"));
    if (!path.isEmpty()) {
        picture_.load(path);
    }
}

QRectF IconListBKGView::sourceRect(const QImage& picture) {
    // (0, 1, w, h - 2) from the bottom-left corner: one row off at either end.
    return flippedRect(QRectF(0, 1.0, picture.width(), picture.height() - 2.0), picture.height());
}

void IconListBKGView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // A null picture means the resource was missing or unreadable; the view then shows only what
    // the base paint drew.
    if (picture_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.drawImage(QRectF(rect()), picture_, sourceRect(picture_));
}

} // namespace velmora::widgets
