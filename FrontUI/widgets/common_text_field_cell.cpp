/*
 * Paints a list's first-column text cell: the row's background brush fills two margin strips, and
 * the one-line delegate then draws the text inside the narrowed rectangle. Both rectangles come
 * from the cell's frame alone, so painting and any hit testing can share them.
 */
#include "FrontUI/widgets/common_text_field_cell.h"

#include <QPainter>

namespace velmora::widgets {

QRect CommonTextFieldCell::textRect(const QRect& frame) {
    return QRect(frame.x() + 6, frame.y(), frame.width() - 21, frame.height());
}

std::array<QRect, 2> CommonTextFieldCell::marginStrips(const QRect& frame) {
    // The left strip starts at x 0, not at frame.x(), so it reaches the view's edge. For a frame
    // at x 0 and 200 wide, the text runs from 6 to 185, and the strips cover 0 to 6 and 185 to
    // 194.
    return {QRect(0, frame.y(), 6, frame.height()),
            QRect(frame.width() - 15, frame.y(), 9, frame.height())};
}

void CommonTextFieldCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const QVariant background = index.data(Qt::BackgroundRole);
    // Only a real brush is painted; a row with no background, or with Qt::NoBrush, leaves the
    // strips as the view drew them.
    if (background.canConvert<QBrush>()) {
        const QBrush brush = background.value<QBrush>();
        if (brush.style() != Qt::NoBrush) {
            for (const QRect& strip : marginStrips(option.rect)) {
                painter->fillRect(strip, brush);
            }
        }
    }
    // The copy changes only the rectangle, so the base delegate keeps every other part of the
    // option, such as state and palette.
    QStyleOptionViewItem inner(option);
    inner.rect = textRect(option.rect);
    appkit::OneLineDelegate::paint(painter, inner, index);
}

} // namespace velmora::widgets
