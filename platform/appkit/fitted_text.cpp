/*
 * Keeps text to one line and fits it to a pixel width with Qt's elision. oneLine turns every
 * line-breaking character into a space; fittedText and fittedCaption elide after that.
 * fittedTextKeepingEnd protects a trailing part of a given length: it first closes up runs of
 * blanks, then elides only what comes before that part, and as a last resort shows the part alone.
 * ElidedLabel and OneLineDelegate apply the same flattening to a label and to item views.
 */
#include "platform/appkit/fitted_text.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace velmora::appkit {

QString oneLine(const QString& text) {
    QString line = text;
    // Each break becomes one space and the length does not change: "a\r\nb" becomes "a  b", with
    // two spaces.
    for (QChar& c : line)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator || c == QChar(0x0b) || c == QChar(0x0c) ||
            c == QChar(0x85))
            c = QLatin1Char(' ');
    return line;
}

QString fittedText(const QString& text, const QFontMetrics& metrics, int width,
                   Qt::TextElideMode mode) {
    // A negative width is clamped to 0.
    return metrics.elidedText(oneLine(text), mode, std::max(0, width));
}

QString fittedCaption(const QString& text, const QFontMetrics& metrics, int width) {
    return fittedText(text, metrics, width, Qt::ElideMiddle);
}

namespace {

// Each run of blanks as one blank: the room that spaces values apart is the first to give way.
QString closedUp(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c != QLatin1Char(' ') || !out.endsWith(QLatin1Char(' ')))
            out.append(c);
    return out;
}

} // namespace

QString fittedTextKeepingEnd(const QString& text, const QFontMetrics& metrics, int width,
                             qsizetype keptEnd) {
    // Text that fits whole is returned with only its line breaks flattened.
    const QString whole = oneLine(text);
    if (metrics.horizontalAdvance(whole) <= width)
        return whole;
    keptEnd = std::clamp<qsizetype>(keptEnd, 0, whole.size());
    const QString end = closedUp(whole.right(keptEnd));
    // The two parts are closed up separately, so a blank on each side of the join stays doubled.
    const QString line = closedUp(whole.left(whole.size() - keptEnd)) + end;
    // Closing up can shorten the end, so its length is measured again.
    keptEnd = end.size();
    if (metrics.horizontalAdvance(line) <= width)
        return line;
    // The room left for the head once the end is drawn; a negative room means the end alone is too
    // wide.
    const int room = width - metrics.horizontalAdvance(end);
    if (keptEnd > 0 && room >= 0) {
        // With no room for even an ellipsis before it, the end is shown alone.
        return metrics.elidedText(line.left(line.size() - keptEnd), Qt::ElideRight, room) + end;
    }
    // Alone, the end needs no space before it; too narrow even so, it keeps its number first
    // ("3,141…"), which tells more than the text cut around it.
    if (const QString bare = end.trimmed(); !bare.isEmpty())
        return metrics.horizontalAdvance(bare) <= width
                   ? bare
                   : metrics.elidedText(bare, Qt::ElideRight, std::max(0, width));
    // Reached when no end is kept or the end is all blanks: the line is elided in the middle.
    return fittedText(line, metrics, width, Qt::ElideMiddle);
}

ElidedLabel::ElidedLabel(QWidget* parent, Qt::TextElideMode mode) : QLabel(parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QString ElidedLabel::shownText() const {
    return fittedText(text(), fontMetrics(), contentsRect().width(), mode_);
}

QSize ElidedLabel::sizeHint() const {
    // The preferred width is the whole flattened text plus margins, so layouts offer room for the
    // unelided text.
    return minimumSizeHint() + QSize(fontMetrics().horizontalAdvance(oneLine(text())), 0);
}

QSize ElidedLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    // No text width at all: the label can shrink to nothing but keeps one line's height.
    return {margins.left() + margins.right() + 2 * margin(),
            margins.top() + margins.bottom() + 2 * margin() + fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    // The elided text is painted directly rather than QLabel's own text, so it follows the current
    // width.
    painter.drawText(contentsRect(), int(alignment()), shownText());
}

void OneLineDelegate::initStyleOption(QStyleOptionViewItem* option,
                                      const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // View items show their text with line breaks flattened into spaces.
    option->text = oneLine(option->text);
}

} // namespace velmora::appkit
