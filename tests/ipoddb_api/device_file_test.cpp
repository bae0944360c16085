// A device volume as an attacker would hand it over: links out of the volume, pipes in place
// of files and files of gigabytes, against the track reader and the photo library alike.
#include "ipoddb_api/PhotoManager.h"
#include "ipoddb_api/device_file.h"
#include "ipoddb_api/iPodDBControl.h"

#include "fixtures/files.h"
#include "fixtures/photo_db.h"
#include "fixtures/track_db.h"

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora::fixtures;
namespace fs = std::filesystem;

namespace {

// Builds a full device layout inside its own temporary folder: a track database, plus a photo
// database with one photo whose thumbnails sit in Thumbs. Members are initialised in declaration
// order, so dir must stay first and each path must come after the ones it is built from; outside
// is a sibling of root that links can point to without leaving dir.
struct Volume {
    TempDir dir;
    fs::path root = dir / "IPOD";
    fs::path outside = dir / "elsewhere";
    fs::path itunes = root / "iPod_Control" / "iTunes";
    fs::path photos = root / "Photos";
    fs::path thumbs = photos / "Thumbs";
    fs::path photo_db = photos / "Photo Database";
    fs::path picture = dir / "picture.png";
    // Built before the constructor body runs and kept, so tests can split its header from its
    // body.
    std::vector<uint8_t> track_db = make_track_db(TrackDbContent{});

    Volume() {
        fs::create_directories(thumbs);
        fs::create_directories(outside);
        write_file(itunes / "iTunesDB", track_db);
        save_picture(gradient_picture(640, 480, 1), picture, FIF_PNG);
        auto manager = CPhotoManager::Create(thumbs.c_str(), 14); // 1019, 1015, 1024, 1036
        EXPECT_EQ(manager->AddPhoto(picture.c_str()), 0);
        // Write must report more than zero so that the photo database exists before any test
        // starts.
        EXPECT_GT(manager->Write(photo_db.c_str()), 0);
    }
    // The thumbnail file the tests expect the constructor to have written; tests replace it with a
    // link or a pipe.
    fs::path ithmb() const { return thumbs / "F1024_1.ithmb"; }
    // Moves a file or folder out of the volume and leaves a link to it in its place.
    fs::path move_out(const fs::path& inside) const {
        // Keeps the file name, so moving two entries with the same name out of one Volume would
        // collide in outside.
        const fs::path target = outside / inside.filename();
        fs::rename(inside, target);
        fs::create_symlink(target, inside);
        return target;
    }
    // Tests treat a result above zero as a good read and one below zero as a refusal.
    int read_tracks() const {
        CiPodDBControl db;
        return db.Read(itunes.c_str());
    }
    int read_photos() const {
        CPhotoDBControl db;
        return db.Read(photo_db.c_str());
    }
    int export_photo() const {
        auto manager = CPhotoManager::Create(thumbs.c_str(), 14);
        // -2 marks a database that could not be read, so a test expecting -1 proves the database
        // was read and the thumbnail step itself refused.
        return manager->Read(photo_db.c_str()) > 0
                   ? manager->SaveImageByIndex((dir / "out.png").c_str(), 0, FIF_PNG)
                   : -2;
    }
    int add_photo() const {
        auto manager = CPhotoManager::Create(thumbs.c_str(), 14);
        return manager->Read(photo_db.c_str()) > 0 ? manager->AddPhoto(picture.c_str()) : -2;
    }
};

// Runs fn; a pipe that blocks it is fed by the test after a while so that it ends.
bool returns_at_once(const fs::path& fifo, const std::function<void()>& fn) {
    // Runs fn on its own thread; if it is still running after five seconds it counts as blocked.
    auto done = std::async(std::launch::async, fn);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
        return true;
    }
    // Unblock an open for reading, then one for writing.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    for (int fd : {writer, reader}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Waits for fn to finish so the references it captured stay valid, then reports that it had
    // blocked.
    done.wait();
    return false;
}

void extend_sparse(const fs::path& path, uint64_t size) {
    // Growing a file with truncate writes no data, so a file past any bound costs almost no disk
    // space, and the added bytes read as zeros.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

} // namespace

// Each block uses a fresh Volume whose folder is removed when the block ends.
TEST(DeviceFiles, LinksOutOfTheVolumeAreNeverFollowed) {
    {
        Volume v; // the databases themselves
        v.move_out(v.itunes / "iTunesDB");
        v.move_out(v.photo_db);
        EXPECT_LT(v.read_tracks(), 0);
        EXPECT_LT(v.read_photos(), 0);
    }
    {
        Volume v; // their folders
        v.move_out(v.itunes);
        EXPECT_LT(v.read_tracks(), 0);
        // move_out returns the folder's new place, so this is the real database, reached through
        // the linked Photos folder.
        const fs::path outside_db = v.move_out(v.photos) / "Photo Database";
        const auto before = read_file(outside_db);
        EXPECT_LT(v.read_photos(), 0);
        CPhotoDBControl db;
        // An empty controller writing through the linked folder must fail and leave the outside
        // database unchanged byte for byte.
        EXPECT_LT(db.Write(v.photo_db.c_str()), 0);
        EXPECT_EQ(read_file(outside_db), before);
    }
    {
        Volume v; // a thumbnail file: neither read nor appended to
        const fs::path target = v.move_out(v.ithmb());
        const auto before = read_file(target);
        // Both must fail with -1 after a good database read; the unchanged bytes show nothing was
        // appended through the link.
        EXPECT_EQ(v.export_photo(), -1);
        EXPECT_EQ(v.add_photo(), -1);
        EXPECT_EQ(read_file(target), before);
    }
    {
        Volume v; // the thumbs folder
        const fs::path target = v.move_out(v.thumbs) / "F1024_1.ithmb";
        const auto before = read_file(target);
        EXPECT_EQ(v.export_photo(), -1);
        EXPECT_EQ(v.add_photo(), -1);
        EXPECT_EQ(read_file(target), before);
    }
    {
        Volume v; // a dangling link creates nothing outside
        // The link's target does not exist, so a write that followed it would create the file
        // outside.
        fs::remove(v.ithmb());
        fs::create_symlink(v.outside / "new.ithmb", v.ithmb());
        EXPECT_EQ(v.add_photo(), -1);
        EXPECT_FALSE(fs::exists(v.outside / "new.ithmb"));
        // A dangling link named iTunesCDB next to a good iTunesDB is enough to make the track read
        // fail.
        fs::create_symlink(v.outside / "db", v.itunes / "iTunesCDB");
        EXPECT_LT(v.read_tracks(), 0);
    }
}

TEST(DeviceFiles, PipesFailAtOnce) {
    std::signal(SIGPIPE, SIG_IGN); // a writer unblocked by the test meets a closed pipe
    Volume v;
    // ASSERT inside the lambda only returns from the lambda, so a failed mkfifo records a failure
    // while the test goes on.
    auto fifo = [](const fs::path& file) {
        fs::remove(file);
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    };
    fifo(v.itunes / "iTunesDB");
    EXPECT_TRUE(returns_at_once(v.itunes / "iTunesDB", [&] { EXPECT_LT(v.read_tracks(), 0); }));
    fifo(v.ithmb());
    // The same pipe serves both photo calls, and each must fail without waiting on it.
    EXPECT_TRUE(returns_at_once(v.ithmb(), [&] { EXPECT_EQ(v.export_photo(), -1); }));
    EXPECT_TRUE(returns_at_once(v.ithmb(), [&] { EXPECT_EQ(v.add_photo(), -1); }));
    fifo(v.photo_db);
    EXPECT_TRUE(returns_at_once(v.photo_db, [&] { EXPECT_LT(v.read_photos(), 0); }));
}

TEST(DeviceFiles, PictureToAddIsReadOnlyWhenItIsAFileOfBoundedSize) {
    std::signal(SIGPIPE, SIG_IGN);
    Volume v;
    auto manager = CPhotoManager::Create(v.thumbs.c_str(), 14);
    ASSERT_GT(manager->Read(v.photo_db.c_str()), 0);
    const fs::path fifo = v.dir / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The picture path itself is a pipe, and AddPhoto must refuse it without waiting for a writer.
    EXPECT_TRUE(returns_at_once(fifo, [&] { EXPECT_EQ(manager->AddPhoto(fifo.c_str()), -1); }));
    // A giant picture is refused before a byte of it is held in memory.
    const fs::path giant = v.dir / "giant.png";
    write_file(giant, read_file(v.picture));
    // A real PNG at its start, stretched to one byte over the bound for source pictures.
    extend_sparse(giant, device_file::max_source_picture_bytes + 1);
    EXPECT_EQ(manager->AddPhoto(giant.c_str()), -1);
    // Still only the photo Volume added, and the last call shows the manager keeps working after
    // both refusals.
    EXPECT_EQ(manager->GetPhotoNumber(), 1);
    EXPECT_EQ(manager->AddPhoto(v.picture.c_str()), 0);
}

TEST(DeviceFiles, OversizedFilesAreRefusedUnread) {
    Volume v;
    // One byte past the database bound; both databases read fine at their real size before being
    // extended.
    const uint64_t beyond = device_file::max_database_bytes + 1;
    ASSERT_GT(v.read_tracks(), 0);
    extend_sparse(v.itunes / "iTunesDB", beyond);
    EXPECT_LT(v.read_tracks(), 0);
    ASSERT_GT(v.read_photos(), 0);
    extend_sparse(v.photo_db, beyond);
    EXPECT_LT(v.read_photos(), 0);

    // A small compressed database that expands past the bound: its tracks, then a section of a
    // kind the reader steps over, as long as the rest.
    const uint32_t header = get_le32(v.track_db, 4);
    // The 32-bit value at offset 4 is used as the header length, so body is everything after the
    // file header.
    std::vector<uint8_t> body(v.track_db.begin() + header, v.track_db.end());
    const size_t section = body.size();
    // The 96 bytes appended form an extra section header: the four tag letters without a
    // terminator, header size 96 at +4, and at +8 a total length chosen so that header, tracks and
    // this section end exactly at beyond, then kind 99 at +12.
    body.resize(section + 96, 0);
    std::copy_n("mhsd", 4, body.begin() + long(section));
    put_le32(body, section + 4, 96);
    put_le32(body, section + 8, uint32_t(beyond - header - section));
    put_le32(body, section + 12, 99);
    // The compressed file starts with the plain header copied as is, followed by one zlib stream
    // of the body.
    std::vector<uint8_t> bomb(v.track_db.begin(), v.track_db.begin() + header);
    z_stream s{};
    // Level 1 is the fastest compression; the long run of zeros still shrinks to a small file.
    ASSERT_EQ(deflateInit(&s, 1), Z_OK);
    // The rest of the extra section is zeros fed in 1 MiB chunks, so the expanded size is never
    // held in memory; zeros_left is beyond minus header minus body, and body already holds the
    // 96-byte section header.
    const std::vector<uint8_t> zeros(1 << 20, 0);
    std::vector<uint8_t> out(1 << 16);
    uint64_t zeros_left = beyond - header - body.size();
    s.next_in = body.data();
    s.avail_in = uInt(body.size());
    // Runs until deflate has been asked to finish and leaves room in the output buffer; a full
    // buffer means more output may remain, so deflate is called again with the same flush.
    for (int flush = Z_NO_FLUSH; flush != Z_FINISH || s.avail_out == 0;) {
        if (s.avail_in == 0 && zeros_left > 0) {
            s.next_in = const_cast<Bytef*>(zeros.data());
            s.avail_in = uInt(std::min<uint64_t>(zeros_left, zeros.size()));
            zeros_left -= s.avail_in;
        }
        // Z_FINISH is used only once the body and every zero have been handed over.
        flush = s.avail_in == 0 && zeros_left == 0 ? Z_FINISH : Z_NO_FLUSH;
        s.next_out = out.data();
        s.avail_out = uInt(out.size());
        deflate(&s, flush);
        // Appends just the bytes this call produced, from the start of the buffer to next_out.
        bomb.insert(bomb.end(), out.data(), s.next_out);
    }
    deflateEnd(&s);
    write_file(v.itunes / "iTunesCDB", bomb);
    // The read must fail on the expanded size even though the file on disk is small.
    EXPECT_LT(v.read_tracks(), 0);
}

TEST(DeviceFiles, VolumeOfTheDeviceLayout) {
    // The volume is the folder above iPod_Control.
    EXPECT_EQ(device_file::volume_of("/media/u/IPOD/iPod_Control/iTunes/iTunesDB"),
              "/media/u/IPOD");
    // With Photos twice, the volume ends at the outer one, the parent of the Photos folder that
    // holds the database.
    EXPECT_EQ(device_file::volume_of("/m/Photos/Photos/Photo Database"), "/m/Photos");
    EXPECT_EQ(device_file::volume_of("/m/V/Photos/Thumbs/F12/1.jpg"), "/m/V");
    // The .. parts are not resolved; the volume is cut at iTunes_Control, before them.
    EXPECT_EQ(device_file::volume_of("/m/V/iTunes_Control/iTunes/../../x"), "/m/V");
    // Without a layout folder in the path, the volume is the file's own folder.
    EXPECT_EQ(device_file::volume_of("/tmp/db/iTunesDB"), "/tmp/db");
}
