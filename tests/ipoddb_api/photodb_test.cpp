/*
 * Checks that the photo database record tree reads and writes faithfully, and that CPhotoDBControl
 * reads, edits and rewrites database files. Record tests build byte images with photo_database
 * from a PhotoDbContent description. They parse the image into a CPhoto_mhfd, write it back with
 * write_tree, and inspect bytes or fields. Controller tests use a fresh temporary directory each:
 * write_file the fixture, Read, query or modify, Write, then Read again with a second controller.
 * Truncated, corrupted, duplicated and deeply nested inputs must make parse return -1 or a length
 * no larger than it was given.
 */
#include "ipoddb_api/PhotoDB.h"
#include "ipoddb_api/PhotoDBControl.h"
#include "ipoddb_api/photo_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace velmora::fixtures;
using velmora::test::FileSizeLimit;
using velmora::test::slot;

namespace {

// Builds three images, 100 to 102, each with one reference into format 1024 and one into 1036;
// offsets step by 1000 and 100 with sizes to match, so the slots are packed end to end. Only image
// 100 has a source name, and the single album lists all three IDs. Tests copy this and change
// single fields.
PhotoDbContent three_photos() {
    PhotoDbContent content;
    // Out of ID order on purpose.
    content.photos = {{102, 7, {slot(1024, 2000, 1000), slot(1036, 200, 100)}, {}},
                      {100, 5, {slot(1024, 0, 1000), slot(1036, 0, 100)}, {":DCIM:a.jpg"}},
                      {101, 6, {slot(1024, 1000, 1000), slot(1036, 100, 100)}, {}}};
    content.albums = {{100, 101, 102}};
    content.file_formats = {1024, 1036};
    content.header_value32 = 1;
    return content;
}

// Writes into a 1 MiB scratch buffer, then shrinks it to the count write returns. A non-positive
// count fails the test and yields an empty vector, so later comparisons fail instead of reading
// stale bytes.
std::vector<uint8_t> write_tree(CPhoto_mhfd& root) {
    std::vector<uint8_t> out(1 << 20);
    const int n = root.write(out.data(), out.size());
    EXPECT_GT(n, 0);
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
}

// Offsets come back in the order the image keeps its containers, not sorted by format; the delete
// test depends on this for photo 103.
std::vector<uint32_t> offsets_of(CPhotoDBControl& db, uint32_t id) {
    _PhotoInfo info;
    EXPECT_EQ(db.GetPhotoInfoByID(id, &info), 0);
    std::vector<uint32_t> out;
    for (const auto& t : info.thumbnails) {
        out.push_back(t->offset);
    }
    return out;
}

} // namespace

// Parsing must consume every byte, both of the fixture and of what was written from it. The first
// write may differ from the fixture, so only the second generation is compared with the first:
// writing must reach a fixed point after one pass.
TEST(PhotoRecords, ParseWriteParseGivesTheSameTree) {
    for (uint32_t extra : {0u, 16u}) {
        auto content = three_photos();
        content.extra_header = extra;
        const auto bytes = photo_database(content);
        CPhoto_mhfd first;
        ASSERT_EQ(first.parse(bytes.data(), bytes.size()), int(bytes.size()));
        const auto written = write_tree(first);
        CPhoto_mhfd second;
        ASSERT_EQ(second.parse(written.data(), written.size()), int(written.size()));
        EXPECT_EQ(write_tree(second), written);

        CPhoto_mhii* img = second.image_list()->GetPhotoByID(101);
        ASSERT_NE(img, nullptr);
        // The fixture's 64-bit value for image 101 must survive two round trips unchanged.
        EXPECT_EQ(img->kept20, 0x0102030405060708ull + 101);
        EXPECT_EQ(img->value48, 6u);
        EXPECT_EQ(img->kept28[4], 1014u);
        ASSERT_EQ(img->GetChildrenCount(), 2u);
        const CPhoto_mhni& ni = *img->mhods[1]->mhni;
        EXPECT_EQ(ni.format_id, 1036u);
        EXPECT_EQ(ni.offset, 100u);
        EXPECT_EQ(ni.width, 320);
        EXPECT_EQ(ni.height, 240);
        ASSERT_NE(ni.file_name(), nullptr);
        // The name is stored as UTF-16 with no terminator counted: 21 characters give 42 bytes.
        EXPECT_EQ(ni.file_name()->text.size(), 2 * std::strlen(":Thumbs:F1036_1.ithmb"));
        EXPECT_EQ(second.album_list()->albums[0]->items.size(), 3u);
        EXPECT_EQ(second.album_list()->albums[0]->kept20, 0x11u);
        EXPECT_EQ(second.file_list()->GetMhifNumber(), 2u);
    }
}

TEST(PhotoRecords, WrittenLayout) {
    auto content = three_photos();
    content.unknown_section = true;
    content.album_container = true;
    const auto bytes = photo_database(content);
    CPhoto_mhfd root;
    ASSERT_EQ(root.parse(bytes.data(), bytes.size()), int(bytes.size()));
    const auto out = write_tree(root);

    // Fixed header, three sections, the 64-bit field most significant byte first.
    EXPECT_EQ(std::memcmp(out.data(), "mhfd", 4), 0);
    // The header length field at byte 4 is little-endian; its low byte is 132 on this write.
    EXPECT_EQ(out[4], 132);
    EXPECT_EQ(out[20], 3);
    const uint8_t one_be[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    // header_value32 is 1 in the fixture, so bytes 32 to 39 read seven zeros and then 1.
    EXPECT_EQ(std::memcmp(out.data() + 32, one_be, 8), 0);
    // The unknown section is gone.
    const std::string text(out.begin(), out.end());
    // The fixture's unknown section carries the text "junk"; finding it nowhere shows the whole
    // section was skipped on write.
    EXPECT_EQ(text.find("junk"), std::string::npos);
    // Images come back in ID order.
    std::vector<uint32_t> ids;
    // Each "mhii" tag marks an image record; its ID is read from two little-endian bytes at offset
    // 16, enough for IDs near 100.
    for (size_t at = text.find("mhii"); at != std::string::npos; at = text.find("mhii", at + 4)) {
        ids.push_back(out[at + 16] | out[at + 17] << 8);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{100, 101, 102}));
    // The album's container is dropped and its count says so.
    const size_t album = text.find("mhba");
    ASSERT_NE(album, std::string::npos);
    EXPECT_EQ(out[album + 12], 1);
    // A string with two trailing zeros counts them in its length.
    const size_t name = text.find("mhod", album);
    // Only the low two bytes of the string's total length are read; the value is far below 65536.
    const uint32_t total = out[name + 8] | out[name + 9] << 8;
    EXPECT_EQ(out[name + 15], 2);
    // 44 = a 24-byte record header, a 12-byte string header, 6 bytes for "Album0" and the 2 zero
    // bytes.
    EXPECT_EQ(total, 24u + 12u + 6u + 2u); // "Album0"
}

TEST(PhotoRecords, HostileInputFailsCleanly) {
    const auto good = photo_database(three_photos());
    // Every truncation either fails or reads a shorter, whole database.
    for (size_t n = 0; n < good.size(); ++n) {
        CPhoto_mhfd root;
        // The result must be at most n: either -1, or a whole database shorter than the bytes
        // given, never more than was offered. For n = 0 that means 0 or less.
        EXPECT_LT(root.parse(good.data(), n), int(n) + 1);
    }
    // memcpy stores the value in host byte order, which matches the file's little-endian fields
    // only on a little-endian host.
    auto corrupt = [&](size_t at, uint32_t value) {
        auto bad = good;
        std::memcpy(bad.data() + at, &value, 4);
        CPhoto_mhfd root;
        return root.parse(bad.data(), bad.size());
    };
    EXPECT_EQ(corrupt(4, 8), -1);                         // header shorter than the minimum
    EXPECT_EQ(corrupt(4, 0xFFFFFFF0u), -1);               // header past the end
    EXPECT_EQ(corrupt(8, uint32_t(good.size()) + 1), -1); // total past the end
    const std::string text(good.begin(), good.end());
    // At offset 8 of the image list sits its child count, unlike the root, where offset 8 is the
    // total length.
    EXPECT_EQ(corrupt(text.find("mhli") + 8, 0x7FFFFFFF), -1); // huge child count
    // A broken thumbnail reference is dropped; its container and the database still read.
    for (auto [field, value] : {std::pair{8, 0xFFFFFFFFu}, std::pair{12, 100000u}}) {
        auto bad = good;
        std::memcpy(bad.data() + text.find("mhni") + field, &value, 4);
        CPhoto_mhfd root;
        ASSERT_EQ(root.parse(bad.data(), bad.size()), int(bad.size()));
        EXPECT_EQ(root.image_list()->GetPhotoByID(102)->mhods[0]->mhni, nullptr);
    }
    // A second image under an ID already taken.
    auto dup = three_photos();
    // Index 1 is image 100; giving it ID 102 yields two records with ID 102, and the whole parse
    // fails.
    dup.photos[1].id = 102;
    const auto dup_bytes = photo_database(dup);
    CPhoto_mhfd root;
    EXPECT_EQ(root.parse(dup_bytes.data(), dup_bytes.size()), -1);
}

TEST(PhotoRecords, ContainerInsideReferenceIsRefused) {
    // mhod(2) > mhni > mhod(2) > ... would nest as deep as the file is long.
    std::vector<uint8_t> b;
    // Appends v little-endian, the order the record fields use.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            b.push_back(uint8_t(v >> (8 * i)));
        }
    };
    const int depth = 20000;
    for (int i = 0; i < depth; ++i) {
        // Each pair is 72 bytes, and its totals cover the rest of the chain: for i = 0 the mhod
        // claims 20000 * 72 = 1,440,000 bytes and its mhni 1,439,976. The mhni child count of 1
        // makes the next mhod its child.
        const uint32_t remaining = uint32_t((depth - i) * (24 + 48));
        b.insert(b.end(), {'m', 'h', 'o', 'd'});
        u32(24);
        u32(remaining);
        u32(2);
        u32(0);
        u32(0);
        b.insert(b.end(), {'m', 'h', 'n', 'i'});
        u32(48);
        u32(remaining - 24);
        u32(1);
        for (int k = 0; k < 8; ++k) {
            u32(0);
        }
    }
    CPhoto_mhod top;
    // The whole chain must still be consumed, so the refusal drops the reference without failing
    // the parse.
    ASSERT_EQ(top.parse(b.data(), b.size()), int(b.size()));
    EXPECT_EQ(top.mhni, nullptr); // its reference held a container, so it was dropped
}

TEST(PhotoRecords, AddAndListAlbums) {
    CPhoto_mhli images;
    // On an empty list, AddPhoto(0) picks 100. After an explicit 101 it picks 102, one past the
    // highest, while an ID already taken returns nullptr.
    EXPECT_EQ(images.AddPhoto(0)->id, 100u);
    images.AddPhoto(101);
    EXPECT_EQ(images.AddPhoto(101), nullptr);
    EXPECT_EQ(images.AddPhoto(0)->id, 102u);
    EXPECT_EQ(images.GetPhoto(1)->id, 101u);
    EXPECT_EQ(images.GetPhoto(3), nullptr);
    // Index 3 is past the three images, so deletion fails; deleting index 0 leaves two.
    EXPECT_FALSE(images.DeletePhoto(3, true, false));
    EXPECT_TRUE(images.DeletePhoto(0, true, false));
    EXPECT_EQ(images.GetChildrenCount(), 2u);

    CPhoto_mhla albums;
    // On an empty album list, adding creates album 0, named by a single string "Photo" with
    // encoding 1. Index 3 names no album, so adding there fails; removing ID 7 a second time also
    // fails.
    EXPECT_EQ(albums.add_photo_byID(7, 0), 0);
    ASSERT_EQ(albums.albums.size(), 1u);
    ASSERT_EQ(albums.albums[0]->mhods.size(), 1u);
    EXPECT_EQ(albums.albums[0]->mhods[0]->encoding, 1u);
    EXPECT_EQ(std::string(albums.albums[0]->mhods[0]->text.begin(),
                          albums.albums[0]->mhods[0]->text.end()),
              "Photo");
    EXPECT_EQ(albums.add_photo_byID(8, 3), -1);
    EXPECT_EQ(albums.remove_photo_byID(7), 0);
    EXPECT_EQ(albums.remove_photo_byID(7), -1);
}

TEST(PhotoRecords, ClearedImagesLeaveNothingBehind) {
    for (bool empty_map : {false, true}) {
        const auto bytes = photo_database(three_photos());
        CPhoto_mhfd root;
        ASSERT_EQ(root.parse(bytes.data(), bytes.size()), int(bytes.size()));
        CPhoto_mhli& images = *root.image_list();
        // Both flag values must end in the same state. The tree is then written, so no stale
        // reference to a cleared image may remain, and ID assignment restarts at 100.
        images.ClearImage(empty_map);
        ASSERT_EQ(images.GetChildrenCount(), 0u) << empty_map;
        EXPECT_EQ(images.GetPhotoByID(101), nullptr);
        EXPECT_EQ(images.GetPhoto(0), nullptr);
        CPhoto_mhfd again;
        const auto written = write_tree(root);
        ASSERT_EQ(again.parse(written.data(), written.size()), int(written.size()));
        EXPECT_EQ(again.image_list()->GetChildrenCount(), 0u);
        EXPECT_EQ(images.AddPhoto(0)->id, 100u);
    }
}

// Members are initialised in declaration order, so dir must come before db, which is built from
// it.
class PhotoDBControlTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path db = dir / "Photo Database";
    CPhotoDBControl control;
};

TEST_F(PhotoDBControlTest, ReadsPhotoInformation) {
    write_file(db, photo_database(three_photos()));
    ASSERT_GT(control.Read(db.c_str()), 0);
    EXPECT_EQ(control.GetPhotoNumber(), 3);
    // Index 0 is ID 100 although the fixture lists 102 first, so indexes follow ID order; index 3
    // is past the end and gives 0.
    EXPECT_EQ(control.GetPhotoIDbyIndex(0), 100u);
    EXPECT_EQ(control.GetPhotoIDbyIndex(3), 0u);
    EXPECT_EQ(control.GetIthumbFileNumber(), 2);

    _PhotoInfo info;
    ASSERT_EQ(control.GetPhotoInfoByIndex(2, &info), 0);
    EXPECT_EQ(info.id, 102u);
    EXPECT_EQ(info.value48, 7u);
    ASSERT_EQ(info.thumbnails.size(), 2u);
    EXPECT_EQ(info.thumbnails[0]->format_id, 1024u);
    EXPECT_EQ(info.thumbnails[0]->offset, 2000u);
    EXPECT_EQ(info.thumbnails[0]->image_size2, 1000u);
    // Element 1 is zero, so name holds each UTF-16 unit as little-endian bytes: ':' and then its
    // zero high byte.
    EXPECT_EQ(info.thumbnails[0]->name[0], ':');
    EXPECT_EQ(info.thumbnails[0]->name[1], 0);

    _SourcePhotoInfo src;
    ASSERT_EQ(control.GetSourcePhotoInfoByID(100, &src), 0);
    EXPECT_STREQ(src.path, ":DCIM:a.jpg");
    // Only thumbnail-file names: no source path, still an answer.
    ASSERT_EQ(control.GetSourcePhotoInfoByID(101, &src), 0);
    EXPECT_STREQ(src.path, "");
    EXPECT_EQ(control.GetSourcePhotoInfoByID(999, &src), -1);
}

TEST_F(PhotoDBControlTest, LongNamesAreCutAndTerminated) {
    auto content = three_photos();
    content.photos[1].refs[0].name = std::string(400, 'n');
    content.photos[1].source_names = {std::string(400, 's')};
    write_file(db, photo_database(content));
    ASSERT_GT(control.Read(db.c_str()), 0);
    _PhotoInfo info;
    ASSERT_EQ(control.GetPhotoInfoByID(100, &info), 0);
    // The 400-character name is cut so that 'n' still sits at element 252 while 253 and 254 stay
    // zero. The source path is cut to fit its array with a terminator.
    EXPECT_EQ(info.thumbnails[0]->name[253], 0); // last unit stays zero
    EXPECT_EQ(info.thumbnails[0]->name[254], 0);
    EXPECT_EQ(info.thumbnails[0]->name[252], 'n');
    _SourcePhotoInfo src;
    ASSERT_EQ(control.GetSourcePhotoInfoByID(100, &src), 0);
    EXPECT_LT(std::strlen(src.path), sizeof(src.path));
}

TEST_F(PhotoDBControlTest, AddedPhotoReadsBackAsGiven) {
    _PhotoInfo in;
    auto t = std::make_unique<_thumbnail>();
    t->format_id = 1024;
    t->offset = 4096;
    t->image_size = t->image_size2 = 153600;
    t->width = 320;
    t->height = 240;
    t->hpad2 = 40;
    t->vpad2 = 6;
    const char16_t name[] = u":Thumbs:F1024_1.ithmb";
    std::memcpy(t->name, name, sizeof(name));
    in.thumbnails.push_back(std::move(t));
    // The controller was never Read, and AddPhoto and Write still succeed; the first photo gets ID
    // 100.
    ASSERT_EQ(control.AddPhoto(&in), 0);
    ASSERT_GT(control.Write(db.c_str()), 0);

    CPhotoDBControl again;
    ASSERT_GT(again.Read(db.c_str()), 0);
    _PhotoInfo out;
    ASSERT_EQ(again.GetPhotoInfoByIndex(0, &out), 0);
    ASSERT_EQ(out.thumbnails.size(), 1u);
    const _thumbnail& o = *out.thumbnails[0];
    EXPECT_EQ(o.offset, 4096u);
    EXPECT_EQ(o.image_size2, 153600u);
    EXPECT_EQ(o.width, 320u);
    EXPECT_EQ(o.height, 240u);
    EXPECT_EQ(o.hpad2, 40u);
    EXPECT_EQ(o.vpad2, 6u);
    EXPECT_EQ(std::memcmp(o.name, name, sizeof(name)), 0);
    EXPECT_EQ(out.id, 100u);
}

TEST_F(PhotoDBControlTest, DeleteLowersEveryLaterReferenceInItsOwnFile) {
    // Photo 101 keeps its containers in the other order, and the two files have slots of
    // different sizes: pairing references by position would move the wrong ones.
    PhotoDbContent content;
    content.photos = {{100, 0, {slot(1024, 0, 1000), slot(1036, 0, 100)}, {}},
                      {101, 0, {slot(1036, 100, 100), slot(1024, 1000, 1000)}, {}},
                      {102, 0, {slot(1024, 2000, 1000)}, {}},
                      {103, 0, {slot(1036, 200, 100), slot(1024, 3000, 1000)}, {}}};
    content.albums = {{100, 101, 102, 103}};
    write_file(db, photo_database(content));
    ASSERT_GT(control.Read(db.c_str()), 0);

    // Removing 101 frees 100 bytes at 100 in the 1036 file and 1000 bytes at 1000 in the 1024
    // file. Only later references in the same file move: 102 goes from 2000 to 1000, 103 from 200
    // to 100 and from 3000 to 2000. Image 100, before both gaps, stays at 0.
    ASSERT_EQ(control.DeletePhotoByID(101), 0);
    EXPECT_EQ(offsets_of(control, 100), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(offsets_of(control, 102), (std::vector<uint32_t>{1000}));
    EXPECT_EQ(offsets_of(control, 103), (std::vector<uint32_t>{100, 2000}));

    // Index 0 is now ID 100, at offset 0 in both files: 102 drops by 1000 to 0, and 103 drops by
    // 100 and by 1000.
    ASSERT_EQ(control.DeletePhotoByIndex(0), 0);
    EXPECT_EQ(offsets_of(control, 102), (std::vector<uint32_t>{0}));
    EXPECT_EQ(offsets_of(control, 103), (std::vector<uint32_t>{0, 1000}));
    EXPECT_EQ(control.DeletePhotoByID(101), -1);
}

TEST_F(PhotoDBControlTest, DeletingAPhotoNoAlbumHeldSucceeds) {
    auto content = three_photos();
    content.albums = {{100}};
    write_file(db, photo_database(content));
    ASSERT_GT(control.Read(db.c_str()), 0);
    // Image 101 belongs to no album, and deleting it must still succeed.
    EXPECT_EQ(control.DeletePhotoByID(101), 0);
    EXPECT_EQ(control.GetPhotoNumber(), 2);
    EXPECT_EQ(control.ClearPhoto(), 0);
    EXPECT_EQ(control.GetPhotoNumber(), 0);
}

TEST_F(PhotoDBControlTest, WriteAfterFailedReadRefuses) {
    auto bytes = photo_database(three_photos());
    bytes[bytes.size() / 2] ^= 0xFF;
    bytes.resize(bytes.size() - 10); // the header's length now passes the end
    write_file(db, bytes);
    // After Read fails on a damaged file, Write refuses, and the damaged bytes stay exactly as
    // they were on disk.
    EXPECT_EQ(control.Read(db.c_str()), -1);
    EXPECT_EQ(control.Write(db.c_str()), -1);
    EXPECT_EQ(read_file(db), bytes);
    // A database that is not there loses nothing: a new one may be written.
    CPhotoDBControl fresh;
    // A missing file also fails Read, but here Write is allowed to create a new database.
    EXPECT_EQ(fresh.Read((dir / "missing").c_str()), -1);
    EXPECT_GT(fresh.Write((dir / "new").c_str()), 0);
    EXPECT_EQ(control.Read(nullptr), -1);
    EXPECT_EQ(control.Write(nullptr), -1);
}

TEST_F(PhotoDBControlTest, FailedWriteLeavesTheOldDatabaseWhole) {
    const auto old_bytes = photo_database(three_photos());
    write_file(db, old_bytes);
    ASSERT_GT(control.Read(db.c_str()), 0);
    control.DeletePhotoByID(100);
    const size_t files_before = velmora::test::count_files(dir.path());
    {
        // The limit lives only inside this block, so the Write after it runs without it and stores
        // the pending delete.
        FileSizeLimit limit(256); // the new database stops after 256 bytes
        EXPECT_EQ(control.Write(db.c_str()), -1);
    }
    // The old file is byte for byte intact and no extra file remains, so the failed Write never
    // touched the real path.
    EXPECT_EQ(read_file(db), old_bytes);
    EXPECT_EQ(velmora::test::count_files(dir.path()), files_before); // no temporary left
    EXPECT_GT(control.Write(db.c_str()), 0);
    EXPECT_NE(read_file(db), old_bytes);
}

TEST_F(PhotoDBControlTest, LargeDatabaseIsWrittenWhole) {
    // 12 MiB: above the 8 MiB where writes once stopped, as a device with many photos has.
    auto content = three_photos();
    // 12 << 20 is 12,582,912 bytes of opaque data.
    content.opaque_bytes = 12u << 20;
    const auto old_bytes = photo_database(content);
    write_file(db, old_bytes);
    ASSERT_EQ(control.Read(db.c_str()), int(old_bytes.size()));
    ASSERT_EQ(control.DeletePhotoByID(101), 0);
    const int written = control.Write(db.c_str());
    ASSERT_GT(written, 12 << 20);
    CPhotoDBControl again;
    // A fresh Read must return exactly the count Write reported, showing the whole file reached
    // the disk.
    EXPECT_EQ(again.Read(db.c_str()), written);
    EXPECT_EQ(again.GetPhotoNumber(), 2);
}
