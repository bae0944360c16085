/*
 * Tests decompress_fimp, compress_fexp and zlib_inflate, which expand and compress a track
 * database held as a header followed by a zlib stream of the rest. The header's length is at
 * offset 4; expansion copies the header, inflates the body after it, and writes the plain image's
 * total length at offset 8, while compression writes the compressed length there. The expand
 * helper checks that a failed expansion leaves both outputs as they were. Images come from the
 * compress_track_db and make_track_db fixtures.
 */
#include "ipoddb_api/itunesDB_compress.h"

#include "fixtures/track_db.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <vector>

using namespace velmora::fixtures;

namespace {

struct Expanded {
    bool ok = false;
    std::vector<uint8_t> image;
};

// Runs the expansion on an exact-size copy, so reading past the input is caught.
Expanded expand(const std::vector<uint8_t>& in) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[in.size() + (in.empty() ? 1 : 0)]);
    std::copy(in.begin(), in.end(), copy.get());
    // The address of the unique_ptr object itself serves only as a recognisable pointer value;
    // after a failure, out must still hold it and out_len must still be 12345.
    uint8_t* const untouched = reinterpret_cast<uint8_t*>(&copy);
    uint8_t* out = untouched;
    size_t out_len = 12345;
    Expanded result;
    result.ok = decompress_fimp(&out, &out_len, copy.get(), in.size());
    if (result.ok) {
        result.image.assign(out, out + out_len);
        // On success the output array is the caller's to free with delete[].
        delete[] out;
    } else {
        EXPECT_EQ(untouched, out);
        EXPECT_EQ(12345u, out_len);
    }
    return result;
}

std::vector<uint8_t> sample_db(size_t tracks = 300) {
    TrackDbContent content;
    content.tracks = numbered_tracks(tracks);
    return make_track_db(content);
}

// A header of the given length followed by random, barely compressible bytes.
std::vector<uint8_t> random_image(uint32_t header, size_t body) {
    std::vector<uint8_t> image(header + body);
    // A fixed seed makes the image the same on every run.
    std::mt19937 gen(7);
    for (auto& b : image) {
        b = static_cast<uint8_t>(gen());
    }
    // The header length goes at offset 4, where expansion looks for it.
    put_le32(image, 4, header);
    return image;
}

} // namespace

TEST(Expansion, RestoresThePlainImageAndItsLength) {
    const auto plain = sample_db();
    auto packed = compress_track_db(plain);
    // Whatever the writer left in the length field is replaced.
    put_le32(packed, 8, 0xDEADBEEF);
    const auto out = expand(packed);
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(plain.size(), get_le32(out.image, 8));
    EXPECT_EQ(plain, out.image);
    // Every other header byte comes from the compressed image.
    const uint32_t header = get_le32(packed, 4);
    // Bytes 8 to 11 are skipped; they hold the length field that expansion rewrites.
    for (size_t i = 0; i < header; ++i) {
        if (i < 8 || i >= 12) {
            EXPECT_EQ(packed[i], out.image[i]) << i;
        }
    }
}

TEST(Expansion, ManyInputAndOutputChunks) {
    // Over 16 KiB of compressed input and far more output.
    auto plain = random_image(0x40, 100000);
    // 100000 random bytes keep the compressed input large, and 300000 repeated bytes make the
    // output far larger than the input.
    plain.resize(plain.size() + 300000, 0x5A);
    put_le32(plain, 8, static_cast<uint32_t>(plain.size()));
    const auto packed = compress_track_db(plain);
    // The body exceeds three 16 KiB chunks, so inflating it takes several passes over the input.
    ASSERT_GT(packed.size() - 0x40, 3u * 16384);
    const auto out = expand(packed);
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(plain, out.image);
}

TEST(Expansion, TruncatedOrDamagedStreamsFail) {
    const auto packed = compress_track_db(sample_db());
    const uint32_t header = get_le32(packed, 4);
    // Cuts of 1, 4 and 100 bytes, and of half the body, all end the stream early.
    for (size_t cut : {size_t{1}, size_t{4}, size_t{100}, (packed.size() - header) / 2}) {
        std::vector<uint8_t> shorter(packed.begin(), packed.end() - static_cast<long>(cut));
        EXPECT_FALSE(expand(shorter).ok) << cut;
    }
    // The Adler-32 check of the stream catches a changed byte of the data.
    auto damaged = packed;
    // Flips one bit in the middle of the body.
    damaged[header + (packed.size() - header) / 2] ^= 0x10;
    EXPECT_FALSE(expand(damaged).ok);
    // Not a zlib stream at all.
    auto garbage = random_image(header, 5000);
    EXPECT_FALSE(expand(garbage).ok);
}

TEST(Expansion, BadHeaderLengthsFail) {
    const auto packed = compress_track_db(sample_db(5));
    // Header length equal to the input: an empty body is not a stream.
    auto whole = packed;
    put_le32(whole, 4, static_cast<uint32_t>(whole.size()));
    EXPECT_FALSE(expand(whole).ok);
    // Lengths of 0, 4 and 11 are below the 12 the header needs, one past the input leaves no body,
    // and all ones exceeds any input.
    for (uint32_t bad : {0u, 4u, 11u, static_cast<uint32_t>(packed.size() + 1), 0xFFFFFFFFu}) {
        auto image = packed;
        put_le32(image, 4, bad);
        EXPECT_FALSE(expand(image).ok) << bad;
    }
    EXPECT_FALSE(expand({}).ok);
    EXPECT_FALSE(expand(std::vector<uint8_t>(packed.begin(), packed.begin() + 11)).ok);
    // The smallest acceptable header.
    std::vector<uint8_t> body = {'m', 'h', 'b', 'd', 12, 0, 0, 0, 0, 0, 0, 0, 'x', 'y'};
    const auto tiny = expand(compress_track_db(body));
    ASSERT_TRUE(tiny.ok);
    EXPECT_EQ(14u, get_le32(tiny.image, 8));
}

TEST(Expansion, PresetDictionaryStreamFails) {
    // A 12-byte header whose length field says 12, followed by a stream that needs a preset
    // dictionary, which expansion does not supply.
    std::vector<uint8_t> image(12, 0);
    put_le32(image, 4, 12);
    z_stream s{};
    ASSERT_EQ(Z_OK, deflateInit(&s, 1));
    const uint8_t dict[] = "dictionary";
    ASSERT_EQ(Z_OK, deflateSetDictionary(&s, dict, sizeof dict));
    uint8_t in[] = "dictionary text";
    uint8_t out[128];
    s.next_in = in;
    s.avail_in = sizeof in;
    s.next_out = out;
    s.avail_out = sizeof out;
    ASSERT_EQ(Z_STREAM_END, deflate(&s, Z_FINISH));
    image.insert(image.end(), out, out + (sizeof out - s.avail_out));
    deflateEnd(&s);
    EXPECT_FALSE(expand(image).ok);
}

TEST(Compression, RoundTripKeepsEverythingButTheLengthField) {
    for (const auto& plain : {sample_db(), random_image(0x20, 70000)}) {
        uint8_t* packed = nullptr;
        size_t packed_len = 0;
        ASSERT_TRUE(compress_fexp(&packed, &packed_len, plain.data(), plain.size()));
        std::vector<uint8_t> image(packed, packed + packed_len);
        delete[] packed;
        // compress_fexp writes the compressed image's own length at offset 8.
        EXPECT_EQ(packed_len, get_le32(image, 8));

        const auto out = expand(image);
        ASSERT_TRUE(out.ok);
        ASSERT_EQ(plain.size(), out.image.size());
        EXPECT_EQ(plain.size(), get_le32(out.image, 8));
        auto expected = plain;
        put_le32(expected, 8, static_cast<uint32_t>(plain.size()));
        EXPECT_EQ(expected, out.image);
    }
    uint8_t* packed = nullptr;
    size_t packed_len = 0;
    const std::vector<uint8_t> bad(20, 0xFF);
    // A header of 0xFF bytes claims a header length of all ones, beyond the 20 bytes given, so
    // compression fails.
    EXPECT_FALSE(compress_fexp(&packed, &packed_len, bad.data(), bad.size()));
}

TEST(Inflate, CountsAndRespectsTheOutputLimit) {
    auto plain = random_image(0x10, 50000);
    const auto packed = compress_track_db(plain);
    const uint8_t* body = packed.data() + 0x10;
    const size_t body_len = packed.size() - 0x10;
    const size_t size = plain.size() - 0x10;

    size_t produced = 0;
    // With a null output, the body is only counted; the limit is exactly the plain body's size,
    // and one byte less gives Z_BUF_ERROR.
    EXPECT_EQ(Z_OK, zlib_inflate(nullptr, size, body, body_len, &produced));
    EXPECT_EQ(size, produced);
    EXPECT_EQ(Z_BUF_ERROR, zlib_inflate(nullptr, size - 1, body, body_len, &produced));

    // An array one byte too small is never written past.
    std::vector<uint8_t> out(size + 16, 0xEE);
    EXPECT_EQ(Z_BUF_ERROR, zlib_inflate(out.data(), size - 1, body, body_len, &produced));
    EXPECT_EQ(0xEE, out[size - 1]);
    EXPECT_EQ(Z_OK, zlib_inflate(out.data(), size, body, body_len, &produced));
    EXPECT_TRUE(std::equal(plain.begin() + 0x10, plain.end(), out.begin()));
    EXPECT_EQ(0xEE, out[size]);
}
