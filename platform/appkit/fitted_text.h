#pragma once
// How a long text fits a view: on one line (a line break read as a space) and cut with an
// ellipsis where it is wider than its room, never widening its window. Every view that shows a
// name, a title or a path in a fixed room fits it through these.

#include <QLabel>
#include <QString>
#include <QStyledItemDelegate>

class QFontMetrics;

namespace velmora::appkit {

// The text with each line break as a space, one for one.
QString oneLine(const QString& text);

// The text on one line, cut where wider than width.
QString fittedText(const QString& text, const QFontMetrics& metrics, int width,
                   Qt::TextElideMode mode = Qt::ElideRight);

// A caption under a picture: cut in the middle, so names that differ only at their ends
// (volumes of one series, discs of one set) still read apart.
QString fittedCaption(const QString& text, const QFontMetrics& metrics, int width);

// The text on one line, where wider than width first with each run of blanks as one, then cut
// before its last keptEnd characters so they show whole (a count after a name, a size after a
// length); where even they do not fit, they alone, cut at their right so the number shows first.
QString fittedTextKeepingEnd(const QString& text, const QFontMetrics& metrics, int width,
                             qsizetype keptEnd);

// A label showing its text as written on one line, fitted to the label's width: a text of any
// length asks its layout for no room of its own. text() keeps the whole text.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);

    // The text as drawn.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode mode_;
};

// An item view's cell drawing its text on one line; the view cuts it as its elide mode says.
class OneLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace velmora::appkit
