#pragma once
// The conversion task record handed to the converter: source, chosen streams, time range,
// output settings and output path, 6484 bytes with paths as NUL-terminated 32-bit characters.

#include "platform/media/encode_param.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora::media {

inline constexpr int kTaskSourcePathUnits = 513; // 2052 bytes
inline constexpr int kTaskOutputPathUnits = 515; // 2060 bytes

#pragma pack(push, 4)
struct TaskItem {
    char32_t szSourcePath[kTaskSourcePathUnits];
    std::int32_t nProgramID;                     // 2052
    std::int32_t nVideoStreamID;                 // 2056
    std::int32_t nSubtitleID;                    // 2060
    std::int32_t nReserved0;                     // 2064
    std::int32_t nVideoOffset;                   // 2068
    std::int32_t nReserved1[2];                  // 2072
    std::int32_t bHasVideo;                      // 2080
    std::int32_t nReserved2;                     // 2084
    std::int32_t nAudioProgramID;                // 2088
    std::int32_t nAudioStreamID;                 // 2092
    std::int32_t nReserved3[2];                  // 2096
    std::int32_t nAudioOffset;                   // 2104
    std::int32_t nReserved4[2];                  // 2108
    std::int32_t bHasAudio;                      // 2116
    std::uint8_t reserved5[2164];                // 2120
    double dStartTime;                           // 4284
    double dEndTime;                             // 4292
    std::int32_t nReserved6;                     // 4300
    std::int32_t nReserved7;                     // 4304
    double dLength;                              // 4308
    std::int32_t nReserved8;                     // 4316
    EncodeParam encodeParam;                     // 4320
    char32_t szOutputPath[kTaskOutputPathUnits]; // 4424
};
#pragma pack(pop)

static_assert(sizeof(TaskItem) == 6484);
static_assert(offsetof(TaskItem, nProgramID) == 2052);
static_assert(offsetof(TaskItem, nSubtitleID) == 2060);
static_assert(offsetof(TaskItem, nVideoOffset) == 2068);
static_assert(offsetof(TaskItem, bHasVideo) == 2080);
static_assert(offsetof(TaskItem, nAudioProgramID) == 2088);
static_assert(offsetof(TaskItem, nAudioStreamID) == 2092);
static_assert(offsetof(TaskItem, nAudioOffset) == 2104);
static_assert(offsetof(TaskItem, bHasAudio) == 2116);
static_assert(offsetof(TaskItem, dStartTime) == 4284);
static_assert(offsetof(TaskItem, dEndTime) == 4292);
static_assert(offsetof(TaskItem, nReserved6) == 4300);
static_assert(offsetof(TaskItem, dLength) == 4308);
static_assert(offsetof(TaskItem, encodeParam) == 4320);
static_assert(offsetof(TaskItem, szOutputPath) == 4424);

// A subtitle ID meaning "no subtitle" (stream IDs of subtitles are never 0).
inline constexpr std::int32_t kNoSubtitle = 0;

// Gives every field its neutral value: zeroes, no subtitle.
void InitTaskItem(TaskItem* task);

// Writes a UTF-8 path into a field of `units` characters; false (the field emptied) when
// it does not fit with its terminator or is not UTF-8.
bool setTaskPath(char32_t* field, int units, const std::string& utf8);
// The UTF-8 form of a field; nothing without a terminator inside the field.
std::optional<std::string> taskPath(const char32_t* field, int units);

} // namespace velmora::media
