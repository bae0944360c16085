// Byte order, UTF-16 and file helpers shared by the device database records.
#pragma once

#include "ipoddb_api/iPodObj.h"

#include <cstddef>
#include <cstdint>
#include <limits>

// The loads, stores and record checks below run for every field of every record: they are
// defined here so that the parsers inline them.

// Little-endian 32-bit load and store (the overloads share one name).
inline uint32_t rev4(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline void rev4(uint32_t value, uint8_t* p) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

// Big-endian 32-bit and 64-bit load and store.
inline uint32_t get4(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
inline void put4(uint32_t value, uint8_t* p) {
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}
inline uint64_t get8(const uint8_t* p) {
    return uint64_t{get4(p)} << 32 | get4(p + 4);
}
inline void put8(uint64_t value, uint8_t* p) {
    put4(static_cast<uint32_t>(value >> 32), p);
    put4(static_cast<uint32_t>(value), p + 4);
}

// The value with its eight bytes reversed; rev8(get8(p)) reads a little-endian field.
inline uint64_t rev8(uint64_t value) {
    return __builtin_bswap64(value);
}

// UTF-16LE bytes to UTF-8. On entry *out_len is the capacity and *in_len the input size,
// both in bytes; on return they hold what was written and consumed. Answers the bytes
// written, or -1 on an unpaired high surrogate (the counts still describe the done part).
// The output never uses its last byte, so a zero-filled buffer stays terminated.
int UTF16ToUTF8(uint8_t* out, size_t* out_len, const uint8_t* in, size_t* in_len);

// UTF-8 to UTF-16LE bytes, same conventions; no terminator is written. -1 on a bad lead
// byte or a missing argument.
int UTF8ToUTF16(uint8_t* out, size_t* out_len, const uint8_t* in, size_t* in_len);

// Units before the first zero unit; 0 for null.
size_t GetLen_utf16(const uint16_t* s);
// -1, 0 or 1 by unit values; 0 when either is null.
int utf16scmp(const uint16_t* a, const uint16_t* b);
// Copies at most n units, stopping after a zero unit and padding with zeros up to n.
uint16_t* utf16sncpy(uint16_t* dst, const uint16_t* src, size_t n);
// First occurrence of needle in haystack; haystack for an empty needle; null when absent.
const uint16_t* strstr_utf16(const uint16_t* haystack, const uint16_t* needle);
// ASCII a-z to capitals in place.
char* string_upr(char* s);

// Copies src over dst. 0 on success; -1 when src cannot be opened (dst is then left
// alone), when dst cannot be opened, or when reading, writing or closing fails.
int copy_file(const char* src, const char* dst);

// Hexadecimal text (upper-cased in place) to bytes, two digits a byte, at most max_bytes.
size_t string2bit(char* hex, uint8_t* out, size_t max_bytes);
// Bytes to lower-case hexadecimal text, terminated, within out_cap characters.
size_t hex2string(const uint8_t* bytes, size_t count, char* out, size_t out_cap);

// The records of both databases start with a four-letter tag, the header length and, at
// offset 8, the total length (a list has its child count there instead).

// True when p starts with the tag, in either case.
inline bool tag_is(const uint8_t* p, const char* tag) {
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = p[i] >= 'A' && p[i] <= 'Z' ? static_cast<uint8_t>(p[i] + 32) : p[i];
        if (c != static_cast<uint8_t>(tag[i])) {
            return false;
        }
    }
    return true;
}

// The fields up to the one at offset 8 must be there, whatever the header claims.
inline bool record_prefix_fits(const uint8_t* p, size_t avail, const char* tag, size_t min_header) {
    return p && avail >= 12 && avail >= min_header && (!tag || tag_is(p, tag));
}

// Checks a record of avail bytes: the tag (any tag when null), and header length at least
// min_header, total length at least the header and within avail. Stores both lengths.
inline bool record_fits(const uint8_t* p, size_t avail, const char* tag, size_t min_header,
                        iPodObj& record) {
    if (!record_prefix_fits(p, avail, tag, min_header)) {
        return false;
    }
    record.header_length = rev4(p + 4);
    record.total_length = rev4(p + 8);
    return record.header_length >= min_header && record.total_length >= record.header_length &&
           record.total_length <= avail;
}

// Checks a list: the tag, a header length of at least min_header and within avail. Stores the
// header length and the child count.
inline bool list_fits(const uint8_t* p, size_t avail, const char* tag, size_t min_header,
                      iPodObj& record, uint32_t* count) {
    if (!record_prefix_fits(p, avail, tag, min_header)) {
        return false;
    }
    record.header_length = rev4(p + 4);
    *count = rev4(p + 8);
    return record.header_length >= min_header && record.header_length <= avail;
}

// Walks records laid back to back from bytes[pos] to end: count of them, or as many as fill the
// bytes for records_to_end. visit(record, bytes left) answers the record's length, below 1 for
// a bad one. The position after the last record, or -1.
constexpr uint64_t records_to_end = std::numeric_limits<uint64_t>::max();
template <typename Visit>
int64_t walk_records(const uint8_t* bytes, size_t pos, size_t end, uint64_t count, Visit&& visit) {
    for (uint64_t i = 0; i < count && (count != records_to_end || pos < end); ++i) {
        if (pos >= end) {
            return -1;
        }
        const int64_t used = visit(bytes + pos, end - pos);
        if (used < 1 || static_cast<uint64_t>(used) > end - pos) {
            return -1;
        }
        pos += static_cast<size_t>(used);
    }
    return static_cast<int64_t>(pos);
}
