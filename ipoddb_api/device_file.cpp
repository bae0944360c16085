#include "ipoddb_api/device_file.h"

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

struct FreeText {
    void operator()(char* text) const { std::free(text); }
};

// The path with every link resolved, empty when it cannot be.
std::string resolved(const std::string& path) {
    const std::unique_ptr<char, FreeText> real(::realpath(path.c_str(), nullptr));
    return real ? std::string(real.get()) : std::string();
}

bool lies_inside(const std::string& folder, const std::string& volume) {
    if (volume == "/") {
        return true;
    }
    return folder.compare(0, volume.size(), volume) == 0 &&
           (folder.size() == volume.size() || folder[volume.size()] == '/');
}

void close_keeping_errno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

int open_leaf(const std::string& volume, const std::string& path, int flags, mode_t mode) {
    std::string leaf;
    const int folder = open_folder(volume, path, &leaf);
    if (folder < 0) {
        return -1;
    }
    // Never through a link, and never waiting on a pipe or a device node.
    const int fd =
        ::openat(folder, leaf.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    close_keeping_errno(folder);
    return fd;
}

} // namespace

std::string volume_of(const std::string& path) {
    const fs::path file = fs::path(path).lexically_normal();
    fs::path folder = file.parent_path();
    for (fs::path at = folder; !at.empty() && at.has_relative_path(); at = at.parent_path()) {
        const fs::path name = at.filename();
        if (name == "iPod_Control" || name == "iTunes_Control" || name == "Photos") {
            folder = at.parent_path();
            break;
        }
    }
    return folder.empty() ? std::string(".") : folder.string();
}

int open_folder(const std::string& volume, const std::string& path, std::string* leaf) {
    const fs::path file(path);
    *leaf = file.filename().string();
    if (leaf->empty() || *leaf == "." || *leaf == "..") {
        errno = EISDIR;
        return -1;
    }
    const fs::path parent = file.parent_path();
    const std::string folder = resolved(parent.empty() ? std::string(".") : parent.string());
    if (folder.empty()) {
        return -1;
    }
    if (!volume.empty()) {
        const std::string root = resolved(volume);
        if (root.empty()) {
            return -1;
        }
        if (!lies_inside(folder, root)) {
            errno = EACCES;
            return -1;
        }
    }
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int open_read(const std::string& volume, const std::string& path, uint64_t max_bytes,
              uint64_t* size) {
    const int fd = open_leaf(volume, path, O_RDONLY, 0);
    return fd < 0 ? -1 : checked_regular(fd, max_bytes, size);
}

bool read_at(int fd, uint8_t* out, size_t len, uint64_t offset) {
    size_t done = 0;
    while (done < len) {
        const ssize_t n = ::pread(fd, out + done, len - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO; // the file is shorter than it was
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

int checked_regular(int fd, uint64_t max_bytes, uint64_t* size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        close_keeping_errno(fd);
        return -1;
    }
    int error = 0;
    if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    } else if (static_cast<uint64_t>(st.st_size) > max_bytes) {
        error = EFBIG;
    }
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    if (size) {
        *size = static_cast<uint64_t>(st.st_size);
    }
    return fd;
}

bool read_whole(const std::string& volume, const std::string& path, uint64_t max_bytes,
                std::vector<uint8_t>& out) {
    out.clear();
    uint64_t size = 0;
    const int fd = open_read(volume, path, max_bytes, &size);
    return fd >= 0 && read_opened(fd, size, out);
}

bool read_opened(int fd, uint64_t size, std::vector<uint8_t>& out) {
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
    const int fd = open_leaf(volume, path, flags, mode);
    return fd < 0 ? -1 : checked_regular(fd, UINT64_MAX, nullptr);
}

} // namespace device_file
