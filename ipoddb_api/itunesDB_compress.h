// The compressed track database: the first record header stored as is, then one zlib
// stream holding the rest of the plain database.
#pragma once

#include <cstddef>
#include <cstdint>

// Expands a compressed image. On success *out holds a new array (free with delete[]) of
// *out_len bytes: the header, the inflated body, and at offset 8 the new total length.
// Fails, touching neither out pointer, on a bad header length, a broken or truncated
// stream, or a result too long for the 32-bit length field.
bool decompress_fimp(uint8_t** out, size_t* out_len, const uint8_t* in, size_t in_len);

// The reverse: compresses everything after the header at the fastest level.
bool compress_fexp(uint8_t** out, size_t* out_len, const uint8_t* in, size_t in_len);

// Inflates one zlib stream into out (or, when out is null, only counts its size).
// At most out_capacity bytes may be produced; more is refused with Z_BUF_ERROR.
// Answers Z_OK when the stream ended, else a zlib error code; *produced is the count.
int zlib_inflate(uint8_t* out, size_t out_capacity, const uint8_t* in, size_t in_len,
                 size_t* produced);

// A plain image expanded with one inflate pass into address space reserved for the largest
// image allowed, of which only the pages written are ever touched.
class ExpandedImage {
public:
    ExpandedImage() = default;
    ~ExpandedImage();
    ExpandedImage(const ExpandedImage&) = delete;
    ExpandedImage& operator=(const ExpandedImage&) = delete;

    // As decompress_fimp, and false for a plain image longer than max_len.
    bool expand(const uint8_t* in, size_t in_len, size_t max_len);
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    void release();

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t mapped_ = 0; // 0 when data_ came from malloc
};
