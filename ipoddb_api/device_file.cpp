/*
 * Opens, reads and writes device files through the devicefile checks, with the volume a path
 * belongs to taken from its folder names. open_read and open_write pass volume and path to
 * devicefile::open_checked. read_whole opens with open_read, then hands the descriptor to
 * read_opened, which reads it whole with read_at and always closes it.
 */
#include "ipoddb_api/device_file.h"

#include "devicefile/devicefile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace device_file {

namespace {

namespace fs = std::filesystem;

// Closing can change errno, so the read failure's cause is saved and restored for the caller.
void close_keeping_errno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

} // namespace

std::string volume_of(const std::string& path) {
    const fs::path file = fs::path(path).lexically_normal();
    fs::path folder = file.parent_path();
    // Walks up from the file's folder to the nearest marker; for
    // "/mnt/x/iPod_Control/iTunes/iTunesDB" it passes "iTunes", stops at "iPod_Control" and
    // answers "/mnt/x".
    for (fs::path at = folder; !at.empty() && at.has_relative_path(); at = at.parent_path()) {
        const fs::path name = at.filename();
        if (name == "iPod_Control" || name == "iTunes_Control" || name == "Photos") {
            folder = at.parent_path();
            break;
        }
    }
    // A bare file name has an empty parent, taken as the current folder.
    return folder.empty() ? std::string(".") : folder.string();
}

int open_folder(const std::string& volume, const std::string& path, std::string* leaf) {
    return devicefile::open_folder(volume, path, leaf);
}

int open_read(const std::string& volume, const std::string& path, uint64_t max_bytes,
              uint64_t* size) {
    return devicefile::open_checked(volume, path, O_RDONLY, 0, max_bytes, size);
}

bool read_at(int fd, uint8_t* out, size_t len, uint64_t offset) {
    size_t done = 0;
    while (done < len) {
        // pread at offset plus done leaves the descriptor's own position unmoved.
        const ssize_t n = ::pread(fd, out + done, len - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                // Zero before len bytes means the file shrank after its size was taken.
                errno = EIO; // the file is shorter than it was
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

int checked_regular(int fd, uint64_t max_bytes, uint64_t* size) {
    return devicefile::checked_regular(fd, max_bytes, size);
}

bool read_whole(const std::string& volume, const std::string& path, uint64_t max_bytes,
                std::vector<uint8_t>& out) {
    out.clear();
    uint64_t size = 0;
    const int fd = open_read(volume, path, max_bytes, &size);
    return fd >= 0 && read_opened(fd, size, out);
}

bool read_opened(int fd, uint64_t size, std::vector<uint8_t>& out) {
    // The size came from a checked open, so it is at most max_bytes.
    out.resize(static_cast<size_t>(size));
    const bool ok = read_at(fd, out.data(), out.size(), 0);
    close_keeping_errno(fd);
    if (!ok) {
        out.clear();
    }
    return ok;
}

bool write_all(int fd, const uint8_t* data, size_t len) {
    if (fd < 0) {
        return false;
    }
    while (len > 0) {
        const ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

int open_write(const std::string& volume, const std::string& path, int flags, mode_t mode) {
    // UINT64_MAX lifts the size limit and nullptr asks for no size, since a file being written has
    // none to check.
    return devicefile::open_checked(volume, path, flags, mode, UINT64_MAX, nullptr);
}

} // namespace device_file
