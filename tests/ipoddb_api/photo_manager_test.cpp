/*
 * Tests CPhotoManager, which adds pictures to a device folder (a Photos folder holding a Thumbs
 * folder and a "Photo Database" file), writes its database, exports stored thumbnails and deletes
 * photos. A Device fixture builds that folder tree in a temporary directory. Each test creates a
 * manager over the Thumbs folder for a model number, adds generated gradient pictures, and then
 * checks the thumbnail files, the database reread from disk and the exported pictures. A
 * parameterized suite runs add, export and delete once per pixel family and compares pictures by
 * mean absolute difference. Other tests load hand-written databases with out-of-range or
 * path-escaping references, or force failures through a file-size rlimit, an immutable flag or a
 * directory standing in for a file, and check that files and photo counts stay as they were.
 */
#include "ipoddb_api/PhotoManager.h"
#include "ipoddb_api/photo_test_support.h"
#include "ipoddb_api/thumbnail_pixels.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>
#include <map>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora::fixtures;
using velmora::test::FileSizeLimit;
using velmora::test::slot;
namespace fs = std::filesystem;

namespace {

// Each instance owns a fresh TempDir. Members are initialised in declaration order, so photos,
// thumbs and db can all derive from dir. The constructor creates Photos/Thumbs but never the
// database file.
struct Device {
    TempDir dir;
    fs::path photos = dir / "Photos";
    fs::path thumbs = photos / "Thumbs";
    fs::path db = photos / "Photo Database";
    Device() { fs::create_directories(thumbs); }
    // Builds a thumbnail file name with the format zero-padded to four digits: 1024 gives
    // Thumbs/F1024_1.ithmb, and 300 would give F0300_1.ithmb.
    fs::path ithmb(uint32_t format) const {
        char name[32];
        std::snprintf(name, sizeof(name), "F%04u_1.ithmb", format);
        return thumbs / name;
    }
    // Create takes the Thumbs folder, not Photos. Tests expect null for unusable folders, so
    // callers assert non-null where that matters.
    std::unique_ptr<CPhotoManager> manager(int model) const {
        return CPhotoManager::Create(thumbs.c_str(), model);
    }
};

// A stored thumbnail of one format, read back through its own layout.
Picture stored_thumbnail(const Device& d, uint32_t id, uint32_t format) {
    // The database is read from disk by a separate control rather than the manager, so only what
    // Write stored is seen.
    CPhotoDBControl db;
    EXPECT_GT(db.Read(d.db.c_str()), 0);
    _PhotoInfo info;
    EXPECT_EQ(db.GetPhotoInfoByID(id, &info), 0);
    // Only the first entry with the wanted format is decoded; entries of other formats are
    // skipped.
    for (const auto& t : info.thumbnails) {
        if (t->format_id != format) {
            continue;
        }
        const auto bytes = read_file(d.ithmb(format));
        // The offset is widened to 64 bits before adding the size, so a huge offset cannot wrap
        // past this bound check.
        EXPECT_LE(uint64_t(t->offset) + t->image_size2, bytes.size());
        CImage image;
        const auto* row = CPhotoManager::FindThumbnail(format);
        // Decoding uses the width and height from the format table, not any size recorded in the
        // database entry.
        EXPECT_EQ(decode_thumbnail(image, pixel_kind(format), bytes.data() + t->offset,
                                   t->image_size2, int(row->width), int(row->height)),
                  1);
        // The pixels pass through a PNG file so that they load the same way as exported pictures.
        const fs::path out = d.dir / "stored.png";
        EXPECT_EQ(image.saveImage(out.c_str(), FIF_PNG), 1);
        return load_picture(out);
    }
    // Records the failure but still returns an empty Picture, so the caller's comparisons run and
    // report too.
    ADD_FAILURE() << "no thumbnail of format " << format;
    return {};
}

// One row of the parameterized suite: a model, one format that model stores, and how closely the
// result must match.
struct Family {
    const char* name;
    int model;
    uint32_t format;
    int width, height; // of the source picture, shaped like the format
    bool exported;     // the format SaveImageByID picks for this model
    double limit;      // largest mean absolute difference accepted
};

// Only the YUV422Interlaced row has exported false, so it alone is checked by decoding the stored
// thumbnail file instead of calling SaveImageByID.
const Family kFamilies[] = {
    {"RGB565", 14, 1024, 640, 480, true, 5.0},
    {"RGB565Swapped", 12, 1023, 704, 528, true, 5.0},
    {"RGB565SwappedTurned", 2, 1020, 660, 528, true, 5.0},
    {"RGB555", 24, 3008, 1280, 960, true, 6.0},
    {"RGB32", 25, 1064, 640, 480, true, 3.0},
    {"YUV422Interlaced", 22, 1067, 1080, 720, false, 6.0},
    {"Jpeg", 30, 4005, 800, 600, true, 4.0},
};

// An empty fixture; its parameters come from kFamilies.
class PhotoFamilies : public ::testing::TestWithParam<Family> {};

} // namespace

TEST_P(PhotoFamilies, AddExportDelete) {
    const Family& fam = GetParam();
    Device d;
    auto manager = d.manager(fam.model);
    ASSERT_NE(manager, nullptr);
    const auto* row = CPhotoManager::FindThumbnail(fam.format);
    // For format 4005 the expected size is the source size, because that format keeps the source
    // JPEG itself; every other format expects the table row's size.
    const int tw = fam.format == 4005 ? fam.width : int(row->width);
    const int th = fam.format == 4005 ? fam.height : int(row->height);
    std::vector<Picture> expected;
    // Seeds 1 to 3 give three different gradients, so that each photo's picture can be told apart
    // from its neighbour's.
    for (int seed = 1; seed <= 3; ++seed) {
        const Picture src = gradient_picture(fam.width, fam.height, seed);
        const fs::path file = d.dir / ("p" + std::to_string(seed) + ".jpg");
        save_picture(src, file, FIF_JPEG);
        ASSERT_EQ(manager->AddPhoto(file.c_str()), 0);
        // The expected picture is resized from the JPEG as saved on disk rather than from src, so
        // JPEG loss in the source is not counted against the limit.
        expected.push_back(resized(load_picture(file), tw, th));
    }
    // The test requires Write to return a positive value and the manager to report three photos
    // afterwards.
    ASSERT_GT(manager->Write(d.db.c_str()), 0);
    ASSERT_EQ(manager->GetPhotoNumber(), 3);

    // Each call overwrites the same export.jpg or stored.png, so every result is loaded before the
    // next call.
    auto picture_of = [&](uint32_t id) {
        if (!fam.exported) {
            return stored_thumbnail(d, id, fam.format);
        }
        const fs::path out = d.dir / "export.jpg";
        EXPECT_EQ(manager->SaveImageByID(out.c_str(), id, FIF_JPEG), 0);
        return load_picture(out);
    };
    std::vector<Picture> before;
    for (int i = 0; i < 3; ++i) {
        before.push_back(picture_of(manager->GetPhotoIDbyIndex(i)));
        // Every picture must stay within the family limit of its expected image, and each must
        // differ from the previous one by more than 10.0, which shows the slots were not mixed up.
        EXPECT_LT(mean_abs_diff(before.back(), expected[size_t(i)]), fam.limit) << "photo " << i;
        if (i > 0) {
            EXPECT_GT(mean_abs_diff(before[size_t(i)], before[size_t(i) - 1]), 10.0);
        }
    }

    // Deleting the middle photo leaves the others' pictures as they were.
    uint64_t size_before = 0, size_after = 0;
    // The total size is taken before and after deleting, and it must shrink once the middle photo
    // is gone.
    ASSERT_EQ(manager->GetPhotoSize(&size_before), 0);
    // IDs are captured before the delete because indexes shift afterwards: the former index 2
    // becomes index 1.
    const uint32_t first = manager->GetPhotoIDbyIndex(0), last = manager->GetPhotoIDbyIndex(2);
    ASSERT_EQ(manager->DeletePhotoByIndex(1), 0);
    ASSERT_GT(manager->Write(d.db.c_str()), 0);
    ASSERT_EQ(manager->GetPhotoNumber(), 2);
    ASSERT_EQ(manager->GetPhotoSize(&size_after), 0);
    EXPECT_LT(size_after, size_before);
    // The 0.5 bound is far below every family limit, so the kept photos must read back almost
    // exactly as before the delete.
    EXPECT_LT(mean_abs_diff(picture_of(first), before[0]), 0.5);
    EXPECT_LT(mean_abs_diff(picture_of(last), before[2]), 0.5);
}

// Each instance is named after its family, such as PhotoFamilies/AddExportDelete/Jpeg.
INSTANTIATE_TEST_SUITE_P(EveryPixelFamily, PhotoFamilies, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

// A null pointer, an empty string, a missing path, a regular file and a 301-character path made of
// one 300-character component must each yield null; only the existing Thumbs directory yields a
// manager.
TEST(PhotoManager, FactoryRefusesBadFolders) {
    Device d;
    EXPECT_EQ(CPhotoManager::Create(nullptr, 14), nullptr);
    EXPECT_EQ(CPhotoManager::Create("", 14), nullptr);
    EXPECT_EQ(CPhotoManager::Create((d.dir / "missing").c_str(), 14), nullptr);
    write_file(d.dir / "file", std::string("x"));
    EXPECT_EQ(CPhotoManager::Create((d.dir / "file").c_str(), 14), nullptr);
    EXPECT_EQ(CPhotoManager::Create(("/" + std::string(300, 'a')).c_str(), 14), nullptr);
    EXPECT_NE(CPhotoManager::Create(d.thumbs.c_str(), 14), nullptr);
}

// Format 1092 has no row. The rows for 3009, 1009 and 4010 are checked field by field.
TEST(PhotoManager, FormatTables) {
    EXPECT_EQ(CPhotoManager::FindThumbnail(1092), nullptr);
    EXPECT_EQ(CPhotoManager::FindThumbnail(3009)->width, 160u);
    EXPECT_EQ(CPhotoManager::FindThumbnail(3009)->bytes, 40960u);
    EXPECT_EQ(CPhotoManager::FindThumbnail(1009)->format_id, 1009u);
    EXPECT_EQ(CPhotoManager::FindThumbnail(4010)->height, 166u);
    // The first 55 rows of thumbnail_info_table must be strictly ascending by format_id, with no
    // duplicates and no reordering.
    for (size_t i = 1; i < 55; ++i) {
        EXPECT_LT(CPhotoManager::thumbnail_info_table[i - 1].format_id,
                  CPhotoManager::thumbnail_info_table[i].format_id);
    }
    _PhotoInfo info;
    // Model 29 maps to seven thumbnail formats, while models 16, 37 and -1 each return -1.
    ASSERT_EQ(CPhotoManager::GetIthumbFileInfo(&info, 29), 0);
    EXPECT_EQ(info.thumbnails.size(), 7u);
    EXPECT_EQ(CPhotoManager::GetIthumbFileInfo(&info, 16), -1);
    EXPECT_EQ(CPhotoManager::GetIthumbFileInfo(&info, 37), -1);
    EXPECT_EQ(CPhotoManager::GetIthumbFileInfo(&info, -1), -1);
}

// For each of these models AddPhoto returns -1 and adds no photo.
TEST(PhotoManager, ModelOutsideTheTableAddsNothing) {
    Device d;
    save_picture(gradient_picture(64, 48, 1), d.dir / "p.png", FIF_PNG);
    for (int model : {-1, 37, 1000, 35 /* only formats without a known size */}) {
        auto manager = d.manager(model);
        EXPECT_EQ(manager->AddPhoto((d.dir / "p.png").c_str()), -1) << model;
        EXPECT_EQ(manager->GetPhotoNumber(), 0);
    }
    // count_files walks the tree recursively, so a stray file in any subfolder would also fail
    // this check.
    EXPECT_EQ(velmora::test::count_files(d.thumbs), 0u);
}

// Model 14 writes 1019 at 720x480, yet the export comes out at 320x240, so the 1019 file is not
// the one exported.
TEST(PhotoManager, ExportChoosesTheLargestExportableThumbnail) {
    Device d;
    auto manager = d.manager(14); // 1019 720x480, 1015, 1024 320x240, 1036
    save_picture(gradient_picture(640, 480, 1), d.dir / "p.png", FIF_PNG);
    ASSERT_EQ(manager->AddPhoto((d.dir / "p.png").c_str()), 0);
    // The 1019 file exists, which shows the 320x240 result comes from skipping 1019, not from 1019
    // being absent.
    ASSERT_TRUE(fs::exists(d.ithmb(1019)));
    const fs::path out = d.dir / "out.png";
    ASSERT_EQ(manager->SaveImageByIndex(out.c_str(), 0, FIF_PNG), 0);
    const Picture p = load_picture(out);
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 240);
    // Index 1 holds no photo yet, so this export returns -1.
    EXPECT_EQ(manager->SaveImageByIndex(out.c_str(), 1, FIF_PNG), -1);
    // The second photo takes the formats of the first; slots follow each other.
    ASSERT_EQ(manager->AddPhoto((d.dir / "p.png").c_str()), 0);
    // Two photos at 320x240 with two bytes per pixel make 2 × 153600 = 307200 bytes, with the
    // slots back to back and no gap.
    EXPECT_EQ(fs::file_size(d.ithmb(1024)), 2u * 320 * 240 * 2);
    // Slots are as long as the table says, larger than the pixels where it says so.
    Device t;
    // A second Device keeps the model 24 files apart from those of model 14.
    auto touch = t.manager(24);
    ASSERT_EQ(touch->AddPhoto((d.dir / "p.png").c_str()), 0);
    // The file lengths follow the table's byte counts (40960 for 3009 and 8192 for 3004), even
    // where the pixels need fewer bytes.
    EXPECT_EQ(fs::file_size(t.ithmb(3009)), 40960u);
    EXPECT_EQ(fs::file_size(t.ithmb(3004)), 8192u);
}

TEST(PhotoManager, JpegThumbnailIsTheSourceFileAndNeverOverwritten) {
    Device d;
    auto manager = d.manager(30);
    save_picture(gradient_picture(800, 600, 2), d.dir / "p.jpg", FIF_JPEG);
    const auto source = read_file(d.dir / "p.jpg");
    // Take the names the next photo would get.
    std::srand(42);
    std::string two = std::to_string(std::rand());
    two = two.size() == 1 ? "0" + two : two.substr(0, 2);
    const fs::path folder = d.thumbs / ("F" + two);
    fs::create_directories(folder);
    const long now = long(std::time(nullptr));
    // Files named for this second and the next two are written beforehand with "keep", so a clock
    // tick during the add is covered as well.
    for (long n = now; n < now + 3; ++n) {
        write_file(folder / (std::to_string(n) + ".jpg"), std::string("keep"));
    }
    // Reseeding here makes the manager draw the same number and so aim at the folder just filled.
    std::srand(42);
    ASSERT_EQ(manager->AddPhoto((d.dir / "p.jpg").c_str()), 0);
    for (long n = now; n < now + 3; ++n) {
        EXPECT_EQ(read_file(folder / (std::to_string(n) + ".jpg")),
                  std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    }
    const fs::path out = d.dir / "out.jpg";
    ASSERT_EQ(manager->SaveImageByIndex(out.c_str(), 0, FIF_JPEG), 0);
    // The export must match the source JPEG byte for byte.
    EXPECT_EQ(read_file(out), source);
    _SourcePhotoInfo info;
    EXPECT_EQ(manager->GetPhotoInfoByIndex(0, &info), 0);

    // A PNG source is saved as a JPEG picture.
    save_picture(gradient_picture(800, 600, 3), d.dir / "p.png", FIF_PNG);
    ASSERT_EQ(manager->AddPhoto((d.dir / "p.png").c_str()), 0);
    ASSERT_EQ(manager->SaveImageByIndex(out.c_str(), 1, FIF_JPEG), 0);
    // FreeImage_GetFileType reads the file's content, so this confirms that the PNG source was
    // exported as real JPEG data and not only given a .jpg name.
    EXPECT_EQ(FreeImage_GetFileType(out.c_str(), 0), FIF_JPEG);
}

namespace {

// A device whose database was written by hand, holding one thumbnail reference.
struct HandMadeDevice : Device {
    // A manager for model 14 that has read the hand-made database.
    std::unique_ptr<CPhotoManager> m;
    // Writes a database holding one photo with ID 100 in one album, then creates the manager and
    // reads it. The thumbnail file itself is left to each test.
    explicit HandMadeDevice(PhotoRef ref) {
        PhotoDbContent content;
        content.photos = {{100, 0, {ref}, {}}};
        content.albums = {{100}};
        write_file(db, photo_database(content));
        m = CPhotoManager::Create(thumbs.c_str(), 14);
        EXPECT_GT(m->Read(db.c_str()), 0);
    }
    // Exports photo 100 as out.png and returns the manager's status.
    int save() { return m->SaveImageByID((dir / "out.png").c_str(), 100, FIF_PNG); }
};

// A reference to format 4005 under the given name, with size 4 to match the four-byte files the
// tests write.
PhotoRef jpeg(const std::string& name) {
    PhotoRef r;
    r.format = 4005;
    r.size = 4;
    r.name = name;
    return r;
}

} // namespace

TEST(PhotoManager, HostileThumbnailReferencesFailCleanly) {
    {
        // 153600 bytes is exactly 320 × 240 × 2, the slot for one 1024 thumbnail.
        HandMadeDevice d(slot(1024, 0, 153600));
        EXPECT_EQ(d.save(), -1); // no thumbnail file
        // 153599 bytes leaves the slot one byte short of its end, so the export returns -1.
        write_file(d.ithmb(1024), std::vector<uint8_t>(153600 - 1));
        EXPECT_EQ(d.save(), -1); // file one byte short
        write_file(d.ithmb(1024), std::vector<uint8_t>(153600));
        EXPECT_EQ(d.save(), 0);
    }
    {
        // Although the file is large enough, the declared size of 1000 is smaller than the 153600
        // bytes the pixels need. The export fails and leaves no out.png.
        HandMadeDevice d(slot(1024, 0, 1000)); // fewer bytes than its pixels
        write_file(d.ithmb(1024), std::vector<uint8_t>(153600));
        EXPECT_EQ(d.save(), -1);
        EXPECT_FALSE(fs::exists(d.dir / "out.png"));
    }
    {
        // 0xFFFFFF00 is 4294967040. Adding 153600 gives 4295120640, which in 32 bits wraps to
        // 153344, an end inside the file. The test expects -1 regardless.
        HandMadeDevice d(slot(1024, 0xFFFFFF00u, 153600)); // past the file's end
        write_file(d.ithmb(1024), std::vector<uint8_t>(153600));
        EXPECT_EQ(d.save(), -1);
    }
    {
        // Format 1081 has no decoding layout here, and no file is written for it.
        HandMadeDevice d(slot(1081, 0, 640 * 480 * 2)); // a format without a layout
        EXPECT_EQ(d.save(), -1);
    }
    {
        // A size the database cannot mean: refused before anything is read.
        HandMadeDevice d(slot(1024, 0, 104857601));
        // stdout is captured so the test can find the diagnostic text that the refusal prints.
        testing::internal::CaptureStdout();
        EXPECT_EQ(d.save(), -1);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("it's data maybe wrong"),
                  std::string::npos);
    }
}

// 104857600 is exactly 100 MiB, one byte below the size refused above, so it is the largest size
// that is read.
TEST(PhotoManager, ThumbnailOfTheLargestAcceptedSizeIsRead) {
    HandMadeDevice d(slot(1024, 0, 104857600));
    // A sparse file: the length without the disk space.
    write_file(d.ithmb(1024), std::vector<uint8_t>{});
    // Extending an empty file with resize_file sets its length without writing any data.
    fs::resize_file(d.ithmb(1024), 104857600);
    EXPECT_EQ(d.save(), 0);
}

TEST(PhotoManager, JpegNamesCannotLeaveTheDevice) {
    // Names use ':' as the separator. Each of these either climbs out of Thumbs, mixes in '/', is
    // empty or is just "..", and each must fail.
    for (const char* name : {":Thumbs:..:..:secret.jpg", ":Thumbs:F01/../x.jpg", "", ":.."}) {
        HandMadeDevice d(jpeg(name));
        // A readable secret.jpg is placed beside Photos, so a name that escaped to it would find a
        // file there. The -1 shows it was not read.
        write_file(d.photos.parent_path() / "secret.jpg", std::string("\xFF\xD8xx"));
        EXPECT_EQ(d.save(), -1) << name;
    }
    {
        // The thumbs folder is found by its last component: "/Thumbs/Thumbs" cuts at the
        // second, "/ThumbsOld" is no thumbs folder at all.
        HandMadeDevice d(jpeg(":Thumbs:F01:1.jpg"));
        // With the manager created over Thumbs/Thumbs, the name resolves from the inner Thumbs
        // folder and exports the "ok" file.
        fs::create_directories(d.thumbs / "Thumbs");
        write_file(d.thumbs / "Thumbs" / "F01" / "1.jpg", std::string("\xFF\xD8ok"));
        auto m = CPhotoManager::Create((d.thumbs / "Thumbs").c_str(), 14);
        ASSERT_GT(m->Read(d.db.c_str()), 0);
        ASSERT_EQ(m->SaveImageByID((d.dir / "out.jpg").c_str(), 100, FIF_JPEG), 0);
        EXPECT_EQ(read_file(d.dir / "out.jpg"), std::vector<uint8_t>({0xFF, 0xD8, 'o', 'k'}));
        fs::create_directories(d.photos / "ThumbsOld");
        // A folder named ThumbsOld is not taken as a Thumbs folder, so the same name does not
        // resolve and the export returns -1.
        auto old = CPhotoManager::Create((d.photos / "ThumbsOld").c_str(), 14);
        ASSERT_GT(old->Read(d.db.c_str()), 0);
        EXPECT_EQ(old->SaveImageByID((d.dir / "out2.jpg").c_str(), 100, FIF_JPEG), -1);
    }
}

TEST(PhotoManager, FailedAppendLeavesThumbnailFilesAndDatabaseAsTheyWere) {
    // The first photo names a small format first and a large one second.
    PhotoDbContent content;
    // Photo 100 references a 4100-byte slot of 1036 (50 × 41 × 2) followed by a 153600-byte slot
    // of 1024.
    content.photos = {{100, 0, {slot(1036, 0, 50 * 41 * 2), slot(1024, 0, 320 * 240 * 2)}, {}}};
    content.albums = {{100}};
    Device d;
    write_file(d.db, photo_database(content));
    // Distinct fill bytes let the tests see whether either file was changed.
    std::vector<uint8_t> small(50 * 41 * 2, 0x11), large(320 * 240 * 2, 0x22);
    write_file(d.ithmb(1036), small);
    write_file(d.ithmb(1024), large);
    auto manager = d.manager(14);
    ASSERT_GT(manager->Read(d.db.c_str()), 0);
    save_picture(gradient_picture(640, 480, 1), d.dir / "p.png", FIF_PNG);
    {
        // 1036 is appended, then 1024 cannot grow: the device is full.
        FileSizeLimit limit(100000);
        // The 1024 file is already 153600 bytes, beyond the 100000 limit, so its append fails,
        // while the 1036 file (4100 + 4100 bytes) could grow. Both files must then be back to
        // their earlier bytes.
        EXPECT_EQ(manager->AddPhoto((d.dir / "p.png").c_str()), -1);
    }
    EXPECT_EQ(read_file(d.ithmb(1036)), small);
    EXPECT_EQ(read_file(d.ithmb(1024)), large);
    EXPECT_EQ(manager->GetPhotoNumber(), 1);
    // Once the limit is lifted, the same add succeeds, so the failed one left nothing that blocks
    // it.
    ASSERT_EQ(manager->AddPhoto((d.dir / "p.png").c_str()), 0);
    EXPECT_EQ(manager->GetPhotoNumber(), 2);
}

TEST(PhotoManager, ThumbnailsAreAppended) {
    Device d;
    // Model 22 stores format 1067, the interlaced family.
    auto manager = d.manager(22);
    save_picture(gradient_picture(720, 480, 1), d.dir / "p.png", FIF_PNG);
    ASSERT_EQ(manager->AddPhoto((d.dir / "p.png").c_str()), 0);
    const auto first = read_file(d.ithmb(1067));
    // The inode is compared so that the test knows the file was grown in place rather than
    // replaced by a new file.
    struct stat before {};
    ::stat(d.ithmb(1067).c_str(), &before);
    ASSERT_EQ(manager->AddPhoto((d.dir / "p.png").c_str()), 0);
    struct stat after {};
    ::stat(d.ithmb(1067).c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino); // the same file, grown
    const auto grown = read_file(d.ithmb(1067));
    // The second add doubles the file, and its first half keeps the first photo's bytes.
    ASSERT_EQ(grown.size(), 2 * first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), grown.begin()));
}

// A device of model 14 (thumbnail formats 1019, 1015, 1024, 1036) holding count photos.
static std::unique_ptr<CPhotoManager> withPhotos(const Device& d, int count) {
    auto manager = d.manager(14);
    save_picture(gradient_picture(640, 480, 1), d.dir / "p.png", FIF_PNG);
    for (int i = 0; i < count; ++i) {
        // The same picture is added each time, so every photo's thumbnails have the same size.
        EXPECT_EQ(manager->AddPhoto((d.dir / "p.png").c_str()), 0);
    }
    return manager;
}

TEST(PhotoManager, FailedDeleteLeavesThumbnailFilesAsTheyWere) {
    Device d;
    auto manager = withPhotos(d, 3);
    const auto f1019 = read_file(d.ithmb(1019)), f1024 = read_file(d.ithmb(1024));
    const size_t files = velmora::test::count_files(d.thumbs);
    {
        FileSizeLimit limit(100000); // the shortened 1019 file cannot be written whole
        EXPECT_EQ(manager->DeletePhotoByIndex(0), -1);
    }
    EXPECT_EQ(read_file(d.ithmb(1019)), f1019);
    EXPECT_EQ(read_file(d.ithmb(1024)), f1024);
    // The file count must be unchanged, so the failed delete left no partial or temporary file
    // behind.
    EXPECT_EQ(velmora::test::count_files(d.thumbs), files);
    EXPECT_EQ(manager->GetPhotoNumber(), 3);
    // An ID that names no photo returns -1.
    EXPECT_EQ(manager->DeletePhotoByID(999), -1);
}

TEST(PhotoManager, DeleteSeveralClearAndSize) {
    Device d;
    auto manager = d.manager(14);
    for (int seed = 1; seed <= 4; ++seed) {
        save_picture(gradient_picture(640, 480, seed), d.dir / "p.png", FIF_PNG);
        ASSERT_EQ(manager->AddPhoto((d.dir / "p.png").c_str()), 0);
    }
    const fs::path keep = d.dir / "keep.png";
    // Photo index 2 is exported before the deletes so that the survivor can be compared with it
    // afterwards.
    ASSERT_EQ(manager->SaveImageByIndex(keep.c_str(), 2, FIF_PNG), 0);
    // An empty list is refused. The list {3, 9} is refused as a whole, because index 9 has no
    // photo, and all four photos remain.
    EXPECT_EQ(manager->DeletePhotosByindexs({}), -1);
    EXPECT_EQ(manager->DeletePhotosByindexs({3, 9}), -1); // one index has no photo
    EXPECT_EQ(manager->GetPhotoNumber(), 4);
    // Unsorted and repeated indexes are accepted: removing {0, 1, 3} from four photos leaves the
    // former index 2.
    ASSERT_EQ(manager->DeletePhotosByindexs({3, 0, 1, 0}), 0);
    ASSERT_EQ(manager->GetPhotoNumber(), 1);
    // One 1024 slot remains: 320 × 240 × 2 = 153600 bytes.
    EXPECT_EQ(fs::file_size(d.ithmb(1024)), 320u * 240 * 2);
    const fs::path out = d.dir / "out.png";
    ASSERT_EQ(manager->SaveImageByIndex(out.c_str(), 0, FIF_PNG), 0);
    EXPECT_EQ(read_file(out), read_file(keep));

    uint64_t size = 0;
    ASSERT_EQ(manager->GetPhotoSize(&size), 0);
    // GetPhotoSize must equal the sum of the four thumbnail file lengths for model 14.
    EXPECT_EQ(size, fs::file_size(d.ithmb(1019)) + fs::file_size(d.ithmb(1015)) +
                        fs::file_size(d.ithmb(1024)) + fs::file_size(d.ithmb(1036)));
    ASSERT_EQ(manager->ClearPhoto(), 0);
    EXPECT_EQ(manager->GetPhotoNumber(), 0);
    // ClearPhoto removes the thumbnail files, not just their slots.
    EXPECT_FALSE(fs::exists(d.ithmb(1024)));
}

TEST(PhotoManager, DeleteInALargeDatabaseKeepsEveryPhotosThumbnail) {
    constexpr uint32_t bytes = 320 * 240 * 2;
    PhotoDbContent content;
    content.photos = {{100, 0, {slot(1024, 0, bytes)}, {}},
                      {101, 0, {slot(1024, bytes, bytes)}, {}},
                      {102, 0, {slot(1024, 2 * bytes, bytes)}, {}}};
    content.albums = {{100, 101, 102}};
    // 12 << 20 is 12582912 bytes of filler, so the database is large and both Read and Write must
    // report more than that.
    content.opaque_bytes = 12u << 20; // a 12 MiB database
    Device d;
    write_file(d.db, photo_database(content));
    std::vector<uint8_t> file;
    for (uint8_t fill : {0x10, 0x11, 0x12}) {
        file.insert(file.end(), bytes, fill);
    }
    write_file(d.ithmb(1024), file);

    auto manager = d.manager(14);
    ASSERT_GT(manager->Read(d.db.c_str()), 12 << 20);
    // The middle photo is deleted, so the photo after it, 102, has a slot past the removed one.
    ASSERT_EQ(manager->DeletePhotoByID(101), 0);
    ASSERT_GT(manager->Write(d.db.c_str()), 12 << 20);

    // Every photo left still finds its own pixels.
    CPhotoDBControl db;
    ASSERT_GT(db.Read(d.db.c_str()), 0);
    ASSERT_EQ(db.GetPhotoNumber(), 2);
    const auto stored = read_file(d.ithmb(1024));
    // Each remaining photo's slot must be filled entirely with its own byte, wherever its offset
    // now points.
    for (const auto& [id, fill] : {std::pair{100u, 0x10}, std::pair{102u, 0x12}}) {
        _PhotoInfo info;
        ASSERT_EQ(db.GetPhotoInfoByID(id, &info), 0);
        const _thumbnail& t = *info.thumbnails.front();
        ASSERT_LE(uint64_t{t.offset} + t.image_size2, stored.size()) << id;
        EXPECT_EQ(
            std::count(stored.begin() + t.offset, stored.begin() + t.offset + t.image_size2, fill),
            bytes)
            << id;
    }
}

TEST(PhotoManager, AClearThatFailsHalfWayRemovesNothing) {
    Device d;
    auto manager = withPhotos(d, 1);
    ASSERT_GT(manager->Write(d.db.c_str()), 0);
    const auto f1019 = read_file(d.ithmb(1019)), f1015 = read_file(d.ithmb(1015));
    // The third file cannot be removed, as when the device goes in the middle.
    fs::remove(d.ithmb(1024));
    fs::create_directories(d.ithmb(1024) / "held");

    // ClearPhoto returns -1 and keeps the photo, and the files it met earlier keep their bytes.
    EXPECT_EQ(manager->ClearPhoto(), -1);
    EXPECT_EQ(manager->GetPhotoNumber(), 1);
    EXPECT_EQ(read_file(d.ithmb(1019)), f1019);
    EXPECT_EQ(read_file(d.ithmb(1015)), f1015);
    EXPECT_TRUE(fs::exists(d.ithmb(1036)));
    // Three regular files remain (1019, 1015 and 1036); the 1024 path and "held" are directories
    // and are not counted.
    EXPECT_EQ(velmora::test::count_files(d.thumbs), 3u); // nothing else left behind
}

// Marks a file immutable, so that it can be neither replaced nor renamed, as on a device that
// went away mid-write; false where the file system or the user may not.
static bool setImmutable(const fs::path& path, bool on) {
    // A read-only descriptor is enough for the flag ioctls, since they do not write to the file's
    // content.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    // The current flags are read first, so only the immutable bit changes and all other flags keep
    // their values.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

TEST(PhotoManager, ADeleteThatFailsHalfWayLeavesEveryThumbnailFile) {
    Device d;
    auto manager = withPhotos(d, 2);
    std::map<uint32_t, std::vector<uint8_t>> before;
    // These are the four formats of model 14, with two photos' slots in each file.
    for (uint32_t format : {1019u, 1015u, 1024u, 1036u}) {
        before[format] = read_file(d.ithmb(format));
    }
    // The shortened files replace the old ones in format order; the third cannot be replaced.
    if (!setImmutable(d.ithmb(1024), true)) {
        GTEST_SKIP() << "this file system or user cannot make a file immutable";
    }
    const int deleted = manager->DeletePhotoByIndex(0);
    // The flag is cleared before any assertion, so that TempDir can still remove the file if the
    // test stops early.
    setImmutable(d.ithmb(1024), false);

    EXPECT_EQ(deleted, -1);
    EXPECT_EQ(manager->GetPhotoNumber(), 2);
    for (const auto& [format, bytes] : before) {
        EXPECT_EQ(read_file(d.ithmb(format)), bytes) << format;
    }
    EXPECT_EQ(velmora::test::count_files(d.thumbs), 4u); // nothing else left behind
    // Once the flag is gone, the same delete succeeds and the 1024 file shrinks to one slot, half
    // its earlier length.
    ASSERT_EQ(manager->DeletePhotoByIndex(0), 0);
    EXPECT_EQ(fs::file_size(d.ithmb(1024)), before[1024].size() / 2);
    // The old files wait for the database that drops the photo; once it is written, they go.
    ASSERT_GT(manager->Write(d.db.c_str()), 0);
    // After Write, four files remain, so the replaced files were not left beside the new ones.
    EXPECT_EQ(velmora::test::count_files(d.thumbs), 4u);
}

TEST(PhotoManager, ADeleteWhoseDatabaseCannotBeWrittenLeavesThumbnailsMatchingTheStoredOne) {
    constexpr uint32_t bytes = 320 * 240 * 2;
    PhotoDbContent content;
    content.photos = {{100, 0, {slot(1024, 0, bytes)}, {}},
                      {101, 0, {slot(1024, bytes, bytes)}, {}},
                      {102, 0, {slot(1024, 2 * bytes, bytes)}, {}}};
    content.albums = {{100, 101, 102}};
    Device d;
    write_file(d.db, photo_database(content));
    std::vector<uint8_t> file;
    for (uint8_t fill : {0x10, 0x11, 0x12}) {
        file.insert(file.end(), bytes, fill);
    }
    write_file(d.ithmb(1024), file);

    auto manager = d.manager(14);
    ASSERT_GT(manager->Read(d.db.c_str()), 0);
    // The database cannot be replaced, as on a device pulled out or gone read-only.
    if (!setImmutable(d.db, true)) {
        GTEST_SKIP() << "this file system or user cannot make a file immutable";
    }
    // Refusing the delete or its write are both sound; cutting the thumbnails alone is not.
    manager->DeletePhotoByID(101);
    const int written = manager->Write(d.db.c_str());
    // The flag is cleared before the assertion, so that cleanup can still remove the database.
    setImmutable(d.db, false);
    ASSERT_EQ(written, -1);

    // The device keeps the database it had: every photo of it still finds its own pixels.
    CPhotoDBControl db;
    // The database on disk still holds three photos, so the thumbnail file must still hold all
    // three slots, including 101's slot of 0x11 bytes.
    ASSERT_GT(db.Read(d.db.c_str()), 0);
    ASSERT_EQ(db.GetPhotoNumber(), 3);
    const auto stored = read_file(d.ithmb(1024));
    for (const auto& [id, fill] :
         {std::pair{100u, 0x10}, std::pair{101u, 0x11}, std::pair{102u, 0x12}}) {
        _PhotoInfo info;
        ASSERT_EQ(db.GetPhotoInfoByID(id, &info), 0);
        const _thumbnail& t = *info.thumbnails.front();
        ASSERT_LE(uint64_t{t.offset} + t.image_size2, stored.size()) << id;
        EXPECT_EQ(
            std::count(stored.begin() + t.offset, stored.begin() + t.offset + t.image_size2, fill),
            bytes)
            << id;
    }
}

TEST(PhotoManager, APictureReachedThroughALinkOnTheComputerIsAdded) {
    // The picture to add is the user's own file on the computer, not a device file: a picture
    // folder kept elsewhere and linked into the home folder is common.
    Device d;
    auto manager = d.manager(14);
    save_picture(gradient_picture(640, 480, 3), d.dir / "real.png", FIF_PNG);
    // A symlink is made to the real picture, and AddPhoto through the link must succeed and add
    // one photo.
    fs::create_symlink(d.dir / "real.png", d.dir / "linked.png");
    EXPECT_EQ(manager->AddPhoto((d.dir / "linked.png").c_str()), 0);
    EXPECT_EQ(manager->GetPhotoNumber(), 1);
}
