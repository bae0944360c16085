// The track database reader on an arbitrary in-memory image.
#include "ipoddb_api/iPodDB.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    iPod_mhbd db;
    const int64_t result = db.parse(data, size);
    if (result > 0 && static_cast<size_t>(result) > size) {
        __builtin_trap(); // a success never claims more than it was given
    }
    size_t visited = 0;
    db.locations().for_each([&](uint64_t id, std::string_view location) {
        ++visited;
        if (db.get_location_by_ID(id) != location) {
            __builtin_trap();
        }
    });
    if (visited != db.locations().size()) {
        __builtin_trap();
    }
    return 0;
}
