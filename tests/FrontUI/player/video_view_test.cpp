// The video view as the engine's sink: the bounds it asks frames at, frames drawn unscaled
// when they fit and scaled when they no longer do, and pixel storage handed back.

#include "FrontUI/player/video_view.h"
#include "platform/foundation/run_loop.h"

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

} // namespace
} // namespace velmora::player
