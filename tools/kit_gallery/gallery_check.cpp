/*
 * Stores a gallery layout as JSON, reads it back and checks a screenshot against it. writeLayout
 * saves the background as a colour name and each rectangle as an [x, y, width, height] array, the
 * form readLayout parses back. checkScreenshot reports a region that is not wholly in the image or
 * that differs from the background in under a tenth of its pixels, and the first non-background
 * pixel of each gap.
 */
#include "gallery_check.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cstdlib>

namespace velmora::gallery {

namespace {

QJsonArray rectJson(const QRect& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

QRect rectFrom(const QJsonValue& value) {
    const QJsonArray a = value.toArray();
    // Anything but a four-element array gives a null QRect.
    return a.size() == 4 ? QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()) : QRect();
}

// Channels within 3 of each other count as the same colour; alpha is not compared.
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

} // namespace

bool writeLayout(const Layout& layout, const QString& path) {
    QJsonArray regions;
    for (const Region& region : layout.regions) {
        regions.append(QJsonObject{{"name", region.name}, {"rect", rectJson(region.rect)}});
    }
    QJsonArray gaps;
    for (const QRect& gap : layout.gaps) {
        gaps.append(rectJson(gap));
    }
    const QJsonObject root{
        {"background", layout.background.name()}, {"regions", regions}, {"gaps", gaps}};
    // QSaveFile replaces the file only on commit, so a failed write leaves any earlier layout
    // whole.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(root).toJson()) > 0 &&
           file.commit();
}

// Appends to the layout's vectors without clearing them, so callers pass an empty Layout.
bool readLayout(const QString& path, Layout& layout) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    // The background comes back from the name writeLayout stored; a missing key gives an invalid
    // colour, and the call then answers false.
    layout.background = QColor(root.value("background").toString());
    for (const QJsonValue& region : root.value("regions").toArray()) {
        layout.regions.push_back({region.toObject().value("name").toString(),
                                  rectFrom(region.toObject().value("rect"))});
    }
    for (const QJsonValue& gap : root.value("gaps").toArray()) {
        layout.gaps.push_back(rectFrom(gap));
    }
    return layout.background.isValid() && !layout.regions.empty();
}

QStringList checkScreenshot(const QImage& shot, const Layout& layout) {
    QStringList problems;
    for (const Region& region : layout.regions) {
        const QRect area = region.rect.intersected(shot.rect());
        // A region even partly outside the image is reported and not scanned.
        if (area != region.rect) {
            problems.append(region.name + ": off the screen");
            continue;
        }
        // Beyond its frame and label, a view draws: demand a real share of other colours.
        long other = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                other += !near(shot.pixelColor(x, y), layout.background);
            }
        }
        const long total = long(area.width()) * area.height();
        // Fewer than a tenth drawn is blank: a 380 × 340 region has 129200 pixels and needs 12920
        // that are not background.
        if (other * 10 < total) {
            problems.append(QStringLiteral("%1: blank (%2 of %3 pixels drawn)")
                                .arg(region.name)
                                .arg(other)
                                .arg(total));
        }
    }
    for (const QRect& gap : layout.gaps) {
        // Only the part of a gap inside the image is scanned; a gap wholly outside it is never
        // reported.
        const QRect area = gap.intersected(shot.rect());
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (!near(shot.pixelColor(x, y), layout.background)) {
                    problems.append(QStringLiteral("gap at %1,%2 %3x%4: drawn at %5,%6")
                                        .arg(gap.x())
                                        .arg(gap.y())
                                        .arg(gap.width())
                                        .arg(gap.height())
                                        .arg(x)
                                        .arg(y));
                    // Setting y past the bottom ends the outer loop too, so each gap reports only
                    // its first drawn pixel.
                    y = area.bottom() + 1;
                    break;
                }
            }
        }
    }
    return problems;
}

} // namespace velmora::gallery
