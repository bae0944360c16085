/*
 * Opens files under a volume root. The parent folder is resolved and checked against the resolved
 * volume, then the leaf is opened through that folder's descriptor without following a link. The
 * leaf is kept only if it is a regular file within a size limit. The other helpers place a file at
 * a new name without replacing one, with fallbacks where the file system lacks the call. Failures
 * return -1 or false with errno set.
 */
#include "devicefile/devicefile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace devicefile {

namespace {

namespace fs = std::filesystem;

struct FreeText {
    void operator()(char* text) const { std::free(text); }
};

// The path with every link resolved, empty when it cannot be.
std::string resolved(const std::string& path) {
    // Given null, realpath allocates its result; the deleter frees it.
    const std::unique_ptr<char, FreeText> real(::realpath(path.c_str(), nullptr));
    return real ? std::string(real.get()) : std::string();
}

bool lies_inside(const std::string& folder, const std::string& volume) {
    if (volume == "/") {
        return true;
    }
    // The match must end at a separator: /media/Pod holds /media/Pod/Music but not /media/Pod2.
    return folder.compare(0, volume.size(), volume) == 0 &&
           (folder.size() == volume.size() || folder[volume.size()] == '/');
}

// Callers then see the errno of the step that failed, not the errno of close.
void close_keeping_errno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

} // namespace

int open_folder(const std::string& volume, const std::string& path, std::string* leaf) {
    const fs::path file(path);
    *leaf = file.filename().string();
    // A path ending in a separator, in . or in .. names no file to open.
    if (leaf->empty() || *leaf == "." || *leaf == "..") {
        errno = EISDIR;
        return -1;
    }
    const fs::path parent = file.parent_path();
    const std::string folder = resolved(parent.empty() ? std::string(".") : parent.string());
    if (folder.empty()) {
        return -1;
    }
    // An empty volume skips the containment check.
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

int open_checked(const std::string& volume, const std::string& path, int flags, mode_t mode,
                 uint64_t max_bytes, uint64_t* size) {
    std::string leaf;
    const int folder = open_folder(volume, path, &leaf);
    if (folder < 0) {
        return -1;
    }
    // Never through a link, and never waiting on a pipe or a device node.
    const int fd = ::openat(folder, leaf.c_str(),
                            flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    close_keeping_errno(folder);
    // From here checked_regular owns fd and closes it on every failure.
    return fd < 0 ? -1 : checked_regular(fd, max_bytes, size);
}

int checked_regular(int fd, uint64_t max_bytes, uint64_t* size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        close_keeping_errno(fd);
        return -1;
    }
    int error = 0;
    if (!S_ISREG(st.st_mode)) {
        // A directory gives EISDIR and any other non-regular file gives EINVAL. A size equal to
        // max_bytes passes.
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

bool rename_new(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL or ENOSYS mean RENAME_NOREPLACE is unavailable. The target is then checked with
    // lstat, so even a dangling link counts as taken, and rename runs only on ENOENT.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT)
        return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool place_new(const std::string& from, const std::string& to) {
    // link never replaces an existing name. Once it succeeds, the old name is dropped.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    // Only errors meaning that links are unsupported fall back to a rename.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    return rename_new(from, to);
}

bool set_mode_where_kept(int fd, mode_t mode) {
    if (::fchmod(fd, mode) == 0)
        return true;
    // These three errors count as success; only other failures return false.
    return errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP;
}

} // namespace devicefile
