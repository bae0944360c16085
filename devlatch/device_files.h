#pragma once

#include "devicefile/devicefile.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace devlatch {

// No real preference file comes near this; anything larger is not read at all.
inline constexpr std::size_t kMaxPrefsSize = devicefile::kMaxPrefsBytes;
// The library's identity file is ours, but still read whole: a bound all the same.
inline constexpr std::size_t kMaxLibraryFileSize = std::size_t(256) << 20;

// The folder the device volumes are mounted in: VELMORA_VOLUMES, else "/Volumes" when it
// exists, else "/media/" + the login name of the process's user.
std::filesystem::path volumes_folder();

// A mount name must name one entry of the volumes folder and nothing above it.
bool is_valid_mount_name(const std::string& mount);

// An open regular file, closed with the object.
class OpenFile {
public:
    OpenFile(int fd, std::size_t size) : fd_(fd), size_(size) {}
    OpenFile(OpenFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    OpenFile& operator=(OpenFile&&) = delete;
    ~OpenFile();

    std::size_t size() const { return size_; }
    // Exactly size bytes at offset, or false.
    bool read_at(std::size_t offset, void* bytes, std::size_t size) const;
    // Writes in place and waits until the bytes reached the device.
    bool write_at(std::size_t offset, const void* bytes, std::size_t size) const;

private:
    int fd_;
    std::size_t size_;
};

// The device's file "iTunes/<name>", under iTunes_Control when that holds one, else under
// iPod_Control. A device is input from outside: nothing when the file is a link, when the
// folder above it resolves outside the volume, when it is anything but a regular file, or
// when it is larger than max_size. Opening never waits (a pipe is refused, not read).
std::optional<OpenFile> open_device_itunes_file(const std::string& mount, const std::string& name,
                                                bool writable, std::size_t max_size);

// Creates the device's file "iTunes/<name>" with bytes beside the track database under
// iPod_Control, when neither control folder holds that name: nothing is replaced. False when
// the volume is no device that is written, the folder resolves outside it, or the file cannot
// be made whole on the device.
bool create_device_itunes_file(const std::string& mount, const std::string& name,
                               const std::string& bytes);

struct FileBytes {
    std::unique_ptr<char[]> data; // size + 1 bytes, the last one zero
    std::size_t size = 0;
};

// The whole of an open file in a tracked buffer; nothing when it cannot be read whole.
std::optional<FileBytes> read_whole(const OpenFile& file);
// The whole of a regular file of at most max_size bytes; nothing otherwise.
std::optional<FileBytes> read_whole_file(const std::filesystem::path& path, std::size_t max_size);

} // namespace devlatch
