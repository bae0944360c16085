/*
 * Turns a map of gigabyte figures into a storage bar with a five-entry legend and draws it.
 * capacityLayout is a pure step: it gives the size texts and each segment's rectangle in bar
 * coordinates. CapacityView slices its background, bar and icon images from one sheet, keeps the
 * last layout, places the legend labels on each resize and draws on each paint. Below its design
 * width, every frame, font and picture shrinks by fit(). New figures must pass through
 * refreshCapacityView, which relays out and repaints.
 */
#include "FrontUI/widgets/capacity_view.h"

#include "FrontUI/widgets/fonts.h"
#include "platform/foundation/localization.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace velmora::widgets {

namespace {

const QString kSheet = QStringLiteral("controll.png");

struct SegmentLook {
    const char* colour;     // "blue" gives "CapacityIcon_blue" and "CapacityBar_blue"
    const char* outlet;     // "music" gives "musicTextField_" and "musicSizeTextField_"
    const char* label;      // localised legend title
    const char* iconOutlet; // the legend icon's outlet
};

// Indexed by the same segment numbers as rects, sizes and the bar images, so its order decides
// which colour, outlet and title go with which figure.
constexpr SegmentLook kLooks[SegmentCount] = {
    {"blue", "music", "Music", "blueIconImageView_"},
    {"yellow", "video", "Video", "yellowIconImageView_"},
    {"purple", "photo", "Photos", "purpleIconImageView_"},
    {"orange", "other", "Other", "orangeIconImageView_"},
    {"white", "available", "Available", "whiteIconImageView_"},
};

// The legend under the bar, from the view's bottom-left corner.
constexpr qreal kLegendPitch = 100.0;
const QRectF kTotalField(8, 47, 104, 20);

double gigabytes(const QVariantMap& capacity, const char* key) {
    const double value = capacity.value(QString::fromLatin1(key)).toDouble();
    return std::isfinite(value) ? value : 0.0;
}

// Example: 15.456 gives "15.46 GB".
QString sizeText(double value) {
    return QString::asprintf("%1.2f GB", value);
}

} // namespace

CapacityLayout capacityLayout(const QVariantMap& capacity) {
    const double total = gigabytes(capacity, "totalSize");
    const double audio = gigabytes(capacity, "audioSize");
    const double video = gigabytes(capacity, "videoSize");
    const double photo = gigabytes(capacity, "photoSize");
    const double free = gigabytes(capacity, "freeSize");
    // Example: total 64 with audio 20, video 10, photo 5 and free 25 gives other 4. A negative
    // remainder is held at 0.
    const double other = std::max(0.0, total - audio - video - photo - free);

    CapacityLayout out;
    out.total = sizeText(total);
    out.sizes = {sizeText(audio), sizeText(video), sizeText(photo), sizeText(other),
                 sizeText(free)};
    // A total of zero or less leaves every rect null, so only the texts show and nothing of the
    // bar is drawn.
    if (total <= 0) {
        return out;
    }
    std::array<double, SegmentCount> fractions = {audio / total, video / total, photo / total, 0.0,
                                                  free / total};
    double used = 0;
    for (double f : fractions) {
        used += std::max(0.0, f);
    }
    // When the parts exceed the total, they are scaled to sum to 1. Example: total 10 with audio 6
    // and free 6 gives used 1.2, so both become 0.5.
    if (used > 1.0) {
        for (double& f : fractions) {
            f /= used;
        }
    }
    // Other takes the remainder, so the five fill the bar. Example: 64 total with the figures
    // above gives 0.3125, 0.15625, 0.078125 and free 0.390625, leaving 0.0625, which is 4/64.
    fractions[Other] =
        1.0 - fractions[Music] - fractions[Video] - fractions[Photos] - fractions[Free];
    qreal x = 0;
    // Other sits between photos and free space.
    for (int segment : {Music, Video, Photos, Other, Free}) {
        const double fraction = fractions[segment];
        if (fraction > 1e-9) {
            // Clipped so x never passes the bar's end. A fraction at or below 1e-9 is skipped and
            // its rect stays null.
            const qreal width = std::min(fraction * kCapacityBarWidth, kCapacityBarWidth - x);
            if (width > 0) {
                out.rects[segment] = QRectF(x, 0, width, kCapacityBarHeight);
                x += width;
            }
        }
    }
    return out;
}

CapacityView::CapacityView(QWidget* parent)
    : CapacityView(IMSliceManager::defaultSliceManager(), parent) {}

CapacityView::CapacityView(IMSliceManager& slices, QWidget* parent) : QWidget(parent) {
    background_ = slices.slice(QStringLiteral("Capacity_BG"), kSheet);
    const QFont font = systemSansFont(10);
    const auto label = [&](const QString& name) {
        auto* field = new QLabel(this);
        field->setObjectName(name);
        field->setFont(font);
        return field;
    };
    sizeTextField_ = label(QStringLiteral("sizeTextField_"));
    sizeTextField_->setFont(systemSansFont(12, true));
    sizeTextField_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (int i = 0; i < SegmentCount; ++i) {
        const QString colour = QString::fromLatin1(kLooks[i].colour);
        const QString outlet = QString::fromLatin1(kLooks[i].outlet);
        bars_[i] = slices.slice(QStringLiteral("CapacityBar_") + colour, kSheet);
        iconViews_[i] = label(QString::fromLatin1(kLooks[i].iconOutlet));
        iconViews_[i]->setScaledContents(true);
        iconViews_[i]->setPixmap(
            QPixmap::fromImage(slices.slice(QStringLiteral("CapacityIcon_") + colour, kSheet)));
        nameFields_[i] = label(outlet + QStringLiteral("TextField_"));
        nameFields_[i]->setText(foundation::localizedString(QString::fromLatin1(kLooks[i].label)));
        sizeFields_[i] = label(outlet + QStringLiteral("SizeTextField_"));
    }
    // Starts at the design size. The empty map then gives "0.00 GB" in every field and no
    // segments.
    resize(sizeHint());
    refreshCapacityView({});
}

QSize CapacityView::sizeHint() const {
    // Falls back to 620×84 when the background slice is missing.
    return background_.isNull() ? QSize(620, 84) : background_.size();
}

// Shrinking to two fifths of its width leaves the main window room on a small or scaled-up
// screen.
QSize CapacityView::minimumSizeHint() const {
    // Example: a design width of 620 allows 248.
    return {sizeHint().width() * 2 / 5, sizeHint().height()};
}

qreal CapacityView::fit() const {
    const int design = sizeHint().width();
    // Example: 310 px of a 620 design gives 0.5. Wider than the design it stays 1, so nothing ever
    // grows.
    return design > 0 ? std::min(1.0, qreal(width()) / design) : 1.0;
}

QRectF CapacityView::fitted(const QRectF& bottomLeft) const {
    const qreal f = fit();
    // Scales origin and size by the fit, then flips against the view's current height into
    // top-left coordinates.
    return flippedRect(QRectF(bottomLeft.topLeft() * f, bottomLeft.size() * f), height());
}

void CapacityView::refreshCapacityView(const QVariantMap& capacity) {
    capacityDic_ = capacity;
    layout_ = capacityLayout(capacity);
    sizeTextField_->setText(layout_.total);
    for (int i = 0; i < SegmentCount; ++i) {
        sizeFields_[i]->setText(layout_.sizes[i]);
    }
    update();
}

QRectF CapacityView::segmentRectInView(CapacitySegment segment) const {
    const QRectF bar = layout_.rects[segment];
    if (bar.isNull()) {
        return {};
    }
    // Shifted by the bar's place in the view before fitting; a segment with no width gives an
    // empty rect.
    return fitted(bar.translated(kCapacityBarX, kCapacityBarY));
}

void CapacityView::placeChildren() {
    const qreal f = fit();
    const auto place = [&](QLabel* child, const QRectF& bottomLeft, int points) {
        child->setGeometry(fitted(bottomLeft).toRect());
        QFont font = child->font();
        // Fonts shrink with the frames. Example: 10 points at fit 0.5 become 5.
        font.setPointSizeF(points * f);
        child->setFont(font);
    };
    place(sizeTextField_, kTotalField, 12);
    for (int i = 0; i < SegmentCount; ++i) {
        // Legend entries sit 100 design points apart, starting at the bar's left edge.
        const qreal x = kCapacityBarX + i * kLegendPitch;
        place(iconViews_[i], QRectF(x, 23, 12, 12), 10);
        place(nameFields_[i], QRectF(x + 16, 21, kLegendPitch - 18, 16), 10);
        place(sizeFields_[i], QRectF(x + 16, 5, kLegendPitch - 18, 16), 10);
    }
}

void CapacityView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void CapacityView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!background_.isNull()) {
        // Narrower than drawn, the whole picture shrinks and sits at the bottom.
        const qreal f = fit();
        // Example: height 84 at fit 0.5 draws the picture from y 42 with height 42.
        painter.drawImage(QRectF(0, height() * (1 - f), width(), height() * f), background_);
    }
    for (int i = 0; i < SegmentCount; ++i) {
        const QRectF source = layout_.rects[i];
        if (source.isNull() || bars_[i].isNull()) {
            continue;
        }
        // Consecutive segments show consecutive parts of the full-length bars.
        painter.drawImage(segmentRectInView(CapacitySegment(i)), bars_[i],
                          flippedRect(source, bars_[i].height()));
    }
}

} // namespace velmora::widgets
