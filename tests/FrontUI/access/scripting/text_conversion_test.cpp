/*
 * Exercises the UTF-8 and UTF-32 converters, the wide-character buffer helpers and the Base64
 * encode and decode pair. The converters report through ConversionResult, which tells apart bad
 * input (SourceIllegal), input cut inside a character (SourceExhausted) and output that is too
 * small (TargetExhausted). The wide helpers are checked for keeping their terminator inside the
 * given size and for never writing part of a character. Base64 decoding is checked for skipped
 * blanks, stray pads and rejected text, and encoding for its padding.
 */
#include "FrontUI/access/scripting/text_conversion.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

namespace {

// Feeds the bytes of a std::string to ConvertUTF8toUTF32, writing at most room code points to out.
// It uses strict conversion unless flags says otherwise.
ConversionResult toUtf32(const std::string& bytes, UTF32* out, size_t room,
                         ConversionFlags flags = StrictConversion) {
    const auto* s = reinterpret_cast<const UTF8*>(bytes.data());
    return ConvertUTF8toUTF32(s, s + bytes.size(), out, out + room, flags);
}

} // namespace

TEST(Utf8ToUtf32, ResultCodes) {
    std::array<UTF32, 8> out{};
    // Four characters, of one, two, three and four UTF-8 bytes, must decode to the four code
    // points checked below.
    EXPECT_EQ(toUtf32("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5", out.data(), out.size()),
              ConversionOK);
    EXPECT_EQ(out[0], 0x61u);
    EXPECT_EQ(out[1], 0xE9u);
    EXPECT_EQ(out[2], 0x20ACu);
    EXPECT_EQ(out[3], 0x1F3B5u);
    // In strict mode every malformed sequence from here on must be refused as SourceIllegal rather
    // than decoded, including the overlong and surrogate forms marked.
    EXPECT_EQ(toUtf32("\xc0\x80", out.data(), out.size()), SourceIllegal); // overlong
    EXPECT_EQ(toUtf32("\xe0\x80\x80", out.data(), out.size()), SourceIllegal);
    EXPECT_EQ(toUtf32("\xed\xa0\x80", out.data(), out.size()), SourceIllegal); // surrogate
    EXPECT_EQ(toUtf32("\xf4\x90\x80\x80", out.data(), out.size()), SourceIllegal);
    EXPECT_EQ(toUtf32("\x80", out.data(), out.size()), SourceIllegal);
    EXPECT_EQ(toUtf32("\xf8\x88\x80\x80\x80", out.data(), out.size()), SourceIllegal);
    // A lead byte whose continuation bytes are missing at the end of the input gives
    // SourceExhausted, not SourceIllegal.
    EXPECT_EQ(toUtf32("ab\xe0", out.data(), out.size()), SourceExhausted);
    // Three characters with room for only two give TargetExhausted.
    EXPECT_EQ(toUtf32("abc", out.data(), 2), TargetExhausted);
}

TEST(Utf32ToUtf8, SurrogatesAndOutOfRangeValues) {
    std::array<UTF8, 16> out{};
    const UTF32 surrogate[] = {0x41, 0xD800};
    // Strict mode refuses a lone surrogate code point.
    EXPECT_EQ(ConvertUTF32toUTF8(surrogate, surrogate + 2, out.data(), out.data() + out.size(),
                                 StrictConversion),
              SourceIllegal);
    out.fill(0);
    // Lenient mode writes the replacement character instead, EF BF BD in UTF-8, after the A.
    EXPECT_EQ(ConvertUTF32toUTF8(surrogate, surrogate + 2, out.data(), out.data() + out.size(),
                                 LenientConversion),
              ConversionOK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data())), "A\xef\xbf\xbd");
    out.fill(0);
    const UTF32 huge[] = {0x110000, 0x42};
    // A value above 0x10FFFF is refused even in strict mode. Yet the output shows a replacement
    // character followed by B, so the converter writes on past it.
    EXPECT_EQ(
        ConvertUTF32toUTF8(huge, huge + 2, out.data(), out.data() + out.size(), StrictConversion),
        SourceIllegal);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data())), "\xef\xbf\xbd"
                                                                "B");
    const UTF32 euro[] = {0x20AC};
    // The euro sign needs three bytes, so a two-byte target gives TargetExhausted.
    EXPECT_EQ(ConvertUTF32toUTF8(euro, euro + 1, out.data(), out.data() + 2, StrictConversion),
              TargetExhausted);
}

TEST(WideBuffers, TerminatorIncludedAndAlwaysInsideTheBuffer) {
    wchar_t w[4] = {L'x', L'x', L'x', L'x'};
    // Length -1 means the source ends at its NUL, and the terminator is copied too. w[2] keeps its
    // x, so nothing after the terminator is touched.
    EXPECT_EQ(UTF8toW("a", -1, w, 4, false), ConversionOK);
    EXPECT_EQ(w[0], L'a');
    EXPECT_EQ(w[1], L'\0');
    EXPECT_EQ(w[2], L'x');

    // The callers' 2047-unit buffers with a longer path: cut, and still terminated.
    const std::string longPath(3000, 'p');
    // The array has 2048 entries but only 2047 are offered, so big[2047] shows whether the call
    // wrote past its limit.
    std::array<wchar_t, 2048> big;
    big.fill(L'x');
    EXPECT_EQ(UTF8toW(longPath.c_str(), -1, big.data(), 2047, false), TargetExhausted);
    // The cut keeps 2046 characters and puts the terminator in the last offered slot, index 2046.
    EXPECT_EQ(big[2045], L'p');
    EXPECT_EQ(big[2046], L'\0');
    EXPECT_EQ(big[2047], L'x');

    wchar_t cut[3];
    // On an illegal sequence, the text before it is kept and terminated.
    EXPECT_EQ(UTF8toW("ab\xc0\x80", -1, cut, 3, false), SourceIllegal);
    EXPECT_EQ(std::wstring(cut), L"ab");
    // Length 3 here counts no terminator, so abc plus its terminator would need four slots, and
    // only two characters fit.
    EXPECT_EQ(UTF8toW("abc", 3, cut, 3, false), TargetExhausted);
    EXPECT_EQ(std::wstring(cut), L"ab");
    // For ab, length 3 counts its terminator, so it fits the three slots exactly.
    EXPECT_EQ(UTF8toW("ab", 3, cut, 3, false), ConversionOK); // length counting the terminator
    EXPECT_EQ(std::wstring(cut), L"ab");
}

TEST(WideBuffers, WideToUtf8NeverSplitsACharacter) {
    char out[6];
    std::fill(std::begin(out), std::end(out), 'x');
    // a, é and € take 1, 2 and 3 bytes. Six bytes would hold all six, but then the terminator
    // would not fit, so the € is dropped whole and the output ends after é.
    EXPECT_EQ(WtoUTF8(L"a\u00e9\u20ac", -1, out, 6, false), TargetExhausted);
    EXPECT_EQ(std::string(out), "a\xc3\xa9");
    char exact[7];
    // Seven bytes hold all six bytes plus the terminator.
    EXPECT_EQ(WtoUTF8(L"a\u00e9\u20ac", -1, exact, 7, false), ConversionOK);
    EXPECT_EQ(std::string(exact), "a\xc3\xa9\xe2\x82\xac");

    std::array<wchar_t, 3000> longName;
    longName.fill(L'n');
    longName.back() = 0;
    std::array<char, 2048> buffer;
    buffer.fill('x');
    // A long wide name given 2047 of the 2048 bytes is cut and terminated at index 2046, leaving
    // index 2047 untouched.
    EXPECT_EQ(WtoUTF8(longName.data(), -1, buffer.data(), 2047, false), TargetExhausted);
    EXPECT_EQ(buffer[2046], '\0');
    EXPECT_EQ(buffer[2047], 'x');
    // A null buffer with size 0 reports TargetExhausted.
    EXPECT_EQ(WtoUTF8(L"abc", -1, nullptr, 0, false), TargetExhausted);
}

TEST(Base64, DecodingIgnoresBlanksAndStrayPads) {
    const QByteArray text("Many hands make light work.");
    const QString encoded = base64Encoding(text);
    EXPECT_EQ(encoded, "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu");
    EXPECT_EQ(dataWithBase64EncodedString(encoded), text);
    // Spaces, line breaks, and '=' signs in the middle or in excess at the end are all skipped, so
    // this decodes to the same text.
    EXPECT_EQ(dataWithBase64EncodedString(" TWFu\neSBo\r\nYW5k =cyBt==YWtlIGxpZ2h0IHdvcmsu=== "),
              text);
    // Unpadded input decodes by its length: two characters give one byte and three give two.
    EXPECT_EQ(dataWithBase64EncodedString("TQ"), QByteArray("M"));
    EXPECT_EQ(dataWithBase64EncodedString("TWE"), QByteArray("Ma"));
    // Empty text decodes to an empty array, while a null QString gives no result at all.
    EXPECT_EQ(dataWithBase64EncodedString(""), QByteArray());
    EXPECT_FALSE(dataWithBase64EncodedString(QString()));
    // A character outside the alphabet, a single leftover character, or a non-ASCII letter makes
    // the whole decode fail.
    EXPECT_FALSE(dataWithBase64EncodedString("TWFu!"));
    EXPECT_FALSE(dataWithBase64EncodedString("TWFuT"));
    EXPECT_FALSE(dataWithBase64EncodedString("TWFu\u00e9"));
}

TEST(Base64, EncodingPadsShortGroups) {
    EXPECT_EQ(base64Encoding(QByteArray()), "");
    EXPECT_EQ(base64Encoding("M"), "TQ==");
    EXPECT_EQ(base64Encoding("Ma"), "TWE=");
    QByteArray all;
    for (int i = 0; i < 256; ++i) {
        all.append(static_cast<char>(i));
    }
    // Output length is four characters for each started group of three bytes: 256 bytes give (256
    // + 2) / 3 * 4 = 344.
    EXPECT_EQ(base64Encoding(all).size(), (256 + 2) / 3 * 4);
    // Every byte value from 0 to 255 must survive encoding and decoding.
    EXPECT_EQ(dataWithBase64EncodedString(base64Encoding(all)), all);
}
