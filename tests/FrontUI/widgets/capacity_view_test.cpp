/*
 * Checks how capacityLayout turns a capacity map of total, audio, video, photo and free sizes into
 * size texts and bar rectangles, and how CapacityView draws that layout. The layout tests trace
 * the arithmetic on a bar 386 wide and 30 high. Each part takes its share of the total, other is
 * the total less the four parts, and the segments sit side by side from x 0. The view tests write
 * a slice sheet of solid colours into a temporary folder, point VELMORA_RESOURCES at it and load
 * an IMSliceManager from it. They then read pixels from a grab of the view to tell which slice was
 * painted where.
 */
#include "FrontUI/widgets/capacity_view.h"

#include "support/scoped_env.h"

#include <QFile>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

using namespace velmora::widgets;
using velmora::testing::ScopedEnv;
using velmora::testing::TempFolder;

namespace {

// Builds a map with the keys capacityLayout reads. As the expected texts show, a value of 10 is
// formatted as "10.00 GB".
QVariantMap capacity(double total, double audio, double video, double photo, double free) {
    return {{"totalSize", total},
            {"audioSize", audio},
            {"videoSize", video},
            {"photoSize", photo},
            {"freeSize", free}};
}

// Indexes the layout's rects by the segment enum, so any segment can be measured the same way.
qreal widthOf(const CapacityLayout& layout, CapacitySegment segment) {
    return layout.rects[segment].width();
}

TEST(CapacityLayoutTest, SegmentsFollowEachOtherInTheirOrder) {
    // 10 GB: 2 music, 1 video, no photos, 4 free, so 3 other.
    const CapacityLayout layout = capacityLayout(capacity(10, 2, 1, 0, 4));
    EXPECT_EQ(layout.total, "10.00 GB");
    EXPECT_EQ(layout.sizes[Other], "3.00 GB");
    EXPECT_EQ(layout.sizes[Photos], "0.00 GB");
    // Music is 2 of 10, so it takes 0.2 of the 386 width, about 77.2, starting at x 0.
    EXPECT_EQ(layout.rects[Music], QRectF(0, 0, 0.2 * 386, 30));
    // Video starts exactly where music ends and takes 1 of 10 of the width.
    EXPECT_EQ(layout.rects[Video], QRectF(0.2 * 386, 0, 0.1 * 386, 30));
    // A zero part gives a null rectangle, not an empty one at some position, so photos takes no
    // room between video and other.
    EXPECT_TRUE(layout.rects[Photos].isNull());
    // Other follows video directly.
    EXPECT_DOUBLE_EQ(layout.rects[Other].x(), 0.3 * 386);
    // Other is 10 - 2 - 1 - 0 - 4 = 3, and the double arithmetic may differ from 0.3 * 386 in the
    // last bits, hence the tolerance.
    EXPECT_NEAR(widthOf(layout, Other), 0.3 * 386, 1e-9);
    // Free, 4 of 10, runs from 0.6 * 386 to the bar's end.
    EXPECT_NEAR(layout.rects[Free].right(), 386, 1e-9);

    // Full device: no free segment, free reads 0.00 GB.
    const CapacityLayout full = capacityLayout(capacity(8, 4, 4, 0, 0));
    EXPECT_EQ(full.sizes[Free], "0.00 GB");
    EXPECT_TRUE(full.rects[Free].isNull());
    // Other here is 8 - 4 - 4 - 0 - 0 = 0, so it draws nothing, and video closes the bar.
    EXPECT_TRUE(full.rects[Other].isNull());
    EXPECT_NEAR(full.rects[Video].right(), 386, 1e-9);

    // Values arrive as text as well as numbers.
    EXPECT_EQ(capacityLayout({{"totalSize", "7.5"}}).total, "7.50 GB");
}

TEST(CapacityLayoutTest, NothingToShowDrawsNoSegment) {
    // An empty map, a zero total, a negative total and a NaN total each leave every rectangle
    // null, even when the parts are positive.
    for (const QVariantMap& d : {QVariantMap(), capacity(0, 1, 1, 1, 1), capacity(-5, 1, 0, 0, 0),
                                 capacity(qQNaN(), 1, 0, 0, 0)}) {
        const CapacityLayout layout = capacityLayout(d);
        for (const QRectF& rect : layout.rects) {
            EXPECT_TRUE(rect.isNull());
        }
    }
    // Missing keys read as zero, so every size text still formats.
    const CapacityLayout none = capacityLayout({});
    EXPECT_EQ(none.total, "0.00 GB");
    for (const QString& text : none.sizes) {
        EXPECT_EQ(text, "0.00 GB");
    }
}

TEST(CapacityLayoutTest, PartsPastTheTotalAreScaledIntoTheBar) {
    // 10 GB reported, 16 GB of parts: other reads nothing, the four parts share the bar.
    const CapacityLayout layout = capacityLayout(capacity(10, 8, 4, 2, 2));
    EXPECT_EQ(layout.sizes[Other], "0.00 GB");
    EXPECT_TRUE(layout.rects[Other].isNull());
    EXPECT_NEAR(widthOf(layout, Music), 386 * 8 / 16.0, 1e-9);
    EXPECT_NEAR(widthOf(layout, Free), 386 * 2 / 16.0, 1e-9);
    EXPECT_NEAR(layout.rects[Free].right(), 386, 1e-9);
    // A negative part takes no width and cannot push the rest past the end.
    const CapacityLayout odd = capacityLayout(capacity(10, -4, 12, 0, 0));
    EXPECT_TRUE(odd.rects[Music].isNull());
    EXPECT_LE(odd.rects[Video].right(), 386 + 1e-9);
}

// A slice sheet of solid colours, so the pixels of the view tell which slice drew them.
class CapacityViewTest : public ::testing::Test {
protected:
    // The 620 by 84 background sits at the top, and the five bars of 386 by 30 sit at y 90, 130,
    // 170, 210 and 250, each in its own colour. The XML below maps slice ids to these rectangles.
    // CapacityIcon_blue is a 12 by 12 corner of the blue bar.
    void SetUp() override {
        QImage sheet(620, 330, QImage::Format_ARGB32);
        QPainter painter(&sheet);
        painter.fillRect(0, 0, 620, 84, Qt::lightGray);
        const QColor colours[] = {Qt::blue, Qt::yellow, Qt::magenta, Qt::red, Qt::white};
        for (int i = 0; i < 5; ++i) {
            painter.fillRect(0, 90 + i * 40, 386, 30, colours[i]);
        }
        painter.end();
        // The file name must match the sheet's filename attribute in the XML.
        sheet.save(folder.file("controll.png"), "PNG");
        QFile xml(folder.file("ImageSlice.xml"));
        ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
        xml.write(R"(<s><sheet filename="controll.png">
            <slice id="Capacity_BG" rect="0,0,620,84"/>
            <slice id="CapacityBar_blue" rect="0,90,386,30"/>
            <slice id="CapacityBar_yellow" rect="0,130,386,30"/>
            <slice id="CapacityBar_purple" rect="0,170,386,30"/>
            <slice id="CapacityBar_orange" rect="0,210,386,30"/>
            <slice id="CapacityBar_white" rect="0,250,386,30"/>
            <slice id="CapacityIcon_blue" rect="0,90,12,12"/>
        </sheet></s>)");
        xml.close();
        // Called only after both files exist. The environment variable is already set by the
        // member initialisers, which run before SetUp.
        slices.load();
    }

    // The y value is counted from the bottom edge. Each call grabs a fresh image, so it reflects
    // the latest refresh.
    QColor at(CapacityView& view, qreal x, qreal yFromBottom) {
        const QImage shot = view.grab().toImage();
        return shot.pixelColor(QPointF(x, view.height() - yFromBottom).toPoint());
    }

    TempFolder folder;
    // Declared after folder so the path exists when the variable is set, and before slices so the
    // manager is built with the variable in place.
    ScopedEnv resources{"VELMORA_RESOURCES", folder.path()};
    IMSliceManager slices{[](const QString&) {}};
};

TEST_F(CapacityViewTest, BarSitsAt117By42FromTheBottomLeft) {
    CapacityView view(slices, nullptr);
    ASSERT_EQ(view.size(), QSize(620, 84));
    view.refreshCapacityView(capacity(10, 5, 0, 0, 5));
    // The bar starts at x 117, and its top is 84 - 42 - 30 = 12 from the view's top. Music at 5 of
    // 10 takes 193 of the 386 width.
    EXPECT_EQ(view.segmentRectInView(Music), QRectF(117, 84 - 42 - 30, 193, 30));

    // Inside the bar: music then free; just outside it, the background.
    EXPECT_EQ(at(view, 118, 43), QColor(Qt::blue));
    // 117 + 192 is music's last column. A y of 71 from the bottom is view row 13, inside rows 12
    // to 41.
    EXPECT_EQ(at(view, 117 + 192, 71), QColor(Qt::blue));
    // 117 + 194 lies past music's end at 310, inside the white free segment.
    EXPECT_EQ(at(view, 117 + 194, 43), QColor(Qt::white));
    EXPECT_EQ(at(view, 116, 50), QColor(Qt::lightGray));
    // A y of 40 from the bottom is view row 44, below the bar's last row.
    EXPECT_EQ(at(view, 118, 40), QColor(Qt::lightGray));
    // 504 is one column past the bar's end at 117 + 386.
    EXPECT_EQ(at(view, 504, 50), QColor(Qt::lightGray));

    EXPECT_EQ(view.findChild<QLabel*>("musicSizeTextField_")->text(), "5.00 GB");
    EXPECT_EQ(view.findChild<QLabel*>("sizeTextField_")->text(), "10.00 GB");
    EXPECT_FALSE(view.findChild<QLabel*>("blueIconImageView_")->pixmap().isNull());

    // A failed query shows the background alone.
    view.refreshCapacityView({});
    EXPECT_EQ(at(view, 118, 43), QColor(Qt::lightGray));
    EXPECT_EQ(view.findChild<QLabel*>("availableSizeTextField_")->text(), "0.00 GB");
}

TEST_F(CapacityViewTest, OverfullDeviceEndsAtTheBarsEnd) {
    CapacityView view(slices, nullptr);
    // The parts add up to 3 + 3 + 0 + 2 = 8 against a reported 4. After scaling, free ends at
    // column 502, the bar's last, so 504 shows background.
    view.refreshCapacityView(capacity(4, 3, 3, 0, 2));
    EXPECT_EQ(at(view, 117 + 385, 50), QColor(Qt::white));
    EXPECT_EQ(at(view, 117 + 387, 50), QColor(Qt::lightGray));
}

} // namespace
