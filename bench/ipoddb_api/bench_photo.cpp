// Photo export and add against floors measured in the same run: FreeImage alone turning the
// same stored pixels into JPEG files, and one decode plus the rescales for an added photo.
#include "fixtures/files.h"
#include "fixtures/photo_db.h"
#include "ipoddb_api/PhotoManager.h"
#include "ipoddb_api/image.h"
#include "ipoddb_api/thumbnail_pixels.h"

#include "support/floor_report.h"
#include <FreeImage.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace velmora::fixtures;
namespace fs = std::filesystem;

namespace {

// Runs f outside the measured time.
template <typename F> void untimed(benchmark::State& state, F f) {
    // PauseTiming and ResumeTiming bracket f, so work such as emptying the output folder never
    // counts toward the round's time.
    state.PauseTiming();
    f();
    state.ResumeTiming();
}

constexpr int kPhotos = 1000;
constexpr uint32_t kFormat = 1024;
constexpr int kW = 320, kH = 240;
// Bytes per stored thumbnail at two bytes per RGB565 pixel: 320 × 240 × 2 = 153,600.
constexpr size_t kSlot = size_t(kW) * kH * 2;

// A device holding 1,000 thumbnails of format 1024, a few distinct pictures among them.
struct ExportDevice {
    TempDir dir;
    fs::path thumbs = dir / "Photos" / "Thumbs";
    fs::path db = dir / "Photos" / "Photo Database";
    fs::path out = dir / "out";
    // Kept in memory so the floor converts exactly the bytes written into the .ithmb file, without
    // reading that file back.
    std::vector<std::vector<uint8_t>> pixels; // the slot of each photo
    std::unique_ptr<CPhotoManager> manager;

    ExportDevice() {
        fs::create_directories(thumbs);
        fs::create_directories(out);
        CImage image;
        std::vector<std::vector<uint8_t>> distinct;
        // Eight seeds give eight distinct gradient pictures; each is saved as PNG, loaded into
        // CImage and packed by encode_thumbnail into RGB565 at exactly kW × kH.
        for (int seed = 1; seed <= 8; ++seed) {
            save_picture(gradient_picture(kW, kH, seed), dir / "p.png", FIF_PNG);
            image.readImageFile((dir / "p.png").c_str());
            int hpad = 0, vpad = 0;
            distinct.push_back(encode_thumbnail(image, PixelKind::RGB565, kW, kH, &hpad, &vpad));
        }
        PhotoDbContent content;
        std::vector<uint8_t> file;
        // A single album that lists every photo.
        content.albums.emplace_back();
        for (int i = 0; i < kPhotos; ++i) {
            PhotoRef r;
            r.format = kFormat;
            // Slots lie end to end in one file, so photo i starts at i × kSlot; photo 2, for
            // example, starts at 307,200.
            r.offset = uint32_t(file.size());
            r.size = uint32_t(kSlot);
            r.width = kW;
            r.height = kH;
            r.name = ":Thumbs:F1024_1.ithmb";
            // IDs start at 100, so photo i has ID 100 + i, the ID BM_Export later passes to
            // SaveImageByID.
            content.photos.push_back({uint32_t(100 + i), 0, {r}, {}});
            content.albums[0].push_back(uint32_t(100 + i));
            // Photo i reuses picture i mod 8, so the 1,000 slots cycle through the eight pixel
            // sets.
            pixels.push_back(distinct[size_t(i) % distinct.size()]);
            file.insert(file.end(), pixels.back().begin(), pixels.back().end());
        }
        write_file(thumbs / "F1024_1.ithmb", file);
        write_file(db, photo_database(content));
        // The manager is created and the database read once, here, outside every timed loop.
        manager = CPhotoManager::Create(thumbs.c_str(), 14);
        manager->Read(db.c_str());
    }
    std::string out_path(int i) const { return (out / (std::to_string(i) + ".jpg")).string(); }
    // Each round exports into an empty folder, as the application's photo folder is.
    void empty_out() {
        fs::remove_all(out);
        fs::create_directories(out);
    }
};

ExportDevice& export_device() {
    // The function-local static builds the device on the first call, shares it between both export
    // benchmarks and keeps it until exit.
    static ExportDevice d;
    return d;
}

void BM_ExportFloor(benchmark::State& state) {
    ExportDevice& d = export_device();
    for (auto _ : state) {
        untimed(state, [&] { d.empty_out(); });
        for (int i = 0; i < kPhotos; ++i) {
            // Wraps the stored slot as a 16-bit 565 bitmap with a pitch of kW × 2 = 640 bytes;
            // TRUE reads the first stored row as the top row.
            FIBITMAP* raw = FreeImage_ConvertFromRawBits(d.pixels[size_t(i)].data(), kW, kH, kW * 2,
                                                         16, FI16_565_RED_MASK, FI16_565_GREEN_MASK,
                                                         FI16_565_BLUE_MASK, TRUE);
            // JPEG saving takes 24-bit input, so each photo is converted first, and both bitmaps
            // are unloaded before the next photo.
            FIBITMAP* rgb = FreeImage_ConvertTo24Bits(raw);
            FreeImage_Save(FIF_JPEG, rgb, d.out_path(i).c_str(), 0);
            FreeImage_Unload(rgb);
            FreeImage_Unload(raw);
        }
    }
}

void BM_Export(benchmark::State& state) {
    ExportDevice& d = export_device();
    for (auto _ : state) {
        untimed(state, [&] { d.empty_out(); });
        for (int i = 0; i < kPhotos; ++i) {
            // Any nonzero return ends the benchmark with an error rather than timing a partial
            // round.
            if (d.manager->SaveImageByID(d.out_path(i).c_str(), uint32_t(100 + i), FIF_JPEG) != 0) {
                state.SkipWithError("export failed");
                return;
            }
        }
    }
}

// One 12-megapixel JPEG added for the model with the most formats.
constexpr int kModel = 29;

struct AddSource {
    TempDir dir;
    // BM_Add is given the path and BM_AddFloor the bytes, so the floor leaves file reading out.
    fs::path picture = dir / "big.jpg";
    std::vector<uint8_t> bytes;
    AddSource() {
        // 4000 × 3000 = 12,000,000 pixels.
        save_picture(gradient_picture(4000, 3000, 5), picture, FIF_JPEG);
        bytes = read_file(picture);
    }
};

AddSource& add_source() {
    static AddSource s;
    return s;
}

void BM_AddFloor(benchmark::State& state) {
    AddSource& s = add_source();
    for (auto _ : state) {
        // Decoding from a memory stream keeps file I/O out of the floor; the stream is closed
        // right after loading, and only dib is used below.
        FIMEMORY* mem = FreeImage_OpenMemory(s.bytes.data(), DWORD(s.bytes.size()));
        FIBITMAP* dib = FreeImage_LoadFromMemory(FIF_JPEG, mem, 0);
        FreeImage_CloseMemory(mem);
        // Walks the model's zero-terminated format list; each format whose table row has a nonzero
        // width costs one box-filter rescale of the full decoded picture.
        for (const uint32_t* f = CPhotoManager::ipod_artwork_info_table[kModel]; *f != 0; ++f) {
            const auto* row = CPhotoManager::FindThumbnail(*f);
            // A format with no row, or with zero width, is skipped and adds nothing to the floor.
            if (row == nullptr || row->width == 0) {
                continue;
            }
            FIBITMAP* scaled =
                FreeImage_Rescale(dib, int(row->width), int(row->height), FILTER_BOX);
            benchmark::DoNotOptimize(scaled);
            FreeImage_Unload(scaled);
        }
        FreeImage_Unload(dib);
    }
}

void BM_Add(benchmark::State& state) {
    AddSource& s = add_source();
    for (auto _ : state) {
        // Each round gets a fresh, empty device folder and a new manager, both made and destroyed
        // untimed, so only AddPhoto itself is measured.
        std::unique_ptr<TempDir> device;
        std::unique_ptr<CPhotoManager> manager;
        untimed(state, [&] {
            device = std::make_unique<TempDir>();
            fs::create_directories(device->path() / "Thumbs");
            manager = CPhotoManager::Create((device->path() / "Thumbs").c_str(), kModel);
        });
        if (manager->AddPhoto(s.picture.c_str()) != 0) {
            state.SkipWithError("add failed");
            return;
        }
        untimed(state, [&] {
            // The manager is released before its device folder is deleted.
            manager.reset();
            device.reset();
        });
    }
}

// MinTime(3) appends "/min_time:3.000" to each name, and the pairs in main must match that text
// exactly.
BENCHMARK(BM_ExportFloor)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_AddFloor)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Add)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

int main(int argc, char** argv) {
    // Each entry names a benchmark, its floor and a ratio: 1.3 for export against the FreeImage
    // floor, 1.5 for add against decode plus rescales.
    return velmora::bench::runAgainstFloors(
        argc, argv,
        {{"BM_Export/min_time:3.000", "BM_ExportFloor/min_time:3.000", 1.3},
         {"BM_Add/min_time:3.000", "BM_AddFloor/min_time:3.000", 1.5}});
}
