// The photo database parser on arbitrary bytes: it must not read outside them, and whatever
// it accepts must write back into something it reads the same way.
#include "ipoddb_api/PhotoDB.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that any read past the end is caught.
    std::vector<uint8_t> input(data, data + size);
    CPhoto_mhfd root;
    if (root.parse(input.data(), input.size()) < 0) {
        return 0;
    }
    std::vector<uint8_t> first(size * 2 + 4096);
    const int n = root.write(first.data(), first.size());
    if (n <= 0) {
        return 0;
    }
    first.resize(static_cast<size_t>(n));
    CPhoto_mhfd again;
    if (again.parse(first.data(), first.size()) != n) {
        std::abort();
    }
    std::vector<uint8_t> second(first.size());
    if (again.write(second.data(), second.size()) != n || second != first) {
        std::abort();
    }
    return 0;
}
