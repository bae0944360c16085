// The device's photo database in memory: reads it, answers questions about its images,
// changes it and writes it back.
#pragma once

#include "ipoddb_api/PhotoDB.h"

#include <cstdint>
#include <memory>
#include <vector>

// One thumbnail of one image. The padding is counted once in the dimensions and twice in the
// two padding fields.
struct _thumbnail {
    uint8_t name[256] = {}; // file name, UTF-16LE, zero-filled
    uint32_t format_id = 0;
    uint32_t offset = 0;
    uint32_t image_size = 0;
    uint32_t image_size2 = 0; // bytes of the stored pixels
    uint32_t height = 0;      // including the vertical padding
    uint32_t width = 0;       // including the horizontal padding
    uint32_t hpad2 = 0;
    uint32_t vpad2 = 0;
};

struct _PhotoInfo {
    uint32_t id = 0;
    uint32_t value48 = 0;
    std::vector<std::unique_ptr<_thumbnail>> thumbnails;
};

struct _SourcePhotoInfo {
    uint32_t id = 0;
    uint32_t value48 = 0;
    char path[128] = {}; // source file on the device, ":" separated
};

class CPhotoDBControl {
public:
    CPhotoDBControl();
    virtual ~CPhotoDBControl();
    CPhotoDBControl(const CPhotoDBControl&) = delete;
    CPhotoDBControl& operator=(const CPhotoDBControl&) = delete;

    virtual int Read(const char* path);
    virtual int Write(const char* path);
    virtual int AddPhoto(_PhotoInfo* info);
    virtual int GetPhotoNumber();
    virtual uint32_t GetPhotoIDbyIndex(int index);
    virtual int GetPhotoInfoByID(uint32_t id, _PhotoInfo* info);
    virtual int GetPhotoInfoByIndex(int index, _PhotoInfo* info);
    virtual int GetSourcePhotoInfoByID(uint32_t id, _SourcePhotoInfo* info);
    virtual int GetIthumbFileNumber();
    virtual int GetIthumbFileInfo(_PhotoInfo* info);
    virtual int ClearPhoto();
    virtual int DeletePhotoByID(uint32_t id);
    virtual int DeletePhotoByIndex(int index);

private:
    // The database as Write stores it; false when it cannot be written at all.
    bool Serialize(std::vector<uint8_t>& out);
    const CPhoto_mhii* FindImage(uint32_t id) const;

    std::unique_ptr<CPhoto_mhfd> mhfd_;
    // Set when a database that exists could not be read whole: writing the partial tree back
    // would drop the photos that were not read.
    bool read_failed_ = false;
};
