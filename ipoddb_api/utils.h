// Byte order, UTF-16 and file helpers shared by the device database records.
#pragma once

#include <cstddef>
#include <cstdint>

// Little-endian 32-bit load and store (the overloads share one name).
uint32_t rev4(const uint8_t* p);
void rev4(uint32_t value, uint8_t* p);

// Big-endian 32-bit and 64-bit load and store.
uint32_t get4(const uint8_t* p);
void put4(uint32_t value, uint8_t* p);
uint64_t get8(const uint8_t* p);
void put8(uint64_t value, uint8_t* p);

// The value with its eight bytes reversed; rev8(get8(p)) reads a little-endian field.
uint64_t rev8(uint64_t value);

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
