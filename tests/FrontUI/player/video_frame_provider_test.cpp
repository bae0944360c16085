/*
 * Exercises a provider that captures a still frame from a media file, scaled into a requested box,
 * and delivers it asynchronously through its frameReady signal. Tests queue requests, then pump
 * the main event loop through collect until enough answers arrive or time runs out, keeping
 * results keyed by path. Failed requests still answer, with a null image. Cancelled requests and a
 * provider destroyed mid-capture must deliver nothing.
 */
#include "FrontUI/player/video_frame_provider.h"
#include "platform/media/media_fixtures.h"

#include "support/scoped_env.h"
#include "support/test_files.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QThread>

#include <gtest/gtest.h>

namespace velmora::player {
namespace {

QString q(const std::string& path) {
    return QString::fromStdString(path);
}

// Collects answers until `count` arrived or the time ran out.
QMap<QString, QImage> collect(VideoFrameProvider& provider, int count, int ms = 20000) {
    // Keyed by path, so repeated answers for one file count once; six answers for the same clip
    // would leave one entry.
    QMap<QString, QImage> frames;
    QObject::connect(&provider, &VideoFrameProvider::frameReady, &provider,
                     [&frames](const QString& path, const QImage& frame) {
                         // Each answer must reach the slot on the application thread.
                         EXPECT_EQ(QThread::currentThread(), qApp->thread());
                         frames.insert(path, frame);
                     });
    QElapsedTimer timer;
    timer.start();
    // Answers only arrive while events are processed, so the loop pumps them in 20 ms slices,
    // stopping at count or after ms.
    while (frames.size() < count && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return frames;
}

TEST(VideoFrameProvider, FramesFitTheBoxAndNonVideoAnswersNull) {
    const auto& files = media_fixtures::files();
    testing::TempFolder temp;
    const QString text = temp.file("notes.mp4");
    testing::writeFile(text, "not a video at all");
    // A name that is not valid UTF-8 must still reach the file.
    const QString odd = QFile::decodeName(QByteArray(temp.path().toUtf8() + "/clip\xff-\n.mp4"));
    ASSERT_TRUE(QFile::copy(q(files.videoOnlyMp4), odd));

    VideoFrameProvider provider(2);
    provider.request(q(files.mkv), QSize(64, 64));
    provider.request(q(files.videoOnlyMp4), QSize(100, 40));
    provider.request(odd, QSize(64, 64));
    provider.request(q(files.m4a), QSize(64, 64));
    provider.request(text, QSize(64, 64));
    provider.request(temp.file("missing.mkv"), QSize(64, 64));
    // All six requests, the failing ones included, must answer.
    const QMap<QString, QImage> frames = collect(provider, 6);
    ASSERT_EQ(frames.size(), 6);

    const QImage mkv = frames.value(q(files.mkv));
    ASSERT_FALSE(mkv.isNull());
    // The frame keeps its aspect ratio, so one side fills the 64 box and neither exceeds it.
    EXPECT_TRUE(mkv.width() == 64 || mkv.height() == 64);
    EXPECT_LE(mkv.width(), 64);
    EXPECT_LE(mkv.height(), 64);
    const QImage mp4 = frames.value(q(files.videoOnlyMp4));
    ASSERT_FALSE(mp4.isNull());
    EXPECT_LE(mp4.width(), 100);
    EXPECT_LE(mp4.height(), 40);
    EXPECT_FALSE(frames.value(odd).isNull());
    EXPECT_TRUE(frames.value(q(files.m4a)).isNull());
    EXPECT_TRUE(frames.value(text).isNull());
    EXPECT_TRUE(frames.value(temp.file("missing.mkv")).isNull());
}

TEST(VideoFrameProvider, CancelledRequestsNeverAnswer) {
    const auto& files = media_fixtures::files();
    VideoFrameProvider provider(1);
    for (int i = 0; i < 6; ++i)
        provider.request(q(files.h264_1080p), QSize(64, 64));
    provider.cancelPending();
    provider.request(q(files.videoOnlyMp4), QSize(64, 64));
    // Only one path can appear, so asking for 2 makes collect wait the full 4 seconds, leaving
    // time for any cancelled answer to show up.
    const QMap<QString, QImage> frames = collect(provider, 2, 4000);
    EXPECT_EQ(frames.keys(), QStringList{q(files.videoOnlyMp4)});
}

TEST(VideoFrameProvider, DestroyedWithWorkInHand) {
    const auto& files = media_fixtures::files();
    bool answered = false;
    {
        VideoFrameProvider provider(2);
        QObject::connect(&provider, &VideoFrameProvider::frameReady,
                         [&answered] { answered = true; });
        for (int i = 0; i < 4; ++i)
            provider.request(q(files.mpeg4_720p), QSize(32, 32));
    }
    // The captures under way end after their provider went, and answer nothing.
    QElapsedTimer timer;
    timer.start();
    // Pumping the full two seconds gives any late queued answer a chance to be delivered.
    while (timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(answered);
}

} // namespace
} // namespace velmora::player
