#include "ipoddb_api/iPodDB.h"

#include "ipoddb_api/utils.h"

#include <algorithm>
#include <cstring>

namespace {

// A record's size limits: the bytes a record must hold for the fields read from it.
constexpr size_t mhbd_min_buffer = 116;
constexpr size_t mhbd_fixed = 80;
constexpr size_t mhsd_fixed = 16;
constexpr size_t mhlt_fixed = 12;
// A track's usual size, for reserving the map; older writers make shorter ones.
constexpr size_t mhit_typical = 484;
constexpr size_t mhit_fixed = 120;
constexpr size_t mhod_fixed = 16;
constexpr size_t mhod_string = 40;
constexpr size_t mhlp_fixed = 8;
constexpr size_t mhyp_fixed = 12;
constexpr uint32_t location_type = 2;
constexpr uint32_t first_non_title_type = 15;
// Of a longer name only this much is read: the buffer below takes less.
constexpr uint32_t max_name_bytes = 1024;
// The name buffer holds 128 bytes, of which the conversion uses at most 126.
constexpr size_t name_buffer = 128;

// The length of a record that is stepped over unread, or -1 when it does not fit.
int64_t skipped_length(const uint8_t* p, size_t avail, size_t fixed) {
    iPodObj record;
    if (!record_fits(p, avail, nullptr, fixed, record)) {
        return -1;
    }
    return record.total_length;
}

// Converts a UTF-16LE string into out, cut at a zero unit; answers the bytes of text.
size_t utf8_into(const uint8_t* utf16, size_t bytes, char* out, size_t capacity) {
    size_t written = capacity;
    size_t consumed = bytes;
    // An unpaired surrogate keeps what was converted before it.
    UTF16ToUTF8(reinterpret_cast<uint8_t*>(out), &written, utf16, &consumed);
    return written > 0 && out[written - 1] == '\0' ? written - 1 : written;
}

// Room for a whole location: a UTF-16 unit never takes more than three bytes, and the
// converter keeps six bytes spare.
size_t location_capacity(size_t bytes) {
    return bytes / 2 * 3 + 6;
}

// A stored location has ":" where the volume's paths have "/".
size_t location_into(const uint8_t* utf16, size_t bytes, char* out) {
    const size_t length = utf8_into(utf16, bytes, out, location_capacity(bytes));
    for (size_t i = 0; i < length; ++i) {
        out[i] = out[i] == ':' ? '/' : out[i]; // a select, which the compiler vectorises
    }
    return length;
}

// Checks a data object; for a location object also its string, which begins at offset 40.
bool object_fits(const uint8_t* p, size_t avail, iPodObj& record, const uint8_t** string,
                 uint32_t* string_bytes) {
    if (!record_fits(p, avail, "mhod", mhod_fixed, record)) {
        return false;
    }
    *string = nullptr;
    *string_bytes = 0;
    if (rev4(p + 12) != location_type) {
        return true;
    }
    if (record.total_length < mhod_string) {
        return false;
    }
    const uint32_t length = rev4(p + 28);
    if (length > record.total_length - mhod_string) {
        return false;
    }
    *string = p + mhod_string;
    *string_bytes = length;
    return true;
}

} // namespace

void iPodLocationMap::clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    text_size_ = 0;
    count_ = 0;
}

void iPodLocationMap::reserve(size_t tracks) {
    size_t slots = 16;
    while (slots < tracks * 2) {
        slots *= 2;
    }
    if (slots > slots_.size()) {
        grow(slots);
    }
}

size_t iPodLocationMap::home(uint64_t id) const {
    // Fibonacci hashing spreads sequential and structured IDs alike.
    return static_cast<size_t>((id * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
}

const iPodLocationMap::Slot* iPodLocationMap::slot_of(uint64_t id) const {
    if (slots_.empty()) {
        return nullptr;
    }
    for (size_t i = home(id);; i = (i + 1) & (slots_.size() - 1)) {
        const Slot& slot = slots_[i];
        if (!slot.used) {
            return nullptr;
        }
        if (slot.id == id) {
            return &slot;
        }
    }
}

void iPodLocationMap::grow(size_t slots) {
    std::vector<Slot> old(slots, Slot{});
    old.swap(slots_);
    for (const Slot& slot : old) {
        if (slot.used) {
            size_t i = home(slot.id);
            while (slots_[i].used) {
                i = (i + 1) & (slots_.size() - 1);
            }
            slots_[i] = slot;
        }
    }
}

iPodLocationMap::Slot* iPodLocationMap::claim(uint64_t id) {
    if ((count_ + 1) * 2 > slots_.size()) {
        grow(slots_.empty() ? 16 : slots_.size() * 2);
    }
    size_t i = home(id);
    for (; slots_[i].used; i = (i + 1) & (slots_.size() - 1)) {
        if (slots_[i].id == id) {
            return nullptr;
        }
    }
    return &slots_[i];
}

void iPodLocationMap::reserve_text(size_t bytes) {
    if (bytes <= text_capacity_) {
        return;
    }
    const size_t capacity = std::max(bytes, text_capacity_ * 2);
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (text_size_ > 0) {
        std::memcpy(grown.get(), text_.get(), text_size_);
    }
    text_ = std::move(grown);
    text_capacity_ = capacity;
}

bool iPodLocationMap::insert(uint64_t id, std::string_view location) {
    return insert_with(id, location.size(), [location](char* out) {
        std::memcpy(out, location.data(), location.size());
        return location.size();
    });
}

void iPodLocationMap::prefetch(uint64_t id) const {
    if (!slots_.empty()) {
        __builtin_prefetch(&slots_[home(id)]);
    }
}

std::string_view iPodLocationMap::find(uint64_t id) const {
    const Slot* slot = slot_of(id);
    return slot ? std::string_view(text_.get() + slot->offset, slot->length) : std::string_view();
}

int64_t iPod_mhbd::parse(const uint8_t* bytes, size_t length) {
    locations_.clear();
    if (length < mhbd_min_buffer || !record_fits(bytes, length, "mhbd", mhbd_fixed, *this)) {
        return -1;
    }
    library_id_ = rev8(get8(bytes + 72));
    const int64_t end = walk_records(bytes, header_length, total_length, records_to_end,
                                     [this](const uint8_t* section, size_t avail) -> int64_t {
                                         if (avail < mhsd_fixed) {
                                             return -1;
                                         }
                                         const uint32_t type = rev4(section + 12);
                                         if (type == 2) {
                                             return parse_ipod_name(section, avail);
                                         }
                                         if (type == 1 || type == 6) {
                                             iPod_mhsd tracks;
                                             return tracks.parse(section, avail, locations_);
                                         }
                                         return skipped_length(section, avail, mhsd_fixed);
                                     });
    return end < 0 ? -1 : int64_t{total_length};
}

int64_t iPod_mhbd::parse_ipod_name(const uint8_t* bytes, size_t length) {
    iPodObj section;
    if (!record_fits(bytes, length, "mhsd", mhsd_fixed, section)) {
        return -1;
    }
    // The playlist list, its first playlist, and that playlist's first data object.
    size_t pos = section.header_length;
    iPodObj lists;
    uint32_t count = 0;
    if (!list_fits(bytes + pos, section.total_length - pos, "mhlp", mhlp_fixed, lists, &count)) {
        return -1;
    }
    pos += lists.header_length;
    iPodObj playlist;
    if (!record_fits(bytes + pos, section.total_length - pos, "mhyp", mhyp_fixed, playlist)) {
        return -1;
    }
    const size_t playlist_end = pos + playlist.total_length;
    pos += playlist.header_length;
    iPodObj title;
    if (playlist_end - pos < mhod_string ||
        !record_fits(bytes + pos, playlist_end - pos, "mhod", mhod_fixed, title)) {
        return -1;
    }
    if (rev4(bytes + pos + 12) < first_non_title_type) {
        const uint32_t string_bytes = rev4(bytes + pos + 28);
        if (title.total_length < mhod_string || string_bytes > title.total_length - mhod_string) {
            return -1;
        }
        // A long name is the player's all the same: it is read cut between characters.
        char name[name_buffer] = {};
        ipod_name_.assign(name,
                          utf8_into(bytes + pos + mhod_string,
                                    std::min(string_bytes, max_name_bytes), name, name_buffer));
    }
    return section.total_length;
}

std::string iPod_mhbd::get_location_by_ID(uint64_t id) const {
    return std::string(locations_.find(id));
}

int64_t iPod_mhsd::parse(const uint8_t* bytes, size_t length, iPodLocationMap& map) {
    if (!record_fits(bytes, length, "mhsd", mhsd_fixed, *this)) {
        return -1;
    }
    if (total_length - header_length >= 4 && tag_is(bytes + header_length, "mhlt")) {
        iPod_mhlt list;
        const int64_t used = list.parse(bytes + header_length, total_length - header_length, map);
        if (used < 0) {
            return used;
        }
        if (header_length + used != total_length) {
            return -1;
        }
    }
    return total_length;
}

int64_t iPod_mhlt::parse(const uint8_t* bytes, size_t length, iPodLocationMap& map) {
    uint32_t count = 0;
    if (!list_fits(bytes, length, "mhlt", mhlt_fixed, *this, &count)) {
        return -1;
    }
    // No more tracks than the bytes could hold, whatever the count claims.
    map.reserve(map.size() + std::min<size_t>(count, length / mhit_typical));
    // The tracks are read sparsely (headers and data objects), which defeats the hardware
    // prefetcher; keep the bytes ahead of the parse streaming in.
    constexpr size_t line = 64;
    constexpr size_t ahead = 8192;
    const uint8_t* const end = bytes + length;
    const uint8_t* fetched = bytes + header_length;
    return walk_records(bytes, header_length, length, count,
                        [&](const uint8_t* track, size_t avail) {
                            for (; fetched < end && fetched < track + ahead; fetched += line) {
                                __builtin_prefetch(fetched);
                            }
                            // The next track's slot starts loading while this one is parsed.
                            if (avail >= mhit_fixed) {
                                const size_t next = rev4(track + 8);
                                if (next <= avail - mhit_fixed && next >= mhit_fixed) {
                                    map.prefetch(rev8(get8(track + next + 112)));
                                }
                            }
                            iPod_mhit record;
                            return record.parse(track, avail, map);
                        });
}

int64_t iPod_mhit::parse(const uint8_t* bytes, size_t length, iPodLocationMap& map) {
    // Only the fields read must fit: the last track of a section may be short.
    if (!record_fits(bytes, length, "mhit", mhit_fixed, *this)) {
        return -1;
    }
    const uint32_t objects = rev4(bytes + 12);
    const uint64_t track_id = rev8(get8(bytes + 112));
    map.prefetch(track_id);
    // Data objects are walked inside this track only.
    const int64_t end =
        walk_records(bytes, header_length, total_length, objects,
                     [&](const uint8_t* object, size_t avail) -> int64_t {
                         if (avail < mhod_fixed || rev4(object + 12) != location_type) {
                             return skipped_length(object, avail, mhod_fixed);
                         }
                         // Checked as iPod_mhod::parse does, but converted straight into the map.
                         iPod_mhod location;
                         const uint8_t* string = nullptr;
                         uint32_t string_bytes = 0;
                         if (!object_fits(object, avail, location, &string, &string_bytes)) {
                             return -1;
                         }
                         map.insert_with(track_id, location_capacity(string_bytes), [&](char* out) {
                             return location_into(string, string_bytes, out);
                         });
                         return location.total_length;
                     });
    return end < 0 ? -1 : int64_t{total_length};
}

int64_t iPod_mhod::parse(const uint8_t* bytes, size_t length) {
    const uint8_t* string = nullptr;
    uint32_t string_bytes = 0;
    if (!bytes || !object_fits(bytes, length, *this, &string, &string_bytes)) {
        return -1;
    }
    if (string) {
        location.resize(location_capacity(string_bytes));
        location.resize(location_into(string, string_bytes, location.data()));
    }
    return total_length;
}
