// Which movies a 640x480 Baseline model plays as they are, judged on files ffmpeg writes.

#include "platform/foundation/process.h"
#include "platform/medialibrary/playable_video.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::medialibrary {
namespace {

// Every test writes its movies with ffmpeg into one temporary folder per test, removed with the
// fixture, so a later check can read a file an earlier one made by its path alone, as hd.mp4 is.
class PlayableVideo : public ::testing::Test {
protected:
    QTemporaryDir folder;
    // A 1-s movie of the given picture, rate and H.264 profile (or other codec).
    QString movie(const QString& name, const QString& size, const QString& rate,
                  const QStringList& coding) {
        const QString path = folder.filePath(name);
        // The arguments run input, then coding, then pixel format and path, since ffmpeg takes
        // output options only after the input and before the file they apply to; size "640x480"
        // and rate "30000/1001" give the source "testsrc2=s=640x480:r=30000/1001:d=1".
        const bool made =
            foundation::runProcess(
                "ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                                      "-i", "testsrc2=s=" + size + ":r=" + rate + ":d=1"} +
                              coding + QStringList{"-pix_fmt", "yuv420p", path})
                .succeeded();
        // EXPECT, not ASSERT: a failed run marks the test failed yet still returns the path, so
        // the check that follows sees a missing or broken file.
        EXPECT_TRUE(made) << name.toStdString();
        return path;
    }
    // The profile name goes to libx264 as written; "high" comes back in refusals as profile number
    // 100.
    static QStringList h264(const char* profile) {
        return {"-c:v", "libx264", "-profile:v", profile};
    }
};

TEST_F(PlayableVideo, APictureWithinTheModelsLimitsPlaysAsItIs) {
    // The portrait 480x640 picture passes these default limits, so a picture is not judged only as
    // width at most 640 and height at most 480.
    const VideoLimits limits;
    // 30000/1001 is about 29.97 frames a second.
    EXPECT_TRUE(playsAsIs(movie("sd.mp4", "640x480", "30000/1001", h264("baseline")), limits));
    EXPECT_TRUE(playsAsIs(movie("portrait.mp4", "480x640", "25", h264("baseline")), limits));
    // No "-bf" here, unlike the B-frame test below, so this MPEG-4 Visual stream is expected to
    // pass.
    EXPECT_TRUE(playsAsIs(movie("part2.m4v", "320x240", "25", {"-c:v", "mpeg4"}), limits));
    // What holds nothing to read plays nothing.
    EXPECT_FALSE(playsAsIs(folder.filePath("missing.mp4"), limits));
}

TEST_F(PlayableVideo, WhatTheModelCannotDecodeIsRefusedWithItsReason) {
    const VideoLimits limits;
    // The same why is reused: each EXPECT_EQ checks the reason written by the call just before it.
    QString why;
    EXPECT_FALSE(playsAsIs(movie("hd.mp4", "1280x720", "30", h264("baseline")), limits, &why));
    EXPECT_EQ(why, "its picture is 1280x720");
    EXPECT_FALSE(playsAsIs(movie("high.mp4", "640x480", "25", h264("high")), limits, &why));
    EXPECT_EQ(why, "its video is of H.264 profile 100");
    EXPECT_FALSE(playsAsIs(movie("fast.mp4", "640x480", "60", h264("baseline")), limits, &why));
    EXPECT_EQ(why, "it runs at 60 frames a second");
    // The "hvc1" tag is what the reason quotes as the video's coding.
    EXPECT_FALSE(playsAsIs(
        movie("hevc.mp4", "320x240", "25", {"-c:v", "libx265", "-tag:v", "hvc1"}), limits, &why));
    EXPECT_EQ(why, "its video is coded as \"hvc1\"");
    // The models of 1280x720 take the first one.
    EXPECT_TRUE(playsAsIs(folder.filePath("hd.mp4"), videoLimitsFor(1280, 720)));
}

// MPEG-4 Visual with B-frames is Advanced Simple Profile, which the models do not decode.
TEST_F(PlayableVideo, MpegFourPartTwoWithBFramesIsRefused) {
    QString why;
    EXPECT_FALSE(playsAsIs(movie("asp.mp4", "320x240", "25", {"-c:v", "mpeg4", "-bf", "2"}),
                           VideoLimits{}, &why));
    EXPECT_EQ(why, "its video is MPEG-4 Visual beyond the Simple Profile");
}

// Sound is judged by its stream whatever the file is named.
TEST_F(PlayableVideo, SoundPlaysOnlyInTheCodecsAndFilesTheModelsDecode) {
    // Writes one second of a sine tone; coding may force the container with "-f", so the file's
    // name need not match what it holds.
    const auto sound = [&](const QString& name, const QStringList& coding) {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(
            foundation::runProcess("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y",
                                                         "-f", "lavfi", "-i", "sine=duration=1"} +
                                                 coding + QStringList{path})
                .succeeded())
            << name.toStdString();
        return path;
    };
    const VideoLimits limits;
    QString why;
    // A file written with "-f mp4" is named "mov" in the reason.
    EXPECT_FALSE(playsAsIs(sound("opus.m4a", {"-c:a", "libopus", "-f", "mp4"}), limits, &why));
    EXPECT_EQ(why, "its sound is coded as \"opus\" in a \"mov\" file");
    // Named .mp3 but written as ogg; the reason names ogg, not the extension.
    EXPECT_FALSE(playsAsIs(sound("opus.mp3", {"-c:a", "libopus", "-f", "ogg"}), limits, &why));
    EXPECT_EQ(why, "its sound is coded as \"opus\" in a \"ogg\" file");
    EXPECT_FALSE(playsAsIs(sound("flac.m4a", {"-c:a", "flac", "-f", "flac"}), limits, &why));
    EXPECT_EQ(why, "its sound is coded as \"flac\" in a \"flac\" file");
    for (const auto& [name, coding] : std::initializer_list<std::pair<const char*, QStringList>>{
             {"song.mp3", {"-c:a", "libmp3lame"}},
             {"aac.m4a", {"-c:a", "aac"}},
             {"alac.m4a", {"-c:a", "alac"}},
             {"pcm.wav", {"-c:a", "pcm_s16le"}},
             {"pcm.aiff", {"-c:a", "pcm_s16be"}}}) {
        // On failure the reason the call gave is printed beside the file's name.
        EXPECT_TRUE(playsAsIs(sound(QLatin1String(name), coding), limits, &why))
            << name << ": " << why.toStdString();
    }
}

// As screen recorders write them: the rate is in the fragments, the track itself lists none.
TEST_F(PlayableVideo, AMovieWrittenInFragmentsIsRefusedWhateverItsRate) {
    const VideoLimits limits;
    // empty_moov leaves the main movie header without samples, so frames and rate live only in the
    // fragments.
    const QStringList fragments{"-movflags", "frag_keyframe+empty_moov"};
    QString why;
    // Both the 60 and the 25 frame movies get the fragment reason, so fragments are refused before
    // the rate is ever judged.
    EXPECT_FALSE(playsAsIs(movie("frag60.mp4", "640x480", "60",
                                 h264("baseline") + QStringList{"-level", "3.0"} + fragments),
                           limits, &why));
    EXPECT_EQ(why, "its movie is written in fragments");
    EXPECT_FALSE(playsAsIs(movie("frag25.mp4", "640x480", "25", h264("baseline") + fragments),
                           limits, &why));
    EXPECT_EQ(why, "its movie is written in fragments");
}

// The stream says level 3.0 and runs far above what that level allows.
TEST_F(PlayableVideo, AMovieAboveItsLevelsRateIsRefused) {
    QString why;
    // Heavy noise at quantizer 4 with the fastest preset makes a stream far larger than its
    // declared level 3.0 allows.
    const QString fat =
        movie("fat.mp4", "640x480", "30",
              h264("baseline") + QStringList{"-level", "3.0", "-vf", "noise=alls=80:allf=t+u",
                                             "-preset", "ultrafast", "-qp", "4"});
    EXPECT_FALSE(playsAsIs(fat, VideoLimits{}, &why));
    EXPECT_TRUE(why.startsWith("its video runs at ")) << why.toStdString();
    const std::optional<VideoFacts> facts = readVideoFacts(fat);
    ASSERT_TRUE(facts);
    // The level is kept as ten times its number: 3.0 reads as 30.
    EXPECT_EQ(facts->level, 30);
    // Bytes times 8 over seconds gives bits a second; above 10e6 is past the 10 Mbit/s that level
    // 3.0 Baseline permits.
    EXPECT_GT(facts->bytes * 8 / facts->seconds, 10e6);
}

} // namespace
} // namespace velmora::medialibrary
