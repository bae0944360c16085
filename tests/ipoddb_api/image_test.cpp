/*
 * Tests CImage, which reads picture files, converts them to the pixel layouts thumbnails use
 * (RGB565, RGB555, interlaced YUV 4:2:2, RGBx888), rescales them with padding or cropping, saves
 * them, and fails on bad input. The fixture keeps one CImage and a temporary directory:
 * load_source writes a gradient PNG and reads it into the image, and current saves the image's
 * present state as PNG and loads it back for comparison. Tests call restart between conversions to
 * start again from the picture that was read, and restart fails when no picture was read.
 */
#include "ipoddb_api/PhotoManager.h"
#include "ipoddb_api/image.h"
#include "ipoddb_api/photo_test_support.h"
#include "ipoddb_api/thumbnail_pixels.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <set>

using namespace velmora::fixtures;

namespace {

struct ImageTest : ::testing::Test {
    TempDir dir;
    CImage image;

    // A picture file of the given size for the image to read.
    Picture load_source(int width, int height, int seed = 1) {
        // The seed names the file, so sources of different seeds do not overwrite each other.
        Picture p = gradient_picture(width, height, seed);
        const auto path = dir / ("src" + std::to_string(seed) + ".png");
        save_picture(p, path, FIF_PNG);
        EXPECT_EQ(image.readImageFile(path.c_str()), 1);
        return p;
    }
    Picture current() {
        const auto path = dir / "out.png";
        EXPECT_EQ(image.saveImage(path.c_str(), FIF_PNG), 1);
        return load_picture(path);
    }
};

// Copies the top-left width by height block of p.
Picture crop(const Picture& p, int width, int height) {
    Picture out{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        std::copy_n(p.at(0, y), size_t(width) * 3, &out.rgb[size_t(y) * width * 3]);
    }
    return out;
}

} // namespace

// Every pixel format of every model: a thumbnail read back is the picture it was made of.
TEST_F(ImageTest, EveryFormatOfEveryModelReadsBackAsWritten) {
    std::set<uint32_t> formats;
    // Collects the distinct format IDs from every model's list; each list ends at a 0 entry and
    // may itself be null.
    for (const uint32_t* list : CPhotoManager::ipod_artwork_info_table) {
        for (; list != nullptr && *list != 0; ++list) {
            formats.insert(*list);
        }
    }
    int checked = 0;
    for (uint32_t f : formats) {
        const auto* row = CPhotoManager::FindThumbnail(f);
        const PixelKind kind = pixel_kind(f);
        // Formats with no size row, no known pixel kind, or JPEG pixels cannot be round-tripped
        // this way.
        if (row == nullptr || kind == PixelKind::None || kind == PixelKind::Jpeg) {
            continue;
        }
        SCOPED_TRACE("format " + std::to_string(f));
        const int w = int(row->width), h = int(row->height);
        const Picture src = load_source(w, h, int(f % 7));
        // Starting at -1 shows that encode_thumbnail writes both paddings; a source of the exact
        // size needs none.
        int hpad = -1, vpad = -1;
        const auto px = encode_thumbnail(image, kind, w, h, &hpad, &vpad);
        ASSERT_EQ(px.size(), pixel_bytes(kind, w, h));
        EXPECT_EQ(hpad, 0);
        EXPECT_EQ(vpad, 0);
        ASSERT_EQ(decode_thumbnail(image, kind, px.data(), px.size(), w, h), 1);
        Picture back = current();
        ASSERT_EQ(back.width, w);
        ASSERT_EQ(back.height, h);
        if (w == 80 && h == 79) {
            // Drawn at 76x75 in a white frame.
            EXPECT_EQ(back.at(79, 78)[0], 255);
            EXPECT_LT(mean_abs_diff(crop(back, 76, 75), resized(src, 76, 75)), 8.0);
        } else {
            EXPECT_LT(mean_abs_diff(back, src), 6.0);
        }
        ++checked;
    }
    // At least 24 formats must have been checked, so an empty or shrunken table cannot pass
    // silently.
    EXPECT_GE(checked, 24);
}

TEST_F(ImageTest, PixelLayouts) {
    Picture red{2, 2, {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0}};
    save_picture(red, dir / "red.png", FIF_PNG);
    ASSERT_EQ(image.readImageFile((dir / "red.png").c_str()), 1);

    uint32_t size = 0;
    ASSERT_EQ(image.conv_RGB565(), 1);
    // Red in RGB565 is 0xF800; without swapping, each pixel is stored low byte first as 00 F8, and
    // with swapping, F8 comes first.
    EXPECT_EQ(image.getBMP(&size, false),
              (std::vector<uint8_t>{0, 0xF8, 0, 0xF8, 0, 0xF8, 0, 0xF8}));
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(image.getBMP(&size, true)[0], 0xF8);
    ASSERT_TRUE(image.restart());
    ASSERT_EQ(image.conv_RGB555(), 1);
    EXPECT_EQ(image.getBMP555(&size, false)[1], 0xFC); // 7C00 with the top bit
    // Red is red in 4:2:2 too: Y 82, U 90, V 240 (swapped channels would give Y 41).
    ASSERT_TRUE(image.restart());
    // A 2x2 picture gives 8 bytes, U Y V Y for each pair of pixels.
    const auto yuv = image.getYUV(&size, true);
    ASSERT_EQ(yuv.size(), 8u);
    EXPECT_EQ(yuv[0], 90);
    EXPECT_EQ(yuv[1], 82);
    EXPECT_EQ(yuv[2], 240);
    EXPECT_EQ(yuv[3], 82);
    ASSERT_TRUE(image.restart());
    ASSERT_EQ(image.conv_RGBx888(), 1);
    const auto rgbx = image.getBMP4(&size, false);
    // Four pixels at 4 bytes each.
    ASSERT_EQ(size, 16u);
    EXPECT_EQ(rgbx[FI_RGBA_RED], 255);
    EXPECT_EQ(rgbx[FI_RGBA_BLUE], 0);
}

TEST_F(ImageTest, InterlacedLinesEvenFirst) {
    // Rows from the top: black, white, black, white -> even lines (black) first.
    Picture rows{2, 4, std::vector<uint8_t>(2 * 4 * 3, 0)};
    for (int y = 1; y < 4; y += 2) {
        std::fill_n(&rows.rgb[size_t(y) * 6], 6, 255);
    }
    save_picture(rows, dir / "rows.png", FIF_PNG);
    ASSERT_EQ(image.readImageFile((dir / "rows.png").c_str()), 1);
    uint32_t size = 0;
    const auto yuv = image.getYUV(&size, true);
    ASSERT_EQ(yuv.size(), 16u);
    // Black becomes Y 16 and white Y 235, so the row order can be read from the first Y of each
    // output row.
    EXPECT_EQ(yuv[1], 16);       // output row 0: picture row 0
    EXPECT_EQ(yuv[4 + 1], 16);   // output row 1: picture row 2
    EXPECT_EQ(yuv[8 + 1], 235);  // output row 2: picture row 1
    EXPECT_EQ(yuv[12 + 1], 235); // output row 3: picture row 3
    // Decoding undoes the interlacing, giving back the striped picture.
    ASSERT_EQ(image.ConvertFromYUV(yuv.data(), 2, 4, true), 1);
    EXPECT_LT(mean_abs_diff(current(), rows), 2.0);
    EXPECT_EQ(image.ConvertFromYUV(yuv.data(), 3, 4, true), 0); // odd width
}

TEST_F(ImageTest, FitPadsAndFillCrops) {
    load_source(400, 400);
    int hpad = 0, vpad = 0;
    // The 400x400 source fits at 240x240 inside 320x240, leaving (320 - 240) / 2 = 80 columns of
    // black on each side.
    ASSERT_EQ(image.rescale(320, 240, &hpad, &vpad, false, false), 1);
    EXPECT_EQ(image.width(), 320);
    EXPECT_EQ(image.height(), 240);
    EXPECT_EQ(hpad, 80);
    EXPECT_EQ(vpad, 0);
    const Picture fit = current();
    EXPECT_EQ(fit.at(10, 120)[1], 0);  // black band on the left
    EXPECT_EQ(fit.at(309, 120)[1], 0); // and on the right
    EXPECT_NE(fit.at(160, 120)[1], 0); // the picture between them

    // Small sizes fill and cut the middle: nothing padded.
    ASSERT_TRUE(image.restart());
    // The 56x55 target is filled and its overflow cut, so neither padding is set.
    ASSERT_EQ(image.rescale(56, 55, &hpad, &vpad, false, false), 1);
    EXPECT_EQ(image.width(), 56);
    EXPECT_EQ(image.height(), 55);
    EXPECT_EQ(hpad + vpad, 0);

    // A portrait picture is turned when asked.
    load_source(300, 400);
    // A 300x400 source turned to 400x300 fills the target exactly.
    ASSERT_EQ(image.rescale(400, 300, &hpad, &vpad, true, false), 1);
    EXPECT_EQ(hpad + vpad, 0);
}

TEST_F(ImageTest, SizesThatCannotBeMetFail) {
    load_source(1000, 1);
    int hpad = 0, vpad = 0;
    // Fitting 1000x1 into 320 wide would give a height of 0.32, which rounds to 0.
    EXPECT_EQ(image.rescale(320, 240, &hpad, &vpad, false, false), 0); // height would be 0
    load_source(87, 60);
    EXPECT_EQ(image.rescale(87, 60, &hpad, &vpad, false, false), 0); // odd width raised past 87
    EXPECT_EQ(image.rescale(0, 60, &hpad, &vpad, false, false), 0);
    EXPECT_TRUE(image.getImage(87, 60, &hpad, &vpad, nullptr, false, false, false, 0).empty());
}

TEST_F(ImageTest, SaveAnswersTheSaveResult) {
    load_source(64, 48);
    // A save into a folder that does not exist fails and does not create the folder.
    EXPECT_EQ(image.saveImage((dir / "missing" / "x.jpg").c_str(), FIF_JPEG), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    EXPECT_EQ(image.saveImage((dir / "x.jpg").c_str(), FIF_JPEG), 1);
    EXPECT_EQ(FreeImage_GetFileType((dir / "x.jpg").c_str(), 0), FIF_JPEG);
}

TEST_F(ImageTest, BadPicturesAndPixelsFail) {
    // The bytes begin like a JPEG but are not one, so decoding fails.
    write_file(dir / "junk.jpg", std::string("\xFF\xD8 not a picture at all"));
    EXPECT_EQ(image.readImageFile((dir / "junk.jpg").c_str()), 0);
    EXPECT_EQ(image.readImageFile((dir / "none.jpg").c_str()), 0);
    EXPECT_FALSE(image.restart());
    EXPECT_EQ(image.saveImage((dir / "y.png").c_str(), FIF_PNG), 0);
    const std::vector<uint8_t> few(100);
    // 100 bytes are far fewer than 320x240 RGB565 needs (153600).
    EXPECT_EQ(decode_thumbnail(image, PixelKind::RGB565, few.data(), few.size(), 320, 240), 0);
    EXPECT_EQ(decode_thumbnail(image, PixelKind::None, few.data(), few.size(), 5, 5), 0);
}
