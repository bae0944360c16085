#pragma once
// The picture that shows how many items a drag carries: a slice of "controll.png" chosen by
// the count, with the count written in white on it. The drag code draws it from these rules.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

namespace velmora::widgets {

inline const QString kBadgeSheet = QStringLiteral("controll.png");

struct CountBadge {
    QString slice;
    QString text;
    // Where the text goes in the slice image, from its bottom-left corner.
    QRectF textRect;
    // "Drag_BG" holds no room for the number: a rounded rectangle of radius 10 filled with
    // this colour goes under the text, in textRect.
    bool roundedBackground = false;
};

// White, the system sans-serif at 12 points.
QFont countBadgeFont();
QColor countBadgeTextColour();
// Full red at 0.9 opacity.
QColor countBadgeFill();

// Track lists, folder lists and the image-browser grids: 2 to 9 "Drag_BG_One", 10 to 99
// "Drag_BG_Two", 100 to 999 "Drag_BG_Three", 1000 to 9999 "Drag_BG_Four", any other count
// "Drag_BG" under a red rounded rectangle of the text's size. A list dragging one row
// shows the row itself and asks for no badge.
CountBadge countBadge(int count);
// DVD title tiles: "Drag_BG_One" for 1 to 9 tiles, "Drag_BG_Two" otherwise.
CountBadge dvdTileBadge(int count);

} // namespace velmora::widgets
