// The device volumes of the libgpod kit, read back through libgpod's own parsers: each shape
// holds what its tests rely on.
#include "tests/support/gnupod_device.h"
#include "tests/support/gpod_device.h"

#include "support/velmora_bin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace gpod = velmora::testing::gpod;
namespace fs = std::filesystem;

namespace {

// A fresh folder, removed with everything in it.
class TempDir {
public:
    // mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the folder;
    // when it fails, path_ stays empty, so path() is empty and the destructor removes nothing.
    TempDir() {
        std::string name = (fs::temp_directory_path() / "gpod-kit-XXXXXX").string();
        if (::mkdtemp(name.data()))
            path_ = name;
    }
    ~TempDir() {
        // The error_code overload of remove_all is used so that a failing removal cannot throw out
        // of the destructor.
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    // Joins a name under the folder, as in volumes / "song.mp3" below.
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Collects only the bare names of the folder's direct entries; directory_iterator throws when the
// folder cannot be opened.
std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// status stays -1 unless the child was spawned and exited normally; out holds everything the child
// wrote to standard output.
struct ToolRun {
    int status = -1;
    std::string out;
};

// The tool run from the build's bin folder with an argument vector, its standard output read.
ToolRun run(const char* tool, std::vector<std::string> args) {
    // args is taken by value so that arg.data() below yields writable char pointers into strings
    // that live until the spawn is done, as posix_spawn's argv type requires; argv[0] is the full
    // program path.
    ToolRun result;
    const fs::path bin = velmora::testing::velmoraBin(tool);
    // An empty bin folder means velmoraBin found no built tool; the failure is recorded with the
    // hint and status stays -1.
    if (bin.empty()) {
        ADD_FAILURE() << velmora::testing::kVelmoraBinHint;
        return result;
    }
    const std::string program = (bin / tool).string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the pipe's write end becomes standard output and the read end is closed, so
    // the child holds no reader of its own.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    // The parent closed its write end just above, so read sees end of file once the child exits;
    // output is drained before waitpid so a child writing more than the pipe holds cannot block
    // waiting for a reader.
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        result.out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    // A failed spawn, a failed wait or death by a signal leaves status at -1; otherwise it is the
    // exit code, 0 to 255.
    int status = 0;
    if (spawned == 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

// Returns the members of the first playlist with exactly that name, or nullptr; the pointer points
// into back and is valid only while back lives.
const std::vector<std::uint64_t>* playlist(const gpod::ReadBack& back, const std::string& name) {
    for (const auto& [listName, members] : back.playlists)
        if (listName == name)
            return &members;
    return nullptr;
}

// Checks only the lead-byte and continuation-byte shape: a lead 110xxxxx, 1110xxxx or 11110xxx
// announces one, two or three 10xxxxxx bytes to follow, and any other byte at or above 0x80 in
// lead position fails.
bool validUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int extra = c < 0x80         ? 0
                          : (c >> 5) == 6  ? 1
                          : (c >> 4) == 14 ? 2
                          : (c >> 3) == 30 ? 3
                                           : -1;
        // The added 1 for single bytes keeps that case from ever failing here; for a multi-byte
        // lead the test fails when its last continuation would lie past the end, e.g. a lone
        // "\xc3" of size 1 gives 0 + 1 >= 1.
        if (extra < 0 || i + extra >= s.size() + (extra == 0 ? 1 : 0))
            return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                return false;
        // Skips the lead and its continuations, e.g. "\xc3\xb6" advances i by two.
        i += 1 + extra;
    }
    return true;
}

} // namespace

TEST(GpodDevice, WithoutPreferencesHoldsOnlyWhatLibgpodWritesAndIsADevice) {
    TempDir volumes;
    // withoutPreferences() defaults to five tracks, titled "Song 1" to "Song 5", which the loop
    // below checks along with the IDs makeDevice reported.
    const auto made = gpod::makeDevice(volumes.path(), "Plain", gpod::withoutPreferences());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->volume, (volumes.path() / "Plain").string());

    const fs::path itunes = fs::path(made->volume) / "iPod_Control" / "iTunes";
    const std::set<std::string> files = entries(itunes);
    // Without preferenceFiles the iTunes folder holds the database but neither preference file,
    // and with no play-count deltas or on-the-go lists those two files are absent too.
    EXPECT_TRUE(files.count("iTunesDB"));
    EXPECT_FALSE(files.count("iTunesPrefs"));
    EXPECT_FALSE(files.count("iTunesPrefs.plist"));
    EXPECT_FALSE(files.count("Play Counts"));
    EXPECT_FALSE(files.count("OTGPlaylistInfo"));
    // What a device carries: its model in SysInfo.
    EXPECT_NE(slurp(fs::path(made->volume) / "iPod_Control" / "Device" / "SysInfo")
                  .find("ModelNumStr: MA450"),
              std::string::npos);

    const gpod::ReadBack back = gpod::readDevice(made->volume);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.name, "Plain");
    ASSERT_EQ(back.tracks.size(), 5u);
    for (std::size_t i = 0; i < back.tracks.size(); ++i) {
        EXPECT_EQ(back.tracks[i].id, made->trackIds[i]);
        EXPECT_EQ(back.tracks[i].title, "Song " + std::to_string(i + 1));
        EXPECT_TRUE(back.tracks[i].fileExists);
        // A track left at mediaType 0 and not marked video reads back as media type 1.
        EXPECT_EQ(back.tracks[i].mediaType, 1u);
    }
    ASSERT_FALSE(back.playlists.empty());
    // The master playlist comes first, is named after the device, and holds every track in the
    // order they were made.
    EXPECT_EQ(back.playlists.front().first, "Plain");
    EXPECT_EQ(back.playlists.front().second, made->trackIds);
}

TEST(GpodDevice, PreferenceFilesCarryTheFlagAndIdentityWhereDevlatchReadsThem) {
    TempDir volumes;
    gpod::Device device = gpod::withoutPreferences(2);
    device.preferenceFiles = true;
    // Eight distinct bytes, so reading the record in the wrong byte order would give a different
    // number.
    device.libraryIdentity = 0x1122334455667788ull;
    const auto made = gpod::makeDevice(volumes.path(), "Prefs", device);
    ASSERT_TRUE(made);
    const fs::path itunes = fs::path(made->volume) / "iPod_Control" / "iTunes";

    const std::string plist = slurp(itunes / "iTunesPrefs.plist");
    const std::size_t key = plist.find("<key>iPodPrefs</key>");
    ASSERT_NE(key, std::string::npos);
    // For a hand-managed device the character 22 places after the start of the "<data>" tag that
    // follows the iPodPrefs key is 'A'; the size check guards that index, and the second device
    // below checks it is something else when manualManagement is false.
    const std::size_t data = plist.find("<data>", key);
    ASSERT_NE(data, std::string::npos);
    ASSERT_LT(data + 22, plist.size());
    EXPECT_EQ(plist[data + 22], 'A');

    const std::string record = slurp(itunes / "iTunesPrefs");
    // The identity is read from bytes 12 through 19, so the record must hold at least 20 bytes.
    ASSERT_GE(record.size(), 20u);
    std::uint64_t identity = 0;
    // Assembles the identity little-endian: record[19] ends up in the top byte and record[12] in
    // the lowest, so bytes 88 77 66 55 44 33 22 11 give 0x1122334455667788.
    for (int i = 7; i >= 0; --i)
        identity = (identity << 8) | static_cast<unsigned char>(record[12 + i]);
    EXPECT_EQ(identity, device.libraryIdentity);

    // Same tracks and identity into a second volume, with only the flag changed.
    device.manualManagement = false;
    const auto automatic = gpod::makeDevice(volumes.path(), "Automatic", device);
    ASSERT_TRUE(automatic);
    const std::string off =
        slurp(fs::path(automatic->volume) / "iPod_Control" / "iTunes" / "iTunesPrefs.plist");
    EXPECT_NE(off[off.find("<data>", off.find("<key>iPodPrefs</key>")) + 22], 'A');
    EXPECT_TRUE(gpod::readDevice(automatic->volume).ok);
}

TEST(GpodDevice, PlayCountsAndOnTheGoAreMergedByLibgpod) {
    TempDir volumes;
    const auto made = gpod::makeDevice(volumes.path(), "Played", gpod::withPlayCountsAndOnTheGo());
    ASSERT_TRUE(made);
    const fs::path itunes = fs::path(made->volume) / "iPod_Control" / "iTunes";
    // Both side files exist on disk, so the counts below come from libgpod's merge at parse time
    // rather than from the database alone.
    EXPECT_TRUE(fs::exists(itunes / "Play Counts"));
    EXPECT_TRUE(fs::exists(itunes / "OTGPlaylistInfo"));

    const gpod::ReadBack back = gpod::readDevice(made->volume);
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.tracks.size(), 3u);
    // Database counts 5, 6 and 7 plus 3 each from the "Play Counts" file.
    EXPECT_EQ(back.tracks[0].playCount, 8);
    EXPECT_EQ(back.tracks[1].playCount, 9);
    EXPECT_EQ(back.tracks[2].playCount, 10);
    for (const gpod::ReadTrack& t : back.tracks)
        EXPECT_EQ(t.rating, 0); // the merge leaves ratings alone

    // The merged on-the-go list reads back as "OTG Playlist 1", holding the first and third tracks
    // in that order.
    const auto* otg = playlist(back, "OTG Playlist 1");
    ASSERT_NE(otg, nullptr);
    EXPECT_EQ(*otg, (std::vector<std::uint64_t>{made->trackIds[0], made->trackIds[2]}));
}

TEST(GpodDevice, PhotosSitInTheLibraryAndInSeveralAlbums) {
    TempDir volumes;
    const auto made = gpod::makeDevice(volumes.path(), "Photos", gpod::withPhotoAlbums());
    ASSERT_TRUE(made);
    const gpod::PhotoReadBack back = gpod::readPhotos(made->volume);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.photoCount, 3);
    // Copied into a map for lookup by name; operator[] below yields an empty list for a missing
    // album, which then fails the size checks.
    std::map<std::string, std::vector<int>> albums(back.albums.begin(), back.albums.end());
    ASSERT_FALSE(back.albums.empty());
    EXPECT_EQ(back.albums.front().first, "Photo Library");
    EXPECT_EQ(albums["Photo Library"].size(), 3u);
    // Holidays holds the same photo IDs as the library, in the same order.
    EXPECT_EQ(albums["Holidays"], albums["Photo Library"]);
    ASSERT_EQ(albums["Family"].size(), 2u);
    // Each of the two Family photos must also be in Holidays.
    for (int id : albums["Family"])
        EXPECT_NE(std::find(albums["Holidays"].begin(), albums["Holidays"].end(), id),
                  albums["Holidays"].end());
    // The tracks beside them are still there.
    EXPECT_EQ(gpod::readDevice(made->volume).tracks.size(), 2u);
}

TEST(GpodDevice, LongTagsReadBackWholeAndOfTheAskedSize) {
    TempDir volumes;
    const auto made = gpod::makeDevice(volumes.path(), "Long", gpod::withLongTags(3, 2400));
    ASSERT_TRUE(made);
    const gpod::ReadBack back = gpod::readDevice(made->volume);
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.tracks.size(), 3u);
    for (const gpod::ReadTrack& t : back.tracks) {
        // size() counts bytes, which is what tagBytes limits: the five fields together must land
        // above 2000 and at most 2400 bytes.
        const std::size_t total =
            t.title.size() + t.artist.size() + t.album.size() + t.composer.size() + t.genre.size();
        EXPECT_GT(total, 2000u);
        EXPECT_LE(total, 2400u);
        for (const std::string* s : {&t.title, &t.artist, &t.album, &t.composer, &t.genre}) {
            EXPECT_TRUE(validUtf8(*s)) << *s;
            // At least one byte with the top bit set shows that each field holds multi-byte text
            // and not only ASCII.
            EXPECT_TRUE(std::any_of(s->begin(), s->end(), [](char c) { return c & 0x80; }));
        }
    }
    // Different tracks get different text, not one repeated block.
    EXPECT_NE(back.tracks[0].title, back.tracks[1].title);
}

TEST(GpodDevice, BothUnicodeFormsKeepTheirBytes) {
    TempDir volumes;
    const auto made = gpod::makeDevice(volumes.path(), "Unicode", gpod::withBothUnicodeForms());
    ASSERT_TRUE(made);
    const gpod::ReadBack back = gpod::readDevice(made->volume);
    ASSERT_TRUE(back.ok);
    // Multisets because several tracks may share an artist or album; the checks only need each
    // form to appear at least once.
    std::multiset<std::string> artists, albums;
    bool composerless = false;
    std::set<std::string> acdc;
    for (const gpod::ReadTrack& t : back.tracks) {
        artists.insert(t.artist);
        albums.insert(t.album);
        composerless |= t.composer.empty();
        if (t.artist == "AC/DC")
            acdc.insert(t.title);
    }
    // Both forms must survive as written: the precomposed letter is two bytes, while o followed by
    // the combining mark is three.
    EXPECT_GE(artists.count("Bj\xc3\xb6rk"), 1u);  // o with diaeresis
    EXPECT_GE(artists.count("Bjo\xcc\x88rk"), 1u); // o, combining diaeresis
    // The literal is split before "ditions" because a hex escape consumes every following hex
    // digit, so "\x89ditions" would swallow the d.
    EXPECT_GE(albums.count("Post \xe2\x80\x93 \xc3\x89"
                           "ditions"),
              1u);
    EXPECT_GE(albums.count("Post \xe2\x80\x93 E\xcc\x81"
                           "ditions"),
              1u);
    EXPECT_TRUE(composerless);
    // Both AC/DC titles carry non-ASCII letters and must come back byte for byte.
    EXPECT_EQ(acdc, (std::set<std::string>{"Z\xc3\xbcrich 19", "\xc3\x98resund 7"}));
}

TEST(GpodDevice, DistinctFilesShareNoFileAndMatchWhatWasMade) {
    TempDir volumes;
    const auto made = gpod::makeDevice(volumes.path(), "Distinct", gpod::distinctFiles(12));
    ASSERT_TRUE(made);
    const gpod::ReadBack back = gpod::readDevice(made->volume);
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.tracks.size(), 12u);
    std::set<std::string> paths, contents;
    int composerless = 0;
    for (std::size_t i = 0; i < back.tracks.size(); ++i) {
        const gpod::ReadTrack& t = back.tracks[i];
        EXPECT_EQ(t.title, "Song " + std::to_string(i + 1));
        EXPECT_TRUE(t.fileExists);
        // Distinct ipodPath values show that each track got its own file on the device.
        paths.insert(t.ipodPath);
        ASSERT_TRUE(fs::is_regular_file(made->trackFiles[i]));
        // The size recorded in the database must match the file on disk.
        EXPECT_EQ(fs::file_size(made->trackFiles[i]), t.size);
        contents.insert(slurp(made->trackFiles[i]));
        composerless += t.composer.empty();
    }
    EXPECT_EQ(paths.size(), 12u);
    // Twelve different contents mean no two tracks' files hold the same bytes.
    EXPECT_EQ(contents.size(), 12u);
    // Every third track of twelve has no composer, which makes four.
    EXPECT_EQ(composerless, 4);
    std::set<std::string> artists;
    for (const gpod::ReadTrack& t : back.tracks)
        artists.insert(t.artist);
    // The tracks do not all share one artist.
    EXPECT_GT(artists.size(), 1u);
}

TEST(GpodDevice, SourceFilesAreCopiedAndPlaylistsMade) {
    TempDir volumes;
    const fs::path song = volumes / "song.mp3";
    // The temporary stream is flushed and closed at the end of this statement, so all 3000 bytes
    // are on disk before makeDevice copies them.
    std::ofstream(song, std::ios::binary) << std::string(3000, 'x');
    gpod::Device device = gpod::distinctFiles(3);
    device.tracks[0].sourceFile = song.string();
    device.tracks[0].playlists = {"Road Trip"};
    device.tracks[2].playlists = {"Road Trip", "Night"};
    // video with mediaType left at 0 makes the second track a movie, which reads back as media
    // type 2.
    device.tracks[1].video = true;
    const auto made = gpod::makeDevice(volumes.path(), "Lists", device);
    ASSERT_TRUE(made);
    // trackFiles[0] is the copy on the device and must hold the source's bytes.
    EXPECT_EQ(slurp(made->trackFiles[0]), std::string(3000, 'x'));

    const gpod::ReadBack back = gpod::readDevice(made->volume);
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.tracks.size(), 3u);
    EXPECT_TRUE(back.tracks[0].fileExists);
    EXPECT_EQ(back.tracks[1].mediaType, 2u); // a movie
    ASSERT_NE(playlist(back, "Road Trip"), nullptr);
    // Members come in track order, and "Road Trip" exists once although two tracks name it.
    EXPECT_EQ(*playlist(back, "Road Trip"),
              (std::vector<std::uint64_t>{made->trackIds[0], made->trackIds[2]}));
    ASSERT_NE(playlist(back, "Night"), nullptr);
    EXPECT_EQ(*playlist(back, "Night"), std::vector<std::uint64_t>{made->trackIds[2]});
}

TEST(GpodDevice, ALargeDeviceHasOneFilePerTrackAndAnExistingVolumeIsRefused) {
    TempDir volumes;
    const auto made = gpod::makeDevice(volumes.path(), "Large", gpod::large(600));
    ASSERT_TRUE(made);
    const gpod::ReadBack back = gpod::readDevice(made->volume);
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.tracks.size(), 600u);
    std::set<std::string> paths;
    std::set<std::uint64_t> ids;
    for (const gpod::ReadTrack& t : back.tracks) {
        paths.insert(t.ipodPath);
        ids.insert(t.id);
        // large() gives files of 256 to 1024 bytes each.
        EXPECT_GE(t.size, 256u);
        EXPECT_LE(t.size, 1024u);
    }
    EXPECT_EQ(paths.size(), 600u);
    EXPECT_EQ(ids.size(), 600u);
    EXPECT_TRUE(back.tracks.back().fileExists);

    // Reusing an existing volume name is refused with nullopt, and the first volume still reads
    // back with all 600 tracks.
    EXPECT_FALSE(gpod::makeDevice(volumes.path(), "Large", gpod::large(3)));
    EXPECT_EQ(gpod::readDevice(made->volume).tracks.size(), 600u);
    // A volume that does not exist gives ok false.
    EXPECT_FALSE(gpod::readDevice((volumes / "Nothing").string()).ok);
}

TEST(GpodDevice, TheToolMakesEachShapeAndDevlatchReadsThePreferences) {
    TempDir volumes;
    // A successful run prints the made volume's path and a newline, and exits 0.
    const ToolRun prefs =
        run("gpod_fixture", {"--volumes", volumes.path(), "--name", "Managed", "--shape", "prefs"});
    EXPECT_EQ(prefs.status, 0);
    EXPECT_EQ(prefs.out, (volumes / "Managed").string() + "\n");
    const ToolRun plain =
        run("gpod_fixture", {"--volumes", volumes.path(), "--name", "Plain", "--shape", "noprefs"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(gpod::readDevice(volumes / "Plain").tracks.size(), 5u);
    // --tracks sets the track count for the distinct shape.
    const ToolRun counted = run("gpod_fixture", {"--volumes", volumes.path(), "--name", "Few",
                                                 "--shape", "distinct", "--tracks", "3"});
    EXPECT_EQ(counted.status, 0);
    EXPECT_EQ(gpod::readDevice(volumes / "Few").tracks.size(), 3u);
    // An unknown shape such as "odd" exits with status 2.
    EXPECT_EQ(
        run("gpod_fixture", {"--volumes", volumes.path(), "--name", "X", "--shape", "odd"}).status,
        2);

    ::setenv("VELMORA_VOLUMES", volumes.path().c_str(), 1);
    // Managed by hand, as the device's own software left it; the other has no flag to read.
    EXPECT_EQ(run("devlatch", {"-is_check", "Managed"}).status, 1);
    // devlatch inherits VELMORA_VOLUMES through environ; it exits 1 for the hand-managed volume
    // and 255 for the one without preference files.
    EXPECT_EQ(run("devlatch", {"-is_check", "Plain"}).status, 255);
    ::unsetenv("VELMORA_VOLUMES");
}

TEST(GnupodDevice, TwoPlayersLookAlikeButForTheirVolume) {
    TempDir dir;
    const std::string song = (dir.path() / "a.mp3").string();
    std::string log;
    // posix_spawnp looks ffmpeg up on PATH and makes a one-second 440 Hz sine titled "Tone"; if
    // spawning fails, pid stays 0 and the assertion below stops the test.
    const pid_t made = [&] {
        const char* argv[] = {"ffmpeg",
                              "-loglevel",
                              "error",
                              "-f",
                              "lavfi",
                              "-i",
                              "sine=frequency=440:duration=1",
                              "-metadata",
                              "title=Tone",
                              song.c_str(),
                              nullptr};
        pid_t pid = 0;
        posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char**>(argv), environ);
        return pid;
    }();
    int status = 0;
    ASSERT_GT(made, 0);
    waitpid(made, &status, 0);
    // The song must exist before gnupod copies it onto the two players.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Both players are made from the same song in the same folder, differing only in volume name.
    auto a = velmora::testing::gnupod::makeDevice(dir.path().string(), "PodA", {song});
    auto b = velmora::testing::gnupod::makeDevice(dir.path().string(), "PodB", {song});
    ASSERT_TRUE(a && b);
    const auto readA = gpod::readDevice(a->volume);
    const auto readB = gpod::readDevice(b->volume);
    ASSERT_TRUE(readA.ok && readB.ok);
    // The names read back agree although the volumes are PodA and PodB, so the device name does
    // not come from the volume name.
    EXPECT_EQ(readA.name, readB.name);
    ASSERT_EQ(readA.tracks.size(), 1u);
    ASSERT_EQ(readB.tracks.size(), 1u);
    // The track ID matches on both, so only the volume tells the two players apart.
    EXPECT_EQ(readA.tracks[0].id, readB.tracks[0].id);
    EXPECT_EQ(readA.tracks[0].title, "Tone");
    EXPECT_TRUE(readA.tracks[0].fileExists);
}
