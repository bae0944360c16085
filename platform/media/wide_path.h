#pragma once
// Paths reach this layer as the zero-terminated 32-bit wide strings of a 2047-unit buffer.

#include <optional>
#include <string>

namespace velmora::media {

inline constexpr int kWidePathCapacity = 2047;

// The UTF-8 form of the wide path; nothing for null, empty, a path with no terminator
// inside the buffer's capacity, or a unit that is not a Unicode scalar value.
std::optional<std::string> widePathToUtf8(const wchar_t* path);
// The wide form of a UTF-8 path; nothing when it would not fit the buffer or is not UTF-8.
std::optional<std::wstring> utf8ToWidePath(const std::string& path);

// Wide text of UTF-8 for display names: a bad sequence becomes U+FFFD.
std::wstring utf8ToWide(const std::string& text);

} // namespace velmora::media
