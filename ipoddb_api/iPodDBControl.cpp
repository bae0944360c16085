#include "ipoddb_api/iPodDBControl.h"

#include "ipoddb_api/iPodDB.h"
#include "ipoddb_api/itunesDB_compress.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>

#include <sys/mman.h>

namespace {

const std::string plain_name = "iTunesDB";
const std::string compressed_name = "iTunesCDB";

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// The folder of the database, ending in a separator (empty for the current folder).
std::string database_folder(const char* path) {
    std::string folder(path);
    if (folder.size() >= plain_name.size() &&
        folder.compare(folder.size() - plain_name.size(), plain_name.size(), plain_name) == 0) {
        const size_t start = folder.size() - plain_name.size();
        // Only a last component named so; "iTunesDB Backup" is a folder of its own.
        if (start == 0 || is_separator(folder[start - 1])) {
            folder.erase(start);
        }
    }
    if (!folder.empty() && !is_separator(folder.back())) {
        folder += '/';
    }
    return folder;
}

// The file's size, when it can be taken and fits the reader's int result.
bool file_size(FILE* file, size_t* size) {
    long end = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        end = std::ftell(file);
    }
    if (end < 0 || end > INT_MAX || std::fseek(file, 0, SEEK_SET) != 0) {
        return false;
    }
    *size = static_cast<size_t>(end);
    return true;
}

// A database image of several megabytes is read once and parsed once; asking for huge pages
// spares the reader most of the page faults of a fresh buffer.
struct FreeImage {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
};
using ImageBuffer = std::unique_ptr<uint8_t[], FreeImage>;

ImageBuffer image_buffer(size_t size) {
    constexpr size_t huge_page = size_t{2} << 20;
    if (size < 16 * huge_page) {
        return ImageBuffer(static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1)));
    }
    const size_t rounded = (size + huge_page - 1) / huge_page * huge_page;
    ImageBuffer image(static_cast<uint8_t*>(std::aligned_alloc(huge_page, rounded)));
    if (image) {
        madvise(image.get(), rounded, MADV_HUGEPAGE); // a hint; refusing it changes nothing
    }
    return image;
}

} // namespace

CiPodDBControl::CiPodDBControl() : root_(std::make_unique<iPod_mhbd>()) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

CiPodDBControl::~CiPodDBControl() = default;

int CiPodDBControl::Read(const char* path) {
    if (!path) {
        return -1;
    }
    const std::string folder = database_folder(path);
    bool compressed = true;
    FILE* file = std::fopen((folder + compressed_name).c_str(), "rb");
    if (!file) {
        compressed = false;
        file = std::fopen((folder + plain_name).c_str(), "rb");
    }
    if (!file) {
        return -1;
    }
    std::lock_guard reading(read_mutex_);
    size_t size = 0;
    bool complete = file_size(file, &size);
    ImageBuffer image;
    if (complete) {
        image = image_buffer(size);
        complete = image && std::fread(image.get(), 1, size, file) == size;
    }
    std::fclose(file);
    if (!complete) {
        return -1;
    }
    if (compressed) {
        uint8_t* plain = nullptr;
        if (!decompress_fimp(&plain, &size, image.get(), size)) {
            return -1;
        }
        image.reset();
        const std::unique_ptr<uint8_t[]> expanded(plain);
        std::unique_lock lock(mutex_);
        const int64_t result = root_->parse(expanded.get(), size);
        return result > INT_MAX ? -1 : static_cast<int>(result);
    }
    std::unique_lock lock(mutex_);
    const int64_t result = root_->parse(image.get(), size);
    return result > INT_MAX ? -1 : static_cast<int>(result);
}

std::string CiPodDBControl::GetLocationByID(uint64_t id) const {
    std::shared_lock lock(mutex_);
    return root_->get_location_by_ID(id);
}

std::string CiPodDBControl::GetiPodName() const {
    std::shared_lock lock(mutex_);
    return root_->ipod_name();
}

uint64_t CiPodDBControl::GetDeviceID() const {
    std::shared_lock lock(mutex_);
    return root_->library_id();
}

void CiPodDBControl::debug_info() const {
    std::shared_lock lock(mutex_);
    root_->locations().for_each([](uint64_t, std::string_view location) {
        std::printf("%.*s\n", static_cast<int>(location.size()), location.data());
    });
}
