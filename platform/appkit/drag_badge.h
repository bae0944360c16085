#pragma once
// The badge of a drag of several items: the count drawn in white on a slice the caller picks
// for that count.

#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace velmora::appkit {

struct BadgeStyle {
    QString sliceName;
    // Where the count goes, from the slice's bottom-left; empty: a red rounded plate of the
    // text's size (2 points wider) at the origin, the text on it.
    QRectF textRect;
};

// The style for a count, or none for no badge (the framework's own drag image).
using BadgeRule = std::function<std::optional<BadgeStyle>(int count)>;
// The slice image of a name; a null image when there is none.
using SliceSource = std::function<QImage(const QString& sliceName)>;

struct BadgeRow {
    int first;
    int last; // inclusive
    BadgeStyle style;
};
// A rule from a table of count ranges and the style for every other count (none: no badge).
BadgeRule badgeRuleFromTable(std::vector<BadgeRow> rows, std::optional<BadgeStyle> otherwise);

// The badge for the count: the slice with "%d" of the count in white sans-serif 12 points,
// centred in its text rectangle. A null image when the rule gives no style or the slice is
// missing.
QImage drawCountBadge(int count, const BadgeRule& rule, const SliceSource& slices);

} // namespace velmora::appkit
