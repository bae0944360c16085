/*
 * Converts between wide-character paths and UTF-8: paths decode strictly and must fit
 * kWidePathCapacity with their terminator, while plain text decodes leniently.
 */
#include "platform/media/wide_path.h"

namespace velmora::media {

namespace {

// Unicode scalar values: at most U+10FFFF and no surrogate.
bool isScalar(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

// Strict decoding gives nothing at a bad sequence; lenient decoding puts U+FFFD there.
std::optional<std::wstring> decodeUtf8(const std::string& text, bool strict) {
    std::wstring out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        // The lead byte gives the number of continuation bytes: 0xxxxxxx none, 110xxxxx one,
        // 1110xxxx two, 11110xxx three; anything else is bad.
        const int extra = b < 0x80                ? 0
                          : (b & 0xE0) == 0xC0    ? 1
                          : (b & 0xF0) == 0xE0    ? 2
                          : (b & 0xF8) == 0xF0    ? 3
                                                  : -1;
        bool good = extra >= 0 && i + extra < n;
        // Example: for C3 A9, the mask 0x1F keeps 0x03 of the lead and the continuation adds 0x29,
        // giving 0xE9.
        char32_t c = good ? (extra == 0 ? b : b & (0x7F >> (extra + 1))) : 0;
        for (int k = 1; good && k <= extra; ++k) {
            good = (s[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, such as C0 80 for 0; short-circuiting keeps kMin from being
        // indexed at -1.
        good = good && c >= kMin[extra] && isScalar(c);
        if (!good && strict)
            return std::nullopt;
        out += good ? static_cast<wchar_t>(c) : L'\uFFFD';
        // A bad sequence skips one byte, so the next byte is examined afresh.
        i += good ? extra + 1 : 1;
    }
    return out;
}

// Its one caller passes only scalar values.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::optional<std::string> widePathToUtf8(const wchar_t* path) {
    if (!path || !*path)
        return std::nullopt;
    std::string out;
    for (int i = 0;; ++i) {
        if (i >= kWidePathCapacity)
            return std::nullopt; // no terminator inside the buffer: cut or hostile
        const auto c = static_cast<char32_t>(path[i]);
        if (c == 0)
            break;
        if (!isScalar(c))
            return std::nullopt;
        appendUtf8(out, c);
    }
    return out;
}

std::optional<std::wstring> utf8ToWidePath(const std::string& path) {
    std::optional<std::wstring> out = decodeUtf8(path, true);
    // A size at or above the capacity would leave no room for the terminator.
    if (!out || out->empty() || out->size() >= static_cast<std::size_t>(kWidePathCapacity))
        return std::nullopt;
    return out;
}

// Lenient decoding always returns a value, so the dereference holds.
std::wstring utf8ToWide(const std::string& text) { return *decodeUtf8(text, false); }

} // namespace velmora::media
