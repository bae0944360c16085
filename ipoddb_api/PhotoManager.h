// The photo library's one interface: the photo database joined with the thumbnail files of
// the device's thumbs folder and with the picture conversions.
#pragma once

#include "ipoddb_api/PhotoDBControl.h"
#include "ipoddb_api/image.h"
#include "ipoddb_api/photo_files.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPhotoManager {
public:
    // A known thumbnail format; bytes is what one thumbnail takes in its file (0: two bytes
    // a pixel).
    struct ThumbnailInfo {
        uint32_t width;
        uint32_t height;
        uint32_t format_id;
        uint32_t bytes;
    };
    static const ThumbnailInfo thumbnail_info_table[55];
    // Per model number, the formats that device expects, ended by 0; null for none.
    static const uint32_t* const ipod_artwork_info_table[37];

    // Nothing for a folder that is missing, too long or not a folder.
    static std::unique_ptr<CPhotoManager> Create(const char* thumbs_folder, int model);
    virtual ~CPhotoManager();
    CPhotoManager(const CPhotoManager&) = delete;
    CPhotoManager& operator=(const CPhotoManager&) = delete;

    virtual int Read(const char* db_path);
    virtual int Write(const char* db_path);
    virtual int AddPhoto(const char* picture_path);
    virtual int GetPhotoNumber();
    virtual uint32_t GetPhotoIDbyIndex(int index);
    virtual int GetPhotoInfoByIndex(int index, _SourcePhotoInfo* info);
    virtual int GetPhotoInfoByID(uint32_t id, _SourcePhotoInfo* info);
    virtual int ClearPhoto();
    virtual int DeletePhotoByID(uint32_t id);
    virtual int DeletePhotoByIndex(int index);
    virtual int DeletePhotosByindexs(std::vector<int> indexes);
    virtual int GetPhotoSize(uint64_t* size);
    virtual int SaveImageByIndex(const char* out_path, int index, int picture_format);
    virtual int SaveImageByID(const char* out_path, uint32_t id, int picture_format);

    static const ThumbnailInfo* FindThumbnail(uint32_t format_id);
    static int GetIthumbFileInfo(_PhotoInfo* info, int model);

private:
    CPhotoManager(const char* thumbs_folder, int model);
    int StoreJpeg(_thumbnail& t);
    int RemoveSlots(const std::vector<_PhotoInfo>& photos);
    // Moves a thumbnail file out of the way of a change: into stored when it is still the
    // one the stored database knows, else into changed.
    bool SetAside(const std::string& path, photo_files::AsideFiles& changed,
                  photo_files::AsideFiles& stored);
    // Puts the thumbnail files of the stored database back and reads that database again.
    void ForgetChanges(const char* db_path);

    // Declared in this order so that the picture goes first, then the database.
    std::unique_ptr<CPhotoDBControl> db_;
    std::unique_ptr<CImage> image_;
    int model_; // Itdb_IpodModel numbering
    char thumbs_[256] = {};
    std::string volume_; // the device volume every file of the manager lies in
    // The thumbnail files as the stored database knows them, kept until a changed database is
    // written; put back when that write fails or never comes.
    std::unique_ptr<photo_files::AsideFiles> stored_thumbs_;
};
