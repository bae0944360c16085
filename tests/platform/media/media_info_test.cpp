/*
 * Tests the media-information reader on the fixture files and on a few made or broken on the spot.
 * infoOf turns a UTF-8 path into a wide path and hands it to KYXGetMediaFileInfo. The result sits
 * in a unique_ptr whose deleter calls KYXReleaseMediaFileInfo, so each info is released when its
 * test scope ends. The checks cover the programs, stream lists, names, ids and durations the
 * reader reports. The last test checks the limits of the UTF-8 and wide path conversions on their
 * own.
 */
#include "platform/foundation/process.h"
#include "platform/media/media_fixtures.h"
#include "platform/media/media_info.h"
#include "platform/media/wide_path.h"

#include "fixtures/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

namespace velmora::media {
namespace {

// Releasing through the deleter pairs every non-null result of KYXGetMediaFileInfo with one
// KYXReleaseMediaFileInfo; unique_ptr skips the deleter for a null pointer.
struct InfoDeleter {
    void operator()(MediaFileInfo* info) const { KYXReleaseMediaFileInfo(info); }
};
using Info = std::unique_ptr<MediaFileInfo, InfoDeleter>;

// A path the conversion refuses gives a null Info without calling the reader, so the tests see it
// the same as a file the reader cannot read.
Info infoOf(const std::string& path) {
    const std::optional<std::wstring> wide = utf8ToWidePath(path);
    return Info(wide ? KYXGetMediaFileInfo(wide->c_str(), 0) : nullptr);
}

TEST(MediaInfo, MatroskaTracksKeepTheirNamesAndIds) {
    const Info info = infoOf(media_fixtures::files().mkv);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->programs.size(), 1u);
    const ProgramInfo& program = info->programs[0];
    EXPECT_EQ(program.id, 0u);
    ASSERT_EQ(program.video.size(), 1u);
    ASSERT_EQ(program.audio.size(), 2u);
    ASSERT_EQ(program.subtitles.size(), 2u);
    EXPECT_EQ(program.audio[0].name, L"English Stereo");
    EXPECT_EQ(program.audio[1].name, L"Commentary");
    EXPECT_EQ(program.subtitles[0].name, L"English");
    EXPECT_EQ(program.subtitles[1].name, L"Fran\u00e7ais");
    EXPECT_NEAR(program.audio[0].seconds, 4.0, 0.2);
    EXPECT_NEAR(program.video[0].seconds, 4.0, 0.2);
    // Every stream has its own ID and none is 0, which means "no subtitle".
    std::set<std::uint32_t> ids;
    // Pointers to the three lists let one loop walk video, audio and subtitle streams alike.
    for (const auto* list : {&program.video, &program.audio, &program.subtitles})
        for (const StreamInfo& stream : *list) {
            EXPECT_NE(stream.id, 0u);
            ids.insert(stream.id);
        }
    // One video, two audio and two subtitle streams make 5; a smaller set means two streams shared
    // an id.
    EXPECT_EQ(ids.size(), 5u);
}

TEST(MediaInfo, AudioOnlyAndVideoOnlyFiles) {
    for (const std::string& path : {media_fixtures::files().m4a, media_fixtures::files().mp3}) {
        const Info info = infoOf(path);
        ASSERT_TRUE(info) << path;
        ASSERT_EQ(info->programs.size(), 1u);
        EXPECT_TRUE(info->programs[0].video.empty()) << path;
        ASSERT_EQ(info->programs[0].audio.size(), 1u);
        EXPECT_NE(info->programs[0].audio[0].id, 0u);
        EXPECT_NEAR(info->programs[0].audio[0].seconds, 3.0, 0.2);
    }
    const Info m4a = infoOf(media_fixtures::files().m4a);
    EXPECT_EQ(m4a->programs[0].audio[0].fourCC, 0x6134706Du); // "mp4a" in memory order

    const Info silent = infoOf(media_fixtures::files().videoOnlyMp4);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->programs[0].video.size(), 1u);
    EXPECT_TRUE(silent->programs[0].audio.empty());
}

// A sound without a title is named by its language, when it has one: "und" (undetermined),
// which muxers write for none, names nothing.
TEST(MediaInfo, ASoundOfUndeterminedLanguageHasNoName) {
    // Two one-second sine inputs are mapped to two mp2 tracks, the first tagged und and the second
    // fre, so each naming case is seen in the same file.
    const auto folder = std::filesystem::temp_directory_path() / "velmora_und_test";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "und.mp4").string();
    ASSERT_TRUE(foundation::runProcess("ffmpeg", {"-hide_banner",
                                                  "-loglevel",
                                                  "error",
                                                  "-y",
                                                  "-f",
                                                  "lavfi",
                                                  "-i",
                                                  "sine=d=1",
                                                  "-f",
                                                  "lavfi",
                                                  "-i",
                                                  "sine=d=1",
                                                  "-map",
                                                  "0",
                                                  "-map",
                                                  "1",
                                                  "-metadata:s:a:0",
                                                  "language=und",
                                                  "-metadata:s:a:1",
                                                  "language=fre",
                                                  "-c:a",
                                                  "mp2",
                                                  QString::fromStdString(path)})
                    .succeeded());
    const Info info = infoOf(path);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->programs[0].audio.size(), 2u);
    // The und track has no title and its language names nothing, so its name is empty.
    EXPECT_EQ(info->programs[0].audio[0].name, L"");
    // With no title, the language code itself is the name.
    EXPECT_EQ(info->programs[0].audio[1].name, L"fre");
    std::filesystem::remove_all(folder);
}

TEST(MediaInfo, TransportStreamProgramsAreListedWithTheirPids) {
    const Info info = infoOf(media_fixtures::files().twoProgramTs);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->programs.size(), 2u);
    EXPECT_EQ(info->programs[0].id, 1u);
    EXPECT_EQ(info->programs[1].id, 2u);
    for (const ProgramInfo& program : info->programs) {
        EXPECT_EQ(program.video.size(), 1u);
        EXPECT_EQ(program.audio.size(), 1u);
        // Program ids here are 1 and 2, but stream ids of 0x100 or more show that a transport
        // stream's PID is reported rather than the stream's index.
        EXPECT_GE(program.video[0].id, 0x100u); // a PID, not a position
    }
    EXPECT_NE(info->programs[0].video[0].id, info->programs[1].video[0].id);
}

TEST(MediaInfo, StrangeNamesAreReadAndBadFilesGiveNothing) {
    fixtures::TempDir dir;
    // Each literal is held in a std::string so that dir / name builds the path; the names carry
    // quotes, a space, non-ASCII letters and a colon.
    for (const std::string name :
         {"it's \"quoted\".mkv", "with space.mkv", "n\u00e4me \u6f22.mkv", "a:b.mkv"}) {
        std::filesystem::copy_file(media_fixtures::files().mkv, dir / name);
        EXPECT_TRUE(infoOf((dir / name).string())) << name;
    }

    const auto bytes = fixtures::read_file(media_fixtures::files().mkv);
    fixtures::write_file(dir / "empty.mkv", std::string());
    // Only the first 40 bytes of the Matroska file are kept, too few for the reader to find any
    // stream.
    fixtures::write_file(dir / "truncated.mkv",
                         std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 40));
    // 4000 bytes of text under an .mp4 name check that the extension alone does not make a file
    // readable.
    fixtures::write_file(dir / "letter.mp4", std::string(4000, 'x'));
    std::filesystem::create_directory(dir / "folder.mkv");
    for (const std::string name :
         {"missing.mkv", "empty.mkv", "truncated.mkv", "letter.mp4", "folder.mkv"})
        EXPECT_FALSE(infoOf((dir / name).string())) << name;
    // A null path gives a null result, and releasing null must return without touching anything.
    EXPECT_EQ(KYXGetMediaFileInfo(nullptr, 0), nullptr);
    KYXReleaseMediaFileInfo(nullptr);
}

TEST(WidePath, TooLongPathsAreRefusedNotCut) {
    // kWidePathCapacity - 1 characters plus the terminator fill the buffer exactly; with capacity
    // N, N-1 letters are accepted and N are refused rather than cut to fit.
    const std::string longest(kWidePathCapacity - 1, 'a');
    EXPECT_TRUE(utf8ToWidePath(longest));
    EXPECT_FALSE(utf8ToWidePath(longest + "a"));
    // The byte 0xFF never appears in valid UTF-8, so the conversion must refuse the string.
    EXPECT_FALSE(utf8ToWidePath("bad \xff byte"));

    // A buffer filled to the end without a terminator is not read past its capacity.
    std::wstring unterminated(kWidePathCapacity, L'a');
    // Appending after a run of capacity letters puts the terminator past the capacity, so a reader
    // bounded by capacity never reaches it.
    unterminated += L"/file.mkv";
    EXPECT_FALSE(widePathToUtf8(unterminated.c_str()));
    // The two-byte and four-byte UTF-8 forms show that ä becomes C3 A4 and U+1F600 becomes F0 9F
    // 98 80 when converted back.
    EXPECT_EQ(*widePathToUtf8(L"/tmp/n\u00e4me \U0001F600"), "/tmp/n\xC3\xA4me \xF0\x9F\x98\x80");
}

} // namespace
} // namespace velmora::media
