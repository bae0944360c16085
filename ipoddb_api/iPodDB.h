// Records of the device's track database, one class per record tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

// Track ID to the track's file location on the volume ("/" separated, UTF-8).
using iPodLocationMap = std::unordered_map<uint64_t, std::string>;

class iPodObj {
public:
    iPodObj() = default;
    virtual ~iPodObj() = default;

    uint32_t header_length = 0;
    uint32_t total_length = 0;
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
