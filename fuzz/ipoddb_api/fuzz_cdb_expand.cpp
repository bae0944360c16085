// The compressed database expansion on an arbitrary image.
#include "ipoddb_api/itunesDB_compress.h"
#include "ipoddb_api/utils.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t* out = nullptr;
    size_t out_len = 0;
    if (!decompress_fimp(&out, &out_len, data, size)) {
        return 0;
    }
    const size_t header = rev4(data + 4);
    // The header survives except for the length field, which names the result's length.
    if (out_len < header || rev4(out + 8) != out_len || std::memcmp(out, data, 8) != 0 ||
        std::memcmp(out + 12, data + 12, header - 12) != 0) {
        __builtin_trap();
    }
    delete[] out;
    return 0;
}
