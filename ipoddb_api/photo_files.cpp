/*
 * Reads source pictures whole and writes device files so that a failed write leaves the old
 * content in place. AtomicFile keeps the target's folder open from open to commit: callers write
 * to a uniquely named temporary file there, close it, and then commit renames it over the target,
 * while abort or the destructor removes one that was never committed. AsideFiles renames files to
 * hidden names and later renames them back, newest first, or deletes them. replace_file chains the
 * AtomicFile steps.
 */
#include "ipoddb_api/photo_files.h"

#include "devicefile/devicefile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace photo_files {

bool read_whole(const char* path, std::vector<uint8_t>& out) {
    out.clear();
    // The user's own picture may be reached through a link; what it leads to must still be a
    // regular file of bounded size, and a pipe must not hold the open.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    uint64_t size = 0;
    const int checked =
        device_file::checked_regular(fd, device_file::max_source_picture_bytes, &size);
    // checked_regular refuses with a negative result, and the short-circuit keeps read_opened from
    // running then; otherwise read_opened reads the size that check reported.
    return checked >= 0 && device_file::read_opened(checked, size, out);
}

// pread leaves src's file position alone, while dst gets the bytes at its own current position.
// The buffer is at most 1 MiB, so a 3 MiB range takes three rounds.
bool copy_range(int src, uint64_t offset, uint64_t len, int dst) {
    constexpr size_t kChunk = 1 << 20;
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<uint64_t>(len, kChunk)));
    while (len > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(len, buf.size()));
        const ssize_t n = ::pread(src, buf.data(), want, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte read means src ended early; it counts as failure, which also keeps the loop
        // from spinning.
        if (n <= 0 || !write_all(dst, buf.data(), static_cast<size_t>(n))) {
            return false;
        }
        offset += static_cast<uint64_t>(n);
        len -= static_cast<uint64_t>(n);
    }
    return true;
}

AtomicFile::~AtomicFile() {
    abort();
}

// The moved-from object keeps -1 descriptors and an empty temp_, so its destructor neither closes
// nor unlinks what this one now owns.
AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)), leaf_(std::move(other.leaf_)),
      temp_(std::move(other.temp_)), fd_(std::exchange(other.fd_, -1)) {
    other.temp_.clear();
}

// Any earlier temporary is discarded first. The name is the leaf plus .tmp and six hex digits,
// created with O_EXCL so no existing file is reused; only a name collision leads to another try.
bool AtomicFile::open(const std::string& target, const std::string& volume) {
    abort();
    folder_ = device_file::open_folder(volume, target, &leaf_);
    if (folder_ < 0) {
        return false;
    }
    // The seed mixes the process id, a per-process counter and random_device, so openers racing in
    // the same folder tend to pick different suffixes.
    static std::atomic<unsigned> serial{0};
    std::minstd_rand names(static_cast<unsigned>(::getpid()) * 7919u + serial++ +
                           static_cast<unsigned>(std::random_device{}()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof(suffix), ".tmp%06x",
                      static_cast<unsigned>(names() & 0xFFFFFF));
        const std::string name = leaf_ + suffix;
        fd_ = ::openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0600);
        if (fd_ >= 0) {
            temp_ = name;
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    abort();
    return false;
}

// fd_ becomes -1 even when a step fails, as commit requires; all three results are gathered so a
// failed fsync still closes the file.
bool AtomicFile::close(bool durable) {
    if (fd_ < 0) {
        return false;
    }
    const bool synced = !durable || ::fsync(fd_) == 0;
    // The temporary file is private; give it the usual mode before it takes over.
    const bool mode = devicefile::set_mode_where_kept(fd_, 0644);
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return synced && mode && closed;
}

bool AtomicFile::commit() {
    // Requires a closed temporary file and the open folder. If the rename fails both stay, so
    // abort or the destructor still unlinks the temporary.
    if (fd_ >= 0 || temp_.empty() || folder_ < 0) {
        return false;
    }
    // A link in the target's place is replaced, never followed.
    if (::renameat(folder_, temp_.c_str(), folder_, leaf_.c_str()) != 0) {
        return false;
    }
    temp_.clear();
    ::close(std::exchange(folder_, -1));
    return true;
}

void AtomicFile::abort() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlinkat(folder_, temp_.c_str(), 0);
        temp_.clear();
    }
    if (folder_ >= 0) {
        ::close(std::exchange(folder_, -1));
    }
}

AsideFiles::~AsideFiles() {
    restore();
}

// On success the folder descriptor stays open in moved_, so restore and drop rename within the
// folder opened here.
bool AsideFiles::moveAside(const std::string& path) {
    std::string leaf;
    const int folder = device_file::open_folder(volume_, path, &leaf);
    if (folder < 0) {
        return errno == ENOENT;
    }
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW makes a link itself be examined and moved, never its target.
    bool ok = ::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!ok) {
        ok = errno == ENOENT;
        ::close(folder);
        return ok;
    }
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        ::close(folder);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    if (::renameat(folder, leaf.c_str(), folder, asideName(leaf).c_str()) != 0) {
        const int saved = errno;
        ::close(folder);
        errno = saved;
        return false;
    }
    moved_.push_back({folder, leaf, path});
    return true;
}

bool AsideFiles::holds(const std::string& path) const {
    return std::any_of(moved_.begin(), moved_.end(),
                       [&](const Moved& m) { return m.path == path; });
}

void AsideFiles::adopt(AsideFiles& other) {
    moved_.insert(moved_.end(), other.moved_.begin(), other.moved_.end());
    other.moved_.clear();
}

bool AsideFiles::restore() {
    bool ok = true;
    // Latest first, the reverse of the moves.
    for (auto it = moved_.rbegin(); it != moved_.rend(); ++it) {
        // ok is tested after the rename, so every file is attempted even after one fails.
        ok = ::renameat(it->folder, asideName(it->leaf).c_str(), it->folder, it->leaf.c_str()) ==
                 0 &&
             ok;
    }
    close();
    return ok;
}

void AsideFiles::drop() {
    for (const Moved& m : moved_) {
        ::unlinkat(m.folder, asideName(m.leaf).c_str(), 0);
    }
    close();
}

void AsideFiles::close() {
    for (const Moved& m : moved_) {
        ::close(m.folder);
    }
    moved_.clear();
}

bool replace_file(const std::string& path, const uint8_t* data, size_t len, bool durable,
                  const std::string& volume) {
    AtomicFile file;
    // Each step runs only after the previous one succeeded; on failure the destructor's abort
    // unlinks the temporary and the target is untouched.
    return file.open(path, volume) && file.write(data, len) && file.close(durable) && file.commit();
}

bool create_file(const std::string& path, const uint8_t* data, size_t len,
                 const std::string& volume) {
    // O_EXCL fails the open when the file exists, so an existing file is never written to.
    const int fd = device_file::open_write(volume, path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        return false;
    }
    const bool ok = write_all(fd, data, len);
    const bool closed = ::close(fd) == 0;
    if (!ok || !closed) {
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

} // namespace photo_files
