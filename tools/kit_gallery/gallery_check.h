#pragma once
// The gallery's layout (its labelled regions and the gaps between them, in screen
// coordinates) and the check of a screenshot against it.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

namespace velmora::gallery {

struct Region {
    QString name;
    QRect rect;
};

struct Layout {
    QColor background;
    std::vector<Region> regions;
    std::vector<QRect> gaps;
};

bool writeLayout(const Layout& layout, const QString& path);
bool readLayout(const QString& path, Layout& layout);

// Problems found: a region showing (nearly) only the background, a gap showing anything else.
QStringList checkScreenshot(const QImage& shot, const Layout& layout);

} // namespace velmora::gallery
