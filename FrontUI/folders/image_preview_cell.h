#pragma once
// A list cell with a picture, a title, an optional grey subtitle and an optional button at its
// right end (the eject button of a disc row) in four looks: normal or pressed, with or
// without the pointer over it.

#include <QImage>
#include <QRect>
#include <QStyledItemDelegate>

#include <functional>

namespace velmora::folders {

class ImagePreviewCell : public QStyledItemDelegate {
public:
    explicit ImagePreviewCell(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    // Fills the cell for the row before it is drawn or hit.
    std::function<void(ImagePreviewCell& cell, const QModelIndex& index)> willDisplayCell;
    void prepare(const QModelIndex& index);

    const QImage& image() const { return iImage_; }
    void setImage(const QImage& image) { iImage_ = image; }
    const QString& title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }
    const QString& subTitle() const { return iSubTitle_; }
    void setSubTitle(const QString& subTitle) { iSubTitle_ = subTitle; }
    bool hasEjectImage() const { return hasEjectImage_; }
    void setHasEjectImage(bool has) { hasEjectImage_ = has; }

    // The button's state for the row the pointer is on (one row at a time).
    int trackedRow() const { return trackedRow_; }
    void setTrackedRow(int row);
    bool mouseDownInInfoButton() const { return iMouseDownInInfoButton_; }
    bool mouseHoveredInInfoButton() const { return iMouseHoveredInInfoButton_; }
    void setMouseDownInInfoButton(bool down) { iMouseDownInInfoButton_ = down; }
    void setMouseHoveredInInfoButton(bool hovered) { iMouseHoveredInInfoButton_ = hovered; }
    // "DVDEject_normal_Inversion" ... "DVDEject_Selected_mouseon_Inversion".
    QString infoButtonSliceName(int row) const;
    QImage infoButtonImage(int row) const;

    // Geometry of a cell whose bounds start at (x, y) in the view and are w wide.
    QRect imageRectForBounds(const QRect& bounds) const;
    QRect titleRectForBounds(const QRect& bounds, const QFontMetrics& metrics) const;
    // The part of the cell right of the picture.
    QRect textBoundsFor(const QRect& bounds) const;
    // The title as the cell draws it: whole when it fits, cut with an ellipsis otherwise.
    QString shownTitle(const QRect& bounds, const QFontMetrics& metrics) const;
    QRect subTitleRectForBounds(const QRect& bounds, const QFontMetrics& metrics) const;
    // 13 x 13 at (w, title y + 2); empty when the bounds start less than 13 points in.
    static QRect infoButtonRectForBounds(const QRect& bounds, const QRect& titleRect);
    QRect infoButtonRect(const QRect& bounds, const QFontMetrics& metrics) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QImage iImage_;
    QString title_;
    QString iSubTitle_;
    bool hasEjectImage_ = false;
    int trackedRow_ = -1;
    bool iMouseDownInInfoButton_ = false;
    bool iMouseHoveredInInfoButton_ = false;
};

} // namespace velmora::folders
