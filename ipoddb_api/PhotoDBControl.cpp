/*
 * Keeps the photo database as a parsed tree and turns its images into flat `_PhotoInfo` and
 * `_SourcePhotoInfo` records. `Read` parses a file into a fresh tree and notes whether an existing
 * database failed to load. `Write` serializes through `Serialize`, which refuses after such a
 * failure, and then replaces the file. Queries reach images by index or id through the tree's
 * image list. `AddPhoto` and the delete and clear calls change the image list and the album list
 * together.
 */
#include "ipoddb_api/PhotoDBControl.h"

#include "ipoddb_api/device_file.h"
#include "ipoddb_api/photo_files.h"
#include "ipoddb_api/utils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Number of 16-bit units in a thumbnail name: a 256-byte buffer holds 128.
constexpr size_t kNameUnits = sizeof(_thumbnail::name) / 2;

// The first container references of an image, in container order.
template <typename Fn> void for_each_reference(const CPhoto_mhii& image, Fn fn) {
    // Only container mhods that carry an mhni are passed on; other mhods of the image are skipped.
    for (const auto& m : image.mhods) {
        if (m->is_container() && m->mhni) {
            fn(*m->mhni);
        }
    }
}

// Copies a file name into the thumbnail's UTF-16LE buffer, always leaving a zero unit.
void copy_name(const CPhoto_mhod* name, uint8_t* out) {
    std::memset(out, 0, sizeof(_thumbnail::name));
    if (name == nullptr) {
        return;
    }
    const size_t max_bytes = sizeof(_thumbnail::name) - 2;
    if (name->encoding == 2) {
        // UTF-16 text is copied in whole units, capped at 254 bytes so the last unit stays zero.
        // For example, 7 bytes of text copy 6 bytes.
        const size_t n = std::min(name->text.size() & ~size_t{1}, max_bytes);
        std::copy_n(name->text.begin(), n, out);
    } else {
        // 8-bit names widen unit by unit.
        const size_t n = std::min(name->text.size(), max_bytes / 2);
        // Byte i goes to out[2*i], and the high byte stays zero from the memset. At most 127
        // characters fit.
        for (size_t i = 0; i < n; ++i) {
            out[2 * i] = name->text[i];
        }
    }
}

// Counts units up to the first zero unit or the buffer's end. For example, "A\0B\0\0\0" gives 2.
size_t name_units(const uint8_t* name) {
    size_t n = 0;
    while (n < kNameUnits && (name[2 * n] != 0 || name[2 * n + 1] != 0)) {
        ++n;
    }
    return n;
}

} // namespace

CPhotoDBControl::CPhotoDBControl() : mhfd_(std::make_unique<CPhoto_mhfd>()) {}

CPhotoDBControl::~CPhotoDBControl() = default;

int CPhotoDBControl::Read(const char* path) {
    if (path == nullptr) {
        return -1;
    }
    // Each read starts from an empty tree, so a failed read never leaves the previous database in
    // place.
    mhfd_ = std::make_unique<CPhoto_mhfd>();
    read_failed_ = false;
    std::vector<uint8_t> bytes;
    if (!device_file::read_whole(device_file::volume_of(path), path,
                                 device_file::max_database_bytes, bytes)) {
        // A database that is not there holds nothing that a write could lose.
        read_failed_ = errno != ENOENT;
        return -1;
    }
    // The parse result is returned as is; a negative value marks the tree as partial, which blocks
    // `Serialize`.
    const int n = mhfd_->parse(bytes.data(), bytes.size());
    read_failed_ = n < 0;
    return n;
}

bool CPhotoDBControl::Serialize(std::vector<uint8_t>& out) {
    out.clear();
    if (read_failed_) {
        return false;
    }
    // The tree decides the size: from 4 MiB up to the largest database a read accepts.
    for (size_t cap = size_t{4} << 20; cap <= device_file::max_database_bytes; cap *= 2) {
        out.resize(cap);
        // A result of zero or less is taken as "does not fit", and the buffer doubles: 4, 8, 16
        // MiB and so on. Once the cap exceeds `max_database_bytes`, serialization fails with an
        // empty buffer.
        const int n = mhfd_->write(out.data(), out.size());
        if (n > 0) {
            out.resize(static_cast<size_t>(n));
            return true;
        }
    }
    out.clear();
    return false;
}

int CPhotoDBControl::Write(const char* path) {
    std::vector<uint8_t> bytes;
    if (path == nullptr || !Serialize(bytes)) {
        return -1;
    }
    // On success the caller gets the number of bytes written, which is always positive;
    // `CPhotoManager::Write` relies on this.
    return photo_files::replace_file(path, bytes.data(), bytes.size(), true,
                                     device_file::volume_of(path))
               ? static_cast<int>(bytes.size())
               : -1;
}

int CPhotoDBControl::AddPhoto(_PhotoInfo* info) {
    CPhoto_mhli* images = mhfd_->image_list();
    if (info == nullptr || images == nullptr) {
        return -1;
    }
    // Each thumbnail becomes one container reference on the new image. The reference's first mhod
    // receives the name, trimmed at its first zero unit.
    CPhoto_mhii* image = images->AddPhoto(0);
    for (const auto& t : info->thumbnails) {
        CPhoto_mhni& ref = *image->AddMhod()->mhni;
        ref.format_id = t->format_id;
        ref.offset = t->offset;
        ref.image_size = t->image_size;
        ref.image_size2 = t->image_size2;
        // This reverses `GetPhotoInfoByID`. The padding fields hold twice the padding, and the
        // dimensions include it once. For example, width 130 with hpad2 4 stores hpad 2 and width
        // 128.
        ref.hpad = static_cast<uint16_t>(t->hpad2 / 2);
        ref.vpad = static_cast<uint16_t>(t->vpad2 / 2);
        ref.width = static_cast<uint16_t>(t->width - ref.hpad);
        ref.height = static_cast<uint16_t>(t->height - ref.vpad);
        CPhoto_mhod& name = *ref.mhods.front();
        name.text.assign(t->name, t->name + 2 * name_units(t->name));
    }
    // The new image joins the album list under the id it was given, and that call's result is
    // returned.
    return mhfd_->album_list()->add_photo_byID(image->id, 0);
}

int CPhotoDBControl::GetPhotoNumber() {
    const CPhoto_mhli* images = mhfd_->image_list();
    return images == nullptr ? -1 : static_cast<int>(images->GetChildrenCount());
}

uint32_t CPhotoDBControl::GetPhotoIDbyIndex(int index) {
    const CPhoto_mhli* images = mhfd_->image_list();
    if (images == nullptr || index < 0) {
        return 0;
    }
    const CPhoto_mhii* image = images->GetPhoto(static_cast<size_t>(index));
    return image == nullptr ? 0 : image->id;
}

const CPhoto_mhii* CPhotoDBControl::FindImage(uint32_t id) const {
    const CPhoto_mhli* images = mhfd_->image_list();
    return images == nullptr ? nullptr : images->GetPhotoByID(id);
}

int CPhotoDBControl::GetPhotoInfoByID(uint32_t id, _PhotoInfo* info) {
    const CPhoto_mhii* image = FindImage(id);
    if (image == nullptr || info == nullptr) {
        return -1;
    }
    info->id = image->id;
    info->value48 = image->value48;
    info->thumbnails.clear();
    // Produces one `_thumbnail` per container reference, in the image's order. Any thumbnails
    // already in `info` are discarded first.
    for_each_reference(*image, [&](const CPhoto_mhni& ref) {
        auto t = std::make_unique<_thumbnail>();
        copy_name(ref.file_name(), t->name);
        t->format_id = ref.format_id;
        t->offset = ref.offset;
        t->image_size = ref.image_size;
        t->image_size2 = ref.image_size2;
        t->height = uint32_t{ref.height} + ref.vpad;
        t->width = uint32_t{ref.width} + ref.hpad;
        t->hpad2 = 2 * uint32_t{ref.hpad};
        t->vpad2 = 2 * uint32_t{ref.vpad};
        info->thumbnails.push_back(std::move(t));
    });
    return 0;
}

int CPhotoDBControl::GetPhotoInfoByIndex(int index, _PhotoInfo* info) {
    const uint32_t id = GetPhotoIDbyIndex(index);
    return id == 0 ? -1 : GetPhotoInfoByID(id, info);
}

int CPhotoDBControl::GetSourcePhotoInfoByID(uint32_t id, _SourcePhotoInfo* info) {
    const CPhoto_mhii* image = FindImage(id);
    if (image == nullptr || info == nullptr) {
        return -1;
    }
    info->id = image->id;
    info->value48 = image->value48;
    std::memset(info->path, 0, sizeof(info->path));
    for_each_reference(*image, [&](const CPhoto_mhni& ref) {
        const CPhoto_mhod* name = ref.file_name();
        if (name == nullptr) {
            return;
        }
        char buf[sizeof(info->path)] = {};
        // UTF-16 names are converted to UTF-8; 8-bit names are copied, at most 127 bytes. The last
        // byte is then forced to zero in both cases.
        if (name->encoding == 2) {
            size_t out_len = sizeof(buf);
            size_t in_len = name->text.size();
            UTF16ToUTF8(reinterpret_cast<uint8_t*>(buf), &out_len, name->text.data(), &in_len);
        } else {
            std::copy_n(name->text.begin(), std::min(name->text.size(), sizeof(buf) - 1), buf);
        }
        buf[sizeof(buf) - 1] = 0;
        // Names of thumbnail files are skipped. Each other name overwrites `path`, so the last one
        // wins, and `path` stays empty when there is none.
        if (std::strstr(buf, "ithmb") == nullptr) {
            std::memcpy(info->path, buf, sizeof(buf));
        }
    });
    return 0;
}

int CPhotoDBControl::GetIthumbFileNumber() {
    const CPhoto_mhlf* files = mhfd_->file_list();
    return files == nullptr ? -1 : static_cast<int>(files->GetMhifNumber());
}

int CPhotoDBControl::GetIthumbFileInfo(_PhotoInfo* info) {
    if (info == nullptr) {
        return -1;
    }
    // With any photo present, the formats come from the first photo's thumbnails, fully filled.
    // Otherwise they come from the file list, with only `format_id` set.
    if (GetPhotoNumber() > 0) {
        return GetPhotoInfoByIndex(0, info);
    }
    info->thumbnails.clear();
    const CPhoto_mhlf* files = mhfd_->file_list();
    if (files == nullptr || files->files.empty()) {
        return -1;
    }
    for (const auto& f : files->files) {
        auto t = std::make_unique<_thumbnail>();
        t->format_id = f->format_id;
        info->thumbnails.push_back(std::move(t));
    }
    return 0;
}

int CPhotoDBControl::ClearPhoto() {
    // The images are cleared first, then the albums; the album list's result becomes the return
    // value.
    mhfd_->image_list()->ClearImage(true);
    return mhfd_->album_list()->clear_photo();
}

int CPhotoDBControl::DeletePhotoByID(uint32_t id) {
    // When the id is unknown, nothing is removed and the albums stay untouched.
    if (!mhfd_->image_list()->DeletePhotoByID(id, true, false)) {
        return -1;
    }
    // A photo that no album held is still gone: that is a success.
    mhfd_->album_list()->remove_photo_byID(id);
    return 0;
}

int CPhotoDBControl::DeletePhotoByIndex(int index) {
    const uint32_t id = GetPhotoIDbyIndex(index);
    return id == 0 ? -1 : DeletePhotoByID(id);
}
