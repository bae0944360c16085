/*
 * Maps a thumbnail format id to a PixelKind, sizes its pixel data, and converts between a CImage
 * and stored pixels. pixel_kind decides exact ids first, then id ranges, then falls back to
 * RGB565. thumbnail_bytes uses the sizes recorded with the thumbnail and consults CPhotoManager's
 * format table only when both are 0. encode_thumbnail and decode_thumbnail dispatch on the same
 * kind, so each layout written has a matching reader.
 */
#include "ipoddb_api/thumbnail_pixels.h"

#include "ipoddb_api/PhotoManager.h"

#include <FreeImage.h>

#include <utility>

namespace {

bool in_range(uint32_t v, uint32_t lo, uint32_t hi) {
    return v >= lo && v <= hi;
}

} // namespace

PixelKind pixel_kind(uint32_t f) {
    switch (f) {
    case 1020:
        return PixelKind::RGB565SwappedTurned;
    case 1023:
        return PixelKind::RGB565Swapped;
    case 1064:
        return PixelKind::RGB32;
    case 1067:
        return PixelKind::YUV422Interlaced;
    case 3011:
    case 3013:
    case 3111:
    case 3113:
    case 4010:
        return PixelKind::RGB555;
    case 4005:
    case 4006:
        return PixelKind::Jpeg;
    case 1:
    case 1081:
        return PixelKind::None;
    default:
        break;
    }
    // The ranges apply only to ids no case matched; any other id, say 5000, is RGB565.
    if (in_range(f, 3004, 3009) || in_range(f, 3018, 3020) || in_range(f, 4001, 4003)) {
        return PixelKind::RGB555;
    }
    if (in_range(f, 3001, 3003)) {
        return PixelKind::None;
    }
    return PixelKind::RGB565;
}

// Sizes are multiplied as size_t, not int: a 100x50 RGB565 thumbnail is 10000 bytes and an RGB32
// one 20000; zero or negative sizes give 0.
size_t pixel_bytes(PixelKind kind, int width, int height) {
    if (width <= 0 || height <= 0) {
        return 0;
    }
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    switch (kind) {
    case PixelKind::None:
    case PixelKind::Jpeg:
        return 0;
    case PixelKind::RGB32:
        return pixels * 4;
    default:
        return pixels * 2;
    }
}

// image_size2 wins when set, else image_size. With both 0 the table decides: no row gives 0, a
// nonzero bytes field is used as is, and bytes 0 means width times height at the format's pixel
// size.
uint32_t thumbnail_bytes(uint32_t format_id, uint32_t image_size, uint32_t image_size2) {
    if (image_size2 != 0 || image_size != 0) {
        return image_size2 != 0 ? image_size2 : image_size;
    }
    const CPhotoManager::ThumbnailInfo* row = CPhotoManager::FindThumbnail(format_id);
    if (row == nullptr || row->bytes != 0) {
        return row == nullptr ? 0 : row->bytes;
    }
    return static_cast<uint32_t>(pixel_bytes(pixel_kind(format_id), static_cast<int>(row->width),
                                             static_cast<int>(row->height)));
}

// None and Jpeg fall to the default and give an empty vector; the turned kind passes 90 where the
// others pass 0.
std::vector<uint8_t> encode_thumbnail(CImage& image, PixelKind kind, int width, int height,
                                      int* hpad, int* vpad) {
    uint32_t size = 0;
    switch (kind) {
    case PixelKind::RGB565:
        return image.getImage(width, height, hpad, vpad, &size, false, false, false, 0);
    case PixelKind::RGB565Swapped:
        return image.getImage(width, height, hpad, vpad, &size, true, false, false, 0);
    case PixelKind::RGB565SwappedTurned:
        return image.getImage(width, height, hpad, vpad, &size, true, false, false, 90);
    case PixelKind::RGB555:
        return image.getImage555(width, height, hpad, vpad, &size, false, false, false);
    case PixelKind::RGB32:
        return image.getImage4bpp(width, height, hpad, vpad, &size, false, false);
    case PixelKind::YUV422Interlaced:
        return image.getTvImage(width, height, hpad, vpad, &size, true);
    default:
        return {};
    }
}

int decode_thumbnail(CImage& image, PixelKind kind, const uint8_t* pixels, size_t len, int width,
                     int height) {
    const size_t need = pixel_bytes(kind, width, height);
    if (pixels == nullptr || need == 0 || len < need) {
        return 0;
    }
    if (kind == PixelKind::YUV422Interlaced) {
        return image.ConvertFromYUV(pixels, width, height, true);
    }
    // Exactly need bytes are copied, so swapping byte pairs never alters the caller's buffer.
    std::vector<uint8_t> px(pixels, pixels + need);
    const bool turned = kind == PixelKind::RGB565SwappedTurned;
    if (kind == PixelKind::RGB565Swapped || turned) {
        for (size_t i = 0; i + 1 < px.size(); i += 2) {
            std::swap(px[i], px[i + 1]);
        }
    }
    if (turned) {
        // Turned pixels are stored with width and height exchanged: a 100x50 thumbnail is
        // converted as 50 wide and 100 tall, with strides from the swapped width, then rotated by
        // -90.
        std::swap(width, height);
    }
    int ok = 0;
    if (kind == PixelKind::RGB32) {
        ok = image.ConvertFromRawBitsBYTE(px.data(), width, height, width * 4, 32, 0xFF000000u,
                                          0xFF0000u, 0xFF00u, true);
    } else if (kind == PixelKind::RGB555) {
        ok =
            image.ConvertFromRawBitsBYTE(px.data(), width, height, width * 2, 16, FI16_555_RED_MASK,
                                         FI16_555_GREEN_MASK, FI16_555_BLUE_MASK, true);
    } else {
        ok =
            image.ConvertFromRawBitsBYTE(px.data(), width, height, width * 2, 16, FI16_565_RED_MASK,
                                         FI16_565_GREEN_MASK, FI16_565_BLUE_MASK, true);
    }
    // FreeImage turns 24-bit pictures, not 16-bit ones.
    return ok && (!turned || (image.conv_RGB888() && image.rotate(-90)));
}
