/*
 * Checks the helpers in utils.h: byte-order loads and stores, the UTF-16 and UTF-8 converters,
 * UTF-16 string routines, hex text, copy_file, and record bounds checks with a record walker. The
 * converters take the output capacity and the input length by pointer and overwrite them with
 * bytes written and bytes consumed. Most tests check both counts on full success, partial stops
 * and -1 failures. Local helpers build little-endian UTF-16 input and wrap the converters for
 * round trips.
 */
#include "ipoddb_api/utils.h"

#include "ipoddb_api/iPodObj.h"

#include "fixtures/files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using velmora::fixtures::read_file;
using velmora::fixtures::TempDir;
using velmora::fixtures::write_file;

namespace {

// Each unit becomes its low byte and then its high byte: 0xD83D gives 3D D8.
std::vector<uint8_t> units_le(std::initializer_list<uint16_t> units) {
    std::vector<uint8_t> out;
    for (uint16_t u : units) {
        out.push_back(static_cast<uint8_t>(u));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
}

std::vector<uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) {
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// A 2-byte unit gives at most 3 UTF-8 bytes and a 4-byte pair gives 4, so twice the input plus 8
// leaves room, including the 2 bytes the converter keeps spare. cap returns as bytes written and
// sets the string length, so a zero unit leaves one zero byte in the result.
std::string to_utf8(const std::vector<uint8_t>& utf16) {
    std::vector<uint8_t> out(utf16.size() * 2 + 8, 0);
    size_t cap = out.size();
    size_t len = utf16.size();
    EXPECT_GE(UTF16ToUTF8(out.data(), &cap, utf16.data(), &len), 0);
    return std::string(reinterpret_cast<const char*>(out.data()), cap);
}

// A UTF-8 byte never yields more than one 2-byte unit, and a 4-byte sequence yields two, so twice
// the input plus 4 is enough; the result is then cut to cap.
std::vector<uint8_t> to_utf16(const std::string& text) {
    std::vector<uint8_t> out(text.size() * 2 + 4);
    size_t cap = out.size();
    size_t len = text.size();
    EXPECT_GE(UTF8ToUTF16(out.data(), &cap, reinterpret_cast<const uint8_t*>(text.data()), &len),
              0);
    out.resize(cap);
    return out;
}

} // namespace

TEST(ByteOrder, LoadsAndStoresBothOrders) {
    uint8_t buf[8] = {};
    rev4(0x11223344u, buf);
    EXPECT_EQ(bytes({0x44, 0x33, 0x22, 0x11}), std::vector<uint8_t>(buf, buf + 4));
    EXPECT_EQ(0x11223344u, rev4(buf));
    // rev4 stores and loads least significant byte first, get4 reads most significant first: 44 33
    // 22 11 loads as 0x44332211.
    EXPECT_EQ(0x44332211u, get4(buf));

    put4(0xA1B2C3D4u, buf);
    EXPECT_EQ(bytes({0xA1, 0xB2, 0xC3, 0xD4}), std::vector<uint8_t>(buf, buf + 4));
    EXPECT_EQ(0xA1B2C3D4u, get4(buf));

    put8(0x0102030405060708ull, buf);
    EXPECT_EQ(bytes({1, 2, 3, 4, 5, 6, 7, 8}), std::vector<uint8_t>(buf, buf + 8));
    EXPECT_EQ(0x0102030405060708ull, get8(buf));
    // rev8 swaps the byte order of a value in place of memory.
    EXPECT_EQ(0x0807060504030201ull, rev8(get8(buf)));
    EXPECT_EQ(0xF0DEBC9A78563412ull, rev8(0x123456789ABCDEF0ull));
}

// Values with the top bit set would show a shift carried out in signed arithmetic.
TEST(ByteOrder, HighBitsSurvive) {
    uint8_t buf[8];
    rev4(0xFFFFFFFFu, buf);
    EXPECT_EQ(0xFFFFFFFFu, rev4(buf));
    put8(0xFEDCBA9876543210ull, buf);
    EXPECT_EQ(0xFEDCBA9876543210ull, get8(buf));
}

TEST(Utf16ToUtf8, EncodesEveryWidth) {
    // A, e-acute, CJK, emoji as a surrogate pair.
    auto in = units_le({0x0041, 0x00E9, 0x4E2D, 0xD83D, 0xDE00});
    // 0xE9 lies between 0x80 and 0x7FF, so it takes two bytes, C3 A9; the pair D83D DE00 becomes
    // the four bytes F0 9F 98 80.
    EXPECT_EQ("A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", to_utf8(in));
    // A lone low surrogate is encoded like any other unit.
    EXPECT_EQ("\xED\xB0\x80", to_utf8(units_le({0xDC00})));
}

TEST(Utf16ToUtf8, StopsAtZeroUnitWritingOneZeroByte) {
    auto in = units_le({0x0041, 0x0000, 0x0042});
    uint8_t out[16];
    std::memset(out, 0xAA, sizeof out);
    size_t cap = sizeof out;
    size_t len = in.size();
    // Only the 'A' unit counts as consumed (len 2), but cap counts the zero byte too, and the
    // return equals cap. out[2] keeping 0xAA shows nothing is written past the zero.
    EXPECT_EQ(2, UTF16ToUTF8(out, &cap, in.data(), &len));
    EXPECT_EQ(2u, cap);
    EXPECT_EQ(2u, len);
    EXPECT_EQ('A', out[0]);
    EXPECT_EQ(0, out[1]);
    EXPECT_EQ(0xAA, out[2]);
}

TEST(Utf16ToUtf8, OddInputLengthDropsTheLastByte) {
    auto in = units_le({0x0041, 0x0042, 0x0043});
    uint8_t out[16] = {};
    size_t cap = sizeof out;
    // An odd length is used as the even length below it, and len reports the 4 bytes actually
    // read. out is zeroed beforehand, so STREQ does not rely on the converter terminating.
    size_t len = 5;
    EXPECT_EQ(2, UTF16ToUTF8(out, &cap, in.data(), &len));
    EXPECT_EQ(4u, len);
    EXPECT_STREQ("AB", reinterpret_cast<char*>(out));
}

TEST(Utf16ToUtf8, SmallCapacityCutsAtCharacterBoundaryAndSparesLastBytes) {
    // Each width on its own and mixed; the last two bytes of a 128-byte buffer stay untouched.
    const std::vector<std::vector<uint16_t>> patterns = {
        {0x0041}, {0x00E9}, {0x4E2D}, {0xD83D, 0xDE00}, {0x0041, 0xD83D, 0xDE00, 0x4E2D}};
    for (const auto& pattern : patterns) {
        std::vector<uint8_t> in;
        while (in.size() < 1000) {
            for (uint16_t u : pattern) {
                in.push_back(static_cast<uint8_t>(u));
                in.push_back(static_cast<uint8_t>(u >> 8));
            }
        }
        uint8_t out[128];
        std::memset(out, 0xAA, sizeof out);
        size_t cap = sizeof out;
        size_t len = in.size();
        const int n = UTF16ToUTF8(out, &cap, in.data(), &len);
        ASSERT_GT(n, 0);
        // At most 126 of the 128 bytes are written. The consumed prefix must convert to exactly
        // the written bytes, so no cut falls inside a surrogate pair or a multi-byte sequence.
        EXPECT_LE(n, 126);
        EXPECT_EQ(static_cast<size_t>(n), cap);
        EXPECT_EQ(0xAA, out[126]);
        EXPECT_EQ(0xAA, out[127]);
        // What was consumed converts to exactly what was written.
        std::vector<uint8_t> consumed(in.begin(), in.begin() + static_cast<long>(len));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), cap), to_utf8(consumed));
    }
}

TEST(Utf16ToUtf8, Surrogates) {
    uint8_t out[32] = {};
    // A high surrogate at the very end is left unconsumed; no error.
    auto tail = units_le({0x0041, 0xD83D});
    size_t cap = sizeof out;
    size_t len = tail.size();
    // Only 'A' is consumed (len 2), leaving the high surrogate for a later call with more input.
    EXPECT_EQ(1, UTF16ToUTF8(out, &cap, tail.data(), &len));
    EXPECT_EQ(2u, len);

    // A high surrogate followed by something else fails, keeping the counts so far.
    auto bad = units_le({0x0041, 0x0042, 0xD83D, 0x0043});
    cap = sizeof out;
    len = bad.size();
    EXPECT_EQ(-1, UTF16ToUTF8(out, &cap, bad.data(), &len));
    EXPECT_EQ(2u, cap);
    // cap 2 and len 4 stop just before the high surrogate: "AB" is kept and counted.
    EXPECT_EQ(4u, len);
    EXPECT_EQ(0, std::memcmp(out, "AB", 2));
}

TEST(Utf8ToUtf16, FourByteSequenceBecomesSurrogatePair) {
    auto in = bytes({0xF0, 0x9F, 0x98, 0x80});
    uint8_t out[8] = {};
    size_t cap = sizeof out;
    size_t len = in.size();
    EXPECT_EQ(4, UTF8ToUTF16(out, &cap, in.data(), &len));
    EXPECT_EQ(units_le({0xD83D, 0xDE00}), std::vector<uint8_t>(out, out + 4));
    EXPECT_EQ(4u, len);

    // Three bytes of room round down to two: the pair does not fit and nothing is written.
    cap = 3;
    len = in.size();
    EXPECT_EQ(0, UTF8ToUTF16(out, &cap, in.data(), &len));
    EXPECT_EQ(0u, cap);
    EXPECT_EQ(0u, len);
}

TEST(Utf8ToUtf16, BadLeadByteFailsWithCountsSoFar) {
    uint8_t out[16];
    // 0x80 and 0xBF are continuation bytes and 0xF8 and 0xFF start no sequence of up to four
    // bytes, so each fails on the first byte.
    for (int lead : {0x80, 0xBF, 0xF8, 0xFF}) {
        auto in = bytes({lead, 0x41});
        size_t cap = sizeof out;
        size_t len = in.size();
        EXPECT_EQ(-1, UTF8ToUTF16(out, &cap, in.data(), &len)) << lead;
        EXPECT_EQ(0u, cap);
        EXPECT_EQ(0u, len);
    }
    auto later = bytes({0x41, 0x42, 0x80});
    size_t cap = sizeof out;
    size_t len = later.size();
    EXPECT_EQ(-1, UTF8ToUTF16(out, &cap, later.data(), &len));
    // "AB" is written as 4 bytes from 2 consumed before the stray 0x80 fails the call.
    EXPECT_EQ(4u, cap);
    EXPECT_EQ(2u, len);
}

TEST(Utf8ToUtf16, TruncatedAndBrokenSequences) {
    uint8_t out[16] = {};
    // A sequence cut by the end of the input stops the conversion without an error.
    auto cut = bytes({0x41, 0xE4, 0xB8});
    size_t cap = sizeof out;
    size_t len = cut.size();
    EXPECT_EQ(2, UTF8ToUTF16(out, &cap, cut.data(), &len));
    // The incomplete E4 B8 is left unconsumed: only 'A' is read and 2 bytes are written.
    EXPECT_EQ(1u, len);

    // A following byte that is not a continuation is consumed and ends the character early.
    auto broken = bytes({0xC3, 0x41, 0x42});
    cap = sizeof out;
    len = broken.size();
    EXPECT_EQ(4, UTF8ToUTF16(out, &cap, broken.data(), &len));
    EXPECT_EQ(3u, len);
    // 0x41 is taken as the second byte of C3's sequence and ends it, so the unit keeps only C3's
    // payload bits, 0xC3 & 0x1F = 3. 0x42 then converts normally.
    EXPECT_EQ(units_le({0x0003, 0x0042}), std::vector<uint8_t>(out, out + 4));
}

TEST(Utf8ToUtf16, FullOutputStopsAndOddCapacityRoundsDown) {
    auto in = bytes({0x41, 0x42, 0x43});
    uint8_t out[8];
    std::memset(out, 0xAA, sizeof out);
    size_t cap = 5;
    size_t len = in.size();
    // Capacity 5 acts as 4, so two units fit: 'C' is not consumed and out[4] is untouched.
    EXPECT_EQ(4, UTF8ToUTF16(out, &cap, in.data(), &len));
    EXPECT_EQ(2u, len);
    EXPECT_EQ(0xAA, out[4]);
}

TEST(Utf8ToUtf16, MissingArguments) {
    uint8_t out[4];
    const uint8_t in[1] = {0x41};
    size_t cap = 4;
    size_t len = 1;
    // A null output, capacity or length pointer fails, while a null input is an empty conversion
    // that zeroes both counts.
    EXPECT_EQ(-1, UTF8ToUTF16(nullptr, &cap, in, &len));
    EXPECT_EQ(-1, UTF8ToUTF16(out, nullptr, in, &len));
    EXPECT_EQ(-1, UTF8ToUTF16(out, &cap, in, nullptr));
    EXPECT_EQ(0, UTF8ToUTF16(out, &cap, nullptr, &len));
    EXPECT_EQ(0u, cap);
    EXPECT_EQ(0u, len);
}

TEST(Utf8Utf16, RoundTrip) {
    // Mixes 2-, 3- and 4-byte UTF-8 characters with ASCII, so every width goes through both
    // converters.
    const std::string text = "Ma\xC3\xAFs \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x8E\xB5 /Music/F01";
    EXPECT_EQ(text, to_utf8(to_utf16(text)));
}

TEST(Utf16Strings, LengthCompareCopySearch) {
    const uint16_t abc[] = {'a', 'b', 'c', 0};
    const uint16_t abd[] = {'a', 'b', 'd', 0};
    const uint16_t ab[] = {'a', 'b', 0};
    const uint16_t high[] = {0xFFFF, 0};
    const uint16_t empty[] = {0};
    // Length counts units before the first zero; a null string has length 0.
    EXPECT_EQ(3u, GetLen_utf16(abc));
    EXPECT_EQ(0u, GetLen_utf16(empty));
    EXPECT_EQ(0u, GetLen_utf16(nullptr));

    EXPECT_EQ(0, utf16scmp(abc, abc));
    EXPECT_EQ(-1, utf16scmp(abc, abd));
    EXPECT_EQ(1, utf16scmp(abd, abc));
    // A string that is a prefix of another sorts first; results are only -1, 0 or 1.
    EXPECT_EQ(1, utf16scmp(abc, ab));
    EXPECT_EQ(-1, utf16scmp(ab, abc));
    EXPECT_EQ(-1, utf16scmp(abc, high)); // unit values, not signed
    // A null argument compares as equal, not as an error.
    EXPECT_EQ(0, utf16scmp(nullptr, abc));

    const uint16_t xyz[] = {'x', 'y', 'z', 0};
    const uint16_t bc[] = {'b', 'c', 0};
    // An empty needle matches at the start of the haystack; a needle longer than the haystack, or
    // a null haystack, finds nothing.
    EXPECT_EQ(abc, strstr_utf16(abc, empty));
    EXPECT_EQ(abc + 1, strstr_utf16(abc, bc));
    EXPECT_EQ(nullptr, strstr_utf16(abc, xyz));
    EXPECT_EQ(nullptr, strstr_utf16(ab, abc));
    EXPECT_EQ(nullptr, strstr_utf16(nullptr, abc));
}

TEST(Utf16Strings, BoundedCopyPadsButDoesNotTerminate) {
    uint16_t dst[6];
    std::fill(std::begin(dst), std::end(dst), 0x7777);
    const uint16_t one[] = {'a', 0};
    // Copies at most 4 units, zero-fills the rest of those 4 after a shorter source, and writes
    // nothing beyond them. A source of 4 units or more leaves the result unterminated.
    EXPECT_EQ(dst, utf16sncpy(dst, one, 4));
    EXPECT_EQ((std::vector<uint16_t>{'a', 0, 0, 0, 0x7777, 0x7777}),
              std::vector<uint16_t>(dst, dst + 6));

    std::fill(std::begin(dst), std::end(dst), 0x7777);
    const uint16_t five[] = {'a', 'b', 'c', 'd', 'e', 0};
    utf16sncpy(dst, five, 4);
    EXPECT_EQ((std::vector<uint16_t>{'a', 'b', 'c', 'd', 0x7777, 0x7777}),
              std::vector<uint16_t>(dst, dst + 6));

    EXPECT_EQ(nullptr, utf16sncpy(nullptr, one, 4));
    EXPECT_EQ(nullptr, utf16sncpy(dst, nullptr, 4));
}

TEST(HexText, UpperCaseAndRoundTrip) {
    char text[] = "a1z-Bc";
    // Converts in place and returns its argument; digits and '-' stay as they are.
    EXPECT_EQ(text, string_upr(text));
    EXPECT_STREQ("A1Z-BC", text);

    char hex[] = "00ff7fA0c3";
    uint8_t out[8] = {};
    // Hex digits of either case are read in pairs, one byte per pair, and the output size caps the
    // count: 2 bytes of room give 2 bytes.
    EXPECT_EQ(5u, string2bit(hex, out, sizeof out));
    EXPECT_EQ(bytes({0x00, 0xFF, 0x7F, 0xA0, 0xC3}), std::vector<uint8_t>(out, out + 5));
    EXPECT_EQ(2u, string2bit(hex, out, 2));

    char back[16];
    // Output is lowercase, two characters per byte plus a terminator; the return counts characters
    // without the terminator.
    EXPECT_EQ(10u, hex2string(out, 5, back, sizeof back));
    EXPECT_STREQ("00ff7fa0c3", back);

    // A lone last digit makes no byte.
    char odd[] = "abc";
    // "abc" gives one byte, 0xAB, and the lone 'c' is ignored.
    EXPECT_EQ(1u, string2bit(odd, out, sizeof out));
}

TEST(HexText, OutputCapacityIsRespected) {
    const uint8_t in[] = {0x01, 0x02, 0x03};
    char out[8];
    std::memset(out, 'x', sizeof out);
    // Capacity 5 holds two pairs and the terminator, capacity 4 only one pair.
    EXPECT_EQ(4u, hex2string(in, 3, out, 5));
    EXPECT_STREQ("0102", out);
    EXPECT_EQ('x', out[5]);
    EXPECT_EQ(2u, hex2string(in, 3, out, 4));
    EXPECT_STREQ("01", out);
    EXPECT_EQ(0u, hex2string(in, 3, out, 1));
    EXPECT_EQ('\0', out[0]);
    EXPECT_EQ(0u, hex2string(in, 3, out, 0));
}

TEST(CopyFile, CopiesLargeAndEmptyFiles) {
    TempDir dir;
    // More than one 10 MiB chunk, with a pattern that shows misplaced chunks.
    std::vector<uint8_t> big(10485760 + 4099);
    for (size_t i = 0; i < big.size(); ++i) {
        // Adding i / 65536 shifts the pattern every 64 KiB, so a chunk landing at the wrong offset
        // changes the bytes.
        big[i] = static_cast<uint8_t>(i * 7 + i / 65536);
    }
    write_file(dir / "big", big);
    // The old destination is longer than nothing, so the empty copy below also shows the
    // destination is truncated.
    write_file(dir / "dst", std::string("old content that is longer"));
    EXPECT_EQ(0, copy_file((dir / "big").c_str(), (dir / "dst").c_str()));
    EXPECT_EQ(big, read_file(dir / "dst"));

    write_file(dir / "empty", std::vector<uint8_t>{});
    EXPECT_EQ(0, copy_file((dir / "empty").c_str(), (dir / "dst").c_str()));
    EXPECT_TRUE(read_file(dir / "dst").empty());
}

// Onto itself, whatever the name it is reached by, a file keeps its bytes.
TEST(CopyFile, OntoTheSameFileKeepsIt) {
    TempDir dir;
    write_file(dir / "song", std::string("the bytes"));
    const std::vector<uint8_t> bytes = read_file(dir / "song");
    EXPECT_EQ(0, copy_file((dir / "song").c_str(), (dir / "song").c_str()));
    EXPECT_EQ(bytes, read_file(dir / "song"));
    // The hard link gives the file a second name: the paths differ as strings, yet the file must
    // still keep its bytes.
    std::filesystem::create_hard_link(dir / "song", dir / "other name");
    EXPECT_EQ(0, copy_file((dir / "other name").c_str(), (dir / "song").c_str()));
    EXPECT_EQ(bytes, read_file(dir / "song"));
}

TEST(CopyFile, FailuresLeaveDestinationAloneOrReportMinusOne) {
    TempDir dir;
    write_file(dir / "dst", std::string("keep me"));
    EXPECT_EQ(-1, copy_file((dir / "missing").c_str(), (dir / "dst").c_str()));
    EXPECT_EQ(std::vector<uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}), read_file(dir / "dst"));

    write_file(dir / "src", std::string("data"));
    // A destination in a directory that does not exist fails.
    EXPECT_EQ(-1, copy_file((dir / "src").c_str(), (dir / "no" / "such" / "dir").c_str()));
    // A device that refuses every write.
    EXPECT_EQ(-1, copy_file((dir / "src").c_str(), "/dev/full"));
    EXPECT_EQ(-1, copy_file(nullptr, (dir / "dst").c_str()));
}

TEST(Records, HeaderChecksAndWalk) {
    // Three records of 16, 20 and 12 bytes, tagged in either case.
    std::vector<uint8_t> b(48, 0);
    // Writes the tag and then the header and total lengths little-endian at offsets 4 and 8 of the
    // record.
    auto record = [&](size_t at, const char* tag, uint32_t header, uint32_t total) {
        std::memcpy(&b[at], tag, 4);
        rev4(header, &b[at + 4]);
        rev4(total, &b[at + 8]);
    };
    record(0, "mhod", 12, 16);
    record(16, "MHOD", 16, 20);
    record(36, "mhod", 12, 12);
    iPodObj r;
    // The tag matches in either case, and total_length is filled from the record.
    EXPECT_TRUE(record_fits(b.data() + 16, 32, "mhod", 16, r));
    EXPECT_EQ(r.total_length, 20u);
    // Only 19 bytes are offered for a record whose total is 20.
    EXPECT_FALSE(record_fits(b.data() + 16, 19, "mhod", 16, r)); // total beyond the bytes
    EXPECT_FALSE(record_fits(b.data(), 48, "mhod", 16, r));      // header below the minimum
    EXPECT_FALSE(record_fits(b.data(), 48, "mhni", 12, r));
    EXPECT_FALSE(record_fits(nullptr, 48, "mhod", 12, r));
    uint32_t count = 0;
    // The list form reads a count from offset 8 instead of a total, here 16, the first record's
    // total field.
    EXPECT_TRUE(list_fits(b.data(), 12, "mhod", 12, r, &count));
    EXPECT_EQ(count, 16u);
    // The 12-byte header does not fit in the 11 bytes offered, even with a minimum of 8.
    EXPECT_FALSE(list_fits(b.data(), 11, "mhod", 8, r, &count));

    // With a null tag any tag is accepted; the lambda returns the record's total length, or -1
    // when the record does not fit.
    auto length = [](const uint8_t* p, size_t avail) -> int64_t {
        iPodObj rec;
        return record_fits(p, avail, nullptr, 12, rec) ? rec.total_length : -1;
    };
    // From offset 0 the totals 16 + 20 + 12 reach exactly 48.
    EXPECT_EQ(walk_records(b.data(), 0, b.size(), records_to_end, length), 48);
    EXPECT_EQ(walk_records(b.data(), 0, b.size(), 2, length), 36);
    EXPECT_EQ(walk_records(b.data(), 0, b.size(), 4, length), -1); // more claimed than held
    // The third record starts at 36 and needs 12 bytes, but the end is 40.
    EXPECT_EQ(walk_records(b.data(), 0, 40, records_to_end, length), -1);
    EXPECT_EQ(walk_records(b.data(), 0, b.size(), records_to_end,
                           [](const uint8_t*, size_t) -> int64_t { return 0; }),
              -1); // a record of no length would never end the walk
}
