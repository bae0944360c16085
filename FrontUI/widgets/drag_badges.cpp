#include "FrontUI/widgets/drag_badges.h"

#include "FrontUI/widgets/fonts.h"

#include <QFontMetricsF>

namespace velmora::widgets {

namespace {

const QRectF kNarrowText(24, 2, 20, 20);
const QRectF kWideText(24, 2, 30, 20);

} // namespace

QFont countBadgeFont() {
    return systemSansFont(12);
}

QColor countBadgeTextColour() {
    return Qt::white;
}

QColor countBadgeFill() {
    return QColor::fromRgbF(1.0f, 0.0f, 0.0f, 0.9f);
}

CountBadge countBadge(int count) {
    const QString text = QString::number(count);
    if (count >= 2 && count <= 9) {
        return {QStringLiteral("Drag_BG_One"), text, kNarrowText};
    }
    if (count >= 10 && count <= 99) {
        return {QStringLiteral("Drag_BG_Two"), text, kNarrowText};
    }
    if (count >= 100 && count <= 999) {
        return {QStringLiteral("Drag_BG_Three"), text, kWideText};
    }
    if (count >= 1000 && count <= 9999) {
        return {QStringLiteral("Drag_BG_Four"), text, kWideText};
    }
    const QFontMetricsF metrics(countBadgeFont());
    return {QStringLiteral("Drag_BG"), text,
            QRectF(0, 0, metrics.horizontalAdvance(text) + 2, metrics.height()), true};
}

CountBadge dvdTileBadge(int count) {
    const QString slice =
        count >= 1 && count <= 9 ? QStringLiteral("Drag_BG_One") : QStringLiteral("Drag_BG_Two");
    return {slice, QString::number(count), kNarrowText};
}

} // namespace velmora::widgets
