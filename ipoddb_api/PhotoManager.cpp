/*
 * Keeps the photo database and the thumbnail files in the thumbs folder consistent with each
 * other. Adding a photo encodes the picture once per format: it either appends pixels as a slot to
 * that format's .ithmb file or writes a separate JPEG file, and then records the thumbnails
 * through `CPhotoDBControl`. Deleting rewrites each affected .ithmb file without the removed slots
 * and swaps the new files in only after all are built. The file versions that match the database
 * on the device are kept aside under a ".stored" suffix by `stored_thumbs_`. `Write` drops them
 * once a new database is written, while `Read` and a failed `Write` put them back. Tables map
 * format ids to dimensions and slot sizes, and model numbers to format lists.
 */
#include "ipoddb_api/PhotoManager.h"

#include "ipoddb_api/device_file.h"
#include "ipoddb_api/photo_files.h"
#include "ipoddb_api/thumbnail_pixels.h"
#include "ipoddb_api/utils.h"

#include <FreeImage.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Rows give width, height, format id and slot bytes, sorted ascending by format id, which the
// binary search in `FindThumbnail` depends on. A slot size of zero means pixels are stored at
// their encoded size, without padding.
const CPhotoManager::ThumbnailInfo CPhotoManager::thumbnail_info_table[55] = {
    {42, 30, 1009, 0},     {220, 176, 1013, 0},  {130, 88, 1015, 0},      {140, 140, 1016, 0},
    {56, 56, 1017, 0},     {720, 480, 1019, 0},  {220, 176, 1020, 0},     {176, 132, 1023, 0},
    {320, 240, 1024, 0},   {100, 100, 1027, 0},  {100, 100, 1028, 0},     {200, 200, 1029, 0},
    {42, 42, 1031, 0},     {42, 37, 1032, 0},    {50, 41, 1036, 0},       {128, 128, 1055, 0},
    {128, 128, 1056, 0},   {320, 320, 1060, 0},  {56, 56, 1061, 0},       {320, 240, 1064, 0},
    {64, 64, 1066, 0},     {720, 480, 1067, 0},  {240, 240, 1068, 0},     {240, 240, 1071, 0},
    {240, 240, 1073, 0},   {50, 50, 1074, 0},    {80, 80, 1078, 0},       {80, 80, 1079, 0},
    {640, 480, 1081, 0},   {240, 320, 1083, 0},  {240, 240, 1084, 0},     {384, 384, 1087, 294912},
    {50, 50, 2002, 0},     {150, 150, 2003, 0},  {256, 256, 3001, 0},     {128, 128, 3002, 0},
    {64, 64, 3003, 0},     {56, 55, 3004, 8192}, {320, 320, 3005, 0},     {56, 56, 3006, 8192},
    {88, 88, 3007, 16364}, {640, 480, 3008, 0},  {160, 120, 3009, 40960}, {80, 79, 3011, 0},
    {768, 768, 3013, 0},   {300, 200, 3018, 0},  {768, 512, 3019, 0},     {128, 128, 3020, 0},
    {150, 150, 3111, 0},   {110, 110, 3113, 0},  {120, 120, 4001, 0},     {32, 32, 4002, 0},
    {0, 0, 4005, 0},       {0, 0, 4006, 0},      {168, 166, 4010, 0},
};

namespace {

// Format lists per device family, each ending at a zero entry, which `GetIthumbFileInfo` stops at.
const uint32_t ipod_color_artwork_info[] = {1019, 1015, 1020, 1009, 0};
const uint32_t ipod_nano_artwork_info[] = {1032, 1023, 0};
const uint32_t ipod_video_artwork_info[] = {1019, 1015, 1024, 1036, 0};
const uint32_t ipod_classic_artwork_info[] = {1067, 1024, 1066, 0};
const uint32_t ipod_touch_1_artwork_info[] = {3004, 3011, 3009, 3008, 0};
const uint32_t ipod_classic_artwork_oldfw_info[] = {1067, 1064, 1066, 0};
const uint32_t ipod_color_artwork_oldfw_info[] = {1019, 1015, 1013, 1009, 0};
const uint32_t ipod_nano4g_artwork_info[] = {1024, 1083, 1066, 1079, 1081, 0};
const uint32_t ipod_ipad_1_artwork_info[] = {3004, 3011, 3009, 4010, 4005, 4001, 4002, 0};
const uint32_t ipod_ipod_touch_4_artwork_info[] = {3113, 3009, 3111, 4005, 0};
const uint32_t ipod_ipod_iPhone_3GS_artwork_info[] = {3004, 3011, 3009, 4010, 4006, 0};
const uint32_t ipod_ipod_iPhone_4_artwork_info[] = {3009, 4010, 3113, 3111, 4005, 0};
const uint32_t ipod_ipod_iPhone1_artwork_info[] = {3004, 4011, 3008, 3009, 0};
const uint32_t ipod_nano_6_artwork_info[] = {1093, 1092, 0};
const uint32_t ipod_nano_1_artwork_info[] = {1087, 1081, 1079, 1066, 0};

// Number of entries in `ipod_artwork_info_table`, and the bound `GetIthumbFileInfo` checks a model
// against.
constexpr int kModelCount = 37;
constexpr const char* kStoredSuffix = ".stored";
constexpr uint32_t kMaxThumbnailBytes = 100 * 1024 * 1024;

// Builds the path of a format's thumbnail file. For example, folder "/x/Thumbs" and format 1019
// give "/x/Thumbs/F1019_1.ithmb".
std::string ithmb_path(const char* folder, uint32_t format_id) {
    char buf[300];
    std::snprintf(buf, sizeof(buf), "%s/F%04lu_1.ithmb", folder,
                  static_cast<unsigned long>(format_id));
    return buf;
}

// Stores an ASCII name as the thumbnail's UTF-16LE name.
void set_name(_thumbnail& t, const std::string& name) {
    std::memset(t.name, 0, sizeof(t.name));
    // Two bytes are held back so the name always ends in a zero unit.
    size_t out_len = sizeof(t.name) - 2;
    size_t in_len = name.size();
    UTF8ToUTF16(t.name, &out_len, reinterpret_cast<const uint8_t*>(name.data()), &in_len);
}

uint32_t stored_bytes(const _thumbnail& t) {
    return thumbnail_bytes(t.format_id, t.image_size, t.image_size2);
}

// Thumbnails kept in picture files of their own, not in a slot of a thumbnail file.
bool is_jpeg_file(const _thumbnail& t) {
    // A width of zero marks the thumbnails `StoreJpeg` wrote, whatever their format's pixel kind.
    return t.width == 0 || pixel_kind(t.format_id) == PixelKind::Jpeg;
}

bool never_exported(uint32_t f) {
    return f == 1019 || f == 1067 || f == 1081 || (f >= 3001 && f <= 3003);
}

// The database's ":Thumbs:F12:345.jpg" as a path below the folder holding the thumbs folder;
// empty when the name could leave it.
std::string jpeg_path(const char* thumbs, const _thumbnail& t) {
    uint8_t name[128] = {};
    size_t out_len = sizeof(name);
    // Only the first 128 bytes, that is 64 units, of the stored name are converted.
    size_t in_len = 128;
    UTF16ToUTF8(name, &out_len, t.name, &in_len);
    std::string rel(reinterpret_cast<const char*>(name));
    if (rel.empty() || rel.find('/') != std::string::npos) {
        return {};
    }
    size_t start = 0;
    // Splits at ':' and rejects any component that is exactly "..". Stepping past the end (start =
    // size + 1) ends the loop.
    while (start <= rel.size()) {
        const size_t end = std::min(rel.find(':', start), rel.size());
        if (rel.compare(start, end - start, "..") == 0 && end - start == 2) {
            return {};
        }
        start = end + 1;
    }
    std::replace(rel.begin(), rel.end(), ':', '/');
    // The thumbs folder is the last "/Thumbs" component of its path.
    const std::string folder(thumbs);
    size_t cut = std::string::npos;
    // Keeps the last "/Thumbs" that ends the path or is followed by '/'. For example,
    // "/p/Photos/Thumbs" cuts at 9, and ":Thumbs:F12:345.jpg" becomes
    // "/p/Photos/Thumbs/F12/345.jpg".
    for (size_t at = folder.find("/Thumbs"); at != std::string::npos;
         at = folder.find("/Thumbs", at + 1)) {
        const size_t after = at + 7;
        if (after == folder.size() || folder[after] == '/') {
            cut = at;
        }
    }
    if (cut == std::string::npos) {
        return {};
    }
    return folder.substr(0, cut) + rel;
}

// Appends bytes to a thumbnail file and answers the offset they start at; on failure the
// file is cut back to its old length.
bool append_slot(const std::string& volume, const std::string& path,
                 const std::vector<uint8_t>& bytes, uint32_t* offset, off_t* old_size) {
    const int fd = device_file::open_write(volume, path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    // The new slot must keep the file within `max_thumbnail_file_bytes`. Because of `O_APPEND`,
    // the file's size before the write is the slot's offset.
    bool ok = ::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) + bytes.size() <=
                                           device_file::max_thumbnail_file_bytes;
    if (ok) {
        *old_size = st.st_size;
        *offset = static_cast<uint32_t>(st.st_size);
        ok = photo_files::write_all(fd, bytes.data(), bytes.size()) && ::fdatasync(fd) == 0;
        if (!ok && ::ftruncate(fd, st.st_size) != 0) {
            ok = false;
        }
    }
    // A failed close also fails the append, since written data may not have reached the file.
    const bool closed = ::close(fd) == 0;
    return ok && closed;
}

} // namespace

// Indexed by model number. A null entry means the model has no known formats, and
// `GetIthumbFileInfo` then fails.
const uint32_t* const CPhotoManager::ipod_artwork_info_table[37] = {
    nullptr,
    nullptr,
    ipod_color_artwork_info,
    ipod_color_artwork_info,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    ipod_nano_artwork_info,
    ipod_nano_artwork_info,
    ipod_video_artwork_info,
    ipod_video_artwork_info,
    nullptr,
    ipod_video_artwork_info,
    ipod_nano_artwork_info,
    ipod_nano_artwork_info,
    ipod_nano_artwork_info,
    ipod_nano_artwork_info,
    ipod_classic_artwork_info,
    ipod_classic_artwork_info,
    ipod_touch_1_artwork_info,
    ipod_classic_artwork_oldfw_info,
    ipod_classic_artwork_oldfw_info,
    ipod_color_artwork_oldfw_info,
    ipod_nano4g_artwork_info,
    ipod_ipad_1_artwork_info,
    ipod_ipod_touch_4_artwork_info,
    ipod_ipod_iPhone_3GS_artwork_info,
    ipod_ipod_iPhone_3GS_artwork_info,
    ipod_ipod_iPhone_4_artwork_info,
    ipod_ipod_iPhone1_artwork_info,
    ipod_nano_6_artwork_info,
    ipod_nano_1_artwork_info,
};

std::unique_ptr<CPhotoManager> CPhotoManager::Create(const char* thumbs_folder, int model) {
    // The length test leaves room for the terminating zero in `thumbs_`; the folder must exist as
    // a directory.
    if (thumbs_folder == nullptr || thumbs_folder[0] == '\0' ||
        std::strlen(thumbs_folder) >= sizeof(thumbs_)) {
        return nullptr;
    }
    struct stat st {};
    if (::stat(thumbs_folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
        return nullptr;
    }
    return std::unique_ptr<CPhotoManager>(new CPhotoManager(thumbs_folder, model));
}

CPhotoManager::CPhotoManager(const char* thumbs_folder, int model)
    : db_(std::make_unique<CPhotoDBControl>()), image_(std::make_unique<CImage>()), model_(model) {
    std::strncpy(thumbs_, thumbs_folder, sizeof(thumbs_) - 1);
    // The volume is taken from a path inside the folder, so the thumbnail files are looked up on
    // the volume the folder belongs to.
    volume_ = device_file::volume_of(std::string(thumbs_) + "/F0000_1.ithmb");
    stored_thumbs_ = std::make_unique<photo_files::AsideFiles>(volume_, kStoredSuffix);
}

CPhotoManager::~CPhotoManager() = default;

int CPhotoManager::Read(const char* db_path) {
    // Changes never written are dropped with the tree they were made in.
    stored_thumbs_->restore();
    return db_->Read(db_path);
}

int CPhotoManager::Write(const char* db_path) {
    const int written = db_->Write(db_path);
    if (written > 0) {
        // The written database no longer refers to the set-aside versions, so they are discarded.
        // A failed write with nothing set aside changes nothing.
        stored_thumbs_->drop();
    } else if (!stored_thumbs_->empty()) {
        ForgetChanges(db_path);
    }
    return written;
}

void CPhotoManager::ForgetChanges(const char* db_path) {
    // The device keeps the database it had, and the thumbnails it finds must match it.
    stored_thumbs_->restore();
    db_->Read(db_path);
}

bool CPhotoManager::SetAside(const std::string& path, photo_files::AsideFiles& changed,
                             photo_files::AsideFiles& stored) {
    // When a version of this file is already set aside for the stored database, the current one is
    // a later change and goes to `changed`. Otherwise the current file is what the stored database
    // knows and goes to `stored`.
    return stored_thumbs_->holds(path) ? changed.moveAside(path) : stored.moveAside(path);
}
int CPhotoManager::GetPhotoNumber() {
    return db_->GetPhotoNumber();
}
uint32_t CPhotoManager::GetPhotoIDbyIndex(int index) {
    return db_->GetPhotoIDbyIndex(index);
}

int CPhotoManager::GetPhotoInfoByID(uint32_t id, _SourcePhotoInfo* info) {
    return db_->GetSourcePhotoInfoByID(id, info);
}

int CPhotoManager::GetPhotoInfoByIndex(int index, _SourcePhotoInfo* info) {
    // An invalid index yields id 0, which is passed on unchanged.
    return GetPhotoInfoByID(GetPhotoIDbyIndex(index), info);
}

int CPhotoManager::DeletePhotoByIndex(int index) {
    return DeletePhotoByID(GetPhotoIDbyIndex(index));
}

int CPhotoManager::SaveImageByIndex(const char* out_path, int index, int picture_format) {
    return SaveImageByID(out_path, GetPhotoIDbyIndex(index), picture_format);
}

const CPhotoManager::ThumbnailInfo* CPhotoManager::FindThumbnail(uint32_t format_id) {
    const auto* begin = std::begin(thumbnail_info_table);
    const auto* end = std::end(thumbnail_info_table);
    // Binary search on the sorted table. For example, 1020 finds {220, 176}, while 1021 lands on
    // the 1023 row, does not match, and gives null.
    const auto* it =
        std::lower_bound(begin, end, format_id,
                         [](const ThumbnailInfo& row, uint32_t f) { return row.format_id < f; });
    return it != end && it->format_id == format_id ? it : nullptr;
}

int CPhotoManager::GetIthumbFileInfo(_PhotoInfo* info, int model) {
    if (info == nullptr || model < 0 || model >= kModelCount) {
        return -1;
    }
    // Only `format_id` is set on each thumbnail, in the model's list order.
    info->thumbnails.clear();
    const uint32_t* list = ipod_artwork_info_table[model];
    if (list == nullptr) {
        return -1;
    }
    for (; *list != 0; ++list) {
        auto t = std::make_unique<_thumbnail>();
        t->format_id = *list;
        info->thumbnails.push_back(std::move(t));
    }
    return 0;
}

int CPhotoManager::SaveImageByID(const char* out_path, uint32_t id, int picture_format) {
    _PhotoInfo info;
    if (out_path == nullptr || db_->GetPhotoInfoByID(id, &info) != 0) {
        return -1;
    }
    const _thumbnail* chosen = nullptr;
    uint32_t stored = 0; // bytes of the chosen thumbnail
    // Skips formats in `never_exported`. The first separate picture file wins at once; otherwise
    // the thumbnail with the most stored bytes wins, and ties keep the earlier one.
    for (const auto& t : info.thumbnails) {
        if (never_exported(t->format_id)) {
            continue;
        }
        const uint32_t bytes = stored_bytes(*t);
        if (is_jpeg_file(*t)) {
            chosen = t.get();
            stored = bytes;
            break;
        }
        if (chosen == nullptr || bytes > stored) {
            chosen = t.get();
            stored = bytes;
        }
    }
    if (chosen == nullptr) {
        return -1;
    }
    if (is_jpeg_file(*chosen)) {
        const std::string path = jpeg_path(thumbs_, *chosen);
        std::vector<uint8_t> bytes;
        if (path.empty() ||
            !device_file::read_whole(volume_, path, device_file::max_picture_bytes, bytes)) {
            return -1;
        }
        return photo_files::replace_file(out_path, bytes.data(), bytes.size(), false) ? 0 : -1;
    }
    int width = static_cast<int>(chosen->width), height = static_cast<int>(chosen->height);
    // Table dimensions take precedence over those stored in the database, which include padding.
    if (const ThumbnailInfo* row = FindThumbnail(chosen->format_id)) {
        width = static_cast<int>(row->width);
        height = static_cast<int>(row->height);
    }
    // Checked before the buffer of `stored` bytes is allocated.
    if (stored > kMaxThumbnailBytes) {
        std::printf("thumbnail->image_size2 > 100 * 1024 *1024, it's data maybe wrong\n");
        return -1;
    }
    const PixelKind kind = pixel_kind(chosen->format_id);
    // The stored bytes must cover the pixels they are read as.
    const size_t need = pixel_bytes(kind, width, height);
    if (need == 0 || stored < need) {
        return -1;
    }
    const int fd = device_file::open_read(volume_, ithmb_path(thumbs_, chosen->format_id),
                                          device_file::max_thumbnail_file_bytes, nullptr);
    if (fd < 0) {
        return -1;
    }
    // Only the chosen thumbnail's slot is read, starting at its offset in that format's file.
    std::vector<uint8_t> bytes(stored);
    const bool read = device_file::read_at(fd, bytes.data(), bytes.size(), chosen->offset);
    ::close(fd);
    if (!read) {
        return -1;
    }
    const bool ok = decode_thumbnail(*image_, kind, bytes.data(), bytes.size(), width, height) &&
                    image_->saveImage(out_path, picture_format);
    return ok ? 0 : -1;
}

int CPhotoManager::StoreJpeg(_thumbnail& t) {
    // The subfolder takes two digits of a random number. A one-digit value is zero-padded, so 7
    // gives "F07"; longer ones keep their first two digits, so 1804289383 gives "F18".
    std::string two = std::to_string(std::rand());
    two = two.size() == 1 ? "0" + two : two.substr(0, 2);
    const std::string folder = std::string(thumbs_) + "/F" + two;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return -1;
    }
    std::vector<uint8_t> encoded;
    const std::vector<uint8_t>& source = image_->file_bytes();
    // Files that already start with the JPEG marker FF D8 are stored as they are; anything else is
    // converted to 24-bit RGB and encoded as JPEG.
    const bool is_jpeg = source.size() >= 2 && source[0] == 0xFF && source[1] == 0xD8;
    if (!is_jpeg &&
        !(image_->restart() && image_->conv_RGB888() && image_->encode(FIF_JPEG, encoded))) {
        return -1;
    }
    const std::vector<uint8_t>& bytes = is_jpeg ? source : encoded;
    // Never over an existing picture: the next free number.
    long number = static_cast<long>(std::time(nullptr));
    // Starts at the current time and tries up to 1000 following numbers. Only an `EEXIST` failure
    // moves on; any other error ends the attempt.
    for (int attempt = 0; attempt < 1000; ++attempt, ++number) {
        const std::string path = folder + "/" + std::to_string(number) + ".jpg";
        if (photo_files::create_file(path, bytes.data(), bytes.size(), volume_)) {
            t.image_size2 = static_cast<uint32_t>(bytes.size());
            t.image_size = t.image_size2;
            // Zero dimensions and offset mark the thumbnail as a separate picture file for
            // `is_jpeg_file` and `SaveImageByID`.
            t.width = t.height = t.hpad2 = t.vpad2 = 0;
            t.offset = 0;
            set_name(t, ":Thumbs:F" + two + ":" + std::to_string(number) + ".jpg");
            return 0;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

int CPhotoManager::AddPhoto(const char* picture_path) {
    _PhotoInfo info;
    // The database's formats are used when it has any; otherwise the formats come from the model
    // table.
    if (db_->GetIthumbFileInfo(&info) != 0 && GetIthumbFileInfo(&info, model_) != 0) {
        return -1;
    }
    if (!image_->readImageFile(picture_path)) {
        return -1;
    }
    // What this call added, taken back when a later step fails.
    std::vector<std::pair<std::string, off_t>> appended;
    std::vector<std::string> created;
    // `undo` also returns -1, so each failure can hand back its result directly.
    auto undo = [&] {
        // Latest first, so that a file appended twice ends at its oldest length.
        for (auto it = appended.rbegin(); it != appended.rend(); ++it) {
            if (::truncate(it->first.c_str(), it->second) != 0) {
                std::perror(it->first.c_str());
            }
        }
        for (const auto& path : created) {
            ::unlink(path.c_str());
        }
        return -1;
    };
    _PhotoInfo stored;
    for (auto& t : info.thumbnails) {
        const PixelKind kind = pixel_kind(t->format_id);
        // Formats without a known pixel kind are skipped, as are formats whose encoding comes back
        // empty.
        if (kind == PixelKind::None) {
            continue;
        }
        if (kind == PixelKind::Jpeg) {
            if (StoreJpeg(*t) != 0) {
                return undo();
            }
            // The created file is recorded only after `StoreJpeg` succeeds, so `undo` removes only
            // files this call made.
            const std::string path = jpeg_path(thumbs_, *t);
            created.push_back(path);
            stored.thumbnails.push_back(std::move(t));
            continue;
        }
        const ThumbnailInfo* row = FindThumbnail(t->format_id);
        const int width = static_cast<int>(row != nullptr ? row->width : t->width);
        const int height = static_cast<int>(row != nullptr ? row->height : t->height);
        int hpad = 0, vpad = 0;
        std::vector<uint8_t> pixels = encode_thumbnail(*image_, kind, width, height, &hpad, &vpad);
        if (pixels.empty()) {
            continue;
        }
        // A thumbnail takes its format's whole slot in the file.
        const uint32_t slot = row != nullptr ? row->bytes : 0;
        // For example, format 3004's 8192-byte slot pads shorter pixels with zeros up to 8192.
        if (pixels.size() < slot) {
            pixels.resize(slot, 0);
        }
        const std::string path = ithmb_path(thumbs_, t->format_id);
        off_t old_size = 0;
        if (!append_slot(volume_, path, pixels, &t->offset, &old_size)) {
            return undo();
        }
        appended.emplace_back(path, old_size);
        t->image_size = t->image_size2 = static_cast<uint32_t>(pixels.size());
        t->width = static_cast<uint32_t>(width);
        t->height = static_cast<uint32_t>(height);
        t->hpad2 = static_cast<uint32_t>(hpad);
        t->vpad2 = static_cast<uint32_t>(vpad);
        char name[64];
        std::snprintf(name, sizeof(name), "%s:F%04lu_1.ithmb", ":Thumbs",
                      static_cast<unsigned long>(t->format_id));
        // The database name uses ':' separators, for example ":Thumbs:F1019_1.ithmb".
        set_name(*t, name);
        stored.thumbnails.push_back(std::move(t));
    }
    if (stored.thumbnails.empty()) {
        return -1;
    }
    // When the database refuses the entry, every appended slot and created file is taken back.
    return db_->AddPhoto(&stored) == 0 ? 0 : undo();
}

int CPhotoManager::RemoveSlots(const std::vector<_PhotoInfo>& photos) {
    // Every slot to cut, per thumbnail file.
    std::map<uint32_t, std::vector<std::pair<uint64_t, uint64_t>>> cuts;
    for (const auto& photo : photos) {
        for (const auto& t : photo.thumbnails) {
            if (!is_jpeg_file(*t)) {
                // Each slot covers [offset, offset + stored bytes) in its format's file. Separate
                // picture files are not touched here.
                cuts[t->format_id].emplace_back(t->offset, uint64_t{t->offset} + stored_bytes(*t));
            }
        }
    }
    // All new files are written whole before any of them replaces its old file.
    std::vector<photo_files::AtomicFile> pending;
    for (auto& [format, ranges] : cuts) {
        const std::string path = ithmb_path(thumbs_, format);
        uint64_t size = 0;
        const int src =
            device_file::open_read(volume_, path, device_file::max_thumbnail_file_bytes, &size);
        if (src < 0) {
            if (errno == ENOENT) {
                continue; // nothing stored, nothing to cut
            }
            return -1;
        }
        bool ok = true;
        // For example, a file of 300 bytes with slots [100,150) and [200,250) keeps [0,100),
        // [150,200) and [250,300): 150 bytes.
        std::sort(ranges.begin(), ranges.end());
        uint64_t pos = 0;
        for (const auto& [begin, end] : ranges) {
            // Slots that overlap or leave the file mean the database does not match it.
            ok = ok && begin >= pos && end <= size;
            pos = end;
        }
        photo_files::AtomicFile out;
        ok = ok && out.open(path, volume_);
        pos = 0;
        for (const auto& [begin, end] : ranges) {
            ok = ok && photo_files::copy_range(src, pos, begin - pos, out.fd());
            pos = end;
        }
        // The source is closed whether or not the copy succeeded. A failure returns before any
        // file is set aside, so nothing on the device has changed yet.
        ok = ok && photo_files::copy_range(src, pos, size - pos, out.fd()) && out.close();
        ::close(src);
        if (!ok) {
            return -1;
        }
        pending.push_back(std::move(out));
    }
    // The old files step aside first, so that a failure half way puts every one back: the
    // thumbnail files always match the database as a whole. Those the stored database knows
    // stay aside until the changed one is written, and come back when it cannot be.
    photo_files::AsideFiles changed(volume_);
    photo_files::AsideFiles stored(volume_, kStoredSuffix);
    for (const auto& [format, ranges] : cuts) {
        if (!SetAside(ithmb_path(thumbs_, format), changed, stored)) {
            return -1;
        }
    }
    for (auto& file : pending) {
        if (!file.commit()) {
            return -1;
        }
    }
    // Versions made after the last write are no longer needed once the new files are in place. The
    // stored database's versions join `stored_thumbs_` until `Write` or `Read`.
    changed.drop();
    stored_thumbs_->adopt(stored);
    return 0;
}

int CPhotoManager::DeletePhotoByID(uint32_t id) {
    std::vector<_PhotoInfo> photos(1);
    // The slots are cut before the entry is removed, so a failed cut leaves the database
    // unchanged.
    if (db_->GetPhotoInfoByID(id, &photos[0]) != 0 || RemoveSlots(photos) != 0) {
        return -1;
    }
    return db_->DeletePhotoByID(id);
}

int CPhotoManager::DeletePhotosByindexs(std::vector<int> indexes) {
    std::sort(indexes.begin(), indexes.end());
    // Duplicate indexes are removed, because a photo listed twice would give overlapping slots and
    // make `RemoveSlots` fail.
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    if (indexes.empty()) {
        return -1;
    }
    std::vector<uint32_t> ids;
    std::vector<_PhotoInfo> photos(indexes.size());
    // All ids are collected before anything is deleted, since each deletion shifts the indexes
    // after it.
    for (size_t i = 0; i < indexes.size(); ++i) {
        ids.push_back(GetPhotoIDbyIndex(indexes[i]));
        if (db_->GetPhotoInfoByID(ids.back(), &photos[i]) != 0) {
            return -1;
        }
    }
    if (RemoveSlots(photos) != 0) {
        return -1;
    }
    for (uint32_t id : ids) {
        // Each removal's result is ignored once the files have been rewritten.
        db_->DeletePhotoByID(id);
    }
    return 0;
}

int CPhotoManager::ClearPhoto() {
    _PhotoInfo info;
    if (db_->GetIthumbFileInfo(&info) != 0) {
        return -1;
    }
    // Every file steps aside before any is removed: a failure half way puts them all back.
    // Only inside the volume: a thumbs folder that links elsewhere loses nothing there. Those
    // the stored database knows stay aside until the cleared one is written.
    photo_files::AsideFiles changed(volume_);
    photo_files::AsideFiles stored(volume_, kStoredSuffix);
    for (const auto& t : info.thumbnails) {
        if (!SetAside(ithmb_path(thumbs_, t->format_id), changed, stored)) {
            return -1;
        }
    }
    // The database is cleared only after every file has been set aside.
    db_->ClearPhoto();
    changed.drop();
    stored_thumbs_->adopt(stored);
    return 0;
}

int CPhotoManager::GetPhotoSize(uint64_t* size) {
    if (size == nullptr) {
        return -1;
    }
    *size = 0;
    _PhotoInfo info;
    if (db_->GetIthumbFileInfo(&info) != 0) {
        return -1;
    }
    // Sums only the sizes of the formats' .ithmb files. A file that cannot be opened adds nothing,
    // and separate picture files are not counted.
    for (const auto& t : info.thumbnails) {
        uint64_t bytes = 0;
        const int fd = device_file::open_read(volume_, ithmb_path(thumbs_, t->format_id),
                                              device_file::max_thumbnail_file_bytes, &bytes);
        if (fd >= 0) {
            *size += bytes;
            ::close(fd);
        }
    }
    return 0;
}
