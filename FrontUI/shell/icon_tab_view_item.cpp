/*
 * Measures and draws a tab label with an optional icon of width kIconWidth placed before the text.
 * When the label is truncated, the icon is neither counted in the size nor drawn.
 */
#include "FrontUI/shell/icon_tab_view_item.h"

#include <QFontMetricsF>
#include <QPainter>

namespace velmora::shell {

QSizeF IconTabViewItem::sizeOfLabel(bool shouldTruncateLabel, const QFont& font) const {
    QSizeF size = QFontMetricsF(font).size(Qt::TextSingleLine, label_);
    if (!shouldTruncateLabel)
        size.rwidth() += kIconWidth;
    return size;
}

void IconTabViewItem::drawLabel(QPainter& painter, bool shouldTruncateLabel, const QRectF& rect,
                                const QFont& font) const {
    painter.save();
    painter.setFont(font);
    QRectF text = rect;
    if (!shouldTruncateLabel) {
        if (!imgIcon_.isNull()) {
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setOpacity(1.0);
            painter.drawImage(QRectF(rect.topLeft(), QSizeF(kIconWidth, rect.height())), imgIcon_);
        }
        // The text starts after the icon's width even when no icon image is set, which matches the
        // width sizeOfLabel reports.
        text.setLeft(rect.left() + kIconWidth);
    }
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label_);
    painter.restore();
}

} // namespace velmora::shell
