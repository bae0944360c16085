/*
 * Loads the device's track database into a parsed root record and answers name, library ID and
 * location lookups from it. Read tries the compressed file first and falls back to the plain one
 * only when it does not exist. It reads the file whole into a buffer kept across calls, inflates
 * it if compressed, and parses it. Only the parse holds mutex_ exclusively, so the getters, which
 * take it shared, wait only for that step and never for file I/O or inflating. read_mutex_ lets
 * one Read at a time use the kept buffer.
 */
#include "ipoddb_api/iPodDBControl.h"

#include "ipoddb_api/device_file.h"
#include "ipoddb_api/iPodDB.h"
#include "ipoddb_api/itunesDB_compress.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace {

const std::string plain_name = "iTunesDB";
const std::string compressed_name = "iTunesCDB";

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// The folder of the database, ending in a separator (empty for the current folder).
std::string database_folder(const char* path) {
    std::string folder(path);
    // Only a trailing "iTunesDB" is cut. "/mnt/iTunes/iTunesDB" gives "/mnt/iTunes/",
    // "/mnt/iTunes" gives "/mnt/iTunes/", and a bare "iTunesDB" gives "".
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

// A database image of several megabytes is read once and parsed once; asking for huge pages
// spares the reader most of the page faults of a fresh buffer.
uint8_t* image_buffer(size_t size, size_t* capacity) {
    constexpr size_t huge_page = size_t{2} << 20;
    // Below 16 huge pages (32 MiB) a plain malloc is used. A zero size gets one byte, so a null
    // result always means failure.
    if (size < 16 * huge_page) {
        *capacity = size > 0 ? size : 1;
        return static_cast<uint8_t*>(std::malloc(*capacity));
    }
    *capacity = (size + huge_page - 1) / huge_page * huge_page;
    auto* image = static_cast<uint8_t*>(std::aligned_alloc(huge_page, *capacity));
    if (image) {
        madvise(image, *capacity, MADV_HUGEPAGE); // a hint; refusing it changes nothing
    }
    return image;
}

} // namespace

CiPodDBControl::CiPodDBControl() : root_(std::make_unique<iPod_mhbd>()) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

CiPodDBControl::~CiPodDBControl() = default;

void CiPodDBControl::FreeImage::operator()(uint8_t* bytes) const {
    std::free(bytes);
}

int CiPodDBControl::Read(const char* path) {
    if (!path) {
        return -1;
    }
    const std::string folder = database_folder(path);
    // Both candidate files are opened against the volume of the plain file's path.
    const std::string volume = device_file::volume_of(folder + plain_name);
    bool compressed = true;
    uint64_t size = 0;
    int fd = device_file::open_read(volume, folder + compressed_name,
                                    device_file::max_database_bytes, &size);
    // Any error other than a missing file (size limit, permissions) fails the Read without trying
    // the plain file.
    if (fd < 0 && errno == ENOENT) {
        compressed = false;
        fd = device_file::open_read(volume, folder + plain_name, device_file::max_database_bytes,
                                    &size);
    }
    if (fd < 0) {
        return -1;
    }
    std::lock_guard reading(read_mutex_);
    // The buffer only grows, so a smaller database reuses it. A failed allocation frees the old
    // buffer and zeroes the capacity, so the next Read allocates again.
    if (size > image_capacity_) {
        image_.reset(image_buffer(static_cast<size_t>(size), &image_capacity_));
        if (!image_) {
            image_capacity_ = 0;
        }
    }
    const bool complete = image_ && device_file::read_at(fd, image_.get(), size, 0);
    ::close(fd);
    if (!complete) {
        return -1;
    }
    const uint8_t* plain = image_.get();
    ExpandedImage expanded;
    if (compressed) {
        if (!expanded.expand(image_.get(), size, device_file::max_database_bytes)) {
            return -1;
        }
        plain = expanded.data();
        size = expanded.size();
    }
    // The exclusive lock is taken only now, after the read and inflate, so lookups are blocked
    // only while root_ is replaced.
    std::unique_lock lock(mutex_);
    const int64_t result = root_->parse(plain, size);
    // A parse result too large for int is reported as failure.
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
