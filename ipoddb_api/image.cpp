/*
 * Holds one picture as FreeImage bitmaps and turns it into the raw pixel rows the device's
 * thumbnails use. source_ is the decoded file and bitmap_ the current working picture. Each step
 * (rescale, crop, pad, rotate, convert) makes a new bitmap, and replace frees the one before it
 * unless that one is source_. A producer therefore calls restart to go back to source_ without
 * decoding again, then rescales, optionally rotates, converts to the target depth and copies the
 * rows out. Any failed step answers 0 or an empty vector and leaves the last good bitmap in place.
 */
#include "ipoddb_api/image.h"

#include "ipoddb_api/photo_files.h"

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Smallest pictures are drawn 4 pixels smaller and framed in white.
constexpr int kFramedWidth = 80, kFramedHeight = 79, kFrame = 4;

uint8_t to_byte(double v) {
    // Rounds half up and saturates: 127.6 gives 128, negatives give 0, 300 gives 255.
    return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
}

void swap_pairs(std::vector<uint8_t>& px) {
    // Swaps the two bytes of each 16-bit pixel. An odd last byte stays where it is.
    for (size_t i = 0; i + 1 < px.size(); i += 2) {
        std::swap(px[i], px[i + 1]);
    }
}

} // namespace

CImage::CImage() = default;

CImage::~CImage() {
    // replace skips freeing bitmap_ when it aliases source_, so source_ is freed exactly once
    // here.
    replace(nullptr);
    if (source_ != nullptr) {
        FreeImage_Unload(source_);
    }
}

void CImage::replace(FIBITMAP* next) {
    if (bitmap_ != nullptr && bitmap_ != source_) {
        FreeImage_Unload(bitmap_);
    }
    bitmap_ = next;
    m_Width = next == nullptr ? 0 : FreeImage_GetWidth(next);
    m_Height = next == nullptr ? 0 : FreeImage_GetHeight(next);
}

bool CImage::restart() {
    if (source_ == nullptr) {
        return false;
    }
    // No copy is made. The next step's new bitmap replaces this alias while source_ survives.
    replace(source_);
    return true;
}

int CImage::readImageFile(const char* path) {
    if (path == nullptr || !photo_files::read_whole(path, bytes_)) {
        return 0;
    }
    // At most 255 characters are copied, and the last byte keeps its initial zero, so path_ stays
    // terminated and longer paths are cut.
    std::strncpy(path_, path, sizeof(path_) - 1);
    return read(bytes_.data(), bytes_.size());
}

int CImage::read(const uint8_t* bytes, size_t count) {
    // Both bitmaps are dropped before the input is checked, so after a failed read restart answers
    // false.
    replace(nullptr);
    if (source_ != nullptr) {
        FreeImage_Unload(source_);
        source_ = nullptr;
    }
    // FreeImage's memory stream takes a 32-bit DWORD length.
    if (bytes == nullptr || count == 0 || count > 0xFFFFFFFFu) {
        return 0;
    }
    FIMEMORY* mem = FreeImage_OpenMemory(const_cast<uint8_t*>(bytes), static_cast<DWORD>(count));
    if (mem == nullptr) {
        return 0;
    }
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(mem, 0);
    // The detected format is kept even when loading then fails.
    file_type_ = fif;
    if (fif != FIF_UNKNOWN) {
        source_ = FreeImage_LoadFromMemory(fif, mem, 0);
    }
    FreeImage_CloseMemory(mem);
    replace(source_);
    return source_ != nullptr ? 1 : 0;
}

int CImage::ConvertFromRawBitsBYTE(uint8_t* bits, int width, int height, int pitch, unsigned bpp,
                                   unsigned red_mask, unsigned green_mask, unsigned blue_mask,
                                   bool top_down) {
    if (bits == nullptr || width <= 0 || height <= 0) {
        return 0;
    }
    // This bitmap does not become source_, so a later restart returns to the last file read, not
    // to these pixels.
    FIBITMAP* dib = FreeImage_ConvertFromRawBits(bits, width, height, pitch, bpp, red_mask,
                                                 green_mask, blue_mask, top_down);
    if (dib == nullptr) {
        return 0;
    }
    replace(dib);
    return 1;
}

int CImage::encode(int format, std::vector<uint8_t>& out) {
    out.clear();
    if (bitmap_ == nullptr) {
        return 0;
    }
    FIMEMORY* mem = FreeImage_OpenMemory();
    if (mem == nullptr) {
        return 0;
    }
    BYTE* data = nullptr;
    DWORD size = 0;
    // The acquired pointer lies inside mem's own buffer and dies with CloseMemory, so it is copied
    // out first.
    const bool ok =
        FreeImage_SaveToMemory(static_cast<FREE_IMAGE_FORMAT>(format), bitmap_, mem, 0) &&
        FreeImage_AcquireMemory(mem, &data, &size);
    if (ok) {
        out.assign(data, data + size);
    }
    FreeImage_CloseMemory(mem);
    return ok ? 1 : 0;
}

int CImage::save(const char* path, int format) {
    // Encoded in memory first, so that a failed save never leaves a partial file behind.
    std::vector<uint8_t> bytes;
    return path != nullptr && encode(format, bytes) &&
           photo_files::replace_file(path, bytes.data(), bytes.size(), false);
}

int CImage::saveImage(const char* path, int format) {
    // The 24-bit conversion stays in bitmap_ after the save.
    if (!conv_RGB888()) {
        return 0;
    }
    return save(path, format);
}

// One conversion step: the bitmap is replaced only when the step succeeded.
int CImage::apply(FIBITMAP* next) {
    // A null result from a FreeImage step leaves the current bitmap untouched.
    if (next == nullptr) {
        return 0;
    }
    replace(next);
    return 1;
}

int CImage::conv_RGB888() {
    return bitmap_ != nullptr && apply(FreeImage_ConvertTo24Bits(bitmap_));
}

int CImage::conv_RGBx888() {
    return bitmap_ != nullptr && apply(FreeImage_ConvertTo32Bits(bitmap_));
}

int CImage::conv_RGB555() {
    return bitmap_ != nullptr && FreeImage_GetBPP(bitmap_) <= 32 &&
           apply(FreeImage_ConvertTo16Bits555(bitmap_));
}

int CImage::conv_RGB565() {
    return bitmap_ != nullptr && FreeImage_GetBPP(bitmap_) <= 32 &&
           apply(FreeImage_ConvertTo16Bits565(bitmap_));
}

int CImage::rotate(int degrees) {
    // A zero angle keeps the same bitmap instead of making a rotated copy.
    if (degrees == 0) {
        return 1;
    }
    return bitmap_ != nullptr && apply(FreeImage_Rotate(bitmap_, degrees));
}

std::vector<uint8_t> CImage::getBMP(uint32_t* size, bool swap) {
    std::vector<uint8_t> px =
        raw_rows(16, FI16_565_RED_MASK, FI16_565_GREEN_MASK, FI16_565_BLUE_MASK, size);
    if (swap) {
        swap_pairs(px);
    }
    return px;
}

std::vector<uint8_t> CImage::getBMP555(uint32_t* size, bool swap) {
    std::vector<uint8_t> px =
        raw_rows(16, FI16_555_RED_MASK, FI16_555_GREEN_MASK, FI16_555_BLUE_MASK, size);
    // The device marks every 555 pixel with the top bit (the high byte comes second).
    for (size_t i = 1; i < px.size(); i += 2) {
        px[i] |= 0x80;
    }
    if (swap) {
        swap_pairs(px);
    }
    return px;
}

std::vector<uint8_t> CImage::getBMP4(uint32_t* size, bool) {
    return raw_rows(32, 0xFF000000u, 0xFF0000u, 0xFF00u, size);
}

std::vector<uint8_t> CImage::raw_rows(unsigned bpp, unsigned red, unsigned green, unsigned blue,
                                      uint32_t* size) {
    std::vector<uint8_t> px;
    // The bitmap must already have the requested depth. The conv_ methods are expected to run
    // first, and a mismatch gives an empty vector.
    if (bitmap_ == nullptr || FreeImage_GetBPP(bitmap_) != bpp) {
        return px;
    }
    // Rows are packed without padding: 100 pixels at 16 bits give a 200-byte row. TRUE asks for
    // the top row first.
    const unsigned pitch = m_Width * (bpp / 8);
    px.resize(size_t{pitch} * m_Height);
    FreeImage_ConvertToRawBits(px.data(), bitmap_, static_cast<int>(pitch), bpp, red, green, blue,
                               TRUE);
    if (size != nullptr) {
        *size = static_cast<uint32_t>(px.size());
    }
    return px;
}

namespace {

// Output row of picture row t (counted from the top) in interlaced order.
unsigned interlaced_row(unsigned t, unsigned height) {
    // With height 4, rows 0,1,2,3 land at 0,2,1,3: even rows fill the first half and odd rows the
    // second.
    return (t % 2 == 0) ? t / 2 : height / 2 + t / 2;
}

} // namespace

std::vector<uint8_t> CImage::getYUV(uint32_t* size, bool interlace) {
    std::vector<uint8_t> out;
    // Pixels are taken in pairs, so the width must be even. Interlacing splits rows in halves, so
    // it also needs an even height.
    if (bitmap_ == nullptr || m_Width % 2 != 0 || (interlace && m_Height % 2 != 0) ||
        !conv_RGB888()) {
        return out;
    }
    FreeImage_AdjustGamma(bitmap_, 1.0);
    const unsigned w = m_Width, h = m_Height;
    out.resize(size_t{w} * h * 2);
    for (unsigned y = 0; y < h; ++y) {
        const BYTE* line = FreeImage_GetScanLine(bitmap_, static_cast<int>(y));
        // FreeImage scanline 0 is the bottom row, so h-1-y counts from the top. With h=4, scanline
        // 0 is top row 3.
        const unsigned row = interlace ? interlaced_row(h - 1 - y, h) : y;
        uint8_t* o = out.data() + size_t{row} * w * 2;
        for (unsigned x = 0; x < w; x += 2, line += 6, o += 4) {
            const double r0 = line[FI_RGBA_RED], g0 = line[FI_RGBA_GREEN], b0 = line[FI_RGBA_BLUE];
            const double r1 = line[3 + FI_RGBA_RED], g1 = line[3 + FI_RGBA_GREEN],
                         b1 = line[3 + FI_RGBA_BLUE];
            // These are BT.601 limited-range coefficients, and U and V come from the first pixel
            // of each pair only. White gives Y=235 and U=V=128.
            o[0] = to_byte(128 - 0.148 * r0 - 0.291 * g0 + 0.439 * b0);
            o[1] = to_byte(16 + 0.257 * r0 + 0.504 * g0 + 0.098 * b0);
            o[2] = to_byte(128 + 0.439 * r0 - 0.368 * g0 - 0.071 * b0);
            o[3] = to_byte(16 + 0.257 * r1 + 0.504 * g1 + 0.098 * b1);
        }
    }
    if (size != nullptr) {
        *size = static_cast<uint32_t>(out.size());
    }
    return out;
}

int CImage::ConvertFromYUV(const uint8_t* bytes, int width, int height, bool interlace) {
    if (bytes == nullptr || width <= 0 || height <= 0 || width % 2 != 0 ||
        (interlace && height % 2 != 0)) {
        return 0;
    }
    FIBITMAP* dib = FreeImage_Allocate(width, height, 24);
    if (dib == nullptr) {
        return 0;
    }
    const unsigned w = static_cast<unsigned>(width), h = static_cast<unsigned>(height);
    for (unsigned y = 0; y < h; ++y) {
        BYTE* line = FreeImage_GetScanLine(dib, static_cast<int>(y));
        // This uses the same row mapping as getYUV, so an interlaced buffer it wrote reads back in
        // place.
        const unsigned row = interlace ? interlaced_row(h - 1 - y, h) : y;
        const uint8_t* in = bytes + size_t{row} * w * 2;
        for (unsigned x = 0; x < w; x += 2, line += 6, in += 4) {
            // Both pixels of a pair share one U and V. Y=235 with U=V=128 gives 1.164*219, which
            // is about 254.9 and rounds to 255 on each channel.
            const double u = in[0] - 128.0, v = in[2] - 128.0;
            for (int k = 0; k < 2; ++k) {
                const double luma = 1.164 * (in[1 + 2 * k] - 16.0);
                BYTE* p = line + 3 * k;
                p[FI_RGBA_RED] = to_byte(luma + 1.596 * v);
                p[FI_RGBA_GREEN] = to_byte(luma - 0.813 * v - 0.391 * u);
                p[FI_RGBA_BLUE] = to_byte(luma + 2.018 * u);
            }
        }
    }
    replace(dib);
    return 1;
}

std::vector<uint8_t> CImage::getImage(int width, int height, int* hpad, int* vpad, uint32_t* size,
                                      bool swap, bool turn, bool pad, int rotation) {
    // restart comes first so that each call starts from the decoded file and not from an earlier
    // producer's result. Rotation follows scaling.
    if (!restart() || !rescale(width, height, hpad, vpad, turn, pad) || !rotate(rotation) ||
        !conv_RGB565()) {
        return {};
    }
    return getBMP(size, swap);
}

std::vector<uint8_t> CImage::getImage555(int width, int height, int* hpad, int* vpad,
                                         uint32_t* size, bool swap, bool turn, bool pad) {
    if (!restart() || !rescale(width, height, hpad, vpad, turn, pad) || !conv_RGB555()) {
        return {};
    }
    return getBMP555(size, swap);
}

std::vector<uint8_t> CImage::getImage4bpp(int width, int height, int* hpad, int* vpad,
                                          uint32_t* size, bool turn, bool pad) {
    if (!restart() || !rescale(width, height, hpad, vpad, turn, pad) || !conv_RGBx888()) {
        return {};
    }
    return getBMP4(size, false);
}

std::vector<uint8_t> CImage::getTvImage(int width, int height, int* hpad, int* vpad, uint32_t* size,
                                        bool interlace) {
    if (!restart() || !rescale(width, height, hpad, vpad, false, false)) {
        return {};
    }
    return getYUV(size, interlace);
}

std::vector<uint8_t> CImage::getImage(int size, uint32_t* out_size, bool swap) {
    if (!restart() || !rescale(size) || !conv_RGB565()) {
        return {};
    }
    return getBMP(out_size, swap);
}

std::vector<uint8_t> CImage::getImage555(int size, uint32_t* out_size, bool swap) {
    if (!restart() || !rescale(size) || !conv_RGB555()) {
        return {};
    }
    return getBMP555(out_size, swap);
}

int CImage::rescale(int width, int height, int* hpad, int* vpad, bool turn, bool pad) {
    // An 80x79 request scales the picture into 76x75 and pastes it onto a white 80x79 canvas at
    // the end.
    const bool framed = width == kFramedWidth && height == kFramedHeight;
    if (framed) {
        width -= kFrame;
        height -= kFrame;
    }
    int ignored_h = 0, ignored_v = 0;
    // Null out-pointers bind to locals, so the padding can always be written.
    int& out_h = hpad != nullptr ? *hpad : ignored_h;
    int& out_v = vpad != nullptr ? *vpad : ignored_v;
    out_h = out_v = 0;
    if (bitmap_ == nullptr || m_Width == 0 || m_Height == 0 || width <= 0 || height <= 0) {
        return 0;
    }
    // 48-bit pictures are brought down to 24 bits before scaling.
    if (FreeImage_GetBPP(bitmap_) == 48 && !conv_RGB888()) {
        return 0;
    }
    // With turn set, a portrait picture is turned to landscape before fitting.
    if (m_Width < m_Height && turn && !rotate(270)) {
        return 0;
    }
    // Ratios are compared and scaled exactly, in 64-bit integers.
    const uint64_t w = m_Width, h = m_Height;
    const uint64_t W = static_cast<uint64_t>(width), H = static_cast<uint64_t>(height);
    // Fit mode keeps the whole picture inside the box and pads it. Otherwise the picture covers
    // the box and is cropped.
    const bool fit = (W == H && W == 384) || (W != H && W >= 86);
    uint64_t nw = 0, nh = 0;
    // For example, 300x400 into 75x75 is not fit mode. Since 400*75 > 300*75 it scales by width to
    // 75x100, parity makes that 75x101, and the crop starts at top 13.
    const bool by_width = fit ? w * H > h * W : h * W > w * H;
    if (by_width) {
        nw = W;
        nh = W * h / w;
        // Matching the parity of H makes the leftover rows even, so padding or cropping splits
        // them equally above and below. Widths scaled from the height are simply made even.
        if (nh % 2 != H % 2) {
            ++nh;
        }
    } else {
        nh = H;
        nw = H * w / h;
        if (nw % 2 != 0) {
            ++nw;
        }
    }
    // A size that cannot be met is a failure of this picture, nothing worse.
    const bool met = nw >= 1 && nh >= 1 && nw <= 0x7FFFFFFF && nh <= 0x7FFFFFFF &&
                     (fit ? (nw <= W && nh <= H) : (nw >= W && nh >= H));
    if (!met) {
        return 0;
    }
    // Bicubic is used when enlarging or keeping the area, and box filtering when shrinking.
    const FREE_IMAGE_FILTER filter = W * H >= w * h ? FILTER_BICUBIC : FILTER_BOX;
    if (!apply(FreeImage_Rescale(bitmap_, static_cast<int>(nw), static_cast<int>(nh), filter))) {
        return 0;
    }
    if (fit) {
        out_h = static_cast<int>(W - nw);
        out_v = static_cast<int>(H - nh);
        if (!add_padding(width, height, pad)) {
            return 0;
        }
    } else if (nw != W || nh != H) {
        // The crop is centred, and the copy's right and bottom bounds are exclusive.
        const int left = static_cast<int>((nw - W) / 2), top = static_cast<int>((nh - H) / 2);
        if (!apply(FreeImage_Copy(bitmap_, left, top, left + width, top + height))) {
            return 0;
        }
    }
    // This catches any path that ends at a size other than the one requested.
    if (m_Width != W || m_Height != H) {
        return 0;
    }
    if (framed) {
        FIBITMAP* frame = FreeImage_Allocate(kFramedWidth, kFramedHeight, 32);
        if (frame == nullptr) {
            return 0;
        }
        // Setting every byte to 0xFF makes the frame opaque white.
        std::memset(FreeImage_GetBits(frame), 0xFF,
                    size_t{FreeImage_GetPitch(frame)} * kFramedHeight);
        const bool pasted = conv_RGBx888() && FreeImage_Paste(frame, bitmap_, 0, 0, 256);
        if (!pasted) {
            FreeImage_Unload(frame);
            return 0;
        }
        replace(frame);
    }
    return 1;
}

int CImage::rescale(int size) {
    return rescale(size, size, nullptr, nullptr, false, false);
}

int CImage::add_padding(int width, int height, bool turn) {
    // The canvas must be at least as large as the picture, or the offsets below would be negative.
    if (bitmap_ == nullptr || width < static_cast<int>(m_Width) ||
        height < static_cast<int>(m_Height)) {
        return 0;
    }
    if (turn) {
        // With turn set, the picture is turned, padded on the swapped canvas, and turned back at
        // the end.
        if (!rotate(90)) {
            return 0;
        }
        std::swap(width, height);
    }
    // FreeImage_Allocate answers a zero-filled (black) picture.
    FIBITMAP* canvas = FreeImage_Allocate(width, height, 32);
    if (canvas == nullptr) {
        return 0;
    }
    // Integer halving puts an odd spare pixel on the right or bottom. For example, 317 wide in 320
    // gives 1 pixel left and 2 right.
    const int left = (width - static_cast<int>(m_Width)) / 2;
    const int top = (height - static_cast<int>(m_Height)) / 2;
    // The picture is brought to 32 bits to match the canvas before pasting.
    if (!conv_RGBx888() || !FreeImage_Paste(canvas, bitmap_, left, top, 256)) {
        FreeImage_Unload(canvas);
        return 0;
    }
    replace(canvas);
    return turn ? rotate(-90) : 1;
}

int CImage::add_padding(int size) {
    return add_padding(size, size, false);
}
