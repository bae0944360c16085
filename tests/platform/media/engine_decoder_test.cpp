// The decoders: what they decode, how they pick streams, where a seek lands, subtitles, that
// bad input gives no decoder, and pictures shared for hosts to convert.

#include "platform/media/decoder.h"
#include "platform/media/decoder_subtitles.h"
#include "platform/media/engine_recorders.h"
#include "platform/media/media_fixtures.h"
#include "platform/media/media_judge.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

extern "C" {
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>

namespace media = velmora::media;
using velmora::media_fixtures::files;
using velmora::testing::subtitleIdOf;
using velmora::testing::wide;

namespace {

using Params = std::array<std::uint32_t, media::kDecoderParamWords>;

// Builds a parameter block with only the program, stream and subtitle words set;
// value-initialising the array leaves every other word zero, and the subtitle word is 0 unless one
// is given.
Params block(std::uint32_t program, std::uint32_t stream, std::uint32_t subtitle = 0) {
    Params p{};
    p[media::kParamProgramID] = program;
    p[media::kParamStreamID] = stream;
    p[media::kParamSubtitleID] = subtitle;
    return p;
}

// The text each subtitle track shows at the pictures nearest the given times.
std::vector<std::string> textsAt(media::VideoDecoder& video, const std::vector<double>& times) {
    // Each slot starts as an empty string, so a time that no decoded picture falls near reads the
    // same as a time with no subtitle shown.
    std::vector<std::string> texts(times.size());
    media::DecodedPicture picture;
    // Decodes the stream to its end. A picture counts for a time when it lies within half a frame
    // of it: at 25 fps that is 0.02 s either side, so at most one picture normally matches, and if
    // two did, the later one's text would win.
    while (video.decode(picture)) {
        for (std::size_t i = 0; i < times.size(); ++i) {
            if (std::abs(picture.seconds - times[i]) <= video.frameSeconds() / 2) {
                texts[i] = video.subtitleText(picture.seconds);
            }
        }
    }
    return texts;
}

// The first picture from that time on, in BGRA with its bitmap subtitles.
media::VideoFrame frameAt(media::VideoDecoder* decoder, double seconds) {
    media::DecodedPicture picture;
    // The empty loop skips pictures earlier than the time. It stops at the first picture at or
    // after it, or when decoding fails, in which case the last picture decoded is the one
    // converted.
    while (decoder->decode(picture) && picture.seconds < seconds) {
    }
    return decoder->convert(picture);
}

// The mean difference of two BGRA frames of one size over a box.
double difference(const media::VideoFrame& a, const media::VideoFrame& b, int x0, int y0, int x1,
                  int y1) {
    // Sums the absolute differences of the three colour bytes (B, G, R; alpha is skipped) over the
    // half-open box [x0, x1) by [y0, y1).
    double sum = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            for (int k = 0; k < 3; ++k) {
                // Both frames are indexed with a's stride, so they must share one layout.
                const std::size_t at = std::size_t(y) * a.stride + std::size_t(x) * 4 + k;
                sum += std::abs(int(a.pixels[at]) - int(b.pixels[at]));
            }
        }
    }
    // Dividing by three channels times the box area gives a mean per byte between 0 and 255.
    return sum / (3.0 * (x1 - x0) * (y1 - y0));
}

} // namespace

TEST(EngineDecoder, DecodesEveryPictureAndAllTheSoundOfAFile) {
    const std::wstring path = wide(files().mkv);
    const Params params = block(0, 0);
    // Both decoders open the same file with the same parameter block; they are created
    // independently and destroyed separately below.
    media::VideoDecoder* video = media::WVDCreate(path.c_str(), params.data(), 0, 0);
    media::AudioDecoder* audio = media::WADCreate(path.c_str(), params.data(), 0, 0);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);

    media::DecodedPicture picture;
    int pictures = 0;
    double previous = -1;
    while (video->decode(picture)) {
        // Picture times must rise strictly from one picture to the next.
        EXPECT_GT(picture.seconds, previous);
        previous = picture.seconds;
        // The post-increment makes only the first picture's check and conversion run.
        if (pictures++ == 0) {
            EXPECT_NEAR(picture.seconds, 0.0, video->frameSeconds());
            const media::VideoFrame frame = video->convert(picture);
            EXPECT_EQ(frame.width, 320);
            EXPECT_EQ(frame.height, 240);
            EXPECT_EQ(frame.stride, 320 * 4);
            EXPECT_EQ(frame.pixels.size(), 320u * 4 * 240);
            EXPECT_NEAR(frame.displayAspect, 320.0 / 240, 0.01);
        }
    }
    // 100 pictures is 4 s at 25 fps, and the last starts at 99 × 0.04 = 3.96 s.
    EXPECT_EQ(pictures, 100);
    EXPECT_NEAR(previous, 3.96, video->frameSeconds());

    // The sound is asked for at 22050 Hz mono, whatever the file's own format is.
    const media::AudioFormat format{22050, 1};
    media::DecodedSound sound;
    std::size_t bytes = 0;
    while (audio->decode(format, sound)) {
        bytes += sound.bytes.size();
    }
    // Bytes divided by bytes per frame gives sample frames, and dividing by the rate gives
    // seconds; the total must come to the clip's 4 s.
    EXPECT_NEAR(double(bytes) / format.bytesPerFrame() / format.sampleRate, 4.0, 0.1);
    media::WVDDestroy(video);
    media::WADDestroy(audio);

    // Sound only: no video decoder.
    const std::wstring m4a = wide(files().m4a);
    EXPECT_EQ(media::WVDCreate(m4a.c_str(), params.data(), 0, 0), nullptr);
    // A null parameter block is accepted for the audio decoder.
    media::AudioDecoder* alone = media::WADCreate(m4a.c_str(), nullptr, 0, 0);
    ASSERT_NE(alone, nullptr);
    // nativeFormat reports the file's own rate, not a rate asked for in decode.
    EXPECT_EQ(alone->nativeFormat().sampleRate, 48000);
    media::WADDestroy(alone);
    // The destroy functions are handed null here to check that they accept it.
    media::WVDDestroy(nullptr);
    media::WADDestroy(nullptr);
}

TEST(EngineDecoder, SeeksLandOnTheFrameAndTheSample) {
    const std::wstring path = wide(files().mkv);
    media::VideoDecoder* video = media::WVDCreate(path.c_str(), nullptr, 0, 0);
    media::AudioDecoder* audio = media::WADCreate(path.c_str(), nullptr, 0, 0);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    // Forward, backward, between two frames, and off the end.
    for (double target : {2.6, 0.4, 3.02, 1.0}) {
        // Each seek is followed by decoding at once, with no decoder reopened between targets.
        ASSERT_TRUE(video->seek(target));
        media::DecodedPicture picture;
        ASSERT_TRUE(video->decode(picture)) << target;
        EXPECT_LE(std::abs(picture.seconds - target), video->frameSeconds()) << target;
        ASSERT_TRUE(audio->seek(target));
        media::DecodedSound sound;
        ASSERT_TRUE(audio->decode({44100, 2}, sound));
        // Sound must start within 1 ms of the target, much tighter than the one-frame allowance
        // for pictures.
        EXPECT_NEAR(sound.seconds, target, 0.001) << target;
    }
    // 60 s lies past the 4 s clip: the seek's result is not checked, but no picture may follow it.
    video->seek(60);
    media::DecodedPicture none;
    EXPECT_FALSE(video->decode(none));
    media::WVDDestroy(video);
    media::WADDestroy(audio);
}

TEST(EngineDecoder, StreamIdsChooseStreamsAndUnknownOnesFallBack) {
    const std::string mkv = files().mkv;
    const std::wstring path = wide(mkv);
    // subtitleIdOf gives the ID of the file's nth subtitle track; 0 is taken as not found.
    const std::uint32_t hello = subtitleIdOf(mkv, 0);   // "Hello" from 0.5 s to 2 s
    const std::uint32_t bonjour = subtitleIdOf(mkv, 1); // "Bonjour" from 1 s to 3 s
    ASSERT_NE(hello, 0u);
    ASSERT_NE(bonjour, hello);

    // An unknown program and stream take the first video stream; an unknown subtitle none.
    const Params unknown = block(77, 99, 98);
    media::VideoDecoder* fallback = media::WVDCreate(path.c_str(), unknown.data(), 0, 0);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->width(), 320);
    // 1.2 s lies inside both tracks' times, so an empty text there shows no track was chosen.
    EXPECT_EQ(textsAt(*fallback, {1.2}), std::vector<std::string>{""});
    media::WVDDestroy(fallback);

    // Each track's text, shown for its time only.
    for (const auto& [id, expected] :
         {std::pair{hello, std::vector<std::string>{"", "Hello", "", ""}},
          std::pair{bonjour, std::vector<std::string>{"", "Bonjour", "Bonjour", ""}}}) {
        const Params withText = block(0, 0, id);
        media::VideoDecoder* video = media::WVDCreate(path.c_str(), withText.data(), 0, 0);
        ASSERT_NE(video, nullptr);
        // 0.2 s is before both tracks, 1.4 s inside both, 2.4 s inside "Bonjour" only (1 s to 3
        // s), and 3.4 s after both.
        EXPECT_EQ(textsAt(*video, {0.2, 1.4, 2.4, 3.4}), expected) << id;
        media::WVDDestroy(video);
    }

    // The ASS event fields before the text are dropped, override tags in braces are removed, and
    // \N becomes a newline.
    EXPECT_EQ(media::plainTextOfAssLine("0,0,Default,,0,0,0,,{\\i1}Two{\\i0}\\Nlines"),
              "Two\nlines");
}

TEST(EngineDecoder, DvdTitleDecodesWithItsSubPictureBlendedIn) {
    const std::string ifo =
        QDir(QString::fromStdString(files().videoTs)).filePath("VTS_02_0.IFO").toStdString();
    const std::wstring path = wide(ifo);
    // Title 3, 8 s: a bar sub-picture (ID 0x20) from 1 s to 4 s.
    const Params plain = block(3, 0);
    const Params withBar = block(3, 0, 0x20);
    std::int32_t error = -1;
    // The second and third arguments are the video and audio parameter blocks. error is preset to
    // -1 so that the 0 checked below proves it was written.
    media::DvdDecoder* dvd =
        media::KYXCreateDVDDecoder(path.c_str(), plain.data(), plain.data(), &error);
    ASSERT_NE(dvd, nullptr);
    EXPECT_EQ(error, 0);
    ASSERT_NE(media::KYXGetVideoDecoder(dvd), nullptr);
    ASSERT_NE(media::KYXGetAudioDecoder(dvd), nullptr);
    media::DecodedSound sound;
    EXPECT_TRUE(media::KYXGetAudioDecoder(dvd)->decode({48000, 2}, sound));

    media::DvdDecoder* barred =
        media::KYXCreateDVDDecoder(path.c_str(), withBar.data(), nullptr, &error);
    ASSERT_NE(barred, nullptr);
    EXPECT_EQ(media::KYXGetAudioDecoder(barred), nullptr);

    // At 2 s the bar (x 40-310, y 190-214) is on the barred picture only.
    const media::VideoFrame clean = frameAt(media::KYXGetVideoDecoder(dvd), 2.0);
    const media::VideoFrame bar = frameAt(media::KYXGetVideoDecoder(barred), 2.0);
    ASSERT_EQ(bar.width, 352);
    ASSERT_EQ(bar.height, 240);
    // Inside the bar's box the two pictures differ by more than 40 on average.
    EXPECT_GT(difference(bar, clean, 50, 195, 300, 210), 40);
    // A box far from the bar is identical byte for byte, so blending changes only the bar's
    // pixels.
    EXPECT_EQ(difference(bar, clean, 10, 10, 90, 90), 0);
    media::KYXDVDDecoderDestroy(dvd);
    media::KYXDVDDecoderDestroy(barred);
    media::KYXDVDDecoderDestroy(nullptr);
}

// A title of two cells whose VOBs each start their clock again decodes on one timeline.
TEST(EngineDecoder, DvdTitleOfTwoCellsDecodesOnOneTimeline) {
    const std::wstring path = wide(files().twoCellTs + "/VTS_01_0.IFO");
    const Params params = block(1, 0);
    media::DvdDecoder* dvd =
        media::KYXCreateDVDDecoder(path.c_str(), params.data(), params.data(), nullptr);
    ASSERT_NE(dvd, nullptr);
    media::VideoDecoder* video = media::KYXGetVideoDecoder(dvd);
    media::DecodedPicture picture;
    double last = -1;
    int pictures = 0, backwards = 0;
    while (video->decode(picture)) {
        // The comparison adds 1 each time a picture's time is earlier than the one before.
        backwards += picture.seconds < last;
        last = picture.seconds;
        ++pictures;
    }
    EXPECT_EQ(backwards, 0);
    EXPECT_NEAR(last, 12.0, 0.2);
    EXPECT_GT(pictures, 340);
    media::AudioDecoder* audio = media::KYXGetAudioDecoder(dvd);
    media::DecodedSound sound;
    double heard = 0, end = 0;
    while (audio->decode({48000, 1}, sound)) {
        // Each chunk's byte count is turned into seconds by treating a mono sample as 2 bytes at
        // 48000 Hz.
        heard += double(sound.bytes.size()) / 2 / 48000;
        // The end is the last chunk's start plus its length, so the timestamps are checked as well
        // as the amount heard.
        end = sound.seconds + double(sound.bytes.size()) / 2 / 48000;
    }
    EXPECT_NEAR(heard, 12.0, 0.2);
    EXPECT_NEAR(end, 12.0, 0.2);
    media::KYXDVDDecoderDestroy(dvd);
}

// A phone's clip stored sideways with a quarter turn in its display matrix is shown upright,
// turned the way ffmpeg turns it.
TEST(EngineDecoder, APhoneClipWithARotationIsShownUpright) {
    namespace judge = velmora::media_judge;
    // The folder and the clips made in it are removed when work goes out of scope.
    QTemporaryDir work;
    const QString stored = work.filePath("stored.mp4"), phone = work.filePath("phone.mp4");
    // Red above, blue below, as stored.
    ASSERT_TRUE(judge::ffmpeg({"-f", "lavfi", "-i",
                               "color=c=blue:size=640x360:rate=25:duration=1,drawbox=x=0:y=0:"
                               "w=640:h=180:color=red:t=fill",
                               "-c:v", "libx264", "-pix_fmt", "yuv420p", stored}));
    // The stream is copied without re-encoding; only the rotate=90 tag is added.
    ASSERT_TRUE(judge::ffmpeg({"-i", stored, "-c", "copy", "-metadata:s:v:0", "rotate=90", phone}));
    const QString upright = work.filePath("upright.png");
    // ffmpeg's own upright rendering is saved as the reference for which way the turn goes.
    ASSERT_TRUE(judge::ffmpeg({"-i", phone, "-frames:v", "1", upright}));
    // redLeft records whether ffmpeg's frame shows red in the sampled area; its red() is compared
    // with the decoder's picture below.
    const auto redLeft = judge::colourAt(upright.toStdString(), 0, {0.05, 0.4, 0.3, 0.2});
    ASSERT_TRUE(redLeft);

    const auto video = media::VideoDecoder::open(phone.toStdString(), block(0, 0).data());
    ASSERT_NE(video, nullptr);
    // The decoder reports the upright size, width and height swapped from the stored 640x360.
    EXPECT_EQ(video->width(), 360);
    EXPECT_EQ(video->height(), 640);
    media::DecodedPicture picture;
    ASSERT_TRUE(video->decode(picture));
    // A rotated picture is not shared, because a host would show it unrotated.
    EXPECT_FALSE(video->share(picture)); // a host would show it as stored
    // Fitting the upright 360x640 into 640x480 is limited by height: 480 × 360 / 640 = 270 wide.
    const media::VideoFrame frame = video->convert(picture, {640, 480});
    EXPECT_EQ(frame.height, 480);
    EXPECT_NEAR(frame.width, 270, 2);
    EXPECT_LT(frame.displayAspect, 1.0);
    // Looks at the middle row: a red byte (index 2) above 150 with a blue byte (index 0) below 90
    // counts as red.
    auto redAt = [&](int x) {
        const std::size_t at = std::size_t(frame.height / 2) * frame.stride + std::size_t(x) * 4;
        return frame.pixels[at + 2] > 150 && frame.pixels[at] < 90;
    };
    // The quarter and three-quarter columns sample the two halves, which must be red on opposite
    // sides.
    EXPECT_EQ(redAt(frame.width / 4), redLeft->red());
    EXPECT_EQ(redAt(frame.width * 3 / 4), !redLeft->red());
}

TEST(EngineDecoder, DvdSubPictureKeepsTheColoursOfItsDisc) {
    // The bar of title 3 was authored white; the disc's colour table says so.
    const std::string ifo =
        QDir(QString::fromStdString(files().videoTs)).filePath("VTS_02_0.IFO").toStdString();
    const std::wstring path = wide(ifo);
    const Params withBar = block(3, 0, 0x20);
    std::int32_t error = -1;
    media::DvdDecoder* dvd =
        media::KYXCreateDVDDecoder(path.c_str(), withBar.data(), nullptr, &error);
    ASSERT_NE(dvd, nullptr);
    const media::VideoFrame frame = frameAt(media::KYXGetVideoDecoder(dvd), 2.0);
    ASSERT_EQ(frame.width, 352);
    // Row 202, column 175 lies inside the bar box (x 40-310, y 190-214) used in the earlier DVD
    // test.
    const std::uint8_t* pixel = frame.pixels.data() + 202 * frame.stride + 175 * 4;
    EXPECT_GE(pixel[0], 220); // blue
    EXPECT_GE(pixel[1], 220); // green
    EXPECT_GE(pixel[2], 220); // red
    media::KYXDVDDecoderDestroy(dvd);
}

TEST(EngineDecoder, BadInputGivesNoDecoder) {
    QTemporaryDir dir;
    // Creates the file, writes the bytes (none for an empty array) and returns its path; the file
    // closes when the QFile goes out of scope.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return dir.filePath(name).toStdString();
    };
    QFile mp4(QString::fromStdString(files().videoOnlyMp4));
    ASSERT_TRUE(mp4.open(QIODevice::ReadOnly));
    const QByteArray whole = mp4.readAll();
    // A folder with a video's name, so opening it as a file must fail.
    QDir(dir.path()).mkdir("folder.mkv");
    const std::vector<std::string> bad = {
        dir.filePath("missing.mkv").toStdString(),
        write("empty.mkv", {}),
        write("truncated.mp4", whole.left(whole.size() / 2)),
        write("text.mkv", QByteArray("not a video at all\n").repeated(200)),
        dir.filePath("folder.mkv").toStdString(),
    };
    const Params params = block(0, 0);
    for (const std::string& path : bad) {
        const std::wstring w = wide(path);
        EXPECT_EQ(media::WVDCreate(w.c_str(), params.data(), 0, 0), nullptr) << path;
        EXPECT_EQ(media::WADCreate(w.c_str(), params.data(), 0, 0), nullptr) << path;
        // error is preset to 0, so the check below shows the failure wrote 1.
        std::int32_t error = 0;
        EXPECT_EQ(media::KYXCreateDVDDecoder(w.c_str(), params.data(), params.data(), &error),
                  nullptr)
            << path;
        EXPECT_EQ(error, 1);
    }
    // A path with no terminator inside its 2047-unit buffer is refused, not cut short.
    std::wstring unterminated(media::kWidePathCapacity + 10, L'a');
    unterminated.replace(0, files().mkv.size(), wide(files().mkv));
    EXPECT_EQ(media::WVDCreate(unterminated.data(), params.data(), 0, 0), nullptr);
    EXPECT_EQ(media::WVDCreate(nullptr, params.data(), 0, 0), nullptr);
}

TEST(EngineDecoder, ConvertsInsideBoundsKeepingAspectSubPictureAndStorage) {
    // The fit: as large as the aspect allows, at least a pixel, the own size without bounds.
    EXPECT_EQ(media::fitFrameSize({400, 200}, 352, 240, 4.0 / 3).width, 267);
    EXPECT_EQ(media::fitFrameSize({400, 200}, 352, 240, 4.0 / 3).height, 200);
    // Aspect 0 takes the shape from the pixels. The 100 width limits the fit: 100 × 720 / 1280 =
    // 56.25, giving 56.
    EXPECT_EQ(media::fitFrameSize({100, 400}, 1280, 720, 0).height, 56);
    // A 1-pixel height would give 0.01 pixels of width, which is raised to the minimum of 1.
    EXPECT_EQ(media::fitFrameSize({1000, 1}, 10, 1000, 0).width, 1);
    // Empty bounds give the picture's own size.
    EXPECT_EQ(media::fitFrameSize({}, 352, 240, 4.0 / 3).width, 352);

    // Played pictures up to 720p are decoded on one thread.
    EXPECT_EQ(media::decodingThreads(media::kPlaybackOptions, 1280, 720), 1);
    EXPECT_EQ(media::decodingThreads(media::kPlaybackOptions, 1920, 1080), 0);
    EXPECT_EQ(media::decodingThreads(media::kPlaybackOptions, 0, 0), 0);
    EXPECT_EQ(media::decodingThreads({3, false}, 320, 240), 3);

    const std::wstring path =
        wide(QDir(QString::fromStdString(files().videoTs)).filePath("VTS_02_0.IFO").toStdString());
    const Params withBar = block(3, 0, 0x20);
    media::DvdDecoder* dvd =
        media::KYXCreateDVDDecoder(path.c_str(), withBar.data(), nullptr, nullptr);
    ASSERT_NE(dvd, nullptr);
    media::VideoDecoder* video = media::KYXGetVideoDecoder(dvd);
    media::DecodedPicture picture;
    while (video->decode(picture) && picture.seconds < 2.0) {
    }
    const media::VideoFrame full = video->convert(picture);
    ASSERT_EQ(full.width, 352);
    // Scaled to 160 wide with its display aspect: the bar lands at the same place.
    const int height = int(std::lround(160 / full.displayAspect));
    // full's pixels are passed as the third argument, the storage to convert into.
    const media::VideoFrame half = video->convert(picture, {160, 240}, full.pixels);
    ASSERT_EQ(half.width, 160);
    ASSERT_EQ(half.height, height);
    EXPECT_EQ(half.stride, 160 * 4);
    EXPECT_EQ(half.pixels.size(), 160u * 4 * std::size_t(height));
    EXPECT_NEAR(half.displayAspect, full.displayAspect, 0.02);
    // Coordinates are taken as fractions of each frame's size, so the same spot is compared in
    // both sizes.
    auto pixel = [](const media::VideoFrame& f, double fx, double fy, int k) {
        const int x = int(fx * f.width);
        const int y = int(fy * f.height);
        return int(f.pixels[std::size_t(y) * f.stride + std::size_t(x) * 4 + k]);
    };
    for (const double fx : {0.2, 0.5, 0.8}) {
        for (int k = 0; k < 3; ++k) {
            // 0.84 of 240 rows is row 201, inside the bar, while 0.2 is away from it; 24 levels
            // allow for scaling blur.
            EXPECT_NEAR(pixel(half, fx, 0.84, k), pixel(full, fx, 0.84, k), 24) << fx;
            EXPECT_NEAR(pixel(half, fx, 0.2, k), pixel(full, fx, 0.2, k), 24) << fx;
        }
    }
    media::KYXDVDDecoderDestroy(dvd);
}

namespace {

// The red of a BGRA pixel at that place.
int redAt(const std::vector<std::uint8_t>& pixels, int stride, int x, int y) {
    // Byte 2 of a BGRA pixel is its red.
    return pixels[std::size_t(y) * std::size_t(stride) + std::size_t(x) * 4 + 2];
}

} // namespace

TEST(EngineDecoder, SharesPicturesUnconvertedUnlessSubPicturesMustBeBlendedIn) {
    const std::wstring path =
        wide(QDir(QString::fromStdString(files().videoTs)).filePath("VTS_02_0.IFO").toStdString());
    const Params withBar = block(3, 0, 0x20); // the bar from 1 s to 4 s
    media::DvdDecoder* dvd =
        media::KYXCreateDVDDecoder(path.c_str(), withBar.data(), nullptr, nullptr);
    ASSERT_NE(dvd, nullptr);
    media::VideoDecoder* video = media::KYXGetVideoDecoder(dvd);
    media::DecodedPicture picture;
    std::optional<media::PictureFrame> before;
    bool sharedUnderTheBar = false;
    std::optional<media::PictureFrame> after;
    media::VideoFrame converted;
    // The loop ends at the first picture at or past 4.5 s, or at the stream's end, and picture
    // keeps that one.
    while (video->decode(picture) && picture.seconds < 4.5) {
        // The first picture from 0.5 s is both shared and converted, for comparison below.
        if (picture.seconds >= 0.5 && !before) {
            before = video->share(picture);
            converted = video->convert(picture);
        }
        // The bar's packet is read some way past its start: from 2 s on it is known.
        if (picture.seconds >= 2.0 && picture.seconds < 3.9)
            sharedUnderTheBar |= video->share(picture).has_value();
    }
    // Shared after the loop, at about 4.5 s, past the bar's 4 s end.
    after = video->share(picture);
    ASSERT_TRUE(before.has_value());
    EXPECT_FALSE(sharedUnderTheBar);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(before->width, 352);
    EXPECT_EQ(before->height, 240);
    EXPECT_NEAR(before->seconds, 0.5, 0.04);
    EXPECT_NEAR(before->displayAspect, converted.displayAspect, 1e-9);

    // Converted by a scaler of its own it is what the decoder's conversion makes.
    media::PictureScaler scaler;
    std::vector<std::uint8_t> pixels(352u * 240u * 4u);
    // Converted at full size by a separate scaler, the shared frame must match the decoder's own
    // conversion byte for byte.
    ASSERT_TRUE(scaler.convert(before->frame.get(), pixels.data(), 352 * 4, 352, 240));
    EXPECT_EQ(pixels, converted.pixels);

    // The shared pixels outlive the decoder.
    media::KYXDVDDecoderDestroy(dvd);
    std::vector<std::uint8_t> small(100u * 80u * 4u);
    // The decoder is already destroyed, yet the shared frame still converts.
    ASSERT_TRUE(scaler.convert(before->frame.get(), small.data(), 100 * 4, 100, 80));
    EXPECT_GT(redAt(small, 100 * 4, 50, 40), 180);
}

TEST(EnginePictureScaler, CopiesMatchingPicturesScalesOthersAndRefusesBadStorage) {
    // A 4 x 2 BGRA picture with padded rows: each pixel's red is its index.
    AVFrame* frame = av_frame_alloc();
    ASSERT_NE(frame, nullptr);
    frame->format = AV_PIX_FMT_BGRA;
    frame->width = 4;
    frame->height = 2;
    // A 64-byte alignment pads each row, so linesize exceeds the 16 bytes of four pixels; the next
    // check makes sure of that, so row-by-row copying is exercised.
    ASSERT_EQ(av_frame_get_buffer(frame, 64), 0);
    ASSERT_GT(frame->linesize[0], 16);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            std::uint8_t* p = frame->data[0] + y * frame->linesize[0] + x * 4;
            p[0] = 1;
            p[1] = 2;
            // Red runs from 0 to 7: y × 4 + x.
            p[2] = std::uint8_t(y * 4 + x);
            p[3] = 0xff;
        }
    }
    media::PictureScaler scaler;
    // Into rows of 20 bytes: the 4 beyond each row are left alone.
    std::vector<std::uint8_t> out(40, 0xee);
    ASSERT_TRUE(scaler.convert(frame, out.data(), 20, 4, 2));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(redAt(out, 20, x, y), y * 4 + x);
        // Bytes 16-19 of each row lie past the picture's 16 bytes and must keep 0xee.
        for (int i = 16; i < 20; ++i)
            EXPECT_EQ(out[std::size_t(y) * 20 + std::size_t(i)], 0xee);
    }

    // Another size goes through the scaler: twice as large, each pixel's red kept near.
    std::vector<std::uint8_t> large(8u * 4u * 4u);
    // Scaled to 8x4, the corner pixels must keep the source corners' red (0 and 7) within 2.
    ASSERT_TRUE(scaler.convert(frame, large.data(), 8 * 4, 8, 4));
    EXPECT_NEAR(redAt(large, 8 * 4, 0, 0), 0, 2);
    EXPECT_NEAR(redAt(large, 8 * 4, 7, 3), 7, 2);

    // Nothing written where the storage cannot hold the picture, nor without one.
    std::vector<std::uint8_t> untouched(40, 0xee);
    // A 12-byte stride cannot hold 16 bytes of pixels, width 0 gives no picture, and a null frame
    // has nothing to convert.
    EXPECT_FALSE(scaler.convert(frame, untouched.data(), 12, 4, 2));
    EXPECT_FALSE(scaler.convert(frame, untouched.data(), 20, 0, 2));
    EXPECT_FALSE(scaler.convert(nullptr, untouched.data(), 20, 4, 2));
    // None of the three refused calls may have written anything.
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(40, 0xee));
    av_frame_free(&frame);
}
