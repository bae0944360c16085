/*
 * Makes the count badge of a multi-item drag: a rule maps the count to a style, the caller's slice
 * source gives the image for that style's slice, and the count is painted on it.
 * badgeRuleFromTable turns a table of inclusive ranges into such a rule.
 */
#include "platform/appkit/drag_badge.h"

#include "platform/appkit/geometry.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace velmora::appkit {

BadgeRule badgeRuleFromTable(std::vector<BadgeRow> rows, std::optional<BadgeStyle> otherwise) {
    return [rows = std::move(rows), otherwise](int count) -> std::optional<BadgeStyle> {
        // Rows are tried in order and the first match wins: with rows 2–9 and 10–99, a count of 12
        // takes the second, and 1 falls to otherwise.
        for (const BadgeRow& row : rows) {
            if (count >= row.first && count <= row.last) {
                return row.style;
            }
        }
        return otherwise;
    };
}

QImage drawCountBadge(int count, const BadgeRule& rule, const SliceSource& slices) {
    // No rule, a rule with no style, no slice source or a null slice all give a null image,
    // meaning no badge.
    const std::optional<BadgeStyle> style = rule ? rule(count) : std::nullopt;
    if (!style || !slices) {
        return {};
    }
    QImage badge = slices(style->sliceName);
    if (badge.isNull()) {
        return {};
    }
    // Converted so antialiased painting works whatever format the slice came in.
    badge = badge.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QString text = QString::number(count);
    QFont font(QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    QPainter painter(&badge);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    QRectF textArea;
    if (style->textRect.isEmpty()) {
        const QSizeF size = QFontMetricsF(font).size(Qt::TextSingleLine, text);
        // The plate is the text's size plus 2 pixels, at the slice's bottom-left corner once
        // flipped with the badge height.
        textArea = flippedRect(QRectF(0, 0, size.width() + 2, size.height()), badge.height());
        QPainterPath plate;
        plate.addRoundedRect(textArea, 10, 10);
        painter.fillPath(plate, QColor::fromRgbF(1, 0, 0, 0.9f));
    } else {
        textArea = flippedRect(style->textRect, badge.height());
    }
    painter.setPen(Qt::white);
    painter.drawText(textArea, Qt::AlignCenter, text);
    return badge;
}

} // namespace velmora::appkit
