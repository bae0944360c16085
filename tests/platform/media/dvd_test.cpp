/*
 * Checks how DVD title sets are read: the player-style IFO open, read and close, the title-set
 * analysis lists, and the demuxer input built from a title's cells. Disc folders come from
 * media_fixtures. Tests that damage a disc first copy it into a temporary folder, so the shared
 * fixture stays intact for the others. The checks cover lengths, title numbers and stream ids on a
 * good disc. They also cover the results for scrambled sectors, truncated or missing IFO files,
 * and disc files that are pipes or links to devices.
 */
#include "platform/media/dvd_title_input.h"
#include "platform/media/media_fixtures.h"
#include "platform/media/media_info.h"
#include "platform/media/vts_analysis.h"
#include "platform/media/wide_path.h"

#include "fixtures/files.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <set>

namespace velmora::media {
namespace {

// Lets a unique_ptr release media info through KYXReleaseMediaFileInfo.
struct InfoDeleter {
    void operator()(MediaFileInfo* info) const { KYXReleaseMediaFileInfo(info); }
};
using Info = std::unique_ptr<MediaFileInfo, InfoDeleter>;

std::string ifoOf(const std::string& folder, int set) {
    char name[16];
    // Set numbers are zero-padded to two digits, so set 2 gives VTS_02_0.IFO, well within the
    // 16-byte buffer.
    std::snprintf(name, sizeof name, "VTS_%02d_0.IFO", set);
    return folder + "/" + name;
}

// Opens, reads and closes like the player does; null when the set cannot be opened.
Info readTitleSet(const std::string& ifoPath) {
    const std::wstring wide = *utf8ToWidePath(ifoPath);
    IfoFile* ifo = IFOOpen(wide.c_str());
    if (!ifo)
        return nullptr;
    // The info is taken before the IFO handle is closed, and the deleter releases it separately
    // later.
    Info info(IFOGetFileInfo(ifo));
    IFOClose(ifo);
    return info;
}

// NTSC title times count frames at a nominal 30 per second: the titles made 599 s and 601 s
// long read within a frame or so of that, not 0.1 % short.
TEST(DvdInfo, NtscTitleLengthsCountTheirFramesAtTheirRealRate) {
    const Info first = readTitleSet(ifoOf(media_fixtures::files().videoTs, 1));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->programs.size(), 2u);
    EXPECT_NEAR(first->programs[0].video[0].seconds, 599.0, 0.05);
    EXPECT_NEAR(first->programs[1].video[0].seconds, 601.0, 0.05);
}

TEST(DvdInfo, TitlesCarryDiscNumbersLengthsAndDemuxerStreamIds) {
    const std::string disc = media_fixtures::files().videoTs;
    const Info first = readTitleSet(ifoOf(disc, 1));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->programs.size(), 2u);
    // Program ids are title numbers across the whole disc, so the second set continues from 3.
    EXPECT_EQ(first->programs[0].id, 1u);
    EXPECT_EQ(first->programs[1].id, 2u);
    EXPECT_LT(first->programs[0].video[0].seconds, 600.0);
    EXPECT_GT(first->programs[0].video[0].seconds, 598.0);
    EXPECT_GE(first->programs[1].video[0].seconds, 600.0);
    for (const ProgramInfo& program : first->programs) {
        ASSERT_EQ(program.audio.size(), 2u);
        // Audio ids are 0x80 and 0x81, the same values the demuxer gives its streams further down.
        EXPECT_EQ(program.audio[0].id, 0x80u);
        EXPECT_EQ(program.audio[1].id, 0x81u);
        EXPECT_EQ(program.audio[0].name, L"en AC3 1ch");
        EXPECT_EQ(program.audio[1].name, L"fr AC3 1ch");
        EXPECT_TRUE(program.subtitles.empty());
    }

    const Info second = readTitleSet(ifoOf(disc, 2));
    ASSERT_TRUE(second);
    ASSERT_EQ(second->programs.size(), 2u);
    EXPECT_EQ(second->programs[0].id, 3u);
    EXPECT_NEAR(second->programs[0].video[0].seconds, 8.0, 0.6);
    EXPECT_NEAR(second->programs[1].video[0].seconds, 30.0, 0.6);
    ASSERT_EQ(second->programs[0].subtitles.size(), 1u);
    EXPECT_EQ(second->programs[0].subtitles[0].id, 0x20u);
    EXPECT_EQ(second->programs[0].subtitles[0].name, L"en");

    // The demuxer fed with the title's cells names its streams with the same IDs.
    std::string error;
    // Opens title 4 of set 2; its length must match the IFO reading for the same title within 10
    // ms.
    const auto input = DvdTitleInput::open(ifoOf(disc, 2), 4, &error);
    ASSERT_TRUE(input) << error;
    EXPECT_NEAR(input->seconds(), second->programs[1].video[0].seconds, 0.01);
    std::set<int> ids;
    // Collects every stream id the demuxer reports; the video id and the first audio id must be
    // among them.
    for (unsigned i = 0; i < input->format()->nb_streams; ++i)
        ids.insert(input->format()->streams[i]->id);
    EXPECT_TRUE(ids.count(0x1E0));
    EXPECT_TRUE(ids.count(0x80));
    EXPECT_FALSE(DvdTitleInput::open(ifoOf(disc, 2), 1, &error)); // title 1 is in set 1
}

TEST(DvdInfo, AnalysisListsSetsAndTheirTitles) {
    VTSAnalysis* analysis = CreateVTSAnalysis();
    const std::wstring folder = *utf8ToWidePath(media_fixtures::files().videoTs);
    ASSERT_EQ(SetAnalysisFold(analysis, folder.c_str()), 0);
    // The caller supplies a buffer of kAnalysisListCapacity entries, and count starts at -1 so a
    // call that never writes it is caught.
    std::int32_t list[kAnalysisListCapacity];
    std::int32_t count = -1;
    ASSERT_EQ(GetValiableVTSList(analysis, list, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 2);
    ASSERT_EQ(GetValiableTitleListInVTS(analysis, 2, list, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0], 3);
    EXPECT_EQ(list[1], 4);
    // An unknown set is not an error: the call succeeds with an empty list.
    ASSERT_EQ(GetValiableTitleListInVTS(analysis, 7, list, &count), 0);
    EXPECT_EQ(count, 0);
    DestroyVTSAnalysis(analysis);
    DestroyVTSAnalysis(nullptr);

    analysis = CreateVTSAnalysis();
    // A missing folder fails with -1, yet the handle stays usable and later reports no sets.
    EXPECT_EQ(SetAnalysisFold(analysis, L"/nonexistent/VIDEO_TS"), -1);
    ASSERT_EQ(GetValiableVTSList(analysis, list, &count), 0);
    EXPECT_EQ(count, 0);
    DestroyVTSAnalysis(analysis);
}

TEST(DvdInfo, ScrambledSectorsGiveNoProgramsAndSaySo) {
    fixtures::TempDir dir;
    const std::string copy = (dir / "VIDEO_TS").string();
    media_fixtures::copyFolder(media_fixtures::files().videoTs, copy);
    media_fixtures::scrambleVobs(copy);
    // Scrambled sectors still yield info, with no programs and the encrypted-disc message; the
    // title input reports the same message through its error string.
    const Info info = readTitleSet(ifoOf(copy, 2));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->programs.empty());
    EXPECT_EQ(info->message, kEncryptedDiscMessage);
    std::string error;
    EXPECT_FALSE(DvdTitleInput::open(ifoOf(copy, 2), 3, &error));
    EXPECT_EQ(error, kEncryptedDiscMessage);
}

TEST(DvdInfo, DamagedFoldersGiveNothing) {
    fixtures::TempDir dir;
    const std::string truncated = (dir / "truncated" / "VIDEO_TS").string();
    media_fixtures::copyFolder(media_fixtures::files().videoTs, truncated);
    // The IFO and its BUP backup are both cut to 300 bytes, so neither copy can stand in for the
    // other. Set 2 stays readable.
    for (const char* name : {"VTS_01_0.IFO", "VTS_01_0.BUP"})
        std::filesystem::resize_file(truncated + "/" + name, 300);
    EXPECT_FALSE(readTitleSet(ifoOf(truncated, 1)));
    EXPECT_TRUE(readTitleSet(ifoOf(truncated, 2)));

    const std::string headless = (dir / "headless" / "VIDEO_TS").string();
    media_fixtures::copyFolder(media_fixtures::files().videoTs, headless);
    // Without the disc-level VIDEO_TS.IFO and its backup, set 1 can no longer be read or opened as
    // a title.
    for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP"})
        std::filesystem::remove(headless + "/" + name);
    EXPECT_FALSE(readTitleSet(ifoOf(headless, 1)));
    std::string error;
    EXPECT_FALSE(DvdTitleInput::open(ifoOf(headless, 1), 1, &error));

    // A set absent from the disc, the disc-level IFO itself and an IFO outside any disc folder all
    // give no info. The null calls must be tolerated.
    EXPECT_FALSE(readTitleSet(ifoOf(media_fixtures::files().videoTs, 9)));
    EXPECT_FALSE(readTitleSet(media_fixtures::files().videoTs + "/VIDEO_TS.IFO"));
    EXPECT_FALSE(readTitleSet((dir / "VTS_01_0.IFO").string()));
    EXPECT_EQ(IFOOpen(nullptr), nullptr);
    EXPECT_EQ(IFOGetFileInfo(nullptr), nullptr);
    IFOClose(nullptr);
}

// A disc folder whose video file is a pipe or a link to a device node, as a user or a broken
// copy leaves it: the title is refused naming the file, instead of the reader hanging on it.
TEST(DvdInfo, DiscFilesThatAreNotRegularFilesAreRefusedByName) {
    fixtures::TempDir dir;
    struct Case {
        const char* file;
        bool pipe;
    };
    int n = 0;
    for (const Case& c :
         {Case{"VTS_01_1.VOB", true}, Case{"VTS_01_1.VOB", false}, Case{"VTS_01_0.BUP", true}}) {
        SCOPED_TRACE(c.file);
        // Each case gets its own numbered copy of the two-cell disc, so a pipe or link left by one
        // case cannot affect the next.
        const std::string copy = (dir / std::to_string(++n) / "VIDEO_TS").string();
        media_fixtures::copyFolder(media_fixtures::files().twoCellTs, copy);
        const std::string target = copy + "/" + c.file;
        std::filesystem::remove(target);
        // A FIFO, or a link to /dev/zero, replaces the named file.
        if (c.pipe)
            ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
        else
            std::filesystem::create_symlink("/dev/zero", target);

        // Both opens run on another thread, so a reader blocked on the FIFO can be timed out.
        auto opened = std::async(std::launch::async, [&] {
            std::string error;
            const bool title = DvdTitleInput::open(ifoOf(copy, 1), 1, &error) != nullptr;
            const bool info = readTitleSet(ifoOf(copy, 1)) != nullptr;
            return std::make_tuple(title, info, error);
        });
        if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Frees a reader stuck on the pipe so that the test ends and says why.
            const int writer = ::open(target.c_str(), O_WRONLY | O_NONBLOCK);
            ADD_FAILURE() << "opening the disc blocked on " << c.file;
            opened.wait();
            if (writer >= 0)
                ::close(writer);
            continue;
        }
        const auto [title, info, error] = opened.get();
        EXPECT_FALSE(title);
        EXPECT_FALSE(info);
        // The error must name the offending file and say why it was refused.
        EXPECT_NE(error.find(c.file), std::string::npos) << error;
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    }
}

} // namespace
} // namespace velmora::media
