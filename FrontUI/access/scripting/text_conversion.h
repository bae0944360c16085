#pragma once
// Conversion between UTF-8 text and the 32-bit wide-character buffers the media libraries
// take, and Base64 of data.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

using UTF8 = std::uint8_t;
using UTF32 = std::uint32_t;

enum ConversionResult {
    ConversionOK = 0,
    SourceExhausted = 1, // a multi-byte sequence runs past the end of the input
    TargetExhausted = 2, // the output ran out of room; what fitted stays written
    SourceIllegal = 3,
};

enum ConversionFlags { StrictConversion = 0, LenientConversion = 1 };

// Convert [sourceStart, sourceEnd) into [targetStart, targetEnd). Strict conversion stops
// at a surrogate value; lenient conversion writes U+FFFD for it.
ConversionResult ConvertUTF8toUTF32(const UTF8* sourceStart, const UTF8* sourceEnd,
                                    UTF32* targetStart, UTF32* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF32toUTF8(const UTF32* sourceStart, const UTF32* sourceEnd,
                                    UTF8* targetStart, UTF8* targetEnd, ConversionFlags flags);

// Converts sourceLength bytes (-1: the whole zero-terminated text) into at most
// targetLength wide units. The output is always zero-terminated inside targetLength, also
// when the text was cut or stopped at a bad sequence. Answers a ConversionResult.
int UTF8toW(const char* source, int sourceLength, wchar_t* target, int targetLength, bool strict);
// The same the other way: sourceLength units (-1: the whole zero-terminated text) into at
// most targetLength bytes, always zero-terminated inside them.
int WtoUTF8(const wchar_t* source, int sourceLength, char* target, int targetLength, bool strict);

// Base64 (RFC 4648 alphabet, "=" padding). Decoding skips white space and "=" wherever
// they stand; a null string, a character outside the alphabet or text that is not ASCII,
// or a single character left over at the end gives nothing.
std::optional<QByteArray> dataWithBase64EncodedString(const QString& string);
QString base64Encoding(const QByteArray& data);
