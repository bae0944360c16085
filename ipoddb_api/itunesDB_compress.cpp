#include "ipoddb_api/itunesDB_compress.h"

#include "ipoddb_api/utils.h"

#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <sys/mman.h>

namespace {

// Output room of one inflate call when nothing but the count is kept. Larger calls cost fewer
// returns into zlib; the container's format does not depend on it.
constexpr size_t scratch_size = size_t{256} << 10;
// Tag, header length and total length come before anything else of the header.
constexpr size_t min_header = 12;
constexpr size_t max_image = std::numeric_limits<uint32_t>::max();
constexpr size_t huge_page = size_t{2} << 20;

// The header length, when it lies between the fixed fields and the end of the input.
bool header_length(const uint8_t* in, size_t in_len, size_t* header) {
    if (!in || in_len < min_header) {
        return false;
    }
    *header = rev4(in + 4);
    return *header >= min_header && *header <= in_len;
}

uInt clamp_uint(size_t n) {
    return static_cast<uInt>(n < UINT_MAX ? n : UINT_MAX);
}

} // namespace

int zlib_inflate(uint8_t* out, size_t out_capacity, const uint8_t* in, size_t in_len,
                 size_t* produced) {
    z_stream stream{};
    int ret = inflateInit(&stream);
    if (ret != Z_OK) {
        return ret;
    }
    // The caller's array takes the output in as few calls as zlib allows; scratch room serves
    // the count alone, and the check that nothing follows a full array.
    std::unique_ptr<uint8_t[]> scratch;
    size_t count = 0;
    size_t fed = 0;
    bool ended = false;
    bool overflow = false;
    for (;;) {
        if (stream.avail_in == 0 && fed < in_len) {
            stream.next_in = const_cast<Bytef*>(in + fed);
            stream.avail_in = clamp_uint(in_len - fed);
            fed += stream.avail_in;
        }
        uint8_t* target = nullptr;
        size_t room = 0;
        if (out && count < out_capacity) {
            target = out + count;
            room = clamp_uint(out_capacity - count);
        } else {
            if (!scratch) {
                scratch.reset(new (std::nothrow) uint8_t[scratch_size]);
                if (!scratch) {
                    inflateEnd(&stream);
                    *produced = count;
                    return Z_MEM_ERROR;
                }
            }
            target = scratch.get();
            room = scratch_size;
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
        if ((out && target == scratch.get() && got > 0) || got > out_capacity - count) {
            overflow = true;
            break;
        }
        count += got;
        if (ret == Z_STREAM_END) {
            ended = true;
            break;
        }
        // Input used up with room to spare: the stream is cut short.
        if (stream.avail_in == 0 && fed == in_len && stream.avail_out != 0) {
            break;
        }
    }
    inflateEnd(&stream);
    *produced = count;
    if (overflow) {
        return Z_BUF_ERROR;
    }
    return ended ? Z_OK : Z_DATA_ERROR;
}

ExpandedImage::~ExpandedImage() {
    release();
}

void ExpandedImage::release() {
    if (mapped_ > 0) {
        munmap(data_, mapped_);
    } else {
        std::free(data_);
    }
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

bool ExpandedImage::expand(const uint8_t* in, size_t in_len, size_t max_len) {
    release();
    size_t header = 0;
    if (!header_length(in, in_len, &header) || header > max_len) {
        return false;
    }
    const uint8_t* body = in + header;
    const size_t body_len = in_len - header;
    const size_t limit = max_len - header;
    // Reserved, not committed: the pages come as the inflate writes them, in huge pages
    // where the kernel offers them.
    const size_t reserve = (max_len + huge_page - 1) / huge_page * huge_page;
    void* map = mmap(nullptr, reserve, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    size_t size = 0;
    if (map != MAP_FAILED) {
        madvise(map, reserve, MADV_HUGEPAGE); // a hint; refusing it changes nothing
        data_ = static_cast<uint8_t*>(map);
        mapped_ = reserve;
        if (zlib_inflate(data_ + header, limit, body, body_len, &size) != Z_OK) {
            release();
            return false;
        }
    } else {
        // No room to reserve: a counting pass, then one exact allocation.
        if (zlib_inflate(nullptr, limit, body, body_len, &size) != Z_OK) {
            return false;
        }
        data_ = static_cast<uint8_t*>(std::malloc(header + size));
        size_t second = 0;
        if (!data_ || zlib_inflate(data_ + header, size, body, body_len, &second) != Z_OK ||
            second != size) {
            release();
            return false;
        }
    }
    std::memcpy(data_, in, header);
    rev4(static_cast<uint32_t>(header + size), data_ + 8);
    size_ = header + size;
    return true;
}

bool decompress_fimp(uint8_t** out, size_t* out_len, const uint8_t* in, size_t in_len) {
    if (!out || !out_len) {
        return false;
    }
    ExpandedImage expanded;
    if (!expanded.expand(in, in_len, max_image)) {
        return false;
    }
    uint8_t* image = new (std::nothrow) uint8_t[expanded.size()];
    if (!image) {
        return false;
    }
    std::memcpy(image, expanded.data(), expanded.size());
    *out = image;
    *out_len = expanded.size();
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
