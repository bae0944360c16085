#pragma once
// The output settings and the progress block of a conversion. Both cross to the converter
// process as raw bytes, so their layout is fixed byte for byte.

#include <cstddef>
#include <cstdint>

namespace velmora::media {

#pragma pack(push, 4)

struct VideoParam {
    std::uint32_t dwFourCC; // video codec
    std::int32_t nWidth;
    std::int32_t nHeight;
    double dFrameRate;
    std::int32_t nBitrate; // kbit/s in profiles, bit/s in a task
    std::int32_t bIsVBR;
    std::int32_t nMaxBitrate;
    std::int32_t nResizeStyle; // 1: fit inside the frame, keep the aspect, pad black
    std::int32_t nInterpolation;
    std::uint32_t dwCompression;
    std::int32_t nBitsDepth;
    std::uint32_t dwFormat;
    std::uint32_t dwNorm;
    std::uint32_t dwAspect;
    std::int32_t bFieldEnc;
};

struct AudioParam {
    std::uint32_t dwFourCC; // audio codec
    std::int32_t nSampleRate;
    std::int32_t nChannels;
    std::int32_t nBitrate;
    std::int32_t bIsVBR;
    std::int32_t nMaxBitrate;
    std::int32_t nBitsPerSample;
};

struct EncodeParam {
    VideoParam video;
    AudioParam audio;
    std::int32_t bVideoDisable;
    std::int32_t bAudioDisable;
    std::uint32_t dwFourCC; // container
};

struct tagConvertProgressInfo {
    double dReserved0;
    double dReserved1;
    double dReserved2;
    std::int32_t nPercent; // 0-100; exactly 100 once the output is complete
    std::int32_t nReserved[5];
    std::uint32_t dwReserved;
    std::uint32_t dwSecondsLeft;
    double dReserved3[3];
    std::int32_t nReserved2[3];
};

#pragma pack(pop)

static_assert(sizeof(VideoParam) == 64);
static_assert(offsetof(VideoParam, dFrameRate) == 12);
static_assert(offsetof(VideoParam, nBitrate) == 20);
static_assert(offsetof(VideoParam, nResizeStyle) == 32);
static_assert(offsetof(VideoParam, nBitsDepth) == 44);
static_assert(offsetof(VideoParam, bFieldEnc) == 60);
static_assert(sizeof(AudioParam) == 28);
static_assert(offsetof(AudioParam, nBitrate) == 12);
static_assert(offsetof(AudioParam, nBitsPerSample) == 24);
static_assert(sizeof(EncodeParam) == 104);
static_assert(offsetof(EncodeParam, audio) == 64);
static_assert(offsetof(EncodeParam, bVideoDisable) == 92);
static_assert(offsetof(EncodeParam, dwFourCC) == 100);
static_assert(sizeof(tagConvertProgressInfo) == 92);
static_assert(offsetof(tagConvertProgressInfo, nPercent) == 24);
static_assert(offsetof(tagConvertProgressInfo, dwSecondsLeft) == 52);
static_assert(offsetof(tagConvertProgressInfo, dReserved3) == 56);
static_assert(offsetof(tagConvertProgressInfo, nReserved2) == 80);

// FourCC of four characters, the first in the low byte.
constexpr std::uint32_t fourCC(const char (&text)[5]) {
    return std::uint32_t(std::uint8_t(text[0])) | std::uint32_t(std::uint8_t(text[1])) << 8 |
           std::uint32_t(std::uint8_t(text[2])) << 16 | std::uint32_t(std::uint8_t(text[3])) << 24;
}

} // namespace velmora::media
