#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "devlatch/process.h"
#include "support/velmora_bin.h"

namespace fs = std::filesystem;
using devlatch_test::make_temp_folder;
using devlatch_test::ProcessResult;
using devlatch_test::read_file;
using devlatch_test::write_file;

namespace {

// Printed first by every run, including runs that fail or print help.
const std::string kStart = "-h print the help\n";
// Printed after kStart whenever -h appears, wherever it stands among the arguments.
const std::string kHelp =
    "-h, print this message\n"
    "-debug, out put the debug infomation\n"
    "-is_check mount_name, the device is check for manually_manage,for example:-is_check "
    "iPhonedisk2\n"
    "-check mount_name, check the device for manually_manage,for example:-check iPhonedisk2\n"
    "-is_match mount_name, the device's ID is the same to itunes,for "
    "example:-is_match iPhonedisk2\n"
    "-kill_itunes, kill itunes when do check\n";

// A preferences file whose flag (22 bytes after the "<data>" of iPodPrefs) is `flag`; a
// key before it carries `decoy` at the same distance.
std::string prefs(char flag, char decoy = 'A') {
    // Offset check: "<data>" is 6 bytes, then "\n\t" is 2, then 14 more characters: 6 + 2 + 14 =
    // 22, so the flag sits at <data>+22. The other key's data has the same layout, so decoy sits
    // at the same distance.
    return std::string("<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n") +
           "\t<key>other</key>\n\t<data>\n\tAAAAAAAAAAAAAA" + decoy + "AAAAAAAA\n\t</data>\n" +
           "\t<key>iPodPrefs</key>\n\t<data>\n\tZnJwZAAAAAAAAA" + flag +
           "AAAAAAAAAAAAAAAAAAA\n\t</data>\n</dict>\n</plist>\n";
}

// Fills total bytes with 0x11 and places id at offset. Device identity files use offset 12 in 40
// bytes; the library uses offset 52 in 61 bytes.
std::string bytes_at(std::size_t offset, std::size_t total, std::string id) {
    std::string bytes(total, '\x11');
    bytes.replace(offset, id.size(), id);
    return bytes;
}

// A file of `size` bytes that holds `head` and then a hole: it takes no room on disk.
void write_sparse(const fs::path& path, const std::string& head, off_t size) {
    write_file(path, head);
    // truncate extends the file with a hole. On failure ASSERT only leaves this helper, and the
    // calling test goes on.
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

class Devlatch : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = make_temp_folder();
        volumes_ = root_ / "volumes";
        home_ = root_ / "home";
        work_ = root_ / "work";
        for (const auto& folder : {volumes_, home_, work_})
            fs::create_directories(folder);
        const fs::path bin = velmora::testing::velmoraBin("devlatch");
        // Without the built tool there is nothing to run, so the test is skipped rather than
        // failed.
        if (bin.empty())
            GTEST_SKIP() << velmora::testing::kVelmoraBinHint;
        tool_ = bin / "devlatch";
        const char* path = std::getenv("PATH");
        path_ = path ? path : "/usr/bin:/bin";
    }
    void TearDown() override { fs::remove_all(root_); }

    // The child gets only these variables; nothing else is inherited. ASAN_OPTIONS is passed on so
    // a sanitizer build keeps the settings the test run was given.
    std::vector<std::string> environment(bool with_home = true) const {
        std::vector<std::string> env{"VELMORA_VOLUMES=" + volumes_.string(), "PATH=" + path_,
                                     "DEVLATCH_KILL_LOG=" + (root_ / "kill.log").string()};
        if (with_home)
            env.push_back("HOME=" + home_.string());
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            env.push_back(std::string("ASAN_OPTIONS=") + asan);
        return env;
    }

    // The 10-second limit turns a blocked run into status -1, which fails any status check.
    ProcessResult run(const std::vector<std::string>& args, bool with_home = true) {
        // Nothing devlatch does takes seconds: a run that does is blocked.
        ProcessResult result = devlatch_test::run_process(tool_, args, environment(with_home),
                                                          work_, std::chrono::seconds(10));
        // Every path frees what it took, so the tracker never reports.
        EXPECT_FALSE(fs::exists(work_ / "leak.rec"));
        return result;
    }

    fs::path device_file(const std::string& mount, const std::string& control,
                         const std::string& name) const {
        return volumes_ / mount / control / "iTunes" / name;
    }
    fs::path put_prefs(const std::string& mount, const std::string& text,
                       const std::string& control = "iTunes_Control") {
        const fs::path file = device_file(mount, control, "iTunesPrefs.plist");
        write_file(file, text);
        return file;
    }
    void put_device_id(const std::string& mount, const std::string& id,
                       const std::string& control = "iTunes_Control") {
        // The identity is the 8 bytes at offset 12 of a 40-byte file.
        write_file(device_file(mount, control, "iTunesPrefs"), bytes_at(12, 40, id));
    }
    void put_library(const std::string& bytes) {
        write_file(home_ / "Music" / "iTunes" / "iTunes Library", bytes);
    }

    fs::path root_, volumes_, home_, work_, tool_;
    std::string path_;
};

// Help wins over any action and answers 0.
TEST_F(Devlatch, PrintsStartLineAndHelp) {
    put_prefs("dev", prefs('A'));
    EXPECT_EQ(run({}).out, kStart);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-h"}, {"-debug", "-h"}, {"-is_check", "dev", "-h"}, {"-h", "-is_check", "dev"}}) {
        const ProcessResult result = run(args);
        EXPECT_EQ(result.status, 0) << args[0];
        EXPECT_EQ(result.out, kStart + kHelp) << args[0];
    }
}

// No action, an action without a mount name, a bare name or an unknown option all answer -1 after
// the start line.
TEST_F(Devlatch, WithoutAnActionAnswersMinusOne) {
    put_prefs("dev", prefs('A'));
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"-is_check"}, {"-debug"}, {"-kill_itunes"}, {"dev"}, {"-frob", "dev"}}) {
        const ProcessResult result = run(args);
        EXPECT_EQ(result.status, 255) << (args.empty() ? "" : args.back());
        EXPECT_EQ(result.out, kStart);
    }
}

// All actions share one mount name, the last one given. -is_check wins over -check, and -check
// wins over -is_match. In the first run, -is_check runs on "set" and answers 1. In the second run,
// -is_check runs on "unset", finds 'B' and writes nothing.
TEST_F(Devlatch, PriorityAndOneSharedMountName) {
    const fs::path unset = put_prefs("unset", prefs('B'));
    put_prefs("set", prefs('A'));
    const std::string before = read_file(unset);

    ProcessResult result = run({"-check", "unset", "-is_check", "set"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, kStart + "device : set--- has check to manually manage\n");

    result = run({"-is_check", "set", "-check", "unset"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kStart + "device : unset--- not check to manually manage\n");
    EXPECT_EQ(read_file(unset), before);

    result = run({"-is_match", "set", "-check", "unset"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kStart + "device : unset--- success modify to manually manage\n");
    EXPECT_EQ(read_file(unset), prefs('A'));
}

// The decoy 'Q' in the other key is ignored. Only the byte under iPodPrefs counts, and 'A' reads
// as set.
TEST_F(Devlatch, TestsTheFlag) {
    put_prefs("on", prefs('A', 'Q'));
    put_prefs("off", prefs('Q'));
    ProcessResult result = run({"-is_check", "on"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, kStart + "device : on--- has check to manually manage\n");
    result = run({"-is_check", "off"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kStart + "device : off--- not check to manually manage\n");
}

// -check writes 'A' over the flag byte and leaves every other byte as it was.
TEST_F(Devlatch, CheckChangesOnlyTheFlagByteAndOnlyOnce) {
    const fs::path file = put_prefs("dev", prefs('Q'));
    ProcessResult result = run({"-check", "dev"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kStart + "device : dev--- success modify to manually manage\n");
    EXPECT_EQ(read_file(file), prefs('A'));

    // Already set: nothing is written, not even the same bytes again.
    const auto written = fs::last_write_time(file);
    // Moves the modification time back an hour, so any write, even of identical bytes, would show.
    fs::last_write_time(file, written - std::chrono::hours(1));
    result = run({"-check", "dev"});
    EXPECT_EQ(result.status, 0);
    // When nothing is changed, only the start line is printed.
    EXPECT_EQ(result.out, kStart);
    EXPECT_EQ(read_file(file), prefs('A'));
    EXPECT_EQ(fs::last_write_time(file), written - std::chrono::hours(1));
    EXPECT_EQ(run({"-is_check", "dev"}).status, 1);
}

TEST_F(Devlatch, FlagLiesTwentyTwoBytesAfterData) {
    // The flag may be the file's very last byte.
    const std::string head = "<key>iPodPrefs</key><data>0123456789abcdef";
    put_prefs("last", head + "A");
    EXPECT_EQ(run({"-is_check", "last"}).status, 1);

    // One byte short: the flag is outside the file, and -check must not grow it.
    const fs::path short_file = put_prefs("short", head);
    // With the flag byte past the end, both actions fail and the file is not extended.
    EXPECT_EQ(run({"-is_check", "short"}).status, 255);
    EXPECT_EQ(run({"-check", "short"}).status, 255);
    EXPECT_EQ(read_file(short_file), head);

    // The "<data>" that counts is the first one after the key.
    put_prefs("after", "<data>0123456789012345A<key>iPodPrefs</key> <data>0123456789012345B");
    EXPECT_EQ(run({"-is_check", "after"}).status, 0);
}

TEST_F(Devlatch, PrefersITunesControlOverIPodControl) {
    // The older iPod_Control location is used when the newer iTunes_Control one has no file.
    const fs::path old_only = put_prefs("old", prefs('A'), "iPod_Control");
    EXPECT_EQ(run({"-is_check", "old"}).status, 1);

    const fs::path older = put_prefs("both", prefs('A'), "iPod_Control");
    const fs::path newer = put_prefs("both", prefs('Q'));
    // With both present, the newer file is read ('Q') and written. The older one keeps its own
    // bytes.
    EXPECT_EQ(run({"-is_check", "both"}).status, 0);
    EXPECT_EQ(run({"-check", "both"}).status, 0);
    EXPECT_EQ(read_file(newer), prefs('A'));

    write_file(older, prefs('Q'));
    EXPECT_EQ(run({"-check", "both"}).status, 0);
    EXPECT_EQ(read_file(older), prefs('Q'));
    EXPECT_TRUE(fs::exists(old_only));
}

// Each case answers -1 with only the start line, for both actions.
TEST_F(Devlatch, UnreadablePreferencesFail) {
    put_prefs("nokey", "<dict><key>other</key><data>0123456789012345678901A</data></dict>");
    put_prefs("nodata", "<data>0123456789012345678901A</data><key>iPodPrefs</key>");
    put_prefs("empty", "");
    // A folder where the preference file should be counts as unreadable.
    fs::create_directories(device_file("folder", "iTunes_Control", "iTunesPrefs.plist"));
    // A present but broken newer file is not passed over for the older one.
    fs::create_directories(device_file("broken", "iTunes_Control", "iTunesPrefs.plist"));
    put_prefs("broken", prefs('A'), "iPod_Control");
    // A mount with no control folder at all.
    fs::create_directories(volumes_ / "bare");

    for (const std::string mount :
         {"missing", "bare", "nokey", "nodata", "empty", "folder", "broken"}) {
        for (const std::string action : {"-is_check", "-check"}) {
            const ProcessResult result = run({action, mount});
            EXPECT_EQ(result.status, 255) << action << " " << mount;
            EXPECT_EQ(result.out, kStart) << action << " " << mount;
        }
    }
}

// A device whose database folder holds no preference file gets one from -check, beside its
// database, only where the device is written: one holding only iTunes_Control is left alone.
TEST_F(Devlatch, CheckMakesTheMissingPreferenceFileOnlyBesideAWrittenDatabase) {
    // A database in iTunes_Control alone does not make -check create a preference file there or in
    // iPod_Control.
    write_file(device_file("newer", "iTunes_Control", "iTunesDB"), "mhbd");
    EXPECT_EQ(run({"-check", "newer"}).status, 255);
    EXPECT_FALSE(fs::exists(device_file("newer", "iTunes_Control", "iTunesPrefs.plist")));
    EXPECT_FALSE(fs::exists(device_file("newer", "iPod_Control", "iTunesPrefs.plist")));

    write_file(device_file("older", "iPod_Control", "iTunesDB"), "mhbd");
    EXPECT_EQ(run({"-is_check", "older"}).status, 255);
    // Beside an iPod_Control database, -check creates the file with the flag set, and -is_check
    // then answers 1.
    EXPECT_EQ(run({"-check", "older"}).status, 0);
    EXPECT_EQ(run({"-is_check", "older"}).status, 1);
    const std::string made = read_file(device_file("older", "iPod_Control", "iTunesPrefs.plist"));
    EXPECT_EQ(made.at(made.find("<data>", made.find("<key>iPodPrefs</key>")) + 22), 'A');
    // Only the database and the new preference file remain; no temporary file is left beside them.
    EXPECT_EQ(
        std::vector<fs::path>(fs::directory_iterator(device_file("older", "iPod_Control", "")),
                              fs::directory_iterator())
            .size(),
        2u);
}

TEST_F(Devlatch, CheckOnAReadOnlyFileFailsAndKeepsIt) {
    // Root ignores file permissions, so a read-only file would not stop the write.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    const fs::path file = put_prefs("dev", prefs('Q'));
    fs::permissions(file, fs::perms::owner_read);
    // The write fails, the run answers -1, and the original bytes stay.
    EXPECT_EQ(run({"-check", "dev"}).status, 255);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file(file), prefs('Q'));
}

// A device mounted read-only whose flag is already set: nothing needs writing, so the check
// succeeds. Root is bound by a read-only mount, not by permissions.
TEST_F(Devlatch, CheckOnAReadOnlyDeviceWhoseFlagIsSetAnswersZero) {
    const fs::path source = root_ / "readonly";
    fs::create_directories(source / "iTunes_Control" / "iTunes");
    write_file(source / "iTunes_Control" / "iTunes" / "iTunesPrefs.plist", prefs('A'));
    const fs::path mounted = volumes_ / "dev";
    fs::create_directories(mounted);
    bool bound = false;
    // As root, the device is bind-mounted and remounted read-only. If either step fails, the mount
    // is undone and the test skipped.
    if (geteuid() == 0) {
        bound = ::mount(source.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (bound && ::mount(nullptr, mounted.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                             nullptr) != 0) {
            ::umount2(mounted.c_str(), MNT_DETACH);
            bound = false;
        }
        if (!bound)
            GTEST_SKIP() << "no read-only bind mount here";
    } else {
        // Without root, the device folder is moved into place and its file made read-only instead.
        fs::remove(mounted);
        fs::rename(source, mounted);
        fs::permissions(device_file("dev", "iTunes_Control", "iTunesPrefs.plist"),
                        fs::perms::owner_read);
    }
    // The flag is already 'A', so -check answers 0 without trying to write.
    const ProcessResult result = run({"-check", "dev"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kStart);
    EXPECT_EQ(read_file(device_file("dev", "iTunes_Control", "iTunesPrefs.plist")), prefs('A'));
    // Detaches the bind mount so TearDown can remove the folders.
    if (bound)
        ::umount2(mounted.c_str(), MNT_DETACH);
}

// Names that are empty, dot forms, contain a slash or climb out are refused by every action, and
// no file they point to changes.
TEST_F(Devlatch, RefusesMountNamesOutsideTheVolumesFolder) {
    // Each name would reach a readable device if it were taken as a path.
    write_file(root_ / "iTunes_Control" / "iTunes" / "iTunesPrefs.plist", prefs('Q'));
    // An empty mount name puts the file straight under the volumes folder.
    put_prefs("", prefs('Q'));
    put_prefs("a/b", prefs('Q'));
    put_prefs("x", prefs('Q'));
    for (const std::string mount : {"..", ".", "a/b", "", "../volumes/x"}) {
        for (const std::string action : {"-is_check", "-check", "-is_match"})
            EXPECT_EQ(run({action, mount}).status, 255) << action << " '" << mount << "'";
    }
    EXPECT_EQ(read_file(root_ / "iTunes_Control" / "iTunes" / "iTunesPrefs.plist"), prefs('Q'));
    EXPECT_EQ(read_file(device_file("a/b", "iTunes_Control", "iTunesPrefs.plist")), prefs('Q'));
}

TEST_F(Devlatch, KillsByArgumentVectorBeforeSetting) {
    const fs::path fake_bin = root_ / "fakebin";
    fs::create_directories(fake_bin);
    fs::create_symlink(DEVLATCH_FAKE_KILLALL, fake_bin / "killall");
    const std::string system_path = path_;
    path_ = fake_bin.string() + ":" + system_path;
    const fs::path log = root_ / "kill.log";

    EXPECT_EQ(run({"-kill_itunes", "-check", "missing"}).status, 255);
    // killall runs with the single argument "iTunes" even though the device is missing and -check
    // then fails.
    EXPECT_EQ(read_file(log), "iTunes\n");

    // The stand-in answers "nothing to end"; the flag is set all the same.
    const fs::path file = put_prefs("dev", prefs('Q'));
    fs::remove(log);
    EXPECT_EQ(run({"-check", "dev", "-kill_itunes"}).status, 0);
    EXPECT_EQ(read_file(log), "iTunes\n");
    EXPECT_EQ(read_file(file), prefs('A'));

    fs::remove(log);
    EXPECT_EQ(run({"-kill_itunes", "-is_check", "dev"}).status, 1);
    EXPECT_EQ(run({"-kill_itunes", "-is_match", "dev"}).status, 1);
    // Only -check runs killall; -is_check and -is_match leave no log.
    EXPECT_FALSE(fs::exists(log));

    // No killall at all is no failure either.
    path_ = root_.string() + "/nothing-here";
    write_file(file, prefs('Q'));
    EXPECT_EQ(run({"-kill_itunes", "-check", "dev"}).status, 0);
    EXPECT_EQ(read_file(file), prefs('A'));
}

// The device identity and the library identity count as a match (answer 1) when one holds the
// other's bytes in reverse order. Identical byte order answers 0.
TEST_F(Devlatch, ComparesIdentitiesInTheirByteOrders) {
    put_device_id("dev", "\x01\x02\x03\x04\x05\x06\x07\x08");
    put_library(bytes_at(52, 61, "\x08\x07\x06\x05\x04\x03\x02\x01"));
    ProcessResult result = run({"-is_match", "dev"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, kStart);

    put_library(bytes_at(52, 61, "\x01\x02\x03\x04\x05\x06\x07\x08"));
    EXPECT_EQ(run({"-is_match", "dev"}).status, 0);

    // The newer location wins for the identity too.
    put_device_id("dev", "\x08\x07\x06\x05\x04\x03\x02\x01", "iPod_Control");
    // The newer file (01..08) is read, not the reversed iPod_Control one, so there is no match.
    EXPECT_EQ(run({"-is_match", "dev"}).status, 0);
    put_device_id("old", "\x08\x07\x06\x05\x04\x03\x02\x01", "iPod_Control");
    // "old" has only iPod_Control, whose 08..01 reverses the library's current 01..08, so it
    // matches.
    EXPECT_EQ(run({"-is_match", "old"}).status, 1);
}

TEST_F(Devlatch, UnreadableIdentitiesReadAsZero) {
    // Both unreadable: both 0, which counts as a match.
    EXPECT_EQ(run({"-is_match", "dev"}).status, 1);

    // A 60-byte library reads as 0 and prints "bad file". The readable libraries in these tests
    // are 61 bytes.
    put_library(std::string(60, '\x11'));
    ProcessResult result = run({"-is_match", "dev"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, kStart + "bad file");

    put_device_id("dev", "\x01\x02\x03\x04\x05\x06\x07\x08");
    result = run({"-is_match", "dev"});
    // A nonzero device identity against a library read as 0 does not match.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kStart + "bad file");

    // Without HOME there is no library to read.
    put_library(bytes_at(52, 61, "\x08\x07\x06\x05\x04\x03\x02\x01"));
    EXPECT_EQ(run({"-is_match", "dev"}).status, 1);
    // Without HOME the library reads as 0, while the device identity is nonzero, so there is no
    // match.
    EXPECT_EQ(run({"-is_match", "dev"}, false).status, 0);

    // A device file too short for its identity reads as 0.
    write_file(device_file("dev", "iTunes_Control", "iTunesPrefs"), std::string(19, '\x11'));
    EXPECT_EQ(run({"-is_match", "dev"}, false).status, 1);
    EXPECT_EQ(run({"-is_match", "dev"}).status, 0);
}

// Files reached through links that leave the volume are refused, whether the link is the file
// itself, the iTunes folder, or a dangling link that -check would create through.
TEST_F(Devlatch, LinksNeverLeadOutOfTheVolume) {
    // The flag and the identity sit behind links to files outside the volume.
    const fs::path outside = root_ / "outside";
    write_file(outside / "iTunesPrefs.plist", prefs('Q'));
    write_file(outside / "iTunesPrefs", bytes_at(12, 40, "\x01\x02\x03\x04\x05\x06\x07\x08"));
    put_library(bytes_at(52, 61, "\x08\x07\x06\x05\x04\x03\x02\x01"));

    const fs::path linked = device_file("linked", "iTunes_Control", "iTunesPrefs.plist");
    fs::create_directories(linked.parent_path());
    fs::create_symlink(outside / "iTunesPrefs.plist", linked);
    fs::create_symlink(outside / "iTunesPrefs", linked.parent_path() / "iTunesPrefs");
    // The whole "iTunes" folder is a link out.
    fs::create_directories(volumes_ / "folder" / "iPod_Control");
    fs::create_directory_symlink(outside, volumes_ / "folder" / "iPod_Control" / "iTunes");
    // A dangling link must not be created through.
    const fs::path dangling = device_file("dangling", "iTunes_Control", "iTunesPrefs.plist");
    fs::create_directories(dangling.parent_path());
    fs::create_symlink(outside / "made.plist", dangling);

    for (const std::string mount : {"linked", "folder", "dangling"}) {
        EXPECT_EQ(run({"-is_check", mount}).status, 255) << mount;
        EXPECT_EQ(run({"-check", mount}).status, 255) << mount;
        // The outside identity would match; a refused file reads as no identity.
        EXPECT_EQ(run({"-is_match", mount}).status, 0) << mount;
    }
    EXPECT_EQ(read_file(outside / "iTunesPrefs.plist"), prefs('Q'));
    // -check did not create the dangling link's target.
    EXPECT_FALSE(fs::exists(outside / "made.plist"));

    // A link that stays inside the volume is no escape.
    const fs::path inner = device_file("inner", "iPod_Control", "iTunesPrefs.plist");
    write_file(inner, prefs('Q'));
    fs::create_directories(volumes_ / "inner" / "iTunes_Control");
    // This relative link resolves inside the same volume, so -check follows it and sets the flag
    // in the iPod_Control file.
    fs::create_directory_symlink("../iPod_Control/iTunes",
                                 volumes_ / "inner" / "iTunes_Control" / "iTunes");
    EXPECT_EQ(run({"-check", "inner"}).status, 0);
    EXPECT_EQ(read_file(inner), prefs('A'));
}

// FIFOs and huge files fail quickly. Waiting on a FIFO would reach run's deadline and give -1
// rather than 255.
TEST_F(Devlatch, PipesAndGiantFilesFailAtOnce) {
    put_library(bytes_at(52, 61, "\x08\x07\x06\x05\x04\x03\x02\x01"));
    const fs::path pipe_prefs = device_file("pipe", "iTunes_Control", "iTunesPrefs.plist");
    fs::create_directories(pipe_prefs.parent_path());
    ASSERT_EQ(mkfifo(pipe_prefs.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(device_file("pipe", "iTunes_Control", "iTunesPrefs").c_str(), 0600), 0);
    for (const std::string action : {"-is_check", "-check"})
        EXPECT_EQ(run({action, "pipe"}).status, 255) << action;
    // An unreadable identity reads as 0 against a nonzero library, so there is no match.
    EXPECT_EQ(run({"-is_match", "pipe"}).status, 0);

    // 2 GB whose first bytes are sound: read whole they would answer.
    constexpr off_t kGiant = off_t(2) << 30;
    const fs::path giant = device_file("giant", "iTunes_Control", "iTunesPrefs.plist");
    write_sparse(giant, prefs('Q'), kGiant);
    write_sparse(device_file("giant", "iTunes_Control", "iTunesPrefs"),
                 bytes_at(12, 40, "\x01\x02\x03\x04\x05\x06\x07\x08"), kGiant);
    EXPECT_EQ(run({"-is_check", "giant"}).status, 255);
    EXPECT_EQ(run({"-check", "giant"}).status, 255);
    EXPECT_EQ(run({"-is_match", "giant"}).status, 0);
    // The failing runs neither shrank the file nor changed its leading bytes.
    EXPECT_EQ(fs::file_size(giant), std::uintmax_t(kGiant));
    std::ifstream head(giant, std::ios::binary);
    std::string first(prefs('Q').size(), '\0');
    head.read(first.data(), static_cast<std::streamsize>(first.size()));
    EXPECT_EQ(first, prefs('Q'));
}

} // namespace

// With VELMORA_BIN unset, the tool is still found next to the test program. The variable is put
// back before any assertion can end the test.
TEST(VelmoraBin, ToolsAreFoundBesideTheTestProgramWithoutTheVariable) {
    const char* set = std::getenv("VELMORA_BIN");
    const std::string saved = set ? set : "";
    ::unsetenv("VELMORA_BIN");
    const fs::path bin = velmora::testing::velmoraBin("devlatch");
    if (set)
        ::setenv("VELMORA_BIN", saved.c_str(), 1);
    ASSERT_FALSE(bin.empty());
    EXPECT_TRUE(fs::exists(bin / "devlatch"));
    // An unknown tool gives an empty path. The check is waived when the variable had been set.
    EXPECT_TRUE(velmora::testing::velmoraBin("no-such-tool").empty() || set);
}
