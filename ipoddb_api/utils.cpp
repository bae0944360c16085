/*
 * Implements the UTF-16LE and UTF-8 converters, zero-terminated UTF-16 string helpers, a file copy
 * and hex conversions. The converters take their capacity and input size through pointers and
 * write back what was produced and consumed, so a caller can see how far a partial conversion
 * reached. The copy goes through device_file's opens, reads and writes.
 */
#include "ipoddb_api/utils.h"

#include "ipoddb_api/device_file.h"

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

uint32_t unit_at(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}

void store_unit(uint32_t unit, uint8_t* p) {
    p[0] = static_cast<uint8_t>(unit);
    p[1] = static_cast<uint8_t>(unit >> 8);
}

// Callers keep four bytes of room. Example: U+00E9 gives C3 A9, and U+20AC gives E2 82 AC.
size_t encode_utf8(uint32_t c, uint8_t* out) {
    if (c < 0x80) {
        out[0] = static_cast<uint8_t>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | c >> 6);
        out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 | c >> 12);
        out[1] = static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<uint8_t>(0xF0 | c >> 18);
    out[1] = static_cast<uint8_t>(0x80 | (c >> 12 & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 4;
}

} // namespace

// -1 when out or a count is missing; a null input converts nothing and answers 0.
int UTF16ToUTF8(uint8_t* out, size_t* out_len, const uint8_t* in, size_t* in_len) {
    if (!out || !out_len || !in_len) {
        return -1;
    }
    if (!in) {
        *out_len = 0;
        *in_len = 0;
        return 0;
    }
    const size_t cap = *out_len;
    // An odd trailing byte is dropped, so *in_len never counts half a unit.
    const size_t len = *in_len & ~size_t{1};
    size_t written = 0;
    size_t consumed = 0;
    bool unpaired = false;
    // Six bytes of room before each character: the widest one plus the spare last byte.
    while (consumed + 2 <= len && written + 5 < cap) {
        // Runs of ASCII, the bulk of every path and name, take the short way.
        const size_t left = (len - consumed) / 2;
        // run_limit bounds the ASCII run by both the units left and the room under the same
        // reserve, so the inner loop needs no checks of its own.
        const size_t room = cap - 5 - written;
        const size_t run_limit = left < room ? left : room;
        size_t run = 0;
        // in[consumed] - 1u < 0x7Fu accepts bytes 1 to 0x7F with one unsigned compare: a zero byte
        // wraps to a huge value, so a zero unit leaves the run and reaches the terminator
        // handling.
        while (run < run_limit && in[consumed + 1] == 0 && in[consumed] - 1u < 0x7Fu) {
            out[written++] = in[consumed];
            consumed += 2;
            ++run;
        }
        // The run may have used up the input or the room, so both limits are checked again.
        if (consumed + 2 > len || written + 5 >= cap) {
            break;
        }
        uint32_t c = unit_at(in + consumed);
        size_t units = 1;
        // A high surrogate needs its low partner: when the input ends between them, the high unit
        // stays unconsumed for a later call; any other partner is the -1 case.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (consumed + 4 > len) {
                break;
            }
            const uint32_t low = unit_at(in + consumed + 2);
            if (low < 0xDC00 || low > 0xDFFF) {
                unpaired = true;
                break;
            }
            // Example: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            units = 2;
        }
        // A zero unit writes one zero byte, counted in the result, and ends the conversion without
        // being consumed.
        if (c == 0) {
            out[written++] = 0;
            break;
        }
        written += encode_utf8(c, out + written);
        consumed += units * 2;
    }
    *out_len = written;
    *in_len = consumed;
    return unpaired ? -1 : static_cast<int>(written);
}

int UTF8ToUTF16(uint8_t* out, size_t* out_len, const uint8_t* in, size_t* in_len) {
    if (!out || !out_len || !in_len) {
        return -1;
    }
    if (!in) {
        *out_len = 0;
        *in_len = 0;
        return 0;
    }
    const size_t cap = *out_len & ~size_t{1};
    const size_t len = *in_len;
    size_t written = 0;
    size_t consumed = 0;
    bool bad_lead = false;
    while (consumed < len) {
        const uint8_t lead = in[consumed];
        size_t need = 0;
        uint32_t c = 0;
        // The lead byte fixes the sequence length and its payload bits: 0xC3 gives need 2 and
        // payload 3.
        if (lead < 0x80) {
            need = 1;
            c = lead;
        } else if (lead >= 0xC0 && lead < 0xE0) {
            need = 2;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            need = 3;
            c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead < 0xF8) {
            need = 4;
            c = lead & 0x07;
        } else {
            bad_lead = true;
            break;
        }
        // A sequence cut off by the input end stays unconsumed, to be retried with more input.
        if (consumed + need > len) {
            break;
        }
        size_t used = 1;
        while (used < need) {
            const uint8_t next = in[consumed + used++];
            if ((next & 0xC0) != 0x80) {
                break;
            }
            c = c << 6 | (next & 0x3F);
        }
        // Values up to 0xFFFF take one unit and values up to 0x10FFFF a surrogate pair, so 0x1F600
        // stores D83D then DE00. Too little room, or a larger value, stops before this character
        // without an error.
        if (c <= 0xFFFF) {
            if (written + 2 > cap) {
                break;
            }
            store_unit(c, out + written);
            written += 2;
        } else if (c <= 0x10FFFF) {
            if (written + 4 > cap) {
                break;
            }
            store_unit(0xD800 | (c - 0x10000) >> 10, out + written);
            store_unit(0xDC00 | ((c - 0x10000) & 0x3FF), out + written + 2);
            written += 4;
        } else {
            break;
        }
        consumed += used;
    }
    *out_len = written;
    *in_len = consumed;
    return bad_lead ? -1 : static_cast<int>(written);
}

size_t GetLen_utf16(const uint16_t* s) {
    size_t n = 0;
    if (s) {
        while (s[n] != 0) {
            ++n;
        }
    }
    return n;
}

// Orders by raw unit values; the loop stops at the first difference or at the shared terminator.
int utf16scmp(const uint16_t* a, const uint16_t* b) {
    if (!a || !b) {
        return 0;
    }
    for (;; ++a, ++b) {
        if (*a != *b) {
            return *a < *b ? -1 : 1;
        }
        if (*a == 0) {
            return 0;
        }
    }
}

// As with strncpy, a src of n units or more leaves dst without a terminator.
uint16_t* utf16sncpy(uint16_t* dst, const uint16_t* src, size_t n) {
    if (!dst || !src) {
        return nullptr;
    }
    size_t i = 0;
    for (; i < n; ++i) {
        dst[i] = src[i];
        if (src[i] == 0) {
            break;
        }
    }
    for (; i < n; ++i) {
        dst[i] = 0;
    }
    return dst;
}

// Tries each haystack position in turn; a needle that runs past the haystack's end stops at the
// haystack's zero, which differs from the needle's nonzero unit.
const uint16_t* strstr_utf16(const uint16_t* haystack, const uint16_t* needle) {
    if (!haystack || !needle) {
        return nullptr;
    }
    if (*needle == 0) {
        return haystack;
    }
    for (; *haystack != 0; ++haystack) {
        size_t i = 0;
        while (needle[i] != 0 && haystack[i] == needle[i]) {
            ++i;
        }
        if (needle[i] == 0) {
            return haystack;
        }
    }
    return nullptr;
}

char* string_upr(char* s) {
    if (s) {
        for (char* p = s; *p; ++p) {
            if (*p >= 'a' && *p <= 'z') {
                *p = static_cast<char>(*p - 'a' + 'A');
            }
        }
    }
    return s;
}

int copy_file(const char* src, const char* dst) {
    if (!src || !dst) {
        return -1;
    }
    // The source is opened first so that a missing one never truncates the destination;
    // neither end is followed through a link, and only regular files are copied.
    uint64_t size = 0;
    const int in = device_file::open_read({}, src, UINT64_MAX, &size);
    if (in < 0) {
        return -1;
    }
    const int out = device_file::open_write({}, dst, O_WRONLY | O_CREAT, 0644);
    if (out < 0) {
        ::close(in);
        return -1;
    }
    // Truncated only once known to be another file: onto itself, the copy is already there.
    struct stat from {};
    struct stat to {};
    if (::fstat(in, &from) != 0 || ::fstat(out, &to) != 0) {
        ::close(in);
        ::close(out);
        return -1;
    }
    // Same device and inode means one file reached by two names; it is left untouched and counts
    // as success.
    if (from.st_dev == to.st_dev && from.st_ino == to.st_ino) {
        ::close(in);
        return ::close(out) == 0 ? 0 : -1;
    }
    if (::ftruncate(out, 0) != 0) {
        ::close(in);
        ::close(out);
        return -1;
    }
    constexpr size_t max_chunk = 10485760;
    // The buffer is the file size capped at 10 MiB, with at least one byte so an empty file still
    // allocates: a 3 MiB file uses one 3 MiB buffer, and a 50 MiB file takes five rounds.
    const size_t buffer_size = size < max_chunk ? (size > 0 ? size : 1) : max_chunk;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[buffer_size]);
    bool ok = true;
    for (uint64_t copied = 0; ok && copied < size;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(size - copied, buffer_size));
        ok = device_file::read_at(in, buffer.get(), want, copied) &&
             device_file::write_all(out, buffer.get(), want);
        copied += want;
    }
    ::close(in);
    if (::close(out) != 0) {
        ok = false;
    }
    return ok ? 0 : -1;
}

// Upper-casing lets one rule serve both cases: '0'-'9' give c - '0' and 'A'-'F' give c - '7',
// since '7' is 55 and 'A' is 65. Example: "1f" yields 0x1F. An odd final digit is ignored.
size_t string2bit(char* hex, uint8_t* out, size_t max_bytes) {
    if (!hex || !out) {
        return 0;
    }
    string_upr(hex);
    auto digit = [](char c) {
        const int d = c - '0';
        return d <= 9 ? d : c - '7';
    };
    size_t n = 0;
    for (const char* p = hex; n < max_bytes && p[0] != 0 && p[1] != 0; p += 2) {
        out[n++] = static_cast<uint8_t>(digit(p[0]) * 16 + digit(p[1]));
    }
    return n;
}

// Each byte takes two characters, with one kept for the terminator, so out_cap 7 holds three bytes
// as six digits. A null bytes writes just the terminator.
size_t hex2string(const uint8_t* bytes, size_t count, char* out, size_t out_cap) {
    if (!out || out_cap == 0) {
        return 0;
    }
    static const char digits[] = "0123456789abcdef";
    size_t written = 0;
    for (size_t i = 0; bytes && i < count && written + 2 < out_cap; ++i) {
        out[written++] = digits[bytes[i] >> 4];
        out[written++] = digits[bytes[i] & 0x0F];
    }
    out[written] = 0;
    return written;
}
