#include "devlatch/device_files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "devicefile/devicefile.h"
#include "devlatch/track_new.h"

namespace devlatch {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> resolved(const fs::path& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return std::nullopt;
    return std::string(buffer);
}

// Opens without following a link in the last component and without waiting on a pipe;
// only a regular file of at most max_size bytes is kept.
std::optional<OpenFile> open_regular(const fs::path& path, int access, std::size_t max_size) {
    uint64_t size = 0;
    const int fd = devicefile::open_checked({}, path.string(), access, 0, max_size, &size);
    if (fd < 0)
        return std::nullopt;
    return OpenFile(fd, static_cast<std::size_t>(size));
}

} // namespace

OpenFile::~OpenFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

// Moves exactly size bytes at offset through pread or pwrite, resuming short transfers.
template <class Transfer, class Byte>
bool transfer_whole(Transfer transfer, int fd, std::size_t offset, Byte* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t done = transfer(fd, bytes, size, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        offset += static_cast<std::size_t>(done);
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

} // namespace

bool OpenFile::read_at(std::size_t offset, void* bytes, std::size_t size) const {
    return transfer_whole(::pread, fd_, offset, static_cast<char*>(bytes), size);
}

bool OpenFile::write_at(std::size_t offset, const void* bytes, std::size_t size) const {
    return transfer_whole(::pwrite, fd_, offset, static_cast<const char*>(bytes), size) &&
           ::fsync(fd_) == 0;
}

fs::path volumes_folder() {
    if (const char* folder = std::getenv("VELMORA_VOLUMES"); folder && *folder)
        return folder;
    std::error_code ec;
    if (fs::exists("/Volumes", ec))
        return "/Volumes";
    // The login name of the process's own user: $USER may be unset, or another's after su.
    const passwd* user = ::getpwuid(::getuid());
    return fs::path("/media") / (user ? user->pw_name : "");
}

bool is_valid_mount_name(const std::string& mount) {
    return !mount.empty() && mount != "." && mount != ".." && mount.find('/') == std::string::npos;
}

std::optional<OpenFile> open_device_itunes_file(const std::string& mount, const std::string& name,
                                                bool writable, std::size_t max_size) {
    const fs::path device = volumes_folder() / mount;
    const std::optional<std::string> root = resolved(device);
    if (!root)
        return std::nullopt;
    for (const char* control : {"iTunes_Control", "iPod_Control"}) {
        const fs::path folder = device / control / "iTunes";
        // Any entry counts, a link included: a present but bad file is refused, not passed
        // over for the older one.
        struct stat st {};
        if (::lstat((folder / name).c_str(), &st) != 0)
            continue;
        uint64_t size = 0;
        const int fd = devicefile::open_checked(*root, (folder / name).string(),
                                                writable ? O_RDWR : O_RDONLY, 0, max_size, &size);
        if (fd < 0)
            return std::nullopt;
        return OpenFile(fd, static_cast<std::size_t>(size));
    }
    return std::nullopt;
}

bool create_device_itunes_file(const std::string& mount, const std::string& name,
                               const std::string& bytes) {
    const fs::path device = volumes_folder() / mount;
    const std::optional<std::string> root = resolved(device);
    if (!root)
        return false;
    struct stat st {};
    for (const char* control : {"iTunes_Control", "iPod_Control"})
        if (::lstat((device / control / "iTunes" / name).c_str(), &st) == 0)
            return false;
    // Beside the database of a device that is written: one holding only iTunes_Control is
    // read, never written.
    const fs::path itunes = device / "iPod_Control" / "iTunes";
    if (::lstat((itunes / "iTunesDB").c_str(), &st) != 0)
        return false;
    const std::optional<std::string> folder = resolved(itunes);
    if (!folder || folder->compare(0, root->size() + 1, *root + "/") != 0)
        return false;
    // Written whole beside it, then put in place under its name, never replacing a file that
    // appeared meanwhile.
    const std::string temp = *folder + "/." + name + ".devlatch";
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool written = false;
    {
        const OpenFile file(fd, 0);
        written = file.write_at(0, bytes.data(), bytes.size());
    }
    written = written && devicefile::place_new(temp, *folder + "/" + name);
    if (!written)
        ::unlink(temp.c_str());
    if (written) {
        const int dir = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return written;
}

std::optional<FileBytes> read_whole(const OpenFile& file) {
    FileBytes bytes;
    try {
        bytes.data.reset(TRACK_NEW char[file.size() + 1]);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    bytes.size = file.size();
    bytes.data[bytes.size] = 0;
    if (!file.read_at(0, bytes.data.get(), bytes.size))
        return std::nullopt;
    return bytes;
}

std::optional<FileBytes> read_whole_file(const fs::path& path, std::size_t max_size) {
    // The library file may be reached through a link; it still must be a regular file.
    const std::optional<std::string> real = resolved(path);
    if (!real)
        return std::nullopt;
    const std::optional<OpenFile> file = open_regular(*real, O_RDONLY, max_size);
    if (!file)
        return std::nullopt;
    return read_whole(*file);
}

} // namespace devlatch
