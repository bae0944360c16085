#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace devlatch {

// The folder the device volumes are mounted in: VELMORA_VOLUMES, else "/Volumes" when it
// exists, else "/media/$USER".
std::filesystem::path volumes_folder();

// A mount name must name one entry of the volumes folder and nothing above it.
bool is_valid_mount_name(const std::string& mount);

// The device's file "iTunes/<name>" under iTunes_Control when it exists, else under
// iPod_Control; nothing when neither exists.
std::optional<std::filesystem::path> device_itunes_file(const std::string& mount,
                                                        const std::string& name);

struct FileBytes {
    std::unique_ptr<char[]> data; // size + 1 bytes, the last one zero
    std::size_t size = 0;
};

// The whole of a regular file in a tracked buffer; nothing when it cannot be read whole.
std::optional<FileBytes> read_whole_file(const std::filesystem::path& path);

} // namespace devlatch
