// The slider's geometry and value rules, driven through its model without a display, and
// once through mouse events on the widget.

#include "FrontUI/player/play_slider_bar.h"

#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::player {
namespace {

struct Recorded {
    QString name;
    QVariantMap userInfo;
};

// Records the slider's notifications for one object.
class SliderListener {
public:
    explicit SliderListener(const void* object) {
        for (const QString& name :
             {PLAYSLIDERBAR_CHANGE_VALUE, PLAYSLIDERBAR_START_DRAGGING_SLIDERKNOB,
              PLAYSLIDERBAR_END_DRAGGING_SLIDERKNOB})
            foundation::NotificationCenter::defaultCenter().addObserver(
                this, name, object, [this](const foundation::Notification& n) {
                    posts.push_back({n.name, n.userInfo});
                });
    }
    ~SliderListener() { foundation::NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<Recorded> posts;
    QStringList names() const {
        QStringList list;
        for (const auto& p : posts)
            list.append(p.name);
        return list;
    }
};

// A 200-point bar, 20 high, left distance 8: usable length 184.
struct Bar {
    int owner = 0;
    SliderModel model{&owner, QSizeF(200, 20)};
    SliderListener listener{&owner};
    Bar() {
        model.sliderBarLeftDis = 8;
        model.sliderBarBottomDis = 6;
    }
    QPointF atValue(double value) const { return {model.xForValue(value), 10}; }
};

TEST(SliderModel, GeometryPutsValuesOnTheBar) {
    Bar bar;
    EXPECT_DOUBLE_EQ(bar.model.usableLength(), 184);
    bar.model.setValue(50, false);
    EXPECT_DOUBLE_EQ(bar.model.knobFrame().center().x(), 100);
    // The knob (13 x 18) is centred on the bar (8 high, 6 from the bottom).
    EXPECT_DOUBLE_EQ(bar.model.knobFrame().y(), 6 - (18 - 8) * 0.5);
    EXPECT_DOUBLE_EQ(bar.model.trimEndFrame().center().x(), 192);
    bar.model.setSliderLength(100);
    EXPECT_DOUBLE_EQ(bar.model.sliderBarLeftDis, 50);
    EXPECT_DOUBLE_EQ(bar.model.usableLength(), 100);
    // The default bottom distance centres the bar.
    SliderModel fresh(nullptr, QSizeF(100, 20));
    EXPECT_FLOAT_EQ(fresh.sliderBarBottomDis, 6);
}

TEST(SliderModel, ValuesAreClampedAndScaledWithTheMaximum) {
    Bar bar;
    bar.model.setValue(-5, false);
    EXPECT_EQ(bar.model.getValue(), 0);
    bar.model.setValue(150, false);
    EXPECT_EQ(bar.model.getValue(), 100);
    bar.model.setTrimStartValue(-3, false);
    EXPECT_EQ(bar.model.getTrimStartValue(), 0);
    bar.model.setTrimEndValue(400, false);
    EXPECT_EQ(bar.model.getTrimEndValue(), 100);

    bar.model.setSliderValue(30, 10, 80, false);
    bar.model.setMaxValue(0);
    bar.model.setMaxValue(-4);
    EXPECT_EQ(bar.model.getMaxValue(), 100);
    EXPECT_EQ(bar.model.getValue(), 30);
    bar.model.setMaxValue(200);
    EXPECT_EQ(bar.model.getValue(), 60);
    EXPECT_EQ(bar.model.getTrimStartValue(), 20);
    EXPECT_EQ(bar.model.getTrimEndValue(), 160);
    EXPECT_DOUBLE_EQ(bar.model.knobFrame().center().x(), 8 + 0.3 * 184);

    // Every setter reports its change with the whole state.
    const Recorded& last = bar.listener.posts.back();
    EXPECT_EQ(last.name, PLAYSLIDERBAR_CHANGE_VALUE);
    EXPECT_EQ(last.userInfo.value("changeTag").toInt(), 3);
    EXPECT_EQ(last.userInfo.value("value").typeId(), QMetaType::Float);
    EXPECT_FLOAT_EQ(last.userInfo.value("value").toFloat(), 30);
    EXPECT_FLOAT_EQ(last.userInfo.value("trimStartValue").toFloat(), 10);
    EXPECT_FLOAT_EQ(last.userInfo.value("trimEndValue").toFloat(), 80);
    EXPECT_EQ(last.userInfo.value("isDraging").typeId(), QMetaType::Bool);
    EXPECT_FALSE(last.userInfo.value("isDraging").toBool());
    EXPECT_EQ(bar.listener.posts.size(), 4u + 3u);
}

TEST(SliderModel, ClicksAndDragsOnTheBarAndTheKnob) {
    Bar bar;
    // A click on the bar jumps there as a user change; a drag after it does nothing.
    bar.model.mouseDown(bar.atValue(25), 1);
    EXPECT_NEAR(bar.model.getValue(), 25, 0.01);
    EXPECT_TRUE(bar.listener.posts.back().userInfo.value("isDraging").toBool());
    bar.model.mouseDragged({150, 10});
    EXPECT_NEAR(bar.model.getValue(), 25, 0.01);
    bar.model.mouseUp();
    EXPECT_FALSE(bar.listener.names().contains(PLAYSLIDERBAR_END_DRAGGING_SLIDERKNOB));

    // Grabbing the knob changes nothing until it moves; the drag stays inside the bar.
    bar.listener.posts.clear();
    bar.model.mouseDown(bar.atValue(25), 1);
    EXPECT_EQ(bar.listener.names(), QStringList{PLAYSLIDERBAR_START_DRAGGING_SLIDERKNOB});
    bar.model.mouseDragged({8 + 184 * 0.75, 40});
    EXPECT_NEAR(bar.model.getValue(), 75, 0.01);
    bar.model.mouseDragged({500, 10});
    EXPECT_EQ(bar.model.getValue(), 100);
    bar.model.mouseDragged({-20, 10});
    EXPECT_EQ(bar.model.getValue(), 0);
    bar.model.mouseUp();
    EXPECT_EQ(bar.listener.names().last(), PLAYSLIDERBAR_END_DRAGGING_SLIDERKNOB);
    EXPECT_EQ(bar.model.dragView(), SliderPart::None);

    // Above or below the band, or disabled: nothing.
    bar.listener.posts.clear();
    bar.model.mouseDown({100, 19.5}, 1);
    bar.model.enable = false;
    bar.model.mouseDown(bar.atValue(60), 1);
    EXPECT_TRUE(bar.listener.posts.empty());
    bar.model.enable = true;

    // Only the trim section: a click outside it goes to the trim start.
    bar.model.setSliderValue(50, 40, 60, false);
    bar.model.onlyEnableTrimSection = true;
    bar.model.mouseDown(bar.atValue(10), 1);
    EXPECT_EQ(bar.model.getValue(), 40);
    bar.model.mouseDown(bar.atValue(40), 1);
    bar.model.mouseDragged(bar.atValue(90));
    EXPECT_EQ(bar.model.getValue(), 60);
}

TEST(SliderModel, TrimKnobsShownAndHidden) {
    Bar bar;
    bar.model.setSliderValue(50, 20, 80, false);
    const QPointF startLeft = bar.model.trimStartFrame().center() - QPointF(3, 0);
    const QPointF endRight = bar.model.trimEndFrame().center() + QPointF(3, 0);

    // Hidden: their places act as the bar.
    bar.model.mouseDown(startLeft, 1);
    EXPECT_EQ(bar.model.dragView(), SliderPart::None);
    EXPECT_NEAR(bar.model.getValue(), 20 - 3 * 100 / 184.0, 0.01);
    bar.model.mouseDown(startLeft, 2);
    EXPECT_NEAR(bar.model.getValue(), 20 - 3 * 100 / 184.0, 0.01);

    bar.model.hideTrim = false;
    bar.model.setValue(50, false); // the position knob, checked first, out of the way
    bar.model.mouseDown(startLeft, 1);
    EXPECT_EQ(bar.model.dragView(), SliderPart::TrimStart);
    EXPECT_EQ(bar.model.getValue(), 20);
    // The start knob stops at the end knob's centre, its value below the end by 1.
    bar.model.mouseDragged({190, 10});
    EXPECT_EQ(bar.model.getTrimStartValue(), 79);
    EXPECT_EQ(bar.model.getValue(), 79);
    EXPECT_TRUE(bar.listener.posts.back().userInfo.value("isDraging").toBool());
    EXPECT_EQ(bar.listener.posts.back().userInfo.value("changeTag").toInt(), 2);
    bar.model.mouseUp();

    bar.model.setTrimStartValue(20, false);
    bar.model.setValue(50, false);
    bar.model.mouseDown(bar.model.trimEndFrame().center() + QPointF(3, 0), 1);
    EXPECT_EQ(bar.model.dragView(), SliderPart::TrimEnd);
    EXPECT_EQ(bar.model.getValue(), 80);
    bar.model.mouseDragged({0, 10});
    EXPECT_EQ(bar.model.getTrimEndValue(), 21);
    EXPECT_GE(bar.model.trimEndFrame().center().x(), bar.model.trimStartFrame().center().x());
    bar.model.mouseUp();

    // Double clicks move the position to a trim value.
    bar.model.setSliderValue(50, 20, 80, false);
    bar.model.mouseDown(endRight, 2);
    EXPECT_EQ(bar.model.getValue(), 80);
    bar.model.mouseDown(startLeft, 2);
    EXPECT_EQ(bar.model.getValue(), 20);
    EXPECT_EQ(bar.model.dragView(), SliderPart::None);
}

TEST(SliderModel, ABarWithoutLengthIgnoresTheMouse) {
    int owner = 0;
    SliderModel model(&owner, QSizeF(0, 20));
    SliderListener listener(&owner);
    model.setValue(50, false);
    EXPECT_DOUBLE_EQ(model.knobFrame().center().x(), 10);
    listener.posts.clear();
    model.mouseDown({10, 10}, 1); // on the knob: grabbed, yet a drag moves nothing
    model.mouseDragged({30, 10});
    model.mouseDown({1, 10}, 1); // the bar's place, off the knob
    EXPECT_EQ(model.getValue(), 50);
    EXPECT_EQ(listener.names(), QStringList{PLAYSLIDERBAR_START_DRAGGING_SLIDERKNOB});
}

TEST(PlaySliderBarWidget, MouseEventsReachTheModelAndKnobsFollow) {
    QWidget parent;
    parent.resize(300, 20);
    parent.show();
    PlaySliderBar slider(QRectF(40, 0, 200, 20), &parent);
    slider.show();
    slider.setSliderBarLeftDis(8);
    SliderListener listener(&slider);
    EXPECT_EQ(slider.geometry(), QRect(40, 0, 200, 20));
    EXPECT_FALSE(slider.startTrimKnob()->isVisibleTo(&slider));
    slider.setValue(50, false);
    EXPECT_EQ(slider.sliderKnob()->geometry().center().x(), 100);
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(8 + 46, 10));
    EXPECT_NEAR(slider.getValue(), 25, 0.01);
    EXPECT_TRUE(listener.posts.back().userInfo.value("isDraging").toBool());
    // Resized, the knob keeps its value's place.
    slider.resize(300, 20);
    EXPECT_NEAR(slider.sliderKnob()->geometry().center().x(), 8 + 0.25 * (slider.width() - 16),
                1.0);
    EXPECT_FALSE(listener.posts.back().userInfo.value("isDraging").toBool());
}

} // namespace
} // namespace velmora::player
