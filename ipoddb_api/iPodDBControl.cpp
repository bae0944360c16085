#include "ipoddb_api/iPodDBControl.h"

#include "ipoddb_api/iPodDB.h"
#include "ipoddb_api/itunesDB_compress.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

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

struct Image {
    std::unique_ptr<uint8_t[]> bytes;
    size_t length = 0;
};

// The whole file in one array; false when it cannot be read in full.
bool read_whole(FILE* file, Image& image) {
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        size = std::ftell(file);
    }
    if (size < 0 || size > INT_MAX || std::fseek(file, 0, SEEK_SET) != 0) {
        return false;
    }
    image.length = static_cast<size_t>(size);
    image.bytes.reset(new uint8_t[image.length > 0 ? image.length : 1]);
    return std::fread(image.bytes.get(), 1, image.length, file) == image.length;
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
    Image image;
    const bool complete = read_whole(file, image);
    std::fclose(file);
    if (!complete) {
        return -1;
    }
    if (compressed) {
        uint8_t* plain = nullptr;
        size_t plain_length = 0;
        if (!decompress_fimp(&plain, &plain_length, image.bytes.get(), image.length)) {
            return -1;
        }
        image.bytes.reset(plain);
        image.length = plain_length;
    }
    std::unique_lock lock(mutex_);
    const int64_t result = root_->parse(image.bytes.get(), image.length);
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
    for (const auto& entry : root_->locations()) {
        std::printf("%s\n", entry.second.c_str());
    }
}
