/*
 * Runs a separate leak probe program in a fresh temporary folder and checks what its leak tracker
 * writes: nothing for a clean run, otherwise a fixed-width report in leak.rec that is also echoed
 * after a notice on standard output. The probe prints each block's line, size and address on
 * standard error. expected_row turns those into the report row the tracker should produce, so no
 * test hard-codes an address.
 */
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "devlatch/process.h"

namespace fs = std::filesystem;
using devlatch_test::ProcessResult;
using devlatch_test::read_file;

namespace {

const std::string kNotice = "MemRecord : We think there's some memory leak happened, please "
                            "check the leak.rec file for detail.\r\n";
const std::string kHeader = "FILE NAME               LINE NUMBER     MEMORY SIZE     "
                            "POINTER         ALLOC   LEAK REASON\n";
const std::string kDashes = std::string(96, '-') + "\n";

// Pads text with spaces up to width but never truncates: column("new", 8) gives "new" and five
// spaces, while a text of width or more comes back unchanged and shifts the columns after it.
std::string column(const std::string& text, std::size_t width) {
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

// The block the probe names on standard error as "<what> <line> <size> <address>".
std::string expected_row(const std::string& err, const std::string& what, const std::string& alloc,
                         const std::string& reason) {
    // Reads whitespace-separated tokens four at a time, so every standard-error line must hold
    // exactly four tokens or later groups fall out of step; the first group whose name matches
    // wins.
    std::istringstream lines(err);
    std::string name, line, size, address;
    while (lines >> name >> line >> size >> address) {
        if (name == what)
            return column("leak_probe.cpp", 24) + column(line, 16) + column(size, 16) +
                   column("0X" + address, 16) + column(alloc, 8) + reason + "\n";
    }
    // Non-fatal, so the test goes on, and the empty row then makes the report comparison fail as
    // well.
    ADD_FAILURE() << "the probe did not name " << what;
    return {};
}

class LeakTracker : public ::testing::Test {
protected:
    // Each test gets its own folder, which is also the probe's working directory, so a leak.rec
    // from one test never reaches another; TearDown removes it with everything in it.
    void SetUp() override { work_ = devlatch_test::make_temp_folder(); }
    void TearDown() override { fs::remove_all(work_); }

    ProcessResult probe(const std::vector<std::string>& args) {
        // The leak is deliberate; the sanitizer's own leak check would fail the probe.
        return devlatch_test::run_process(DEVLATCH_LEAK_PROBE, args,
                                          {"ASAN_OPTIONS=detect_leaks=0"}, work_);
    }

    fs::path work_;
};

TEST_F(LeakTracker, RunThatReleasesEverythingReportsNothing) {
    // Includes a block held by a static object from before main until after it.
    const ProcessResult result = probe({"clean"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fs::exists(work_ / "leak.rec"));
}

TEST_F(LeakTracker, ReportsLeakThenWrongReleaseWithTheirSites) {
    // The expected report lists the leak row before the wrong-release row even though "wrong" is
    // passed first, and counts both as leaks.
    const ProcessResult result = probe({"wrong", "leak"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string report = "Memory leak 2 times, description as below:\n\n" + kHeader +
                               kDashes + expected_row(result.err, "leak", "new", "not free") +
                               expected_row(result.err, "wrong", "new[]", "use delete") + kDashes;
    EXPECT_EQ(read_file(work_ / "leak.rec"), report);
    EXPECT_EQ(result.out, kNotice + report);
}

TEST_F(LeakTracker, ReportGoesToStandardOutputWhenLeakRecCannotBeMade) {
    // Each line then goes twice to the standard output, and that is never closed.
    fs::create_directory(work_ / "leak.rec");
    const ProcessResult result = probe({"wrong"});
    const std::string row = expected_row(result.err, "wrong", "new[]", "use delete");
    std::string report;
    for (const std::string& line : {std::string("Memory leak 1 times, description as below:\n\n"),
                                    kHeader, kDashes, row, kDashes})
        report += line + line;
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kNotice + report);
}

TEST_F(LeakTracker, LockNestsForItsOwnerOnly) {
    // Only the exit status is checked here; the probe's output is not compared.
    EXPECT_EQ(probe({"mutex"}).status, 0);
}

} // namespace
