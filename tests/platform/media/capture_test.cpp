/*
 * Checks frame capture from disc titles and plain files: single frames at set times, scaling into
 * a box, and rotation taken from display metadata. It also covers JPEG snapshots through the
 * PC-prefixed handle calls, the background capture pool and the start-up calls. Test media comes
 * from media_fixtures::files(). The tests expect the thirty-second title to be red at its start
 * and blue ten seconds in, so one sampled pixel tells which moment was decoded. Each test makes
 * its own handles and temporary folders; only the start-up test leaves process-wide state behind.
 */
#include "platform/media/capture.h"
#include "platform/media/media_fixtures.h"
#include "platform/media/media_judge.h"
#include "platform/media/startup.h"
#include "platform/media/wide_path.h"

#include "fixtures/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace velmora::media {
namespace {

// Title 4 of the second title set.
CaptureSource thirtySecondTitle() {
    return {media_fixtures::files().videoTs + "/VTS_02_0.IFO", 4, 0};
}

// The colour at that place, as fractions of the picture: 'r', 'b' or '?'.
char colourAt(const BgraImage& image, double x, double y) {
    // Pixels are BGRA, so byte 2 is red and byte 0 is blue. For a 320x240 image with a stride of
    // 1280, the middle sample is at row 120, column 160, byte 120*1280+640. Both fractions must
    // stay below 1, or the address lands past the buffer.
    const std::uint8_t* p =
        image.pixels.data() + int(image.height * y) * image.stride + int(image.width * x) * 4;
    // A strong channel with a weak opposite counts; mixed colours such as white or green give '?'.
    if (p[2] > 180 && p[0] < 80)
        return 'r';
    if (p[0] > 180 && p[2] < 80)
        return 'b';
    return '?';
}

char middleColour(const BgraImage& image) {
    return colourAt(image, 0.5, 0.5);
}

TEST(Capture, FramesAtTheStartAndTenSecondsInShowTheirTime) {
    // A time of -1 asks for the first frame, and a 0x0 box asks for the stored size.
    const auto start = captureFrame(thirtySecondTitle(), -1, 0, 0);
    ASSERT_TRUE(start);
    EXPECT_EQ(middleColour(*start), 'r');
    const auto later = captureFrame(thirtySecondTitle(), 10.0, 0, 0);
    ASSERT_TRUE(later);
    EXPECT_EQ(middleColour(*later), 'b');
    EXPECT_EQ(later->height, 240);
    EXPECT_EQ(later->stride, later->width * 4);
    EXPECT_EQ(later->pixels.size(), static_cast<std::size_t>(later->stride * later->height));

    // In the second cell of a title whose cells each start their clock again.
    const auto secondCell =
        captureFrame({media_fixtures::files().twoCellTs + "/VTS_01_0.IFO", 1, 0}, 9.0, 0, 0);
    ASSERT_TRUE(secondCell);
    EXPECT_EQ(middleColour(*secondCell), 'r');

    // A 160x160 box keeps the aspect ratio, so a 16:9 source fitted to 160 wide comes out 90 high.
    const auto thumb = captureFrame({media_fixtures::files().h264_1080p, 0, 0}, 0, 160, 160);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width, 160);
    EXPECT_EQ(thumb->height, 90);
}

TEST(Capture, JpegIsWrittenAndBadRequestsFail) {
    fixtures::TempDir dir;
    // Handles from PCVideoCreate are released with PCVideoDestroy, which also accepts null.
    PCVideo* video = PCVideoCreate(thirtySecondTitle(), 0, -1.0);
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(PCVideoSeek(video, 10.0, 0), 0);
    const std::wstring jpeg = *utf8ToWidePath((dir / "snap.jpeg").string());
    EXPECT_EQ(PCCaptureImage(video, jpeg.c_str(), 20, 0), 0);
    const auto bytes = fixtures::read_file(dir / "snap.jpeg");
    ASSERT_GT(bytes.size(), 100u);
    // 0xFF 0xD8 is the JPEG start-of-image marker.
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);

    // A link planted at the name is not followed.
    std::filesystem::create_symlink(dir / "target", dir / "link.jpeg");
    const std::wstring link = *utf8ToWidePath((dir / "link.jpeg").string());
    // The link points at a file that does not exist; the capture must fail without creating that
    // target through the link.
    EXPECT_NE(PCCaptureImage(video, link.c_str(), 20, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "target"));

    // 500 s lies past the end of the thirty-second title, so the seek fails.
    EXPECT_NE(PCVideoSeek(video, 500.0, 0), 0);
    PCVideoDestroy(video);
    PCVideoDestroy(nullptr);

    // Creation fails for a sound-only file, a missing file and a title that is not in the second
    // set.
    EXPECT_EQ(PCVideoCreate({media_fixtures::files().m4a, 0, 0}, 0, -1), nullptr);
    EXPECT_EQ(PCVideoCreate({(dir / "missing.mp4").string(), 0, 0}, 0, -1), nullptr);
    EXPECT_EQ(PCVideoCreate({media_fixtures::files().videoTs + "/VTS_02_0.IFO", 1, 0}, 0, -1),
              nullptr);
    EXPECT_EQ(PCCaptureImage(nullptr, jpeg.c_str(), 20, 0), -1);
}

// A phone's clip, stored 320x180 on its side with a quarter turn in its display matrix:
// thumbnails, posters and snapshots show it upright, taller than wide, the clip's top on top.
TEST(Capture, APhoneClipWithARotationIsPicturedUpright) {
    namespace judge = media_judge;
    fixtures::TempDir dir;
    const QString stored = QString::fromStdString((dir / "stored.mp4").string());
    const std::string phone = (dir / "phone.mp4").string();
    // Red down the stored right side, which the turn brings to the top.
    ASSERT_TRUE(judge::ffmpeg({"-f", "lavfi", "-i",
                               "color=c=blue:size=320x180:rate=25:duration=1,"
                               "drawbox=x=256:y=0:w=64:h=180:color=red:t=fill",
                               "-c:v", "libx264", "-pix_fmt", "yuv420p", stored}));
    // Copying the stream keeps the sideways pixels and adds only the rotation tag.
    ASSERT_TRUE(judge::ffmpeg({"-i", stored, "-c", "copy", "-metadata:s:v:0", "rotate=90",
                               QString::fromStdString(phone)}));
    // ffmpeg's own upright picture: 180x320, red on top.
    const std::string upright = (dir / "upright.png").string();
    ASSERT_TRUE(judge::ffmpeg(
        {"-i", QString::fromStdString(phone), "-frames:v", "1", QString::fromStdString(upright)}));
    // ffmpeg's own decode is the reference, so the test stops early if the tool itself does not
    // apply the turn.
    ASSERT_EQ(judge::probe(upright, "stream=height", "v:0"), "320");
    const auto ffmpegTop = judge::colourAt(upright, 0, {0.2, 0.02, 0.6, 0.1});
    ASSERT_TRUE(ffmpegTop && ffmpegTop->red());

    const auto whole = captureFrame({phone, 0, 0}, 0, 0, 0);
    ASSERT_TRUE(whole);
    // Width and height are swapped from the stored 320x180.
    EXPECT_EQ(whole->width, 180);
    EXPECT_EQ(whole->height, 320);
    EXPECT_EQ(colourAt(*whole, 0.5, 0.05), 'r');
    EXPECT_EQ(colourAt(*whole, 0.5, 0.9), 'b');

    const auto thumb = captureFrame({phone, 0, 0}, 0, 160, 160);
    ASSERT_TRUE(thumb);
    // The upright 180x320 picture fitted into 160x160 is limited by its height: 180*160/320 = 90
    // wide.
    EXPECT_EQ(thumb->width, 90);
    EXPECT_EQ(thumb->height, 160);
    EXPECT_EQ(colourAt(*thumb, 0.5, 0.05), 'r');

    PCVideo* video = PCVideoCreate({phone, 0, 0}, 0, -1.0);
    ASSERT_NE(video, nullptr);
    const std::string snap = (dir / "snap.jpeg").string();
    EXPECT_EQ(PCCaptureImage(video, utf8ToWidePath(snap)->c_str(), 20, 0), 0);
    PCVideoDestroy(video);
    // The external probe judges the file as written, not the image in memory.
    EXPECT_EQ(judge::probe(snap, "stream=width", "v:0"), "180");
    EXPECT_EQ(judge::probe(snap, "stream=height", "v:0"), "320");
    const auto top = judge::colourAt(snap, 0, {0.2, 0.02, 0.6, 0.1});
    const auto bottom = judge::colourAt(snap, 0, {0.2, 0.8, 0.6, 0.15});
    ASSERT_TRUE(top && bottom);
    EXPECT_TRUE(top->red()) << top->r << "," << top->g << "," << top->b;
    EXPECT_GT(bottom->b, 150);
}

TEST(Capture, PoolDeliversEveryRequestButCancelledOnes) {
    std::mutex mutex;
    std::map<std::uint64_t, char> colours;
    std::atomic<int> calls{0};
    {
        CapturePool pool(2);
        // The callback runs off the test thread, so each call takes the mutex before touching the
        // map. A failed capture arrives as an empty optional and is recorded as 'x'.
        auto record = [&](std::uint64_t ticket, std::optional<BgraImage> image) {
            const std::lock_guard<std::mutex> lock(mutex);
            colours[ticket] = image ? middleColour(*image) : 'x';
            ++calls;
        };
        const auto red = pool.submit({thirtySecondTitle(), 0.0, 64, 64}, record);
        const auto blue = pool.submit({thirtySecondTitle(), 12.0, 64, 64}, record);
        const auto bad = pool.submit({{"/nonexistent.mkv", 0, 0}, 0.0, 64, 64}, record);
        std::vector<std::uint64_t> dropped;
        // Six requests cancelled right after submission must never reach the callback.
        for (int i = 0; i < 6; ++i)
            dropped.push_back(pool.submit({thirtySecondTitle(), 20.0, 64, 64}, record));
        for (std::uint64_t ticket : dropped)
            pool.cancel(ticket);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Waits for the three live requests, bounded at 60 s so a stuck pool fails the test
        // instead of hanging it.
        while (calls < 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(colours[red], 'r');
        EXPECT_EQ(colours[blue], 'b');
        EXPECT_EQ(colours[bad], 'x');
        for (std::uint64_t ticket : dropped)
            EXPECT_EQ(colours.count(ticket), 0u);
    }
    // Checked after the pool's scope has ended, so no cancelled request was delivered during
    // shutdown either.
    EXPECT_EQ(calls, 3);
}

TEST(StartUp, MayBeRunAgainFromAnyThread) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Four threads run the whole start-up sequence at once; any non-zero return counts as a
    // failure.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            failures += SetAppPath(L"/opt/velmora/bin") != 0;
            failures += KYXLogInit(nullptr, 0, 0, 0) != 0;
            failures += DecMgrInit() != 0;
            failures += FCInitPlugins() != 0;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(isStartUpDone());
    EXPECT_EQ(appPath(), "/opt/velmora/bin");
    // A null path is rejected and leaves the path set earlier in place.
    EXPECT_NE(SetAppPath(nullptr), 0);
    EXPECT_EQ(appPath(), "/opt/velmora/bin");
}

} // namespace
} // namespace velmora::media
