#include "platform/foundation/runtime_folder.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::foundation {

namespace {

std::string fromEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && *value == '/' ? std::string(value) : std::string();
}

// A real folder this user owns that nobody else may write into: anything else may have been
// made by another user to catch our sockets.
bool ownedAndClosed(const std::string& path, bool makeClosed) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    if ((info.st_mode & 0077) == 0)
        return true;
    return makeClosed && ::chmod(path.c_str(), 0700) == 0;
}

std::string inside(const std::string& base, const char* name, bool baseMayBeOpen) {
    if (base.empty())
        return {};
    ::mkdir(base.c_str(), 0700);
    struct stat info {};
    // The base itself may be readable by others (a home's .cache often is), never another's.
    if (::lstat(base.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (!baseMayBeOpen && (info.st_mode & 0022) != 0))
        return {};
    const std::string folder = base + "/" + name;
    ::mkdir(folder.c_str(), 0700);
    return ownedAndClosed(folder, true) ? folder : std::string();
}

} // namespace

std::string privateRuntimeFolder() {
    if (std::string folder = inside(fromEnv("XDG_RUNTIME_DIR"), "velmora", false); !folder.empty())
        return folder;
    std::string cache = fromEnv("XDG_CACHE_HOME");
    if (cache.empty()) {
        const std::string home = fromEnv("HOME");
        if (home.empty())
            return {};
        cache = home + "/.cache";
    }
    return inside(cache, "velmora-run", true);
}

} // namespace velmora::foundation
