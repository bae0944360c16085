#include "ipoddb_api/itunesDB_compress.h"

#include "ipoddb_api/utils.h"

#include <zlib.h>

#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr size_t chunk_size = 16384;
// Tag, header length and total length come before anything else of the header.
constexpr size_t min_header = 12;
constexpr size_t max_image = std::numeric_limits<uint32_t>::max();

// The header length, when it lies between the fixed fields and the end of the input.
bool header_length(const uint8_t* in, size_t in_len, size_t* header) {
    if (!in || in_len < min_header) {
        return false;
    }
    *header = rev4(in + 4);
    return *header >= min_header && *header <= in_len;
}

} // namespace

int zlib_inflate(uint8_t* out, size_t out_capacity, const uint8_t* in, size_t in_len,
                 size_t* produced) {
    z_stream stream{};
    int ret = inflateInit(&stream);
    if (ret != Z_OK) {
        return ret;
    }
    size_t count = 0;
    uint8_t scratch[chunk_size];
    size_t offset = 0;
    bool ended = false;
    bool overflow = false;
    while (!ended && !overflow && offset < in_len) {
        const size_t chunk = in_len - offset < chunk_size ? in_len - offset : chunk_size;
        stream.next_in = const_cast<Bytef*>(in + offset);
        stream.avail_in = static_cast<uInt>(chunk);
        offset += chunk;
        do {
            // Into the caller's array while it has room; anything beyond goes to the
            // scratch buffer, where producing even one byte means the result is too long.
            size_t room = chunk_size;
            uint8_t* target = scratch;
            if (out && count < out_capacity) {
                room = out_capacity - count < chunk_size ? out_capacity - count : chunk_size;
                target = out + count;
            }
            stream.next_out = target;
            stream.avail_out = static_cast<uInt>(room);
            ret = inflate(&stream, Z_NO_FLUSH);
            if (ret == Z_NEED_DICT) {
                ret = Z_DATA_ERROR;
            }
            if (ret == Z_DATA_ERROR || ret == Z_MEM_ERROR || ret == Z_STREAM_ERROR) {
                inflateEnd(&stream);
                *produced = count;
                return ret;
            }
            const size_t got = room - stream.avail_out;
            if ((out && target == scratch && got > 0) || count + got > out_capacity) {
                overflow = true;
                break;
            }
            count += got;
            ended = ret == Z_STREAM_END;
        } while (!ended && stream.avail_out == 0);
    }
    inflateEnd(&stream);
    *produced = count;
    if (overflow) {
        return Z_BUF_ERROR;
    }
    return ended ? Z_OK : Z_DATA_ERROR;
}

bool decompress_fimp(uint8_t** out, size_t* out_len, const uint8_t* in, size_t in_len) {
    size_t header = 0;
    if (!out || !out_len || !header_length(in, in_len, &header)) {
        return false;
    }
    const uint8_t* body = in + header;
    const size_t body_len = in_len - header;
    const size_t limit = max_image - header;
    // A counting pass first, so the result is one exact allocation.
    size_t size = 0;
    if (zlib_inflate(nullptr, limit, body, body_len, &size) != Z_OK) {
        return false;
    }
    uint8_t* image = new (std::nothrow) uint8_t[header + size];
    if (!image) {
        return false;
    }
    std::memcpy(image, in, header);
    size_t second = 0;
    if (zlib_inflate(image + header, size, body, body_len, &second) != Z_OK || second != size) {
        delete[] image;
        return false;
    }
    rev4(static_cast<uint32_t>(header + size), image + 8);
    *out = image;
    *out_len = header + size;
    return true;
}

bool compress_fexp(uint8_t** out, size_t* out_len, const uint8_t* in, size_t in_len) {
    size_t header = 0;
    if (!out || !out_len || !header_length(in, in_len, &header)) {
        return false;
    }
    const size_t body_len = in_len - header;
    const uLong bound = compressBound(static_cast<uLong>(body_len));
    if (bound > max_image - header) {
        return false;
    }
    uint8_t* image = new (std::nothrow) uint8_t[header + bound];
    if (!image) {
        return false;
    }
    std::memcpy(image, in, header);
    uLongf packed = bound;
    if (compress2(image + header, &packed, in + header, static_cast<uLong>(body_len), 1) != Z_OK) {
        delete[] image;
        return false;
    }
    rev4(static_cast<uint32_t>(header + packed), image + 8);
    *out = image;
    *out_len = header + packed;
    return true;
}
