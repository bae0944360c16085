// devlatch on the file systems players come formatted with: FAT has no hard links, and FAT
// served through FUSE refuses renameat2's flags as well. The device is one libgpod set up
// without preference files; libgpod reads it back afterwards.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "devlatch/process.h"
#include "support/gpod_device.h"
#include "support/preload.h"
#include "support/velmora_bin.h"

namespace fs = std::filesystem;
namespace gpod = velmora::testing::gpod;
using devlatch_test::make_temp_folder;
using devlatch_test::read_file;

namespace {

// The flag character, found as the device's software keeps it.
char flag_of(const std::string& prefs) {
    const std::size_t key = prefs.find("<key>iPodPrefs</key>");
    const std::size_t data = key == std::string::npos ? key : prefs.find("<data>", key);
    return data == std::string::npos || data + 22 >= prefs.size() ? '\0' : prefs[data + 22];
}

class DevlatchOnFat : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = make_temp_folder();
        const fs::path bin = velmora::testing::velmoraBin("devlatch");
        if (bin.empty())
            GTEST_SKIP() << velmora::testing::kVelmoraBinHint;
        tool_ = bin / "devlatch";
    }
    void TearDown() override { fs::remove_all(root_); }

    int devlatch(const fs::path& volumes, const std::vector<std::string>& args,
                 const std::vector<std::string>& extra = {}) {
        std::vector<std::string> env{"VELMORA_VOLUMES=" + volumes.string(),
                                     "HOME=" + root_.string(), "PATH=/usr/bin:/bin"};
        env.insert(env.end(), extra.begin(), extra.end());
        return devlatch_test::run_process(tool_, args, env, root_, std::chrono::seconds(30)).status;
    }

    // Sets the flag of a device without preference files, then checks what libgpod and
    // devlatch read.
    void switch_and_read_back(const fs::path& volumes, const std::vector<std::string>& env) {
        const std::optional<gpod::Made> made =
            gpod::makeDevice(volumes.string(), "Plain", gpod::withoutPreferences(3));
        ASSERT_TRUE(made);
        const fs::path itunes = fs::path(made->volume) / "iPod_Control" / "iTunes";
        ASSERT_FALSE(fs::exists(itunes / "iTunesPrefs.plist"));

        EXPECT_EQ(devlatch(volumes, {"-check", "Plain"}, env), 0);
        EXPECT_EQ(devlatch(volumes, {"-is_check", "Plain"}), 1);
        EXPECT_EQ(flag_of(read_file(itunes / "iTunesPrefs.plist")), 'A');
        // Set already: answered without a write.
        EXPECT_EQ(devlatch(volumes, {"-check", "Plain"}, env), 0);
        for (const auto& entry : fs::directory_iterator(itunes))
            EXPECT_NE(entry.path().filename().string().front(), '.')
                << "left behind: " << entry.path();

        const gpod::ReadBack back = gpod::readDevice(made->volume);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.tracks.size(), 3u);
        EXPECT_EQ(back.name, "Plain");
    }

    fs::path root_, tool_;
};

std::vector<std::string> preload() {
    return velmora::testing::preloadEntries(DEVLATCH_REFUSE_LINKS);
}

TEST_F(DevlatchOnFat, CheckMakesThePreferenceFileWhereLinksAreRefused) {
    fs::create_directories(root_ / "volumes");
    switch_and_read_back(root_ / "volumes", preload());
}

TEST_F(DevlatchOnFat, CheckMakesThePreferenceFileWhereNoReplaceRenamesAreRefusedToo) {
    fs::create_directories(root_ / "volumes");
    std::vector<std::string> env = preload();
    env.push_back("VELMORA_REFUSE_RENAME_FLAGS=1");
    switch_and_read_back(root_ / "volumes", env);
}

} // namespace
