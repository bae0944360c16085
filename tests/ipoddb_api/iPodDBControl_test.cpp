/*
 * Tests that CiPodDBControl reads a device's track database and answers the library ID, the device
 * name and each track's file location, and that iPod_mhbd, iPod_mhod and iPodLocationMap parse and
 * store records correctly on their own. Images come from make_track_db, built from a
 * TrackDbContent description; when a TrackDbLayout is passed, it reports the offsets of sections
 * and objects so a single field can be overwritten with put_le32. ReadTest writes images into a
 * temporary iPod_Control/iTunes folder for Read, while the free parse helpers feed bytes straight
 * to iPod_mhbd. A successful parse or Read returns the plain image's byte length; the failures
 * these tests expect return -1 or at least a value no greater than 0.
 */
#include "ipoddb_api/iPodDBControl.h"

#include "ipoddb_api/iPodDB.h"

#include "fixtures/files.h"
#include "fixtures/track_db.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

using namespace velmora::fixtures;

namespace {

// Builds expected values in the slash form the reader reports, so ":a:b" becomes "/a/b"; used
// where a location is too long or too many to write out.
std::string slashed(std::string location) {
    std::replace(location.begin(), location.end(), ':', '/');
    return location;
}

// Three tracks that probe edge cases: an ID with all 64 bits set, an empty title, and a location
// under a second top folder with a space in the file name.
TrackDbContent small_spec() {
    TrackDbContent content;
    content.library_id = 0xA1B2C3D4E5F60718ull;
    content.device_name = "Ana's Player";
    content.tracks = {{0x1111, ":iPod_Control:Music:F01:X.mp3", "First"},
                      {0xFFFFFFFFFFFFFFFFull, ":iPod_Control:Music:F02:Y.m4a", ""},
                      {0x2222, ":iTunes_Control:Music:F03:Z Z.mp3", "Third"}};
    return content;
}

// Parses on an exact-size heap copy, so any read past the end is caught by the sanitizer.
int64_t parse(iPod_mhbd& db, const std::vector<uint8_t>& image) {
    // Allocates one byte for an empty image so there is still a block to point at, while parse is
    // told the true length of 0.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[image.size() + (image.empty() ? 1 : 0)]);
    std::copy(image.begin(), image.end(), copy.get());
    return db.parse(copy.get(), image.size());
}

int64_t parse(const std::vector<uint8_t>& image) {
    iPod_mhbd db;
    return parse(db, image);
}

// Each test gets its own temporary directory; folder() is the iTunes folder under iPod_Control
// that Read is pointed at.
class ReadTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path folder() const { return dir / "iPod_Control" / "iTunes"; }
    void put(const std::string& name, const std::vector<uint8_t>& bytes) {
        write_file(folder() / name, bytes);
    }
};

} // namespace

TEST_F(ReadTest, PlainDatabaseAnswersNameIdAndLocations) {
    const auto content = small_spec();
    const auto image = make_track_db(content);
    put("iTunesDB", image);
    CiPodDBControl db;
    // Read answers the plain image's length in bytes.
    EXPECT_EQ(static_cast<int>(image.size()), db.Read(folder().c_str()));
    EXPECT_EQ(content.library_id, db.GetDeviceID());
    EXPECT_EQ("Ana's Player", db.GetiPodName());
    EXPECT_EQ("/iPod_Control/Music/F01/X.mp3", db.GetLocationByID(0x1111));
    EXPECT_EQ("/iPod_Control/Music/F02/Y.m4a", db.GetLocationByID(0xFFFFFFFFFFFFFFFFull));
    EXPECT_EQ("/iTunes_Control/Music/F03/Z Z.mp3", db.GetLocationByID(0x2222));
    // An ID that is not in the database gives an empty string rather than a failure.
    EXPECT_EQ("", db.GetLocationByID(0x3333));
}

TEST_F(ReadTest, OlderWritersShortTrackHeadersAreRead) {
    // Older writers make track headers of 0x9C, 0xF4 or 0x148 bytes, so the section's last
    // track holds fewer than 484 bytes.
    for (const uint32_t header : {0x9Cu, 0xF4u, 0x148u}) {
        auto content = small_spec();
        // Each header length shrinks every track header, including the last one before the
        // section's end.
        content.track_header_length = header;
        put("iTunesDB", make_track_db(content));
        CiPodDBControl db;
        EXPECT_GT(db.Read(folder().c_str()), 0) << header;
        EXPECT_EQ("/iPod_Control/Music/F01/X.mp3", db.GetLocationByID(0x1111)) << header;
        EXPECT_EQ("/iTunes_Control/Music/F03/Z Z.mp3", db.GetLocationByID(0x2222)) << header;
    }
}

TEST_F(ReadTest, CompressedDatabaseIsPreferred) {
    auto content = small_spec();
    const auto plain = make_track_db(content);
    // The compressed file keeps the original library ID while the plain file is rewritten with 7,
    // so GetDeviceID shows which of the two was read.
    put("iTunesCDB", compress_track_db(plain));
    content.library_id = 7;
    put("iTunesDB", make_track_db(content));
    CiPodDBControl db;
    EXPECT_EQ(static_cast<int>(plain.size()), db.Read(folder().c_str()));
    EXPECT_EQ(0xA1B2C3D4E5F60718ull, db.GetDeviceID());
    EXPECT_EQ("/iPod_Control/Music/F01/X.mp3", db.GetLocationByID(0x1111));

    // A damaged compressed database fails; the plain one is not tried instead.
    put("iTunesCDB", std::vector<uint8_t>(plain.begin(), plain.begin() + 300));
    // Only 300 bytes of the compressed image remain, so its expansion or parse fails, and the
    // intact plain file beside it does not rescue the read.
    EXPECT_LE(db.Read(folder().c_str()), 0);
}

TEST_F(ReadTest, PathForms) {
    put("iTunesDB", make_track_db(small_spec()));
    const std::string base = folder().string();
    // Three accepted spellings: the folder, the folder with a trailing slash, and the full path to
    // the file.
    for (const std::string& path : {base, base + "/", base + "/iTunesDB"}) {
        CiPodDBControl db;
        EXPECT_GT(db.Read(path.c_str()), 0) << path;
        EXPECT_EQ("Ana's Player", db.GetiPodName()) << path;
    }
    CiPodDBControl db;
    // A null path and a path that does not exist both give exactly -1.
    EXPECT_EQ(-1, db.Read(nullptr));
    EXPECT_EQ(-1, db.Read((dir / "nothing here").c_str()));
}

TEST_F(ReadTest, VolumeNamedAfterTheDatabaseStillWorks) {
    // Only a last component "iTunesDB" is the file; elsewhere it is part of a folder name.
    const auto volume = dir / "iTunesDB Backup" / "iPod_Control" / "iTunes";
    write_file(volume / "iTunesDB", make_track_db(small_spec()));
    CiPodDBControl db;
    EXPECT_GT(db.Read(volume.c_str()), 0);
    EXPECT_GT(db.Read((volume / "iTunesDB").c_str()), 0);
    EXPECT_EQ("/iPod_Control/Music/F01/X.mp3", db.GetLocationByID(0x1111));
}

TEST_F(ReadTest, ReReadReplacesTracksAndKeepsAnUnsuppliedName) {
    put("iTunesDB", make_track_db(small_spec()));
    CiPodDBControl db;
    ASSERT_GT(db.Read(folder().c_str()), 0);

    TrackDbContent next;
    next.library_id = 42;
    next.device_name = "ignored";
    next.tracks = {{0x9999, ":iPod_Control:Music:F09:N.mp3", ""}};
    TrackDbLayout where;
    auto image = make_track_db(next, &where);
    // Overwrites the word 12 bytes into the name object with 100, so this database supplies no
    // name; ID and tracks must still be replaced while the earlier name stays.
    put_le32(image, where.name_object + 12, 100); // not a title: the name is not supplied
    put("iTunesDB", image);
    ASSERT_GT(db.Read(folder().c_str()), 0);
    EXPECT_EQ(42u, db.GetDeviceID());
    EXPECT_EQ("Ana's Player", db.GetiPodName());
    EXPECT_EQ("", db.GetLocationByID(0x1111));
    EXPECT_EQ("/iPod_Control/Music/F09/N.mp3", db.GetLocationByID(0x9999));

    // A failed read leaves no stale tracks behind.
    put("iTunesDB", std::vector<uint8_t>(image.begin(), image.begin() + 200));
    EXPECT_LE(db.Read(folder().c_str()), 0);
    EXPECT_EQ("", db.GetLocationByID(0x9999));
}

TEST_F(ReadTest, DebugInfoPrintsEveryLocation) {
    put("iTunesDB", make_track_db(small_spec()));
    CiPodDBControl db;
    ASSERT_GT(db.Read(folder().c_str()), 0);
    // debug_info writes to standard output, which gtest captures here; each location must appear
    // in slash form followed by a newline.
    testing::internal::CaptureStdout();
    db.debug_info();
    const std::string out = testing::internal::GetCapturedStdout();
    for (const auto& track : small_spec().tracks) {
        EXPECT_NE(std::string::npos, out.find(slashed(track.location) + "\n"));
    }
}

// Four threads look up ID 0x1111 and the name while the main thread rereads two databases 40
// times; b has 2001 tracks so each of its reads takes long enough to overlap the lookups. Both
// databases hold 0x1111 with different locations, so any answer other than those two, or an empty
// name, is counted as bad.
TEST_F(ReadTest, LookupsWhileReReading) {
    const auto spec_a = small_spec();
    TrackDbContent spec_b;
    spec_b.tracks = numbered_tracks(2000);
    spec_b.tracks.push_back({0x1111, ":B:1111", ""});
    const auto a = dir / "a";
    const auto b = dir / "b";
    write_file(a / "iTunesDB", make_track_db(spec_a));
    write_file(b / "iTunesDB", make_track_db(spec_b));
    CiPodDBControl db;
    ASSERT_GT(db.Read(a.c_str()), 0);

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                const std::string loc = db.GetLocationByID(0x1111);
                if (loc != "/iPod_Control/Music/F01/X.mp3" && loc != "/B/1111") {
                    ++bad;
                }
                if (db.GetiPodName().empty()) {
                    ++bad;
                }
            }
        });
    }
    for (int i = 0; i < 40; ++i) {
        // Odd rounds read a and even rounds read b, starting with b.
        EXPECT_GT(db.Read((i % 2 ? a : b).c_str()), 0);
    }
    stop = true;
    for (auto& t : readers) {
        t.join();
    }
    EXPECT_EQ(0, bad);
}

// ID 5 appears twice: the first location is kept and the second dropped, giving 2 entries. A
// location without a leading colon gets no leading slash.
TEST(TrackRecords, LocationsDuplicatesAndSectionTypes) {
    TrackDbContent content;
    content.tracks = {{5, ":a:first", ""}, {5, ":a:second", "dup"}, {6, "no:leading", "x"}};
    iPod_mhbd db;
    ASSERT_GT(parse(db, make_track_db(content)), 0);
    EXPECT_EQ("/a/first", db.get_location_by_ID(5));
    EXPECT_EQ("no/leading", db.get_location_by_ID(6));
    EXPECT_EQ(2u, db.locations().size());

    // Section type 6 holds tracks too; without the skipped section as well.
    content.track_section_type = 6;
    content.album_section = false;
    ASSERT_GT(parse(db, make_track_db(content)), 0);
    EXPECT_EQ("/a/first", db.get_location_by_ID(5));

    // Any other type is skipped whole.
    content.track_section_type = 3;
    // With type 3 the track section is skipped, so the earlier parse's locations do not survive
    // into this one.
    ASSERT_GT(parse(db, make_track_db(content)), 0);
    EXPECT_EQ(0u, db.locations().size());
}

// Each repetition is 11 bytes, so the location runs to 24 + 440 + 4 = 468 bytes, far past the name
// limit; it must come back whole.
TEST(TrackRecords, LongLocationIsKeptWhole) {
    // Longer than the 126 bytes the name is cut to, with two- and four-byte characters.
    std::string location = ":iPod_Control:Music:F07:";
    for (int i = 0; i < 40; ++i) {
        location += "Caf\xC3\xA9 \xF0\x9F\x8E\xB5 ";
    }
    location += ".mp3";
    TrackDbContent content;
    content.tracks = {{77, location, "t"}};
    iPod_mhbd db;
    ASSERT_GT(parse(db, make_track_db(content)), 0);
    EXPECT_EQ(slashed(location), db.get_location_by_ID(77));

    // A zero unit ends the text.
    content.tracks = {{78, std::string(":a:b\0:c", 7), ""}};
    ASSERT_GT(parse(db, make_track_db(content)), 0);
    EXPECT_EQ("/a/b", db.get_location_by_ID(78));
}

TEST(TrackRecords, DeviceNameIsCutAtACharacterBoundaryHoweverLong) {
    TrackDbContent content;
    iPod_mhbd db;
    // 512 units, 1024 bytes: accepted and cut to at most 126 bytes of whole characters.
    std::string name;
    // 512 three-byte UTF-8 characters are 512 UTF-16 units, 1024 bytes in the database.
    for (int i = 0; i < 512; ++i) {
        name += "\xE4\xB8\xAD";
    }
    content.device_name = name;
    ASSERT_GT(parse(db, make_track_db(content)), 0);
    EXPECT_LE(db.ipod_name().size(), 126u);
    // A multiple of 3 shows that no character was split; at most 42 characters fit in 126 bytes.
    EXPECT_EQ(0u, db.ipod_name().size() % 3);
    EXPECT_EQ(name.substr(0, db.ipod_name().size()), db.ipod_name());

    // Longer still, even to an odd byte: the database is read, the name cut the same way.
    for (const std::size_t bytes : {1024u, 1025u, 1200u, 70000u}) {
        // The raw UTF-16 bytes are given directly, so 1025 leaves half a unit at the end, and
        // 70000 bytes is far beyond the other sizes.
        content.device_name_utf16.assign(bytes, 'A');
        EXPECT_GT(parse(db, make_track_db(content)), 0) << bytes;
        EXPECT_FALSE(db.ipod_name().empty()) << bytes;
        EXPECT_LE(db.ipod_name().size(), 126u) << bytes;
    }
}

TEST(TrackRecords, StructuralFaultsFailTheRead) {
    TrackDbContent content;
    content.tracks = numbered_tracks(4);
    TrackDbLayout where;
    const auto image = make_track_db(content, &where);
    ASSERT_EQ(static_cast<int64_t>(image.size()), parse(image));

    // The list's header and tracks no longer add up to the section.
    auto fewer = image;
    // The count becomes 3 while four tracks follow, so the list no longer fills its section.
    put_le32(fewer, where.track_list + 8, 3);
    EXPECT_EQ(-1, parse(fewer));

    // A first playlist without a data object.
    content.name_object = false;
    EXPECT_EQ(-1, parse(make_track_db(content)));

    // A track claiming more data objects than it holds does not walk into the next track.
    auto objects = image;
    // The first track claims 3 data objects; reading them would run into the next track, so the
    // parse fails instead.
    put_le32(objects, where.tracks[0] + 12, 3);
    EXPECT_EQ(-1, parse(objects));

    auto tag = image;
    tag[0] = 'x';
    EXPECT_EQ(-1, parse(tag));
    auto upper = image;
    // An upper-case tag is accepted, so the tag comparison ignores case.
    std::copy_n("MHBD", 4, upper.begin());
    EXPECT_GT(parse(upper), 0);
}

// Every header-length field (at +4) and total-length field (at +8) is set to 0, 1, values near the
// 32-bit limits, and all ones; each must give -1 rather than a crash or a read outside the copy.
TEST(TrackRecords, HostileLengthsFailCleanly) {
    TrackDbContent content;
    content.tracks = numbered_tracks(3);
    TrackDbLayout where;
    const auto image = make_track_db(content, &where);
    struct Field {
        const char* what;
        size_t offset;
    };
    const std::vector<Field> fields = {
        {"db header", 4},
        {"db total", 8},
        {"album section header", where.track_section - 0x60 - 0x5C + 4},
        {"album section total", where.track_section - 0x60 - 0x5C + 8},
        {"track section header", where.track_section + 4},
        {"track section total", where.track_section + 8},
        {"track list header", where.track_list + 4},
        {"track list count", where.track_list + 8},
        {"track header", where.tracks[1] + 4},
        {"track total", where.tracks[1] + 8},
        {"title header", where.tracks[1] + content.track_header_length + 4},
        {"title total", where.tracks[1] + content.track_header_length + 8},
        {"location header", where.locations[1] + 4},
        {"location total", where.locations[1] + 8},

        {"playlist section total", where.playlist_section + 8},
        {"playlist list header", where.playlist_section + 0x60 + 4},
        {"playlist header", where.playlist + 4},
        {"playlist total", where.playlist + 8},
        {"name header", where.name_object + 4},
        {"name total", where.name_object + 8},
    };
    for (const auto& field : fields) {
        for (uint32_t value : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
            auto bad = image;
            put_le32(bad, field.offset, value);
            EXPECT_EQ(-1, parse(bad)) << field.what << " = " << value;
        }
    }
    // String lengths past their data object.
    for (size_t offset : {where.locations[1] + 28, where.name_object + 28}) {
        // The first value is derived from the object's own total length, read 20 bytes before the
        // string-length field, so the string ends just past the object; the other two are far out
        // of range.
        for (uint32_t value : {get_le32(image, offset + 8 - 28) - 39, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            auto bad = image;
            put_le32(bad, offset, value);
            EXPECT_EQ(-1, parse(bad)) << offset << " = " << value;
        }
    }
}

TEST(TrackRecords, EveryTruncationFails) {
    TrackDbContent content;
    content.tracks = numbered_tracks(2);
    const auto image = make_track_db(content);
    // Every proper prefix, from 0 bytes up to one byte short, must fail.
    for (size_t len = 0; len < image.size(); ++len) {
        EXPECT_EQ(-1, parse(std::vector<uint8_t>(image.begin(), image.begin() + len))) << len;
    }
    // Bytes after the database's total length are not part of it.
    auto longer = image;
    // Parsing stops at the database's own total length and returns it, ignoring the 100 trailing
    // bytes.
    longer.resize(image.size() + 100, 0xCC);
    EXPECT_EQ(static_cast<int64_t>(image.size()), parse(longer));
}

TEST(TrackRecords, DataObjectOnItsOwn) {
    TrackDbContent content;
    content.tracks = {{1, ":iPod_Control:Music:F01:\xC3\xA9.mp3", "Title"}};
    TrackDbLayout where;
    const auto image = make_track_db(content, &where);
    const size_t at = where.locations[0];
    const size_t total = get_le32(image, at + 8);
    const std::vector<uint8_t> object(image.begin() + static_cast<long>(at),
                                      image.begin() + static_cast<long>(at + total));
    iPod_mhod location;
    // A location object parsed alone returns its total length and the slash form of its text; one
    // byte short fails.
    EXPECT_EQ(static_cast<int64_t>(total), location.parse(object.data(), object.size()));
    EXPECT_EQ("/iPod_Control/Music/F01/\xC3\xA9.mp3", location.location);
    EXPECT_EQ(-1, location.parse(object.data(), object.size() - 1));

    // Any other type is measured, not read.
    const size_t title_at = where.tracks[0] + content.track_header_length;
    iPod_mhod title;
    EXPECT_EQ(static_cast<int64_t>(get_le32(image, title_at + 8)),
              title.parse(image.data() + title_at, image.size() - title_at));
    EXPECT_EQ("", title.location);
}

// IDs are shifted up 32 bits so their low halves are all zero, and 5000 inserts force the map to
// grow.
TEST(LocationMap, ManyEntriesGrowAndKeepTheFirst) {
    iPodLocationMap map;
    EXPECT_EQ("", map.find(1));
    for (uint64_t id = 0; id < 5000; ++id) {
        EXPECT_TRUE(map.insert(id << 32, "/loc/" + std::to_string(id)));
    }
    // A second insert for an existing ID returns false and leaves the first location in place.
    EXPECT_FALSE(map.insert(7ull << 32, "/other"));
    EXPECT_EQ(5000u, map.size());
    EXPECT_EQ("/loc/7", map.find(7ull << 32));
    EXPECT_EQ("/loc/0", map.find(0));
    EXPECT_FALSE(map.contains(5000ull << 32));
    size_t visited = 0;
    map.for_each([&](uint64_t id, std::string_view location) {
        // Counts entries whose location matches their own ID; all 5000 must match.
        visited += location == "/loc/" + std::to_string(id >> 32);
    });
    EXPECT_EQ(5000u, visited);
    map.clear();
    EXPECT_EQ(0u, map.size());
    EXPECT_EQ("", map.find(7ull << 32));
}

// Alternates a compressed 500-track database with the plain small one over two rounds; after the
// small read, the big database's last track must be gone.
TEST_F(ReadTest, AlternatingFormsAndSizesReadAlike) {
    // Each read reuses the last one's storage; a shorter database must not see the rest.
    TrackDbContent big;
    big.tracks = numbered_tracks(500);
    const auto big_image = make_track_db(big);
    const auto small_image = make_track_db(small_spec());
    const auto small_dir = dir / "small";
    const auto big_dir = dir / "big";
    write_file(small_dir / "iTunesDB", small_image);
    write_file(big_dir / "iTunesCDB", compress_track_db(big_image));
    CiPodDBControl db;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(static_cast<int>(big_image.size()), db.Read(big_dir.c_str()));
        EXPECT_EQ(slashed(big.tracks[499].location), db.GetLocationByID(big.tracks[499].id));
        EXPECT_EQ(static_cast<int>(small_image.size()), db.Read(small_dir.c_str()));
        EXPECT_EQ("", db.GetLocationByID(big.tracks[499].id));
        EXPECT_EQ("/iPod_Control/Music/F01/X.mp3", db.GetLocationByID(0x1111));
    }
}
