// The sheets the build renders hold every slice the windows ask for, at the sizes the
// windows lay out.

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/widgets/drag_badges.h"
#include "FrontUI/widgets/slice_manager.h"

#include <QSet>

#include <gtest/gtest.h>

using velmora::widgets::flippedRect;
using velmora::widgets::IMSliceManager;

namespace {

// The sheet file that most of the tests look slices up in.
const QString kControls = QStringLiteral("controll.png");

class ShippedSlicesTest : public ::testing::Test {
protected:
    // Loads the real shipped description once for the whole suite. Any warning line is collected
    // for the first test to report.
    static void SetUpTestSuite() {
        manager = new IMSliceManager([](const QString& line) { warnings << line; });
        manager->load();
    }
    static void TearDownTestSuite() { delete manager; }

    // Each test reads sizes through the one shared manager loaded above.
    static QSize sizeOf(const QString& name, const QString& sheet) {
        return manager->slice(name, sheet).size();
    }

    static inline IMSliceManager* manager = nullptr;
    static inline QStringList warnings;
};

TEST_F(ShippedSlicesTest, DescriptionLoadsCleanly) {
    // Requires no load warnings, exactly these five sheets, and two single images that
    // resourcePath can find.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    const QStringList sheets = manager->sheetFileNames();
    EXPECT_EQ(QSet<QString>(sheets.cbegin(), sheets.cend()),
              QSet<QString>({"controll.png", "alldevice.png", "hardware_30pin.png",
                             "hardware_3.5mm.png", "hardware_non.png"}));
    EXPECT_FALSE(IMSliceManager::resourcePath("BKG_TitleItem.png").isEmpty());
    EXPECT_FALSE(IMSliceManager::resourcePath("BKG_TitleItem_normal.png").isEmpty());
}

TEST_F(ShippedSlicesTest, TheWaitWindowsArrowIsShippedAndDrawn) {
    const QString path = IMSliceManager::resourcePath("left.png");
    ASSERT_FALSE(path.isEmpty());
    const QImage arrow(path);
    ASSERT_FALSE(arrow.isNull());
    int ink = 0;
    // Counts pixels whose alpha is above 128. At least a quarter of the image must be drawn.
    for (int y = 0; y < arrow.height(); ++y)
        for (int x = 0; x < arrow.width(); ++x)
            ink += qAlpha(arrow.pixel(x, y)) > 128;
    EXPECT_GT(ink, arrow.width() * arrow.height() / 4);
    // It points left: more ink in the left half's middle column than at the right edge.
    EXPECT_GT(qAlpha(arrow.pixel(4, arrow.height() / 2)), 128);
    EXPECT_LT(qAlpha(arrow.pixel(arrow.width() - 1, 2)), 128);
}

// Which way a button's blue arrow points: its tip's column holds less of the arrow than the
// other end of its shaft. +1 right, -1 left, 0 when no arrow is drawn.
int arrowDirection(const QImage& image) {
    // Counts the pixels in column x that are mostly opaque and whose blue beats red by more than
    // 60.
    const auto blueIn = [&](int x) {
        int ink = 0;
        for (int y = 0; y < image.height(); ++y) {
            const QRgb p = image.pixel(x, y);
            ink += qAlpha(p) > 128 && qBlue(p) > qRed(p) + 60;
        }
        return ink;
    };
    // Finds the first and last columns holding any of that blue.
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
        if (blueIn(x) > 0) {
            if (first < 0)
                first = x;
            last = x;
        }
    // Returns 0 for no blue at all or for blue in a single column, since no direction can be read.
    if (first < 0 || first == last)
        return 0;
    // For example, 3 blue pixels in the last column against 10 in the first put the narrow tip on
    // the right, so the answer is 1.
    return blueIn(last) < blueIn(first) ? 1 : blueIn(last) > blueIn(first) ? -1 : 0;
}

// The main window shows the device on the left and the computer on the right: the button that
// copies to the computer points right, the one that copies to the device left.
TEST_F(ShippedSlicesTest, TheTransferArrowsPointTheWayTheyCopy) {
    EXPECT_EQ(arrowDirection(manager->slice("Btn_ToMac_normal", kControls)), 1);
    EXPECT_EQ(arrowDirection(manager->slice("Btn_ToDevice_normal", kControls)), -1);
}

TEST_F(ShippedSlicesTest, ControlsAtTheirLaidOutSizes) {
    // These slices are laid out at fixed sizes, so each must match exactly.
    const std::pair<const char*, QSize> fixed[] = {
        {"CapacityBar_blue", {386, 30}},
        {"CapacityBar_yellow", {386, 30}},
        {"CapacityBar_purple", {386, 30}},
        {"CapacityBar_orange", {386, 30}},
        {"CapacityBar_white", {386, 30}},
        {"PlayBar_Play_normal", {12, 14}},
        {"PlayBar_Play_down", {12, 14}},
        {"PlayBar_Pause_normal", {12, 14}},
        {"PlayBar_Pause_down", {12, 14}},
        {"SliderBar_Slider", {9, 9}},
        {"Icon_Close", {20, 20}},
        {"Icon_Play", {16, 16}},
        {"Icon_Pause", {16, 16}},
        {"Default_MusicCover_Inversion", {100, 100}},
        {"Default_MovieCover_Inversion", {100, 100}},
    };
    for (const auto& [name, size] : fixed) {
        EXPECT_EQ(sizeOf(name, kControls), size) << name;
    }
    // The bar's place in the capacity view lies inside its background.
    const QSize background = sizeOf("Capacity_BG", kControls);
    // CapacityView places the bar at 117 from the left and 42 from the bottom, so the background
    // must be at least 503 wide and 72 high.
    EXPECT_GE(background.width(), 117 + 386);
    EXPECT_GE(background.height(), 42 + 30);

    const char* named[] = {"CapacityIcon_blue",
                           "CapacityIcon_yellow",
                           "CapacityIcon_purple",
                           "CapacityIcon_orange",
                           "CapacityIcon_white",
                           "SliderBar_BG",
                           "SliderBar_Unplay",
                           "SliderBar_Played",
                           "Icon_EmptyStar",
                           "Icon_NeedConvert",
                           "Icon_NeedConvert_Selected",
                           "Default_MusicCover",
                           "Default_MovieCover",
                           "Category_Music",
                           "Category_Movies",
                           "Category_TVShows",
                           "Category_Podcasts",
                           "Category_Books",
                           "Category_Playlist",
                           "Category_iTunesU",
                           "Category_Photos",
                           "MacTab_BG",
                           "Search_BG",
                           "Tab_iTunes_normal",
                           "Tab_iTunes_down",
                           "Tab_Folder_normal",
                           "Tab_Folder_down",
                           "Tab_DVD_normal",
                           "Tab_DVD_down",
                           "Btn_ToMac_normal",
                           "Btn_ToDevice_normal",
                           "BKG_TitleItem_selected",
                           "BKG_DVD_waiting",
                           "DVDItemBG_normal",
                           "DVDItemBG_selected",
                           "DVDItemBG_highlight",
                           "Drag_BG"};
    for (const char* name : named) {
        // For these names only presence is required, not a size.
        EXPECT_FALSE(manager->slice(name, kControls).isNull()) << name;
    }
    // "%@_Inversion" of the drive kinds, "DVDEject_%@%@_Inversion" of the button's states.
    for (const char* kind : {"DVDVolume", "ISOVolume", "NilDriver"}) {
        EXPECT_FALSE(manager->slice(QStringLiteral("%1_Inversion").arg(kind), kControls).isNull())
            << kind;
    }
    for (const char* pressed : {"Selected", "normal"}) {
        for (const char* hover : {"_mouseon", ""}) {
            const QString name = QStringLiteral("DVDEject_%1%2_Inversion").arg(pressed, hover);
            EXPECT_FALSE(manager->slice(name, kControls).isNull()) << name.toStdString();
        }
    }
}

TEST_F(ShippedSlicesTest, BadgesHoldTheirCountRectangles) {
    // The count's text rectangle must fit inside its badge slice, and the rendered badge must not
    // be null.
    for (int count : {2, 10, 100, 1000}) {
        const auto badge = velmora::widgets::listBadgeRule()(count);
        const QSize size = sizeOf(badge->sliceName, kControls);
        EXPECT_TRUE(QRectF(QPointF(), QSizeF(size)).contains(badge->textRect)) << count;
        EXPECT_FALSE(velmora::widgets::listDragBadge(count).isNull()) << count;
    }
}

TEST_F(ShippedSlicesTest, EveryDeviceAndComputerPicture) {
    // Runs type values from -2 to 100, unknown ones included, and every name returned must be
    // found in the device sheet.
    for (int type = -2; type <= 100; ++type) {
        const QString name = velmora::access::deviceIconNameForType(type);
        EXPECT_FALSE(manager->slice(name, "alldevice.png").isNull()) << name.toStdString();
    }
    // The computer without its cable stands where it stands in the picture with the cable.
    const std::pair<const char*, QRectF> closing[] = {
        {"HW_Macpro", {456, 66, 82, 226}},       {"HW_Macmini_1G", {400, 114, 167, 96}},
        {"HW_Macmini_2G", {389, 106, 192, 98}},  {"HW_MacBook", {361, 113, 230, 151}},
        {"HW_MacBookPro", {361, 110, 227, 141}}, {"HW_MacBookAir", {361, 109, 241, 147}},
        {"HW_iMac9", {380, 76, 186, 204}},       {"HW_iMac10", {385, 80, 186, 169}},
    };
    for (const auto& [name, frame] : closing) {
        const QString noLine = QStringLiteral("%1_NoLine").arg(name);
        // The picture without the cable must be exactly the size of the frame.
        EXPECT_EQ(sizeOf(noLine, "hardware_non.png"), frame.size().toSize()) << name;
        for (const char* sheet : {"hardware_30pin.png", "hardware_3.5mm.png"}) {
            const QImage picture = manager->slice(name, sheet);
            ASSERT_EQ(picture.size(), QSize(634, 356)) << name << sheet;
            // flippedRect maps the frame onto an image 356 high. The centre of the result must be
            // drawn in both cabled pictures.
            const QPoint centre = flippedRect(frame, 356).center().toPoint();
            EXPECT_GT(picture.pixelColor(centre).alpha(), 0) << name << sheet;
        }
    }
    // Known model strings and unknown ones alike must map to a name present in both the cabled and
    // the cable-free sheets.
    for (const char* model : {"iMac11,2", "MacPro5,1", "PowerMac7,2", "Peding", "N/A",
                              "PowerBook6,8", "Macmini4,1", "MacBook7,1", "MacBookAir3,2",
                              "MacBookPro5,5", "AppleTV", "RackMac", "Xserve3,1", "ThinkPad"}) {
        const QString name = velmora::access::machinePictureName(model);
        EXPECT_FALSE(manager->slice(name, "hardware_30pin.png").isNull()) << model;
        EXPECT_FALSE(manager->slice(name + "_NoLine", "hardware_non.png").isNull()) << model;
    }
}

} // namespace
