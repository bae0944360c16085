#pragma once
// The progress slider of the player's control bar: a bar with a position knob and two trim
// knobs (hidden by default). SliderModel holds the values, the geometry and the mouse rules
// in the bar's own coordinates (origin bottom-left, y up), so they run without a display;
// PlaySliderBar draws it and feeds it the mouse.

#include "platform/foundation/notifications.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmora::player {

inline const QString PLAYSLIDERBAR_CHANGE_VALUE = QStringLiteral("PLAYSLIDERBAR_CHANGE_VALUE");
inline const QString PLAYSLIDERBAR_START_DRAGGING_SLIDERKNOB =
    QStringLiteral("PLAYSLIDERBAR_START_DRAGGING_SLIDERKNOB");
inline const QString PLAYSLIDERBAR_END_DRAGGING_SLIDERKNOB =
    QStringLiteral("PLAYSLIDERBAR_END_DRAGGING_SLIDERKNOB");

enum class SliderPart { None, Position, TrimStart, TrimEnd };

class SliderModel {
public:
    // Notifications go out with that object.
    SliderModel(foundation::NotificationObject object, QSizeF size);

    // Geometry.
    QSizeF size() const { return size_; }
    void setSize(QSizeF size) { size_ = size; }
    float sliderBarHeight = 8;
    float sliderBarLeftDis = 10;
    float sliderBarBottomDis = 0;
    float trimKnobWidth = 15, trimKnobHeight = 22;
    float knobWidth = 13, knobHeight = 18;
    bool hideTrim = true;
    bool onlyEnableTrimSection = false;
    bool enable = true;

    double usableLength() const { return size_.width() - 2.0 * sliderBarLeftDis; }
    void setSliderLength(double length) {
        sliderBarLeftDis = float((size_.width() - length) * 0.5);
    }
    // Where a value lies; the left distance when the bar has no usable length.
    double xForValue(double value) const;
    QRectF knobFrame() const;
    QRectF trimStartFrame() const;
    QRectF trimEndFrame() const;
    // The bar's band: what a click on the bar hits.
    QRectF barBand() const;

    // Values.
    void setValue(float value, bool dragging);
    void setTrimStartValue(float value, bool dragging);
    void setTrimEndValue(float value, bool dragging);
    void setSliderValue(float value, float trimStart, float trimEnd, bool dragging);
    // Ignored unless above 0; the values keep their places on the bar.
    void setMaxValue(float maxValue);
    float getValue() const { return value_; }
    float getTrimStartValue() const { return trimStart_; }
    float getTrimEndValue() const { return trimEnd_; }
    float getMaxValue() const { return max_; }

    // Mouse, at points of the bar's coordinates.
    void mouseDown(QPointF point, int clickCount);
    void mouseDragged(QPointF point);
    void mouseUp();
    SliderPart dragView() const { return dragView_; }

    // Told after every value change, before the notification goes out.
    std::function<void()> onChange;

private:
    std::optional<double> valueForX(double x) const;
    QRectF frameAt(double value, double width, double height) const;
    void grab(SliderPart part);
    void changed(int tag, bool dragging);

    foundation::NotificationObject object_;
    QSizeF size_;
    float value_ = 0, trimStart_ = 0, trimEnd_ = 100, max_ = 100;
    SliderPart dragView_ = SliderPart::None;
};

class SliderKnob : public QWidget {
public:
    using QWidget::QWidget;
    void setImage(const QImage& image) {
        image_ = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    QImage image_;
};

class TrimKnob : public SliderKnob {
public:
    using SliderKnob::SliderKnob;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class PlaySliderBar : public QWidget {
public:
    // initWithFrame: a bottom-left frame inside the parent.
    PlaySliderBar(const QRectF& frame, QWidget* parent);

    SliderModel& model() { return model_; }
    const SliderModel& model() const { return model_; }

    void setBkgImage(const QImage& image);
    void setSliderBarImage(const QImage& image);
    void setLeftSliderBarImage(const QImage& image);
    void setTrimSectionImage(const QImage& image);
    void setTrimStartImage(const QImage& image) { startTrimKnob_->setImage(image); }
    void setTrimEndImage(const QImage& image) { endTrimKnob_->setImage(image); }
    void setSliderKnobImage(const QImage& image) { sliderKnob_->setImage(image); }

    void setSliderBarHeight(float height);
    void setSliderBarLeftDis(float distance);
    void setSliderBarBottomDis(float distance);
    void setTrimKnobSize(float width, float height);
    void setKnobSize(float width, float height);
    void setSliderLength(float length);
    double sliderLength() const { return model_.usableLength(); }
    void setEnable(bool enable) { model_.enable = enable; }
    void setOnlyEnableTrimSection(bool only) { model_.onlyEnableTrimSection = only; }
    void setHideTrim(bool hide);

    void setValue(float value, bool dragging);
    void setTrimStartValue(float value, bool dragging);
    void setTrimEndValue(float value, bool dragging);
    void setSliderValue(float value, float trimStart, float trimEnd, bool dragging);
    void setMaxValue(float maxValue);
    float getValue() const { return model_.getValue(); }
    float getTrimStartValue() const { return model_.getTrimStartValue(); }
    float getTrimEndValue() const { return model_.getTrimEndValue(); }
    float getMaxValue() const { return model_.getMaxValue(); }

    void updateSize();
    SliderKnob* sliderKnob() const { return sliderKnob_; }
    TrimKnob* startTrimKnob() const { return startTrimKnob_; }
    TrimKnob* endTrimKnob() const { return endTrimKnob_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointF barPoint(const QPointF& widgetPoint) const;
    QRect widgetRect(const QRectF& barRect) const;

    SliderModel model_;
    SliderKnob* sliderKnob_;
    TrimKnob* startTrimKnob_;
    TrimKnob* endTrimKnob_;
    QImage bkImage_, sliderBarImage_, leftSliderBarImage_, trimSectionImage_;
};

} // namespace velmora::player
