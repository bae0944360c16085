#pragma once
// The encoder catalogue: the containers the converter writes and the encoders each offers,
// only those FFmpeg actually has.

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::media {

struct EncoderInfo {
    std::uint32_t fourCC = 0;
    std::wstring name;      // display name
    std::string ffmpegName; // for avcodec_find_encoder_by_name
};

struct FileFormatInfo {
    std::uint32_t fourCC = 0; // container
    std::vector<EncoderInfo> audio;
    std::vector<EncoderInfo> video;
};

// In catalogue order: "mp4 " then "mp3 ". Asked once, kept for the process's life.
const std::vector<FileFormatInfo>& FCGetFileFormatInfos();

// The FFmpeg encoder for a codec FourCC, or null when none is known.
const EncoderInfo* encoderForFourCC(std::uint32_t fourCC);

} // namespace velmora::media
