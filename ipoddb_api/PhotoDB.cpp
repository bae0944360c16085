/*
 * Reads and writes the photo database records against a flat byte image. Each parse first passes
 * its record through record_fits or list_fits with the tag and the shortest header allowed, then
 * reads fixed fields and recurses into children, answering the record's total length so the caller
 * can step to the next sibling. Writing runs the other way: begin_write zeroes and stamps a
 * fixed-size header, fields and children follow, and finish stores the total length at offset 8
 * once it is known. The root owns three sections holding the image, album and file lists. Any -1
 * from a child is passed up to the root.
 */
#include "ipoddb_api/PhotoDB.h"

#include "ipoddb_api/thumbnail_pixels.h"
#include "ipoddb_api/utils.h"

#include <algorithm>
#include <cstring>

namespace {

// Header lengths written and the shortest header accepted when reading.
constexpr uint32_t kHeaderMhfd = 132, kMinMhfd = 69;
constexpr uint32_t kHeaderMhsd = 96, kMinMhsd = 16;
constexpr uint32_t kHeaderList = 92, kMinList = 12;
constexpr uint32_t kHeaderMhii = 152, kMinMhii = 52;
constexpr uint32_t kHeaderMhod = 24, kMinMhod = 16;
constexpr uint32_t kHeaderMhni = 76, kMinMhni = 44;
constexpr uint32_t kHeaderMhba = 148, kMinMhba = 64;
constexpr uint32_t kHeaderMhia = 40, kMinMhia = 20;
constexpr uint32_t kHeaderMhif = 124, kMinMhif = 24;

constexpr uint32_t kStringBody = 12; // length, encoding, kept word

// Fails without writing when the fixed header doesn't fit. Zeroing the whole header makes every
// byte a record doesn't set come out as zero. Offset 8 is left for finish or for a list's count.
bool begin_write(uint8_t* out, size_t cap, const char* tag, uint32_t header) {
    if (out == nullptr || cap < header) {
        return false;
    }
    std::memset(out, 0, header);
    std::memcpy(out, tag, 4);
    rev4(header, out + 4);
    return true;
}

// Parses children back to back from data[pos] up to end; each child is made by make().
template <typename Child, typename Make>
int parse_children(std::vector<std::unique_ptr<Child>>& into, uint32_t count, const uint8_t* data,
                   size_t pos, size_t end, Make make) {
    // Only children whose parse answers a positive length are kept. The answer goes back to
    // walk_records unchanged, so walk_records decides how a failed child ends the walk.
    return static_cast<int>(
        walk_records(data, pos, end, count, [&](const uint8_t* record, size_t avail) {
            auto child = make();
            const int n = child->parse(record, avail);
            if (n > 0) {
                into.push_back(std::move(child));
            }
            return n;
        }));
}

// Writes each record of a range of owning pointers back to back from out[pos].
template <typename Range>
int write_children(const Range& children, uint8_t* out, size_t pos, size_t cap) {
    // The first negative answer stops the run and is returned. Otherwise the result is the end
    // offset, not the number of bytes written: starting at 96 with children of 40 and 24 bytes
    // gives 160.
    for (const auto& child : children) {
        const int n = child->write(out + pos, cap - pos);
        if (n < 0) {
            return n;
        }
        pos += static_cast<size_t>(n);
    }
    return static_cast<int>(pos);
}

// The album and file lists: a count, then their records back to back.
template <typename Child>
int parse_list(iPodObj& rec, std::vector<std::unique_ptr<Child>>& children, const char* tag,
               const uint8_t* data, size_t len) {
    uint32_t count = 0;
    if (!list_fits(data, len, tag, kMinList, rec, &count)) {
        return -1;
    }
    // Children start after the list's own header and are bounded by len, because a list has no
    // total length of its own.
    return parse_children(children, count, data, rec.header_length, len,
                          [] { return std::make_unique<Child>(); });
}

template <typename Child>
int write_list(const std::vector<std::unique_ptr<Child>>& children, const char* tag, uint8_t* out,
               size_t cap) {
    // Lists keep the child count at offset 8, where other records keep their total length. That is
    // why finish is not called here.
    if (!begin_write(out, cap, tag, kHeaderList)) {
        return -1;
    }
    rev4(static_cast<uint32_t>(children.size()), out + 8);
    return write_children(children, out, kHeaderList, cap);
}

// A negative total passes through untouched so that a child's error reaches the caller. out is
// non-null here because begin_write has already succeeded.
int finish(uint8_t* out, int total) {
    if (total >= 0) {
        rev4(static_cast<uint32_t>(total), out + 8);
    }
    return total;
}

} // namespace

// ---- mhod

CPhoto_mhod::~CPhoto_mhod() = default;

int CPhoto_mhod::parse(const uint8_t* data, size_t len) {
    // Fields reach byte 15, and the minimum of 16 guarantees that they are present.
    if (!record_fits(data, len, "mhod", kMinMhod, *this)) {
        return -1;
    }
    // Read low byte first; write stores it the same way.
    type = static_cast<uint16_t>(data[12] | (data[13] << 8));
    kept14 = data[14];
    pad_count = data[15];
    const uint8_t* b = data + header_length;
    const size_t body_len = total_length - header_length;
    if (is_string()) {
        if (body_len < kStringBody) {
            return -1;
        }
        // The padding after the text is not kept; write regenerates it from pad_count. Example: a
        // 24-byte body allows n up to 12.
        const uint32_t n = rev4(b);
        if (n > body_len - kStringBody) {
            return -1;
        }
        encoding = rev4(b + 4);
        kept_string = rev4(b + 8);
        text.assign(b + kStringBody, b + kStringBody + n);
    } else if (is_container()) {
        // Data objects inside a reference are built with inside_reference set, so a container
        // found there fails the whole reference instead of nesting again.
        if (inside_reference_) {
            return -1;
        }
        auto ref = std::make_unique<CPhoto_mhni>();
        // A broken reference is dropped; the container itself still counts as read.
        if (ref->parse(b, body_len) > 0) {
            mhni = std::move(ref);
        }
    } else {
        body.assign(b, b + body_len);
    }
    // The full length is answered even when the reference was dropped. That container then writes
    // back as its header alone.
    return static_cast<int>(total_length);
}

int CPhoto_mhod::write(uint8_t* out, size_t cap) {
    if (!begin_write(out, cap, "mhod", kHeaderMhod)) {
        return -1;
    }
    out[12] = static_cast<uint8_t>(type & 0xFF);
    out[13] = static_cast<uint8_t>(type >> 8);
    out[14] = kept14;
    out[15] = pad_count;
    size_t pos = kHeaderMhod;
    if (is_string()) {
        // The padding counts toward the room needed: a 5-byte text with pad_count 2 needs 24 + 12
        // + 5 + 2 = 43 bytes.
        const size_t need = pos + kStringBody + text.size() + pad_count;
        if (cap < need) {
            return -1;
        }
        rev4(static_cast<uint32_t>(text.size()), out + pos);
        rev4(encoding, out + pos + 4);
        rev4(kept_string, out + pos + 8);
        std::copy(text.begin(), text.end(), out + pos + kStringBody);
        std::memset(out + pos + kStringBody + text.size(), 0, pad_count);
        pos = need;
    } else if (is_container()) {
        if (mhni) {
            const int n = mhni->write(out + pos, cap - pos);
            if (n < 0) {
                return n;
            }
            pos += static_cast<size_t>(n);
        }
    } else {
        // pos is the 24-byte header, which begin_write has already checked against cap, so cap -
        // pos cannot wrap.
        if (cap - pos < body.size()) {
            return -1;
        }
        std::copy(body.begin(), body.end(), out + pos);
        pos += body.size();
    }
    return finish(out, static_cast<int>(pos));
}

// ---- mhni

int CPhoto_mhni::parse(const uint8_t* data, size_t len) {
    // Fields reach byte 43, and the minimum of 44 covers them.
    if (!record_fits(data, len, "mhni", kMinMhni, *this)) {
        return -1;
    }
    // The stored count is only a bound for parsing. write puts the actual number of data objects
    // in its place.
    const uint32_t count = rev4(data + 12);
    format_id = rev4(data + 16);
    offset = rev4(data + 20);
    image_size = rev4(data + 24);
    const uint32_t pads = rev4(data + 28);
    // Two 16-bit halves share one field, low half first: 0x00030002 gives vpad 2 and hpad 3.
    vpad = static_cast<uint16_t>(pads & 0xFFFF);
    hpad = static_cast<uint16_t>(pads >> 16);
    const uint32_t dims = rev4(data + 32);
    height = static_cast<uint16_t>(dims & 0xFFFF);
    width = static_cast<uint16_t>(dims >> 16);
    kept36 = rev4(data + 36);
    image_size2 = rev4(data + 40);
    // Children are bounded by total_length, not len, so they cannot run past this record.
    const int end = parse_children(mhods, count, data, header_length, total_length,
                                   [] { return std::make_unique<CPhoto_mhod>(true); });
    return end < 0 ? -1 : static_cast<int>(total_length);
}

int CPhoto_mhni::write(uint8_t* out, size_t cap) {
    if (!begin_write(out, cap, "mhni", kHeaderMhni)) {
        return -1;
    }
    rev4(static_cast<uint32_t>(mhods.size()), out + 12);
    rev4(format_id, out + 16);
    rev4(offset, out + 20);
    rev4(image_size, out + 24);
    rev4(static_cast<uint32_t>(vpad) | (static_cast<uint32_t>(hpad) << 16), out + 28);
    rev4(static_cast<uint32_t>(height) | (static_cast<uint32_t>(width) << 16), out + 32);
    rev4(kept36, out + 36);
    rev4(image_size2, out + 40);
    return finish(out, write_children(mhods, out, kHeaderMhni, cap));
}

// Type 3 is one of the string types; the first match wins.
const CPhoto_mhod* CPhoto_mhni::file_name() const {
    for (const auto& m : mhods) {
        if (m->type == 3) {
            return m.get();
        }
    }
    return nullptr;
}

// ---- mhii

int CPhoto_mhii::parse(const uint8_t* data, size_t len) {
    // Fields reach byte 51, and the minimum of 52 covers them.
    if (!record_fits(data, len, "mhii", kMinMhii, *this)) {
        return -1;
    }
    const uint32_t count = rev4(data + 12);
    id = rev4(data + 16);
    kept20 = get8(data + 20);
    for (int i = 0; i < 5; ++i) {
        kept28[i] = rev4(data + 28 + 4 * i);
    }
    value48 = rev4(data + 48);
    const int end = parse_children(mhods, count, data, header_length, total_length,
                                   [] { return std::make_unique<CPhoto_mhod>(); });
    return end < 0 ? -1 : static_cast<int>(total_length);
}

int CPhoto_mhii::write(uint8_t* out, size_t cap) {
    if (!begin_write(out, cap, "mhii", kHeaderMhii)) {
        return -1;
    }
    rev4(static_cast<uint32_t>(mhods.size()), out + 12);
    rev4(id, out + 16);
    put8(kept20, out + 20);
    for (int i = 0; i < 5; ++i) {
        rev4(kept28[i], out + 28 + 4 * i);
    }
    rev4(value48, out + 48);
    return finish(out, write_children(mhods, out, kHeaderMhii, cap));
}

// Children are held by unique_ptr, so the returned pointer stays valid when mhods grows later.
CPhoto_mhod* CPhoto_mhii::AddMhod() {
    auto container = std::make_unique<CPhoto_mhod>();
    container->type = 2;
    container->mhni = std::make_unique<CPhoto_mhni>();
    auto name = std::make_unique<CPhoto_mhod>(true);
    name->type = 3;
    name->encoding = 2;
    name->pad_count = 2;
    container->mhni->mhods.push_back(std::move(name));
    mhods.push_back(std::move(container));
    return mhods.back().get();
}

// ---- mhia

int CPhoto_mhia::parse(const uint8_t* data, size_t len) {
    // Fields reach byte 19, and the minimum of 20 covers them.
    if (!record_fits(data, len, "mhia", kMinMhia, *this)) {
        return -1;
    }
    kept12 = rev4(data + 12);
    image_id = rev4(data + 16);
    return static_cast<int>(total_length);
}

int CPhoto_mhia::write(uint8_t* out, size_t cap) {
    if (!begin_write(out, cap, "mhia", kHeaderMhia)) {
        return -1;
    }
    rev4(kept12, out + 12);
    rev4(image_id, out + 16);
    return finish(out, static_cast<int>(kHeaderMhia));
}

// ---- mhba

int CPhoto_mhba::parse(const uint8_t* data, size_t len) {
    // Fields reach byte 63, and the minimum of 64 covers them. Both counts are only parse bounds;
    // write stores the actual sizes.
    if (!record_fits(data, len, "mhba", kMinMhba, *this)) {
        return -1;
    }
    const uint32_t object_count = rev4(data + 12);
    const uint32_t item_count = rev4(data + 16);
    kept20 = rev4(data + 20);
    kept24 = rev4(data + 24);
    kept28 = static_cast<uint16_t>(data[28] | (data[29] << 8));
    std::memcpy(kept30, data + 30, 2);
    std::memcpy(kept32, data + 32, 4);
    for (int i = 0; i < 4; ++i) {
        kept36[i] = rev4(data + 36 + 4 * i);
    }
    kept52 = get8(data + 52);
    kept60 = rev4(data + 60);
    // parse_children answers the end offset, so the items start where the data objects ended.
    int pos = parse_children(mhods, object_count, data, header_length, total_length,
                             [] { return std::make_unique<CPhoto_mhod>(); });
    if (pos < 0) {
        return -1;
    }
    // Containers have no place in an album.
    std::erase_if(mhods, [](const auto& m) { return m->type == 2; });
    pos = parse_children(items, item_count, data, static_cast<size_t>(pos), total_length,
                         [] { return std::make_unique<CPhoto_mhia>(); });
    return pos < 0 ? -1 : static_cast<int>(total_length);
}

int CPhoto_mhba::write(uint8_t* out, size_t cap) {
    if (!begin_write(out, cap, "mhba", kHeaderMhba)) {
        return -1;
    }
    rev4(static_cast<uint32_t>(mhods.size()), out + 12);
    rev4(static_cast<uint32_t>(items.size()), out + 16);
    rev4(kept20, out + 20);
    rev4(kept24, out + 24);
    out[28] = static_cast<uint8_t>(kept28 & 0xFF);
    out[29] = static_cast<uint8_t>(kept28 >> 8);
    std::memcpy(out + 30, kept30, 2);
    std::memcpy(out + 32, kept32, 4);
    for (int i = 0; i < 4; ++i) {
        rev4(kept36[i], out + 36 + 4 * i);
    }
    put8(kept52, out + 52);
    rev4(kept60, out + 60);
    int pos = write_children(mhods, out, kHeaderMhba, cap);
    if (pos >= 0) {
        // Items are written starting where the data objects ended, matching the order parse reads
        // them in.
        pos = write_children(items, out, static_cast<size_t>(pos), cap);
    }
    return finish(out, pos);
}

// Removes only the first match, and answers -1 when there is none.
int CPhoto_mhba::remove_mhia_byID(uint32_t image_id) {
    auto it = std::find_if(items.begin(), items.end(),
                           [&](const auto& item) { return item->image_id == image_id; });
    if (it == items.end()) {
        return -1;
    }
    items.erase(it);
    return 0;
}

void CPhoto_mhba::clear_mhia() {
    items.clear();
}

// No duplicate check is made, so an image can be listed twice in one album.
void CPhoto_mhba::add_mhia_byID(uint32_t image_id) {
    auto item = std::make_unique<CPhoto_mhia>();
    item->image_id = image_id;
    items.push_back(std::move(item));
}

// ---- mhif

int CPhoto_mhif::parse(const uint8_t* data, size_t len) {
    // Fields reach byte 23, and the minimum of 24 covers them.
    if (!record_fits(data, len, "mhif", kMinMhif, *this)) {
        return -1;
    }
    kept12 = rev4(data + 12);
    format_id = rev4(data + 16);
    kept20 = rev4(data + 20);
    return static_cast<int>(total_length);
}

int CPhoto_mhif::write(uint8_t* out, size_t cap) {
    if (!begin_write(out, cap, "mhif", kHeaderMhif)) {
        return -1;
    }
    rev4(kept12, out + 12);
    rev4(format_id, out + 16);
    rev4(kept20, out + 20);
    return finish(out, static_cast<int>(kHeaderMhif));
}

// ---- mhli

int CPhoto_mhli::parse(const uint8_t* data, size_t len) {
    uint32_t count = 0;
    if (!list_fits(data, len, "mhli", kMinList, *this, &count)) {
        return -1;
    }
    return static_cast<int>(
        walk_records(data, header_length, len, count, [&](const uint8_t* record, size_t avail) {
            auto image = std::make_unique<CPhoto_mhii>();
            const int n = image->parse(record, avail);
            // Two images under one ID would make every lookup by ID ambiguous.
            const uint32_t id = image->id;
            // The ID is copied out first so that the key doesn't refer into the image being moved.
            // A failed parse or a duplicate ID answers -1.
            return n > 0 && images.try_emplace(id, std::move(image)).second ? n : -1;
        }));
}

int CPhoto_mhli::write(uint8_t* out, size_t cap) {
    if (!begin_write(out, cap, "mhli", kHeaderList)) {
        return -1;
    }
    // Images are written in ascending ID order because the map is sorted, whatever their order in
    // the input.
    rev4(static_cast<uint32_t>(images.size()), out + 8);
    int pos = kHeaderList;
    for (auto it = images.begin(); it != images.end() && pos >= 0; ++it) {
        const int n = it->second->write(out + pos, cap - static_cast<size_t>(pos));
        // Once pos turns negative, the loop stops and the error is returned.
        pos = n < 0 ? n : pos + n;
    }
    return pos;
}

// Lets AddPhoto(0) reuse a freed ID; ID 0 is never taken. Example: next_id 105 with id 102 gives
// next_id 102.
void CPhoto_mhli::ResetIDForDelete(uint32_t id) {
    if (id != 0 && id < next_id) {
        next_id = id;
    }
}

void CPhoto_mhli::ResetoffsetForDelete(uint32_t id) {
    const CPhoto_mhii* removed = GetPhotoByID(id);
    if (removed == nullptr) {
        return;
    }
    struct Slot {
        uint32_t format;
        uint64_t begin;
        uint64_t end;
    };
    // Each container of the removed image gives one slot: its format, its start, and an end
    // widened to 64 bits so the sum cannot wrap.
    std::vector<Slot> slots;
    for (const auto& m : removed->mhods) {
        if (m->is_container() && m->mhni) {
            const CPhoto_mhni& ref = *m->mhni;
            slots.push_back({ref.format_id, ref.offset,
                             uint64_t{ref.offset} +
                                 thumbnail_bytes(ref.format_id, ref.image_size, ref.image_size2)});
        }
    }
    for (auto& [other_id, image] : images) {
        if (other_id == id) {
            continue;
        }
        for (auto& m : image->mhods) {
            if (!m->is_container() || !m->mhni) {
                continue;
            }
            CPhoto_mhni& ref = *m->mhni;
            // Compare with the original offset: each removed slot before it lowers it once.
            uint64_t lower = 0;
            for (const Slot& s : slots) {
                // Only slots of the same format that end at or before this reference count.
                // Example: slots [100,150) and [300,340) with a reference at 400 give a lower of
                // 90, so the offset becomes 310.
                if (s.format == ref.format_id && ref.offset >= s.end) {
                    lower += s.end - s.begin;
                }
            }
            ref.offset = static_cast<uint32_t>(ref.offset - lower);
        }
    }
}

CPhoto_mhii* CPhoto_mhli::GetPhotoByID(uint32_t id) const {
    auto it = images.find(id);
    return it == images.end() ? nullptr : it->second.get();
}

// The index counts in ID order. std::next walks the map, so the cost grows with the index.
CPhoto_mhii* CPhoto_mhli::GetPhoto(size_t index) const {
    if (index >= images.size()) {
        return nullptr;
    }
    return std::next(images.begin(), static_cast<std::ptrdiff_t>(index))->second.get();
}

// ID 0 asks for a new ID, searched from next_id past 0 and past taken IDs. Example: next_id 100
// with 100 and 101 taken gives 102 and leaves next_id at 103. A given ID that is taken answers
// null.
CPhoto_mhii* CPhoto_mhli::AddPhoto(uint32_t id) {
    if (id == 0) {
        id = next_id;
        while (id == 0 || images.count(id) != 0) {
            ++id;
        }
        next_id = id + 1;
    } else if (images.count(id) != 0) {
        return nullptr;
    }
    auto& image = images[id];
    image = std::make_unique<CPhoto_mhii>();
    image->id = id;
    return image.get();
}

bool CPhoto_mhli::DeletePhotoByID(uint32_t id, bool shift_offsets, bool) {
    auto it = images.find(id);
    if (it == images.end()) {
        return false;
    }
    // Offsets must be shifted before the erase, because ResetoffsetForDelete looks the image up by
    // its ID.
    if (shift_offsets) {
        ResetoffsetForDelete(id);
    }
    images.erase(it);
    return true;
}

// The index is turned into an ID first, since the map is keyed by ID.
bool CPhoto_mhli::DeletePhoto(size_t index, bool shift_offsets, bool unused) {
    const CPhoto_mhii* image = GetPhoto(index);
    return image != nullptr && DeletePhotoByID(image->id, shift_offsets, unused);
}

// next_id is left as it was, so new IDs don't restart from the lowest.
void CPhoto_mhli::ClearImage(bool) {
    images.clear();
}

// ---- mhla

int CPhoto_mhla::parse(const uint8_t* data, size_t len) {
    return parse_list(*this, albums, "mhla", data, len);
}

int CPhoto_mhla::write(uint8_t* out, size_t cap) {
    return write_list(albums, "mhla", out, cap);
}

// From every album that holds it: a photo left listed in one would name an image that is gone.
int CPhoto_mhla::remove_photo_byID(uint32_t image_id) {
    int result = -1;
    for (auto& album : albums) {
        // remove_mhia_byID takes out one match per call, so it loops until none is left. The
        // result is 0 if any album held the image.
        while (album->remove_mhia_byID(image_id) == 0) {
            result = 0;
        }
    }
    return result;
}

int CPhoto_mhla::clear_photo() {
    for (auto& album : albums) {
        album->clear_mhia();
    }
    return 0;
}

// With no albums, one named "Photo" is made before the index check, so index 0 works even on an
// empty list. The name is a type 1 string with encoding 1 and five bytes, with no terminator.
int CPhoto_mhla::add_photo_byID(uint32_t image_id, int album_index) {
    if (albums.empty()) {
        auto album = std::make_unique<CPhoto_mhba>();
        auto name = std::make_unique<CPhoto_mhod>();
        name->type = 1;
        name->encoding = 1;
        const char photo[] = "Photo";
        name->text.assign(photo, photo + 5);
        album->mhods.push_back(std::move(name));
        albums.push_back(std::move(album));
    }
    if (album_index < 0 || static_cast<size_t>(album_index) >= albums.size()) {
        return -1;
    }
    albums[static_cast<size_t>(album_index)]->add_mhia_byID(image_id);
    return 0;
}

// ---- mhlf

int CPhoto_mhlf::parse(const uint8_t* data, size_t len) {
    return parse_list(*this, files, "mhlf", data, len);
}

int CPhoto_mhlf::write(uint8_t* out, size_t cap) {
    return write_list(files, "mhlf", out, cap);
}

// ---- mhsd

namespace {

// Any type other than 1 or 2 gets a file list.
std::unique_ptr<CPhotoRecord> make_list(uint32_t type) {
    switch (type) {
    case 1:
        return std::make_unique<CPhoto_mhli>();
    case 2:
        return std::make_unique<CPhoto_mhla>();
    default:
        return std::make_unique<CPhoto_mhlf>();
    }
}

const char* list_tag(uint32_t type) {
    switch (type) {
    case 1:
        return "mhli";
    case 2:
        return "mhla";
    default:
        return "mhlf";
    }
}

} // namespace

CPhoto_mhsd::CPhoto_mhsd(uint32_t section_type)
    : type(section_type), list(make_list(section_type)) {}

int CPhoto_mhsd::parse(const uint8_t* data, size_t len) {
    if (!record_fits(data, len, "mhsd", kMinMhsd, *this)) {
        return -1;
    }
    const size_t body = total_length - header_length;
    // A body that doesn't start with its list's tag still uses up its bytes, and the current list
    // is left as it is.
    if (body < 4 || !tag_is(data + header_length, list_tag(type))) {
        return static_cast<int>(total_length); // not a list of this section: skipped
    }
    // A fresh list replaces the old one, so nothing from an earlier parse stays.
    list = make_list(type);
    const int n = list->parse(data + header_length, body);
    // The list must fill the section exactly; any byte left over or missing fails the section.
    if (n < 0 || header_length + static_cast<size_t>(n) != total_length) {
        return -1;
    }
    return static_cast<int>(total_length);
}

int CPhoto_mhsd::write(uint8_t* out, size_t cap) {
    if (!begin_write(out, cap, "mhsd", kHeaderMhsd)) {
        return -1;
    }
    rev4(type, out + 12);
    // begin_write has ensured cap is at least 96, so this subtraction cannot wrap.
    const int n = list->write(out + kHeaderMhsd, cap - kHeaderMhsd);
    return finish(out, n < 0 ? n : static_cast<int>(kHeaderMhsd) + n);
}

// ---- mhfd

CPhoto_mhfd::CPhoto_mhfd() {
    // Sections 1, 2 and 3 sit at indexes 0 to 2, which the casts in image_list, album_list and
    // file_list rely on.
    for (uint32_t i = 0; i < 3; ++i) {
        sections[i] = std::make_unique<CPhoto_mhsd>(i + 1);
    }
}

int CPhoto_mhfd::parse(const uint8_t* data, size_t len) {
    // Fields reach byte 67, and the minimum of 69 covers them.
    if (!record_fits(data, len, "mhfd", kMinMhfd, *this)) {
        return -1;
    }
    kept12 = rev4(data + 12);
    kept16 = rev4(data + 16);
    kept24 = rev4(data + 24);
    kept28 = rev4(data + 28);
    kept32 = get8(data + 32);
    kept40 = get8(data + 40);
    for (int i = 0; i < 5; ++i) {
        kept48[i] = rev4(data + 48 + 4 * i);
    }
    bool seen[3] = {};
    const int64_t end =
        walk_records(data, header_length, total_length, records_to_end,
                     [&](const uint8_t* child, size_t room) -> int64_t {
                         iPodObj probe;
                         if (!record_fits(child, room, "mhsd", kMinMhsd, probe)) {
                             return -1;
                         }
                         // Sections of any other type are checked, then skipped by their total
                         // length.
                         const uint32_t type = rev4(child + 12);
                         if (type >= 1 && type <= 3) {
                             // A second section of one type would merge two lists into one.
                             if (seen[type - 1] || sections[type - 1]->parse(child, room) < 0) {
                                 return -1;
                             }
                             seen[type - 1] = true;
                         }
                         return probe.total_length;
                     });
    // The walk must end exactly at the record's total length; otherwise the whole parse fails.
    return end == total_length ? static_cast<int>(total_length) : -1;
}

int CPhoto_mhfd::write(uint8_t* out, size_t cap) {
    if (!begin_write(out, cap, "mhfd", kHeaderMhfd)) {
        return -1;
    }
    rev4(kept12, out + 12);
    rev4(kept16, out + 16);
    // The count is always 3 because every section is written, even one that was missing from the
    // input, which then goes out with an empty list.
    rev4(3, out + 20);
    rev4(kept24, out + 24);
    rev4(kept28, out + 28);
    put8(kept32, out + 32);
    put8(kept40, out + 40);
    for (int i = 0; i < 5; ++i) {
        rev4(kept48[i], out + 48 + 4 * i);
    }
    return finish(out, write_children(sections, out, kHeaderMhfd, cap));
}

CPhoto_mhli* CPhoto_mhfd::image_list() const {
    // The cast holds because a section replaces its list only with make_list of its own type.
    return static_cast<CPhoto_mhli*>(sections[0]->list.get());
}
CPhoto_mhla* CPhoto_mhfd::album_list() const {
    return static_cast<CPhoto_mhla*>(sections[1]->list.get());
}
CPhoto_mhlf* CPhoto_mhfd::file_list() const {
    return static_cast<CPhoto_mhlf*>(sections[2]->list.get());
}
