/*
 * Draws the count badges shown while dragging. Each rule maps ranges of counts to a background
 * slice and a frame for the number. drawCountBadge picks the style for the count, taking slices
 * from the badge sheet of the default slice manager.
 */
#include "FrontUI/widgets/drag_badges.h"

#include "FrontUI/widgets/slice_manager.h"

namespace velmora::widgets {

namespace {

// The wide frame is 10 points wider, for the three- and four-digit backgrounds.
const QRectF kNarrowText(24, 2, 20, 20);
const QRectF kWideText(24, 2, 30, 20);

} // namespace

const appkit::BadgeRule& listBadgeRule() {
    // Built once on first use as a function-local static. For example, 42 falls in 10 to 99 and
    // gets "Drag_BG_Two" with the narrow frame, while 150 gets "Drag_BG_Three" with the wide one.
    static const appkit::BadgeRule rule =
        appkit::badgeRuleFromTable({{2, 9, {QStringLiteral("Drag_BG_One"), kNarrowText}},
                                    {10, 99, {QStringLiteral("Drag_BG_Two"), kNarrowText}},
                                    {100, 999, {QStringLiteral("Drag_BG_Three"), kWideText}},
                                    {1000, 9999, {QStringLiteral("Drag_BG_Four"), kWideText}}},
                                   appkit::BadgeStyle{QStringLiteral("Drag_BG"), QRectF()});
    return rule;
}

const appkit::BadgeRule& dvdTileBadgeRule() {
    // The DVD tile's table has a single range, 1 to 9, with the one-digit background.
    static const appkit::BadgeRule rule =
        appkit::badgeRuleFromTable({{1, 9, {QStringLiteral("Drag_BG_One"), kNarrowText}}},
                                   appkit::BadgeStyle{QStringLiteral("Drag_BG_Two"), kNarrowText});
    return rule;
}

appkit::SliceSource badgeSlices() {
    // The slice is looked up by name on every call, with kBadgeSheet as the sheet.
    return [](const QString& name) {
        return IMSliceManager::defaultSliceManager().slice(name, kBadgeSheet);
    };
}

QImage listDragBadge(int count) {
    return appkit::drawCountBadge(count, listBadgeRule(), badgeSlices());
}

QImage dvdTileDragBadge(int count) {
    return appkit::drawCountBadge(count, dvdTileBadgeRule(), badgeSlices());
}

} // namespace velmora::widgets
