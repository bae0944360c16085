/*
 * Converts between UTF-8 bytes and 32-bit code units, and between bytes and Base64 text. The two
 * converters in the anonymous namespace take source and target by reference and move them to where
 * they stopped. The exported ConvertUTF… wrappers take copies of the pointers and only answer the
 * result. convertIntoBuffer builds the wide-character entry points on those converters: it holds
 * back one output unit and writes the terminator where conversion stopped. The Base64 pair shares
 * one alphabet, from which the decoding table is built at compile time.
 */
#include "FrontUI/access/scripting/text_conversion.h"

#include <array>
#include <cwchar>

namespace {

constexpr UTF32 replacementCharacter = 0xFFFD;
constexpr UTF32 maxCodePoint = 0x10FFFF;

bool isSurrogate(UTF32 c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// Trailing bytes announced by a lead byte.
int trailingBytes(UTF8 lead) {
    // A continuation byte (0x80–0xBF) also counts here as a lead with no trailing bytes;
    // isLegalSequence then rejects it because its lead is below 0xC2. Leads from 0xF8 up give 4 or
    // 5, which fail its length test.
    if (lead < 0xC0) {
        return 0;
    }
    if (lead < 0xE0) {
        return 1;
    }
    if (lead < 0xF0) {
        return 2;
    }
    if (lead < 0xF8) {
        return 3;
    }
    return lead < 0xFC ? 4 : 5;
}

// Rejects overlong forms, surrogates encoded in three bytes above U+10FFFF and stray
// continuation bytes.
bool isLegalSequence(const UTF8* s, int length) {
    if (length < 1 || length > 4) {
        return false;
    }
    for (int i = 1; i < length; ++i) {
        if (s[i] < 0x80 || s[i] > 0xBF) {
            return false;
        }
    }
    const UTF8 lead = s[0];
    if (length > 1) {
        const UTF8 second = s[1];
        // E0 needs a second byte of at least A0 and F0 at least 90, or the value would fit a
        // shorter form; ED above 9F would give a surrogate and F4 above 8F a value past U+10FFFF.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
            return false;
        }
    }
    // Leads 0x80–0xC1 are continuation bytes or overlong two-byte starts; leads above 0xF4 could
    // only give values past U+10FFFF.
    return !(lead >= 0x80 && lead < 0xC2) && lead <= 0xF4;
}

// The conversions proper; source and target advance to where they stopped.
ConversionResult utf8to32(const UTF8*& source, const UTF8* sourceEnd, UTF32*& target,
                          UTF32* targetEnd, ConversionFlags flags) {
    ConversionResult result = ConversionOK;
    while (source < sourceEnd) {
        const int extra = trailingBytes(*source);
        // This runs before the legality test, so a sequence cut off by sourceEnd answers
        // SourceExhausted even when its bytes are bad. For example, lead 0xE2 (two trailing bytes)
        // with only two bytes left stops here, and source still points at the lead.
        if (extra >= sourceEnd - source) {
            return SourceExhausted;
        }
        if (!isLegalSequence(source, extra + 1)) {
            return SourceIllegal;
        }
        // Tested only after the sequence is known good, so on TargetExhausted source still points
        // at the unconverted character.
        if (target >= targetEnd) {
            return TargetExhausted;
        }
        // The mask drops the lead's marker bits. For C3 A9: extra is 1, c = 0xC3 & 0x3F = 0x03,
        // then (0x03 << 6) | 0x29 = 0xE9, "é".
        UTF32 c = *source & (0x7F >> extra);
        for (int i = 1; i <= extra; ++i) {
            c = (c << 6) | (source[i] & 0x3F);
        }
        if (c > maxCodePoint) {
            result = SourceIllegal;
            c = replacementCharacter;
        } else if (isSurrogate(c)) {
            if (flags == StrictConversion) {
                return SourceIllegal;
            }
            c = replacementCharacter;
        }
        source += extra + 1;
        *target++ = c;
    }
    return result;
}

ConversionResult utf32to8(const UTF32*& source, const UTF32* sourceEnd, UTF8*& target,
                          UTF8* targetEnd, ConversionFlags flags) {
    ConversionResult result = ConversionOK;
    while (source < sourceEnd) {
        UTF32 c = *source;
        if (isSurrogate(c)) {
            if (flags == StrictConversion) {
                return SourceIllegal;
            }
            // Written as it is, it would make the output ill-formed UTF-8.
            c = replacementCharacter;
        }
        if (c > maxCodePoint) {
            c = replacementCharacter;
            result = SourceIllegal;
        }
        const int length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        // Room for the whole sequence is checked before any byte is written, so a character never
        // lands half-written.
        if (length > targetEnd - target) {
            return TargetExhausted;
        }
        static constexpr UTF8 firstByteMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
        // Trailing bytes are filled from the last one backwards, six bits each. For U+20AC: length
        // is 3, the last byte becomes 0x80|0x2C = 0xAC, the middle one 0x82, and the remaining
        // 0x02 ORed with 0xE0 gives E2 82 AC.
        for (int i = length - 1; i > 0; --i) {
            target[i] = static_cast<UTF8>(0x80 | (c & 0x3F));
            c >>= 6;
        }
        target[0] = static_cast<UTF8>(c | firstByteMark[length]);
        target += length;
        ++source;
    }
    return result;
}

ConversionFlags flagsOf(bool strict) {
    return strict ? StrictConversion : LenientConversion;
}

// The number of units to convert: the terminator is never converted, it is always written.
template <class Unit> std::size_t unitsToConvert(const Unit* source, int sourceLength) {
    std::size_t n = 0;
    // With -1 the count runs up to the terminator; with a given length a trailing zero inside it
    // is dropped, so "abc\0" with length 4 converts 3 units.
    if (sourceLength < 0) {
        while (source[n] != 0) {
            ++n;
        }
        return n;
    }
    n = static_cast<std::size_t>(sourceLength);
    return n > 0 && source[n - 1] == 0 ? n - 1 : n;
}

} // namespace

ConversionResult ConvertUTF8toUTF32(const UTF8* sourceStart, const UTF8* sourceEnd,
                                    UTF32* targetStart, UTF32* targetEnd, ConversionFlags flags) {
    return utf8to32(sourceStart, sourceEnd, targetStart, targetEnd, flags);
}

ConversionResult ConvertUTF32toUTF8(const UTF32* sourceStart, const UTF32* sourceEnd,
                                    UTF8* targetStart, UTF8* targetEnd, ConversionFlags flags) {
    return utf32to8(sourceStart, sourceEnd, targetStart, targetEnd, flags);
}

static_assert(sizeof(wchar_t) == sizeof(UTF32), "wide characters are 32-bit units");

namespace {

// Converts into a caller's buffer, keeping its last unit for the terminator, which is written
// wherever the conversion stopped.
template <class In, class Out, class Convert>
int convertIntoBuffer(const In* source, int sourceLength, Out* target, int targetLength,
                      bool strict, Convert convert) {
    // Without room for even the terminator, nothing is written.
    if (target == nullptr || targetLength <= 0) {
        return TargetExhausted;
    }
    if (source == nullptr) {
        target[0] = 0;
        return ConversionOK;
    }
    const In* inEnd = source + unitsToConvert(source, sourceLength);
    // convert is utf8to32 or utf32to8, whose reference parameters move the local target forward.
    // The end handed to it is one unit short of the buffer, so the terminator written next always
    // fits.
    const ConversionResult result =
        convert(source, inEnd, target, target + (targetLength - 1), flagsOf(strict));
    *target = 0;
    return result;
}

} // namespace

int UTF8toW(const char* source, int sourceLength, wchar_t* target, int targetLength, bool strict) {
    return convertIntoBuffer(reinterpret_cast<const UTF8*>(source), sourceLength,
                             reinterpret_cast<UTF32*>(target), targetLength, strict, utf8to32);
}

int WtoUTF8(const wchar_t* source, int sourceLength, char* target, int targetLength, bool strict) {
    return convertIntoBuffer(reinterpret_cast<const UTF32*>(source), sourceLength,
                             reinterpret_cast<UTF8*>(target), targetLength, strict, utf32to8);
}

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr UTF8 notInAlphabet = 127;

constexpr std::array<UTF8, 256> decodingTable() {
    std::array<UTF8, 256> table{};
    for (auto& entry : table) {
        entry = notInAlphabet;
    }
    // Every other byte keeps notInAlphabet; 127 cannot clash with a sextet value, which stays
    // below 64.
    for (UTF8 i = 0; i < 64; ++i) {
        table[static_cast<UTF8>(alphabet[i])] = i;
    }
    return table;
}

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

} // namespace

std::optional<QByteArray> dataWithBase64EncodedString(const QString& string) {
    static constexpr std::array<UTF8, 256> table = decodingTable();
    if (string.isNull()) {
        return std::nullopt;
    }
    QByteArray out;
    out.reserve((string.size() + 3) / 4 * 3);
    UTF32 group = 0;
    int filled = 0;
    for (const QChar qc : string) {
        const char16_t c = qc.unicode();
        // Tested before indexing, so the 256-entry table is never read past its end.
        if (c > 0x7F) {
            return std::nullopt;
        }
        if (isBlank(c) || c == u'=') {
            continue;
        }
        const UTF8 value = table[c];
        if (value == notInAlphabet) {
            return std::nullopt;
        }
        // Each character adds six bits; after four, the 24 bits give three bytes, high byte first.
        // static_cast<char> keeps the low eight bits of each shift.
        group = (group << 6) | value;
        if (++filled == 4) {
            out.append(static_cast<char>(group >> 16));
            out.append(static_cast<char>(group >> 8));
            out.append(static_cast<char>(group));
            group = 0;
            filled = 0;
        }
    }
    // A single leftover character carries six bits, not enough for a byte.
    if (filled == 1) {
        return std::nullopt;
    }
    // Two leftovers hold 12 bits, of which the top 8 are a byte. "TQ==" gives T=19 and Q=16, so
    // group is 19<<6|16 = 1232, and 1232>>4 = 77, "M". Three leftovers hold 18 bits, giving two
    // bytes with the low two bits dropped.
    if (filled == 2) {
        out.append(static_cast<char>(group >> 4));
    } else if (filled == 3) {
        out.append(static_cast<char>(group >> 10));
        out.append(static_cast<char>(group >> 2));
    }
    return out;
}

QString base64Encoding(const QByteArray& data) {
    QString out;
    out.reserve((data.size() + 2) / 3 * 4);
    const auto* bytes = reinterpret_cast<const UTF8*>(data.constData());
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n; i += 3) {
        const qsizetype left = n - i;
        // Missing bytes of the last group count as zero, and their places become "=". "M" (0x4D)
        // gives group 0x4D0000 with sextets 19 and 16, so "TQ==".
        const UTF32 group = UTF32(bytes[i]) << 16 | (left > 1 ? UTF32(bytes[i + 1]) << 8 : 0) |
                            (left > 2 ? UTF32(bytes[i + 2]) : 0);
        out.append(QLatin1Char(alphabet[(group >> 18) & 0x3F]));
        out.append(QLatin1Char(alphabet[(group >> 12) & 0x3F]));
        out.append(left > 1 ? QLatin1Char(alphabet[(group >> 6) & 0x3F]) : QLatin1Char('='));
        out.append(left > 2 ? QLatin1Char(alphabet[group & 0x3F]) : QLatin1Char('='));
    }
    return out;
}
