#pragma once
// The text cell of a list's first column: the text keeps 6 points from the left edge and 15
// from the right one, and the margins take the row's background.

#include "platform/appkit/fitted_text.h"

#include <QRect>

#include <array>

namespace velmora::widgets {

class CommonTextFieldCell : public appkit::OneLineDelegate {
public:
    using appkit::OneLineDelegate::OneLineDelegate;

    // (x + 6, y, w - 21, h)
    static QRect textRect(const QRect& frame);
    // The strips of the view left of and right of the text: (0, y, 6, h), (w - 15, y, 9, h).
    static std::array<QRect, 2> marginStrips(const QRect& frame);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

} // namespace velmora::widgets
