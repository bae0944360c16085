#include "ipoddb_api/iPodDB.h"

#include "ipoddb_api/utils.h"

#include <algorithm>

namespace {

// A record's size limits: the bytes a record must hold for the fields read from it.
constexpr size_t mhbd_min_buffer = 116;
constexpr size_t mhbd_fixed = 80;
constexpr size_t mhsd_fixed = 16;
constexpr size_t mhlt_fixed = 12;
constexpr size_t mhit_min_buffer = 484;
constexpr size_t mhit_fixed = 120;
constexpr size_t mhod_fixed = 16;
constexpr size_t mhod_string = 40;
constexpr size_t mhlp_fixed = 8;
constexpr size_t mhyp_fixed = 12;
constexpr uint32_t location_type = 2;
constexpr uint32_t first_non_title_type = 15;
constexpr uint32_t max_name_bytes = 1024;
// The name buffer holds 128 bytes, of which the conversion uses at most 126.
constexpr size_t name_buffer = 128;

bool tag_is(const uint8_t* p, const char* tag) {
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = p[i] >= 'A' && p[i] <= 'Z' ? static_cast<uint8_t>(p[i] + 32) : p[i];
        if (c != static_cast<uint8_t>(tag[i])) {
            return false;
        }
    }
    return true;
}

// Checks a record with a total length at offset 8 that starts at p with avail bytes left:
// the tag (when given), header length >= fixed, total >= header, total <= avail.
bool record_fits(const uint8_t* p, size_t avail, const char* tag, size_t fixed, iPodObj& record) {
    if (avail < fixed || (tag && !tag_is(p, tag))) {
        return false;
    }
    record.header_length = rev4(p + 4);
    record.total_length = rev4(p + 8);
    return record.header_length >= fixed && record.total_length >= record.header_length &&
           record.total_length <= avail;
}

// The length of a record that is stepped over unread, or -1 when it does not fit.
int64_t skipped_length(const uint8_t* p, size_t avail, size_t fixed) {
    iPodObj record;
    if (!record_fits(p, avail, nullptr, fixed, record)) {
        return -1;
    }
    return record.total_length;
}

// The UTF-8 text of a UTF-16LE string, cut at a zero unit, within capacity bytes.
std::string utf8_of(const uint8_t* utf16, size_t bytes, size_t capacity) {
    std::string text(capacity, '\0');
    size_t written = capacity;
    size_t consumed = bytes;
    // An unpaired surrogate keeps what was converted before it.
    UTF16ToUTF8(reinterpret_cast<uint8_t*>(text.data()), &written, utf16, &consumed);
    text.resize(written);
    if (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    return text;
}

} // namespace

int64_t iPod_mhbd::parse(const uint8_t* bytes, size_t length) {
    locations_.clear();
    if (!bytes || length < mhbd_min_buffer || !tag_is(bytes, "mhbd")) {
        return -1;
    }
    header_length = rev4(bytes + 4);
    total_length = rev4(bytes + 8);
    if (header_length < mhbd_fixed || total_length < header_length || total_length > length) {
        return -1;
    }
    library_id_ = rev8(get8(bytes + 72));

    size_t pos = header_length;
    while (pos < total_length) {
        const uint8_t* section = bytes + pos;
        const size_t avail = total_length - pos;
        if (avail < mhsd_fixed) {
            return -1;
        }
        const uint32_t type = rev4(section + 12);
        int64_t used = 0;
        if (type == 2) {
            used = parse_ipod_name(section, avail);
        } else if (type == 1 || type == 6) {
            iPod_mhsd tracks;
            used = tracks.parse(section, avail, locations_);
        } else {
            used = skipped_length(section, avail, mhsd_fixed);
        }
        if (used < 1) {
            return used;
        }
        pos += static_cast<size_t>(used);
    }
    return total_length;
}

int64_t iPod_mhbd::parse_ipod_name(const uint8_t* bytes, size_t length) {
    iPodObj section;
    if (!bytes || !record_fits(bytes, length, "mhsd", mhsd_fixed, section)) {
        return -1;
    }
    // The playlist list, its first playlist, and that playlist's first data object.
    size_t pos = section.header_length;
    if (section.total_length - pos < mhlp_fixed || !tag_is(bytes + pos, "mhlp")) {
        return -1;
    }
    const uint32_t list_header = rev4(bytes + pos + 4);
    if (list_header < mhlp_fixed || list_header > section.total_length - pos) {
        return -1;
    }
    pos += list_header;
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
        if (title.total_length < mhod_string || string_bytes > title.total_length - mhod_string ||
            string_bytes > max_name_bytes) {
            return -1;
        }
        ipod_name_ = utf8_of(bytes + pos + mhod_string, string_bytes, name_buffer);
    }
    return section.total_length;
}

std::string iPod_mhbd::get_location_by_ID(uint64_t id) const {
    const auto it = locations_.find(id);
    return it == locations_.end() ? std::string() : it->second;
}

int64_t iPod_mhsd::parse(const uint8_t* bytes, size_t length, iPodLocationMap& map) {
    if (!bytes || !record_fits(bytes, length, "mhsd", mhsd_fixed, *this)) {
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
    if (!bytes || length < mhlt_fixed || !tag_is(bytes, "mhlt")) {
        return -1;
    }
    header_length = rev4(bytes + 4);
    const uint32_t count = rev4(bytes + 8);
    if (header_length < mhlt_fixed || header_length > length) {
        return -1;
    }
    // No more tracks than the bytes could hold, whatever the count claims.
    map.reserve(map.size() + std::min<size_t>(count, length / mhit_min_buffer));
    size_t pos = header_length;
    for (uint32_t i = 0; i < count; ++i) {
        iPod_mhit track;
        const int64_t used = track.parse(bytes + pos, length - pos, map);
        if (used < 0) {
            return used;
        }
        pos += static_cast<size_t>(used);
    }
    return static_cast<int64_t>(pos);
}

int64_t iPod_mhit::parse(const uint8_t* bytes, size_t length, iPodLocationMap& map) {
    if (!bytes || length < mhit_min_buffer ||
        !record_fits(bytes, length, "mhit", mhit_fixed, *this)) {
        return -1;
    }
    const uint32_t objects = rev4(bytes + 12);
    const uint64_t track_id = rev8(get8(bytes + 112));
    // Data objects are walked inside this track only.
    size_t pos = header_length;
    for (uint32_t i = 0; i < objects; ++i) {
        const uint8_t* object = bytes + pos;
        const size_t avail = total_length - pos;
        if (avail < mhod_fixed) {
            return -1;
        }
        int64_t used = -1;
        if (rev4(object + 12) == location_type) {
            iPod_mhod location;
            used = location.parse(object, avail);
            if (used >= 0) {
                map.try_emplace(track_id, std::move(location.location));
            }
        } else {
            used = skipped_length(object, avail, mhod_fixed);
        }
        if (used < 0) {
            return used;
        }
        pos += static_cast<size_t>(used);
    }
    return total_length;
}

int64_t iPod_mhod::parse(const uint8_t* bytes, size_t length) {
    if (!bytes || !record_fits(bytes, length, "mhod", mhod_fixed, *this)) {
        return -1;
    }
    if (rev4(bytes + 12) == location_type) {
        if (total_length < mhod_string) {
            return -1;
        }
        const uint32_t string_bytes = rev4(bytes + 28);
        if (string_bytes > total_length - mhod_string) {
            return -1;
        }
        // Room for the whole location: a UTF-16 unit never takes more than three bytes,
        // and the converter keeps six bytes spare.
        location = utf8_of(bytes + mhod_string, string_bytes, string_bytes / 2 * 3 + 6);
        std::replace(location.begin(), location.end(), ':', '/');
    }
    return total_length;
}
