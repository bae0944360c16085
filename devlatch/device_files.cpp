#include "devlatch/device_files.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <system_error>

#include "devlatch/track_new.h"

namespace devlatch {

namespace fs = std::filesystem;

fs::path volumes_folder() {
    if (const char* folder = std::getenv("VELMORA_VOLUMES"); folder && *folder)
        return folder;
    std::error_code ec;
    if (fs::exists("/Volumes", ec))
        return "/Volumes";
    const char* user = std::getenv("USER");
    return fs::path("/media") / (user ? user : "");
}

bool is_valid_mount_name(const std::string& mount) {
    return !mount.empty() && mount != "." && mount != ".." && mount.find('/') == std::string::npos;
}

std::optional<fs::path> device_itunes_file(const std::string& mount, const std::string& name) {
    const fs::path device = volumes_folder() / mount;
    for (const char* control : {"iTunes_Control", "iPod_Control"}) {
        fs::path candidate = device / control / "iTunes" / name;
        std::error_code ec;
        if (fs::exists(candidate, ec))
            return candidate;
    }
    return std::nullopt;
}

std::optional<FileBytes> read_whole_file(const fs::path& path) {
    // Only a regular file has a size worth trusting; a folder would "read" endlessly.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec)
        return std::nullopt;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    FileBytes bytes;
    try {
        bytes.data.reset(TRACK_NEW char[size + 1]);
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        return std::nullopt;
    }
    bytes.size = size;
    bytes.data[size] = 0;
    const bool whole = std::fread(bytes.data.get(), 1, size, file) == size;
    std::fclose(file);
    if (!whole)
        return std::nullopt;
    return bytes;
}

} // namespace devlatch
