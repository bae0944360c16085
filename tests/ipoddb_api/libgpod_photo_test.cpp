// Photo databases and thumbnail files written by libgpod, the writer the Linux photo tools use:
// it leaves the second image size of every reference at 0.
#include "ipoddb_api/PhotoDB.h"
#include "ipoddb_api/PhotoManager.h"

#include "fixtures/files.h"
#include "fixtures/photo_db.h"
#include "support/modes_refused.h"

#include <FreeImage.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gpod/itdb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace velmora::fixtures;
namespace fs = std::filesystem;

namespace {

constexpr int kVideoModel = 14; // the formats 1019, 1015, 1024 and 1036

struct LibgpodVolume {
    TempDir dir;
    fs::path thumbs = dir / "Photos" / "Thumbs";
    fs::path db = dir / "Photos" / "Photo Database";

    // With album set, every photo is also put in a user album of that name.
    explicit LibgpodVolume(int photos, const char* album = nullptr) {
        GError* error = nullptr;
        EXPECT_TRUE(itdb_init_ipod(dir.path().c_str(), "MA002", "Photos", &error));
        Itdb_PhotoDB* photodb = itdb_photodb_create(dir.path().c_str());
        Itdb_PhotoAlbum* user =
            album ? itdb_photodb_photoalbum_create(photodb, album, -1) : nullptr;
        for (int seed = 1; seed <= photos; ++seed) {
            const fs::path picture = dir / ("p" + std::to_string(seed) + ".png");
            save_picture(gradient_picture(640, 480, seed), picture, FIF_PNG);
            Itdb_Artwork* photo = itdb_photodb_add_photo(photodb, picture.c_str(), -1, 0, &error);
            EXPECT_NE(photo, nullptr);
            if (user && photo)
                itdb_photodb_photoalbum_add_photo(photodb, user, photo, -1);
        }
        EXPECT_TRUE(itdb_photodb_write(photodb, &error));
        itdb_photodb_free(photodb);
        if (error) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
        }
    }
    // libgpod's own decoding of each photo at 320x240, by photo ID.
    std::map<uint32_t, Picture> libgpod_pictures() const {
        std::map<uint32_t, Picture> out;
        Itdb_PhotoDB* photodb = itdb_photodb_parse(dir.path().c_str(), nullptr);
        EXPECT_NE(photodb, nullptr);
        for (GList* it = photodb ? photodb->photos : nullptr; it; it = it->next) {
            auto* artwork = static_cast<Itdb_Artwork*>(it->data);
            auto* pixbuf = static_cast<GdkPixbuf*>(
                itdb_thumb_to_pixbuf_at_size(photodb->device, artwork->thumbnail, 320, 240));
            if (!pixbuf) {
                ADD_FAILURE() << "libgpod decodes no thumbnail of photo " << artwork->id;
                continue;
            }
            Picture p;
            p.width = gdk_pixbuf_get_width(pixbuf);
            p.height = gdk_pixbuf_get_height(pixbuf);
            const int stride = gdk_pixbuf_get_rowstride(pixbuf);
            const int channels = gdk_pixbuf_get_n_channels(pixbuf);
            const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
            for (int y = 0; y < p.height; ++y) {
                for (int x = 0; x < p.width; ++x) {
                    const guchar* px = pixels + y * stride + x * channels;
                    p.rgb.insert(p.rgb.end(), px, px + 3);
                }
            }
            g_object_unref(pixbuf);
            out[artwork->id] = std::move(p);
        }
        if (photodb) {
            itdb_photodb_free(photodb);
        }
        return out;
    }
    // Album name to the IDs of its photos, as libgpod's parser reads them.
    std::map<std::string, std::vector<uint32_t>> libgpod_albums() const {
        std::map<std::string, std::vector<uint32_t>> out;
        Itdb_PhotoDB* photodb = itdb_photodb_parse(dir.path().c_str(), nullptr);
        EXPECT_NE(photodb, nullptr);
        for (GList* a = photodb ? photodb->photoalbums : nullptr; a; a = a->next) {
            auto* album = static_cast<Itdb_PhotoAlbum*>(a->data);
            auto& ids = out[album->name ? album->name : ""];
            for (GList* m = album->members; m; m = m->next)
                ids.push_back(static_cast<Itdb_Artwork*>(m->data)->id);
        }
        if (photodb)
            itdb_photodb_free(photodb);
        return out;
    }
    std::map<uint32_t, uint64_t> thumbnail_file_sizes() const {
        std::map<uint32_t, uint64_t> out;
        for (uint32_t format : {1019u, 1015u, 1024u, 1036u}) {
            out[format] = fs::file_size(thumbs / ("F" + std::to_string(format) + "_1.ithmb"));
        }
        return out;
    }
    // Our export of every photo, by photo ID.
    std::map<uint32_t, Picture> exported(CPhotoManager& manager) const {
        std::map<uint32_t, Picture> out;
        for (int i = 0; i < manager.GetPhotoNumber(); ++i) {
            const fs::path file = dir / "export.png";
            EXPECT_EQ(manager.SaveImageByIndex(file.c_str(), i, FIF_PNG), 0) << "photo " << i;
            if (fs::exists(file)) {
                out[manager.GetPhotoIDbyIndex(i)] = load_picture(file);
                fs::remove(file);
            }
        }
        return out;
    }
};

void expect_same_pictures(const std::map<uint32_t, Picture>& ours,
                          const std::map<uint32_t, Picture>& theirs) {
    ASSERT_EQ(ours.size(), theirs.size());
    for (const auto& [id, picture] : theirs) {
        ASSERT_EQ(ours.count(id), 1u) << id;
        ASSERT_EQ(ours.at(id).width, picture.width);
        ASSERT_EQ(ours.at(id).height, picture.height);
        // libgpod widens the 5- and 6-bit channels by shifting, FreeImage by scaling: less than
        // one 5-bit step apart, where another photo's pixels would be far off.
        EXPECT_LT(mean_abs_diff(ours.at(id), picture), 5.0) << "photo " << id;
    }
}

} // namespace

TEST(LibgpodPhotos, EveryPhotoExportsAsLibgpodDecodesIt) {
    LibgpodVolume volume(3);
    auto manager = CPhotoManager::Create(volume.thumbs.c_str(), kVideoModel);
    ASSERT_GT(manager->Read(volume.db.c_str()), 0);
    ASSERT_EQ(manager->GetPhotoNumber(), 3);
    const auto theirs = volume.libgpod_pictures();
    expect_same_pictures(volume.exported(*manager), theirs);

    // With both sizes left at 0 the format's own size serves.
    CPhoto_mhfd root;
    const auto bytes = read_file(volume.db);
    ASSERT_EQ(root.parse(bytes.data(), bytes.size()), int(bytes.size()));
    for (const auto& [id, image] : root.image_list()->images) {
        for (const auto& m : image->mhods) {
            if (m->mhni) {
                m->mhni->image_size = 0;
            }
        }
    }
    std::vector<uint8_t> out(bytes.size() * 2);
    out.resize(size_t(root.write(out.data(), out.size())));
    write_file(volume.db, out);
    ASSERT_GT(manager->Read(volume.db.c_str()), 0);
    expect_same_pictures(volume.exported(*manager), theirs);
}

TEST(LibgpodPhotos, DeleteCutsExactlyTheRemovedThumbnails) {
    LibgpodVolume volume(3);
    auto manager = CPhotoManager::Create(volume.thumbs.c_str(), kVideoModel);
    ASSERT_GT(manager->Read(volume.db.c_str()), 0);
    auto theirs = volume.libgpod_pictures();
    const auto before = volume.thumbnail_file_sizes();

    CPhotoDBControl db;
    ASSERT_GT(db.Read(volume.db.c_str()), 0);
    const uint32_t removed = manager->GetPhotoIDbyIndex(1);
    _PhotoInfo info;
    ASSERT_EQ(db.GetPhotoInfoByID(removed, &info), 0);
    std::map<uint32_t, uint64_t> expected = before;
    for (const auto& t : info.thumbnails) {
        ASSERT_GT(t->image_size, 0u);
        EXPECT_EQ(t->image_size2, 0u); // as libgpod writes it
        expected[t->format_id] -= t->image_size;
    }

    ASSERT_EQ(manager->DeletePhotoByIndex(1), 0);
    ASSERT_GT(manager->Write(volume.db.c_str()), 0);
    EXPECT_EQ(volume.thumbnail_file_sizes(), expected);
    theirs.erase(removed);
    // The photos after the removed one still show their own pictures, to us and to libgpod.
    expect_same_pictures(volume.exported(*manager), theirs);
    expect_same_pictures(volume.libgpod_pictures(), theirs);
}

namespace {

// Deletes the second of three photos that are also in a user album; libgpod reads it gone from
// both albums and decodes the thumbnails of the other two.
void delete_one_of_three_in_an_album() {
    LibgpodVolume volume(3, "Holidays");
    const auto albums = volume.libgpod_albums();
    ASSERT_EQ(albums.size(), 2u);
    ASSERT_EQ(albums.at("Holidays").size(), 3u);
    auto manager = CPhotoManager::Create(volume.thumbs.c_str(), kVideoModel);
    ASSERT_GT(manager->Read(volume.db.c_str()), 0);
    const uint32_t removed = manager->GetPhotoIDbyIndex(1);
    ASSERT_EQ(manager->DeletePhotoByIndex(1), 0);
    ASSERT_GT(manager->Write(volume.db.c_str()), 0);

    const auto after = volume.libgpod_albums();
    ASSERT_EQ(after.size(), 2u);
    for (const auto& [name, ids] : after) {
        EXPECT_EQ(ids.size(), 2u) << name;
        EXPECT_EQ(std::count(ids.begin(), ids.end(), removed), 0) << name;
    }
    EXPECT_EQ(volume.libgpod_pictures().size(), 2u);
}

} // namespace

// A photo in the library album and in a user album leaves both when deleted.
TEST(LibgpodPhotos, ADeletedPhotoLeavesEveryAlbum) {
    delete_one_of_three_in_an_album();
}

// A device formatted FAT keeps no modes and refuses to change them: the photo database and the
// thumbnail files are written all the same.
TEST(LibgpodPhotos, ADeleteIsWrittenOnADeviceThatKeepsNoModes) {
    if (!velmora::testing::modesRefused())
        return velmora::testing::rerunWhereModesAreRefused();
    delete_one_of_three_in_an_album();
}
