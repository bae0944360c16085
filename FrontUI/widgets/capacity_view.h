#pragma once
// The device's capacity bar of the main window: music, video, photos, other data and free
// space as consecutive parts of coloured bars, with a legend of sizes in gigabytes.

#include "FrontUI/widgets/slice_manager.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <array>

class QLabel;

namespace velmora::widgets {

inline constexpr qreal kCapacityBarWidth = 386.0;
inline constexpr qreal kCapacityBarHeight = 30.0;
// The bar's place in the view, from its bottom-left corner.
inline constexpr qreal kCapacityBarX = 117.0;
inline constexpr qreal kCapacityBarY = 42.0;

enum CapacitySegment { Music, Video, Photos, Other, Free, SegmentCount };

// What the bar shows of one capacity dictionary ("totalSize", "audioSize", "videoSize",
// "photoSize", "freeSize", in gigabytes).
struct CapacityLayout {
    // "%1.2f GB" texts: the total, then one per segment.
    QString total;
    std::array<QString, SegmentCount> sizes;
    // In bar coordinates; a segment not drawn keeps the null rectangle.
    std::array<QRectF, SegmentCount> rects;
};

// A total of 0 or less draws nothing; parts adding up past the total are scaled down so the
// segments end at the bar's end.
CapacityLayout capacityLayout(const QVariantMap& capacity);

class CapacityView : public QWidget {
public:
    explicit CapacityView(QWidget* parent = nullptr);
    CapacityView(IMSliceManager& slices, QWidget* parent);

    void refreshCapacityView(const QVariantMap& capacity);
    const QVariantMap& capacityDic() const { return capacityDic_; }
    const CapacityLayout& layout() const { return layout_; }
    // The view's rectangle of a segment (top-left coordinates); null when it is not drawn.
    QRectF segmentRectInView(CapacitySegment segment) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeChildren();
    // The drawing's scale: below 1 when the view is narrower than its picture.
    qreal fit() const;
    // A frame of the picture (bottom-left origin) in the view, scaled by fit().
    QRectF fitted(const QRectF& bottomLeft) const;

    QVariantMap capacityDic_;
    CapacityLayout layout_;
    QImage background_;
    std::array<QImage, SegmentCount> bars_;
    QLabel* sizeTextField_;
    std::array<QLabel*, SegmentCount> iconViews_{};
    std::array<QLabel*, SegmentCount> nameFields_{};
    std::array<QLabel*, SegmentCount> sizeFields_{};
};

} // namespace velmora::widgets
