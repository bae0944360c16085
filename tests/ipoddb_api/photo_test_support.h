// Helpers shared by the photo library tests.
#pragma once

#include "fixtures/files.h"
#include "fixtures/photo_db.h"

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace velmora::test {

// While alive, no file of this process may grow past limit bytes: writes beyond it fail as
// they would on a full device.
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t limit) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lim = old_;
        lim.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
};

// A reference to a 320x240 slot of a thumbnail file.
inline fixtures::PhotoRef slot(uint32_t format, uint32_t offset, uint32_t size,
                               const std::string& name = "") {
    fixtures::PhotoRef r;
    r.format = format;
    r.offset = offset;
    r.size = size;
    r.width = 320;
    r.height = 240;
    r.name = name.empty() ? ":Thumbs:F" + std::to_string(format) + "_1.ithmb" : name;
    return r;
}

inline size_t count_files(const std::filesystem::path& dir) {
    size_t n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        n += e.is_regular_file() ? 1 : 0;
    }
    return n;
}

} // namespace velmora::test
