// The video view as the engine's sink: the bounds it asks frames at, frames drawn unscaled
// when they fit and scaled when they no longer do, pixel storage handed back, and decoded
// pictures converted into the window only where a paint may draw.

#include "FrontUI/player/video_view.h"
#include "platform/foundation/run_loop.h"
#include "platform/media/decoder.h"
#include "platform/media/media_fixtures.h"

#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace velmora::player {
namespace {

// A frame of one colour at that size, its alpha full as the decoder makes it.
media::VideoFrame solidFrame(int width, int height, QRgb colour, double seconds = 0) {
    media::VideoFrame frame;
    frame.width = width;
    frame.height = height;
    frame.stride = width * 4;
    frame.pixels.resize(std::size_t(frame.stride) * height);
    for (std::size_t i = 0; i < frame.pixels.size(); i += 4) {
        frame.pixels[i] = std::uint8_t(qBlue(colour));
        frame.pixels[i + 1] = std::uint8_t(qGreen(colour));
        frame.pixels[i + 2] = std::uint8_t(qRed(colour));
        frame.pixels[i + 3] = 0xff;
    }
    frame.seconds = seconds;
    frame.displayAspect = double(width) / height;
    return frame;
}

void handOver(VideoView& view, media::VideoFrame frame) {
    const double seconds = frame.seconds;
    view.presentFrame(std::move(frame));
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return view.hasPicture() && view.pictureSeconds() == seconds; }, 2000));
}

// A view filling a shown host of that size.
struct ShownView {
    QWidget host;
    VideoView view{&host};
    ShownView(int width, int height) {
        host.resize(width, height);
        view.setGeometry(0, 0, width, height);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
};

TEST(VideoView, AsksForItsSizeAndDrawsFittingFramesUnscaledWithBlackMargins) {
    ShownView shown(400, 200);
    VideoView& view = shown.view;
    const media::FrameSize bounds = view.frameBounds();
    EXPECT_EQ(bounds.width, 400);
    EXPECT_EQ(bounds.height, 200);

    // What the engine makes of a 4:3 picture for these bounds: 267 x 200, centred.
    handOver(view, solidFrame(267, 200, qRgb(200, 30, 40), 1));
    QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(200, 100), QColor(200, 30, 40));
    EXPECT_EQ(shot.pixelColor(67, 100), QColor(200, 30, 40)); // the first column drawn
    EXPECT_EQ(shot.pixelColor(66, 100), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(333, 199), QColor(200, 30, 40));
    EXPECT_EQ(shot.pixelColor(334, 0), QColor(Qt::black));

    // Resized: new bounds for the engine, and the older frame scaled until the next comes.
    view.setGeometry(0, 0, 200, 100);
    EXPECT_EQ(view.frameBounds().width, 200);
    EXPECT_EQ(view.frameBounds().height, 100);
    shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(100, 50), QColor(200, 30, 40));
    EXPECT_EQ(shot.pixelColor(10, 50), QColor(Qt::black));
}

TEST(VideoView, GivesBackTheStorageOfFramesNoLongerShown) {
    ShownView shown(64, 32);
    VideoView& view = shown.view;
    EXPECT_TRUE(view.spareBuffer().empty());

    handOver(view, solidFrame(64, 32, qRgb(0, 0, 255), 1));
    EXPECT_TRUE(view.spareBuffer().empty()); // still on screen
    handOver(view, solidFrame(64, 32, qRgb(0, 255, 0), 2));
    const std::vector<std::uint8_t> spare = view.spareBuffer();
    EXPECT_EQ(spare.size(), 64u * 32u * 4u);
    EXPECT_TRUE(view.spareBuffer().empty()); // each given once

    // A frame replaced before the main thread took it gives its storage back too.
    view.presentFrame(solidFrame(64, 32, qRgb(1, 1, 1), 3));
    view.presentFrame(solidFrame(64, 32, qRgb(2, 2, 2), 4));
    EXPECT_EQ(view.spareBuffer().size(), 64u * 32u * 4u);
    ASSERT_TRUE(foundation::runLoopUntil([&] { return view.pictureSeconds() == 4; }, 2000));
    EXPECT_EQ(view.grab().toImage().pixelColor(10, 10), QColor(2, 2, 2));

    // The shown frame's storage survives the view's going without harm.
    view.fillBlack();
    EXPECT_FALSE(view.hasPicture());
    EXPECT_EQ(view.spareBuffer().size(), 64u * 32u * 4u);
}

// The first pictures of the DVD fixture's first title set, red, shared as the engine shares
// them with a view.
std::vector<media::PictureFrame> redPictures(int count) {
    const std::string vob = media_fixtures::files().videoTs + "/VTS_01_1.VOB";
    auto video = media::VideoDecoder::open(vob, nullptr);
    std::vector<media::PictureFrame> pictures;
    media::DecodedPicture picture;
    while (video && int(pictures.size()) < count && video->decode(picture)) {
        if (std::optional<media::PictureFrame> shared = video->share(picture))
            pictures.push_back(std::move(*shared));
    }
    return pictures; // they outlive the decoder
}

void handOver(VideoView& view, media::PictureFrame picture) {
    const double seconds = picture.seconds;
    view.presentPicture(std::move(picture));
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return view.hasPicture() && view.pictureSeconds() == seconds; }, 2000));
}

// What the window shows, read back from its backing store.
QImage windowShot(QWidget& window) {
    return window.screen()->grabWindow(window.winId()).toImage();
}

bool isRed(const QColor& colour) {
    return colour.red() > 180 && colour.green() < 80 && colour.blue() < 80;
}

// A child drawing a square of one colour and nothing else: what is under it is painted first.
struct Square : QWidget {
    QColor colour;
    Square(QWidget* parent, const QRect& place, QColor c) : QWidget(parent), colour(c) {
        setGeometry(place);
        show();
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour); }
};

TEST(VideoView, PaintsDecodedPicturesIntoTheWindowAndIntoGrabs) {
    const std::vector<media::PictureFrame> pictures = redPictures(2);
    ASSERT_EQ(pictures.size(), 2u);
    ShownView shown(400, 200);
    VideoView& view = shown.view;
    double painted = -1;
    view.setPaintObserver([&](double seconds) { painted = seconds; });
    handOver(view, pictures[0]);
    EXPECT_EQ(painted, pictures[0].seconds);
    const QRectF fitted =
        fittedFrameRect(QSizeF(400, 200), QSize(352, 240), pictures[0].displayAspect);
    ASSERT_GT(fitted.left(), 20);

    const QImage window = windowShot(shown.host);
    EXPECT_TRUE(isRed(window.pixelColor(200, 100)));
    EXPECT_TRUE(isRed(window.pixelColor(int(fitted.left()) + 2, 199)));
    EXPECT_EQ(window.pixelColor(int(fitted.left()) - 2, 100), QColor(Qt::black));
    EXPECT_EQ(window.pixelColor(int(fitted.right()) + 2, 0), QColor(Qt::black));
    // A grab draws on a pixmap of its own and shows the same.
    const QImage grabbed = view.grab().toImage();
    EXPECT_TRUE(isRed(grabbed.pixelColor(200, 100)));
    EXPECT_EQ(grabbed.pixelColor(int(fitted.left()) - 2, 100), QColor(Qt::black));

    // Resized, the picture is converted again at its new place.
    view.setGeometry(0, 0, 200, 100);
    handOver(view, pictures[1]);
    const QRectF smaller =
        fittedFrameRect(QSizeF(200, 100), QSize(352, 240), pictures[1].displayAspect);
    const QImage resized = windowShot(shown.host);
    EXPECT_TRUE(isRed(resized.pixelColor(100, 50)));
    EXPECT_EQ(resized.pixelColor(int(smaller.left()) - 2, 50), QColor(Qt::black));

    view.fillBlack();
    EXPECT_FALSE(view.hasPicture());
    EXPECT_EQ(view.grab().toImage().pixelColor(100, 50), QColor(Qt::black));
}

TEST(VideoView, WritesDecodedPicturesOnlyWhereAPaintMayDraw) {
    const std::vector<media::PictureFrame> pictures = redPictures(1);
    ASSERT_EQ(pictures.size(), 1u);
    ShownView shown(400, 200);
    VideoView& view = shown.view;
    Square green(&view, QRect(150, 50, 40, 40), Qt::green);
    Square blue(&view, QRect(250, 120, 20, 20), Qt::blue);
    handOver(view, pictures[0]);
    QImage window = windowShot(shown.host);
    EXPECT_EQ(window.pixelColor(170, 70), QColor(Qt::green));
    EXPECT_EQ(window.pixelColor(260, 130), QColor(Qt::blue));
    EXPECT_TRUE(isRed(window.pixelColor(200, 100)));

    // Repainting one square paints the picture under it alone: the other keeps its colour.
    green.colour = Qt::yellow;
    green.repaint();
    window = windowShot(shown.host);
    EXPECT_EQ(window.pixelColor(170, 70), QColor(Qt::yellow));
    EXPECT_EQ(window.pixelColor(260, 130), QColor(Qt::blue));
    EXPECT_TRUE(isRed(window.pixelColor(200, 100)));

    // A picture as wide as a view of no whole number of the converter's groups of pixels:
    // the columns right of the view stay its neighbour's.
    QWidget host;
    host.resize(400, 300);
    VideoView narrow(&host);
    narrow.setGeometry(0, 0, 356, 300);
    Square neighbour(&host, QRect(356, 0, 44, 300), Qt::blue);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    handOver(narrow, pictures[0]);
    narrow.repaint(); // the view alone
    window = windowShot(host);
    EXPECT_TRUE(isRed(window.pixelColor(354, 150)));
    for (int x = 356; x < 364; ++x)
        EXPECT_EQ(window.pixelColor(x, 150), QColor(Qt::blue)) << x;
}

} // namespace
} // namespace velmora::player
