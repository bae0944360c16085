#pragma once
// The picture that shows how many items a drag carries: a slice of "controll.png" chosen by
// the count, with the count drawn on it by the kit.

#include "platform/appkit/drag_badge.h"

#include <QImage>
#include <QString>

namespace velmora::widgets {

inline const QString kBadgeSheet = QStringLiteral("controll.png");

// Track lists, folder lists and the image-browser grids: 2 to 9 "Drag_BG_One", 10 to 99
// "Drag_BG_Two", 100 to 999 "Drag_BG_Three", 1000 to 9999 "Drag_BG_Four", any other count
// "Drag_BG" under a red rounded plate of the text's size. A list dragging one row shows the
// row itself and asks for no badge.
const appkit::BadgeRule& listBadgeRule();
// DVD title tiles: "Drag_BG_One" for 1 to 9 tiles, "Drag_BG_Two" otherwise.
const appkit::BadgeRule& dvdTileBadgeRule();
// The badge slices, from the shared slice manager.
appkit::SliceSource badgeSlices();

QImage listDragBadge(int count);
QImage dvdTileDragBadge(int count);

} // namespace velmora::widgets
