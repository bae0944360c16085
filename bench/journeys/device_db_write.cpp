// One write of a device's database as the service writes it: the volume's database parsed
// by the same library, written whole beside the real one, made durable, then removed.
// Prints the write's milliseconds and the track count. device_db_write VOLUME

#include "platform/medialibrary/gpod_database.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

bool syncPath(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: device_db_write VOLUME\n");
        return 2;
    }
    std::string error;
    const auto db = velmora::medialibrary::gpod::Database::open(argv[1], &error);
    if (!db) {
        std::fprintf(stderr, "cannot read the database: %s\n", error.c_str());
        return 1;
    }
    const std::string path = db->databasePath();
    const std::string temp = path + ".floor";
    const std::string folder = path.substr(0, path.rfind('/'));
    const auto start = std::chrono::steady_clock::now();
    const bool ok = db->write(temp, &error) && syncPath(temp) && syncPath(folder);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    std::remove(temp.c_str());
    if (!ok) {
        std::fprintf(stderr, "database write failed: %s\n", error.c_str());
        return 1;
    }
    std::printf("%lld %zu\n", static_cast<long long>(ms), db->tracks().size());
    return 0;
}
