// How each thumbnail format lays out its pixels, and the two directions between a picture
// and those pixels. Writing and reading follow the same description, so a stored thumbnail
// reads back as the picture it was made from.
#pragma once

#include "ipoddb_api/image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum class PixelKind {
    None,                // not produced, not read
    RGB565,              // low byte first
    RGB565Swapped,       // high byte first
    RGB565SwappedTurned, // high byte first, stored a quarter turn anticlockwise
    RGB555,              // top bit set
    RGB32,               // FreeImage's own 32-bit rows
    YUV422Interlaced,    // U Y V Y, even lines first
    Jpeg,                // a separate picture file
};

PixelKind pixel_kind(uint32_t format_id);

// Bytes of pixels a thumbnail of this kind and size holds; 0 for None and Jpeg.
size_t pixel_bytes(PixelKind kind, int width, int height);

// Bytes one stored thumbnail takes in its file: image_size2 where it is set; where it is 0
// (as other writers leave it) the image size, and where both are 0 the format's own slot.
uint32_t thumbnail_bytes(uint32_t format_id, uint32_t image_size, uint32_t image_size2);

// Pixels of the image's last-read picture at width x height; empty when the picture cannot
// be made. hpad and vpad receive the padding added to fit the picture.
std::vector<uint8_t> encode_thumbnail(CImage& image, PixelKind kind, int width, int height,
                                      int* hpad, int* vpad);

// Rebuilds the picture of stored pixels (at least pixel_bytes of them) into the image.
int decode_thumbnail(CImage& image, PixelKind kind, const uint8_t* pixels, size_t len, int width,
                     int height);
