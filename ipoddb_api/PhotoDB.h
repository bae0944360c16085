// Records of the device's photo database, one class per record tag. Each class reads its own
// record from a byte image and writes it back; parents own their children.
#pragma once

#include "ipoddb_api/iPodObj.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CPhoto_mhni;

// A record that can be read from and written to a byte image. parse answers the record's
// length in the input (or -1), write the bytes written (or -1 when out of room).
class CPhotoRecord : public iPodObj {
public:
    virtual int parse(const uint8_t* data, size_t len) = 0;
    virtual int write(uint8_t* out, size_t cap) = 0;
};

// Data object: a string (types 1 and 3), a thumbnail container (types 2 and 5) or opaque bytes.
class CPhoto_mhod : public CPhotoRecord {
public:
    // A container found inside a thumbnail reference would nest without end; refuse it there.
    explicit CPhoto_mhod(bool inside_reference = false) : inside_reference_(inside_reference) {}
    ~CPhoto_mhod() override;
    int parse(const uint8_t* data, size_t len) override;
    int write(uint8_t* out, size_t cap) override;

    bool is_string() const { return type == 1 || type == 3; }
    bool is_container() const { return type == 2 || type == 5; }

    uint16_t type = 0;
    uint8_t kept14 = 0;
    uint8_t pad_count = 0; // zero bytes written after a string
    // String types.
    uint32_t encoding = 0; // 2: UTF-16LE, else 8-bit text
    uint32_t kept_string = 0;
    std::vector<uint8_t> text;
    // Container types.
    std::unique_ptr<CPhoto_mhni> mhni;
    // Any other type.
    std::vector<uint8_t> body;

private:
    bool inside_reference_;
};

// Thumbnail reference: where one thumbnail's pixels lie and how large they are.
class CPhoto_mhni : public CPhotoRecord {
public:
    int parse(const uint8_t* data, size_t len) override;
    int write(uint8_t* out, size_t cap) override;
    // The first file-name data object, or null.
    const CPhoto_mhod* file_name() const;

    uint32_t format_id = 0;
    uint32_t offset = 0;
    uint32_t image_size = 0;
    uint16_t vpad = 0;
    uint16_t hpad = 0;
    uint16_t height = 0;
    uint16_t width = 0;
    uint32_t kept36 = 0;
    uint32_t image_size2 = 0;
    std::vector<std::unique_ptr<CPhoto_mhod>> mhods;
};

// Image: its data objects, one thumbnail container per format.
class CPhoto_mhii : public CPhotoRecord {
public:
    int parse(const uint8_t* data, size_t len) override;
    int write(uint8_t* out, size_t cap) override;
    // A new thumbnail container holding a new reference with an empty UTF-16 file name.
    CPhoto_mhod* AddMhod();
    size_t GetChildrenCount() const { return mhods.size(); }

    uint32_t id = 0;
    uint64_t kept20 = 0;
    uint32_t kept28[5] = {};
    uint32_t value48 = 0;
    std::vector<std::unique_ptr<CPhoto_mhod>> mhods;
};

class CPhoto_mhia : public CPhotoRecord {
public:
    int parse(const uint8_t* data, size_t len) override;
    int write(uint8_t* out, size_t cap) override;

    uint32_t kept12 = 0;
    uint32_t image_id = 0;
};

class CPhoto_mhba : public CPhotoRecord {
public:
    int parse(const uint8_t* data, size_t len) override;
    int write(uint8_t* out, size_t cap) override;
    virtual int remove_mhia_byID(uint32_t image_id);
    virtual void clear_mhia();
    virtual void add_mhia_byID(uint32_t image_id);

    uint32_t kept20 = 0;
    uint32_t kept24 = 0;
    uint16_t kept28 = 0;
    uint8_t kept30[2] = {};
    uint8_t kept32[4] = {};
    uint32_t kept36[4] = {};
    uint64_t kept52 = 0;
    uint32_t kept60 = 0;
    std::vector<std::unique_ptr<CPhoto_mhod>> mhods;
    std::vector<std::unique_ptr<CPhoto_mhia>> items;
};

class CPhoto_mhif : public CPhotoRecord {
public:
    int parse(const uint8_t* data, size_t len) override;
    int write(uint8_t* out, size_t cap) override;

    uint32_t kept12 = 0;
    uint32_t format_id = 0;
    uint32_t kept20 = 0;
};

class CPhoto_mhli : public CPhotoRecord {
public:
    int parse(const uint8_t* data, size_t len) override;
    int write(uint8_t* out, size_t cap) override;
    virtual void ResetIDForDelete(uint32_t id);
    // Lowers the references that lie after the removed image's slots in the same thumbnail file.
    virtual void ResetoffsetForDelete(uint32_t id);

    CPhoto_mhii* GetPhotoByID(uint32_t id) const;
    CPhoto_mhii* GetPhoto(size_t index) const;
    CPhoto_mhii* AddPhoto(uint32_t id);
    bool DeletePhotoByID(uint32_t id, bool shift_offsets, bool unused);
    bool DeletePhoto(size_t index, bool shift_offsets, bool unused);
    // Removes every image; the map never keeps an entry without its image, whatever the flag.
    void ClearImage(bool empty_map);
    size_t GetChildrenCount() const { return images.size(); }

    std::map<uint32_t, std::unique_ptr<CPhoto_mhii>> images; // in ID order
    uint32_t next_id = 100;
};

class CPhoto_mhla : public CPhotoRecord {
public:
    int parse(const uint8_t* data, size_t len) override;
    int write(uint8_t* out, size_t cap) override;
    virtual int remove_photo_byID(uint32_t image_id);
    virtual int clear_photo();
    virtual int add_photo_byID(uint32_t image_id, int album_index);

    std::vector<std::unique_ptr<CPhoto_mhba>> albums;
};

class CPhoto_mhlf : public CPhotoRecord {
public:
    int parse(const uint8_t* data, size_t len) override;
    int write(uint8_t* out, size_t cap) override;
    virtual size_t GetMhifNumber() const { return files.size(); }

    std::vector<std::unique_ptr<CPhoto_mhif>> files;
};

// Section: holds the list of its type (1 images, 2 albums, 3 files).
class CPhoto_mhsd : public CPhotoRecord {
public:
    explicit CPhoto_mhsd(uint32_t section_type);
    int parse(const uint8_t* data, size_t len) override;
    int write(uint8_t* out, size_t cap) override;

    uint32_t type;
    std::unique_ptr<CPhotoRecord> list;
};

// Database header: the root, owning the three sections.
class CPhoto_mhfd : public CPhotoRecord {
public:
    CPhoto_mhfd();
    int parse(const uint8_t* data, size_t len) override;
    int write(uint8_t* out, size_t cap) override;

    CPhoto_mhli* image_list() const;
    CPhoto_mhla* album_list() const;
    CPhoto_mhlf* file_list() const;

    uint32_t kept12 = 0;
    uint32_t kept16 = 0;
    uint32_t kept24 = 0;
    uint32_t kept28 = 100;
    uint64_t kept32 = 0;
    uint64_t kept40 = 0;
    uint32_t kept48[5] = {};
    std::unique_ptr<CPhoto_mhsd> sections[3];
};
