/*
 * Paints one row of the folder list: a small picture or a dashed placeholder, a fitted title, an
 * optional grey subtitle and an optional eject button. Each paint first calls prepare, which
 * resets the per-row state the delegate caches and lets the willDisplayCell callback fill in that
 * row's picture, subtitle and button. The geometry helpers feed one another: the picture rectangle
 * decides where the text bounds start, the title rectangle follows from those bounds, and the
 * subtitle and button are placed from the title. Press and hover looks for the button apply only
 * to the row set by setTrackedRow.
 */
#include "FrontUI/folders/image_preview_cell.h"

#include "FrontUI/widgets/slice_manager.h"
#include "platform/appkit/fitted_text.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace velmora::folders {

namespace {

constexpr int kRowHeight = 36;
constexpr int kButtonSide = 13;
constexpr int kMaxImageSide = 24;

} // namespace

void ImagePreviewCell::prepare(const QModelIndex& index) {
    // One delegate serves every row, so the previous row's picture, subtitle and button flag must
    // not carry over.
    iImage_ = QImage();
    title_ = index.data(Qt::DisplayRole).toString();
    iSubTitle_.clear();
    hasEjectImage_ = false;
    if (willDisplayCell)
        willDisplayCell(*this, index);
}

void ImagePreviewCell::setTrackedRow(int row) {
    // Tracking a different row clears press and hover; re-setting the same row keeps them.
    if (row != trackedRow_) {
        iMouseDownInInfoButton_ = false;
        iMouseHoveredInInfoButton_ = false;
    }
    trackedRow_ = row;
}

QString ImagePreviewCell::infoButtonSliceName(int row) const {
    // Rows other than the tracked one always get the plain slice. A hovered, unpressed tracked row
    // gets "DVDEject_normal_mouseon_Inversion".
    const bool tracked = row >= 0 && row == trackedRow_;
    return QStringLiteral("DVDEject_%1%2_Inversion")
        .arg(tracked && iMouseDownInInfoButton_ ? QStringLiteral("Selected")
                                                : QStringLiteral("normal"),
             tracked && iMouseHoveredInInfoButton_ ? QStringLiteral("_mouseon") : QString());
}

QImage ImagePreviewCell::infoButtonImage(int row) const {
    return widgets::IMSliceManager::defaultSliceManager().slice(infoButtonSliceName(row),
                                                                QStringLiteral("controll.png"));
}

QRect ImagePreviewCell::imageRectForBounds(const QRect& bounds) const {
    if (iImage_.isNull())
        return QRect(bounds.x() - 10, bounds.y() + 4, bounds.width(), bounds.height());
    QSize size = iImage_.size();
    // Only larger pictures shrink, keeping aspect: 48x32 becomes 24x16, while a 16x16 icon stays
    // as it is.
    if (size.width() > kMaxImageSide || size.height() > kMaxImageSide)
        size.scale(kMaxImageSide, kMaxImageSide, Qt::KeepAspectRatio);
    return QRect(QPoint(bounds.x() - 10, bounds.y() + 4), size);
}

QRect ImagePreviewCell::titleRectForBounds(const QRect& bounds, const QFontMetrics& metrics) const {
    const int x = bounds.x() + 12;
    // Whole pixels up: a width rounded down cuts the last letter of a title that fits. Measured
    // as drawn, on one line: a line break measures nothing and would cut the title short.
    int width = static_cast<int>(
        std::ceil(QFontMetricsF(metrics).horizontalAdvance(appkit::oneLine(title_))));
    // The title stops 13 pixels before the right edge. For bounds at x 0 and width 200: x is 12
    // and room is 175, so a 190-pixel title is capped at 175.
    const int room = std::max(0, bounds.x() + bounds.width() - 13 - x);
    width = std::min(width, room);
    // A title this close to the full width loses 10 more pixels: in the example, 175 >= 170, so
    // the width becomes 165.
    if (width >= bounds.width() - 30)
        width -= 10;
    return QRect(x, bounds.y() + 4, std::max(0, width), metrics.height());
}

QRect ImagePreviewCell::textBoundsFor(const QRect& bounds) const {
    // The text starts right of the picture.
    QRect text = bounds;
    text.setLeft(std::max(bounds.left(), imageRectForBounds(bounds).right() - 4));
    return text;
}

QString ImagePreviewCell::shownTitle(const QRect& bounds, const QFontMetrics& metrics) const {
    return appkit::fittedText(title_, metrics,
                              titleRectForBounds(textBoundsFor(bounds), metrics).width());
}

QRect ImagePreviewCell::subTitleRectForBounds(const QRect& bounds,
                                              const QFontMetrics& metrics) const {
    if (iSubTitle_.isEmpty())
        return {};
    const QRect title = titleRectForBounds(bounds, metrics);
    // The subtitle sits under the title at the same x and never passes the right edge of bounds.
    const int width =
        std::min(metrics.horizontalAdvance(iSubTitle_), bounds.right() - title.x() + 1);
    return QRect(title.x(), title.y() + title.height(), std::max(0, width), metrics.height());
}

QRect ImagePreviewCell::infoButtonRectForBounds(const QRect& bounds, const QRect& titleRect) {
    // Cells starting left of the button's side get no button.
    if (bounds.x() < kButtonSide)
        return {};
    return QRect(static_cast<int>(std::lround(bounds.width())), titleRect.y() + 2, kButtonSide,
                 kButtonSide);
}

QRect ImagePreviewCell::infoButtonRect(const QRect& bounds, const QFontMetrics& metrics) const {
    if (!hasEjectImage_)
        return {};
    return infoButtonRectForBounds(bounds, titleRectForBounds(bounds, metrics));
}

void ImagePreviewCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // paint is const but prepare updates the cached row state, hence the cast.
    auto& cell = const_cast<ImagePreviewCell&>(*this);
    cell.prepare(index);
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    if (selected)
        painter->fillRect(option.rect, option.palette.highlight());
    const QRect bounds = option.rect;
    const QRect imageRect = imageRectForBounds(bounds);
    if (!iImage_.isNull()) {
        painter->drawImage(imageRect, iImage_);
    } else {
        QPen pen(Qt::gray);
        pen.setDashPattern({4.0, 2.0});
        pen.setDashOffset(1.0);
        // The zero-width pen is cosmetic; shrinking by one pixel keeps its dashed outline inside
        // the picture rectangle.
        pen.setWidth(0);
        painter->setPen(pen);
        painter->drawRect(imageRect.adjusted(0, 0, -1, -1));
    }
    const QRect textBounds = textBoundsFor(bounds);
    const QFontMetrics metrics = option.fontMetrics;
    const QRect titleRect = titleRectForBounds(textBounds, metrics);
    painter->setPen(selected ? option.palette.highlightedText().color()
                             : option.palette.text().color());
    if (!title_.isEmpty())
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, shownTitle(bounds, metrics));
    if (!iSubTitle_.isEmpty()) {
        painter->setPen(selected ? QColor(Qt::lightGray) : QColor(Qt::gray));
        painter->drawText(subTitleRectForBounds(textBounds, metrics), Qt::AlignLeft, iSubTitle_);
    }
    if (hasEjectImage_) {
        const QImage button = infoButtonImage(index.row());
        const QRect rect = infoButtonRect(bounds, metrics);
        // The button is skipped when the slice image cannot be found or the rectangle came out
        // empty.
        if (!button.isNull() && !rect.isEmpty())
            painter->drawImage(rect, button);
    }
    painter->restore();
}

QSize ImagePreviewCell::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Every row is 36 pixels high, whatever the base hint says; only its width is kept.
    size.setHeight(kRowHeight);
    return size;
}

} // namespace velmora::folders
