// One picture in memory, converted between picture files and the raw pixel layouts of the
// device's thumbnails. Every decode, conversion, rotation and save is a FreeImage call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FIBITMAP;

class CImage {
public:
    CImage();
    // Builds the bitmap from raw pixels; replaces the current bitmap on success.
    virtual int ConvertFromRawBitsBYTE(uint8_t* bits, int width, int height, int pitch,
                                       unsigned bpp, unsigned red_mask, unsigned green_mask,
                                       unsigned blue_mask, bool top_down);
    virtual ~CImage();
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    int readImageFile(const char* path);
    int read(const uint8_t* bytes, size_t count);
    int save(const char* path, int format);
    // The current bitmap encoded in a FreeImage format, in memory.
    int encode(int format, std::vector<uint8_t>& out);
    // Back to the picture last read, without decoding it again.
    bool restart();
    int saveImage(const char* path, int format);

    int conv_RGB888();
    int conv_RGBx888();
    int conv_RGB555();
    int conv_RGB565();
    int rotate(int degrees);

    // Raw pixels, top row first; empty on failure.
    std::vector<uint8_t> getBMP(uint32_t* size, bool swap);
    std::vector<uint8_t> getBMP555(uint32_t* size, bool swap);
    std::vector<uint8_t> getBMP4(uint32_t* size, bool flag);
    // U Y0 V Y1 for each pixel pair; interlaced puts the even lines first, top first.
    std::vector<uint8_t> getYUV(uint32_t* size, bool interlace);
    // The inverse of getYUV: rebuilds the bitmap from 4:2:2 pixels.
    int ConvertFromYUV(const uint8_t* bytes, int width, int height, bool interlace);

    // Producers: each starts again from the picture last read. The two out values are the
    // horizontal and vertical padding that fitting added.
    std::vector<uint8_t> getImage(int width, int height, int* hpad, int* vpad, uint32_t* size,
                                  bool swap, bool turn, bool pad, int rotation);
    std::vector<uint8_t> getImage555(int width, int height, int* hpad, int* vpad, uint32_t* size,
                                     bool swap, bool turn, bool pad);
    std::vector<uint8_t> getImage4bpp(int width, int height, int* hpad, int* vpad, uint32_t* size,
                                      bool turn, bool pad);
    std::vector<uint8_t> getTvImage(int width, int height, int* hpad, int* vpad, uint32_t* size,
                                    bool interlace);
    std::vector<uint8_t> getImage(int size, uint32_t* out_size, bool swap);
    std::vector<uint8_t> getImage555(int size, uint32_t* out_size, bool swap);

    int rescale(int width, int height, int* hpad, int* vpad, bool turn, bool pad);
    int rescale(int size);
    int add_padding(int width, int height, bool turn);
    int add_padding(int size);

    int width() const { return static_cast<int>(m_Width); }
    int height() const { return static_cast<int>(m_Height); }
    // The file bytes last read.
    const std::vector<uint8_t>& file_bytes() const { return bytes_; }

private:
    void replace(FIBITMAP* next);
    int apply(FIBITMAP* next);
    std::vector<uint8_t> raw_rows(unsigned bpp, unsigned red, unsigned green, unsigned blue,
                                  uint32_t* size);

    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    FIBITMAP* bitmap_ = nullptr;
    // The decoded picture, kept so that each producer starts from it without decoding again;
    // bitmap_ may be this very bitmap until a step replaces it.
    FIBITMAP* source_ = nullptr;
    int file_type_ = -1;
    char path_[256] = {};
    std::vector<uint8_t> bytes_;
};
