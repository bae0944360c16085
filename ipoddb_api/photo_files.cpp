#include "ipoddb_api/photo_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace photo_files {

bool read_whole(const char* path, std::vector<uint8_t>& out) {
    out.clear();
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        out.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (ok && done < out.size()) {
            const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            ok = n > 0;
            done += ok ? static_cast<size_t>(n) : 0;
        }
    }
    const int saved = errno;
    ::close(fd);
    errno = saved;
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

bool copy_range(int src, uint64_t offset, uint64_t len, int dst) {
    constexpr size_t kChunk = 1 << 20;
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<uint64_t>(len, kChunk)));
    while (len > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(len, buf.size()));
        const ssize_t n = ::pread(src, buf.data(), want, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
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

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)) {
    other.temp_.clear();
}

bool AtomicFile::open(const std::string& target) {
    abort();
    target_ = target;
    std::string pattern = target + ".tmpXXXXXX";
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) {
        return false;
    }
    temp_ = pattern;
    return true;
}

bool AtomicFile::close(bool durable) {
    if (fd_ < 0) {
        return false;
    }
    const bool synced = !durable || ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return synced && closed;
}

bool AtomicFile::commit() {
    if (fd_ >= 0 || temp_.empty()) {
        return false;
    }
    // The temporary file is private (mkstemp); give it the usual mode before it takes over.
    ::chmod(temp_.c_str(), 0644);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        return false;
    }
    temp_.clear();
    return true;
}

void AtomicFile::abort() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

bool replace_file(const std::string& path, const uint8_t* data, size_t len, bool durable) {
    AtomicFile file;
    return file.open(path) && file.write(data, len) && file.close(durable) && file.commit();
}

bool create_file(const std::string& path, const uint8_t* data, size_t len) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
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
