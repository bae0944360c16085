#pragma once

// A page of the computer side's tab view: the pane's view, a label and an icon drawn before
// the label. The tab view shows no tabs, so the label is drawn only where one is asked for.

#include <QImage>
#include <QString>

class QFont;
class QPainter;
class QRectF;
class QSizeF;
class QWidget;

namespace velmora::shell {

class IconTabViewItem {
public:
    static constexpr double kIconWidth = 20.0;

    IconTabViewItem(QString label, QWidget* view) : label_(std::move(label)), view_(view) {}

    void setIcon(const QImage& icon) { imgIcon_ = icon; }
    const QImage& icon() const { return imgIcon_; }
    const QString& label() const { return label_; }
    QWidget* view() const { return view_; }

    // The label's size in the font, with room for the icon unless it is truncated.
    QSizeF sizeOfLabel(bool shouldTruncateLabel, const QFont& font) const;
    // The icon at the rectangle's origin, kIconWidth wide and as high as the rectangle, and
    // the label after it; a truncated label is drawn alone.
    void drawLabel(QPainter& painter, bool shouldTruncateLabel, const QRectF& rect,
                   const QFont& font) const;

private:
    QString label_;
    QWidget* view_;
    QImage imgIcon_;
};

} // namespace velmora::shell
