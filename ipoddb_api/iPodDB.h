// Records of the device's track database, one class per record tag.
#pragma once

#include "ipoddb_api/iPodObj.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Track ID to the track's file location on the volume ("/" separated, UTF-8). Kept flat,
// the texts back to back in one buffer under an open-addressing index, so that a database
// of many tracks costs a handful of allocations instead of two per track.
class iPodLocationMap {
public:
    void clear();
    void reserve(size_t tracks);
    // Adds the location unless the ID is present already; the first location stays.
    bool insert(uint64_t id, std::string_view location);
    // The same with the text written in place: write(destination) fills at most capacity
    // bytes and answers how many. Not called when the ID is present already.
    template <typename Write> bool insert_with(uint64_t id, size_t capacity, Write&& write) {
        Slot* slot = claim(id);
        if (!slot) {
            return false;
        }
        const size_t offset = text_size_;
        reserve_text(offset + capacity);
        const size_t length = write(text_.get() + offset);
        text_size_ = offset + length;
        *slot = Slot{id, offset, length, true};
        ++count_;
        return true;
    }
    bool contains(uint64_t id) const { return slot_of(id) != nullptr; }
    // The location, empty for an unknown ID; valid until the map changes.
    std::string_view find(uint64_t id) const;
    size_t size() const { return count_; }
    // Starts loading the slot of an ID that is about to be inserted or found.
    void prefetch(uint64_t id) const;

    template <typename F> void for_each(F&& visit) const {
        for (const auto& slot : slots_) {
            if (slot.used) {
                visit(slot.id, std::string_view(text_.get() + slot.offset, slot.length));
            }
        }
    }

private:
    struct Slot {
        uint64_t id = 0;
        size_t offset = 0;
        size_t length = 0;
        bool used = false;
    };
    const Slot* slot_of(uint64_t id) const;
    // The free slot for a new ID, or null when the ID is present.
    Slot* claim(uint64_t id);
    size_t home(uint64_t id) const;
    void grow(size_t slots);
    // Room for at least bytes of text, kept as it is; never zero-filled, unlike a string.
    void reserve_text(size_t bytes);

    std::vector<Slot> slots_; // a power of two in size, at most half full
    std::unique_ptr<char[]> text_;
    size_t text_size_ = 0;
    size_t text_capacity_ = 0;
    size_t count_ = 0;
};

// The database header; the only record that outlives a parse.
class iPod_mhbd : public iPodObj {
public:
    // Parses a whole plain database image: its total length, or -1 when it is malformed.
    // The map is emptied first; the library ID and the name change only when supplied.
    virtual int64_t parse(const uint8_t* bytes, size_t length);

    // The device name from the first playlist of a playlist section: the section's length.
    int64_t parse_ipod_name(const uint8_t* bytes, size_t length);

    // The location of a track, empty for an unknown ID.
    std::string get_location_by_ID(uint64_t id) const;

    uint64_t library_id() const { return library_id_; }
    const std::string& ipod_name() const { return ipod_name_; }
    const iPodLocationMap& locations() const { return locations_; }

private:
    iPodLocationMap locations_;
    uint64_t library_id_ = 0;
    std::string ipod_name_;
};

class iPod_mhsd : public iPodObj {
public:
    virtual int64_t parse(const uint8_t* bytes, size_t length, iPodLocationMap& map);
};

class iPod_mhlt : public iPodObj {
public:
    // Answers the length of the list header and its tracks.
    virtual int64_t parse(const uint8_t* bytes, size_t length, iPodLocationMap& map);
};

class iPod_mhit : public iPodObj {
public:
    virtual int64_t parse(const uint8_t* bytes, size_t length, iPodLocationMap& map);
};

class iPod_mhod : public iPodObj {
public:
    // Keeps the location of a type-2 data object; answers the object's total length.
    virtual int64_t parse(const uint8_t* bytes, size_t length);

    std::string location;
};
