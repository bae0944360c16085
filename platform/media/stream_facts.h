#pragma once
// What a file's streams say of themselves, read by the demuxer and the decoders' probes rather
// than by the file's name: what a player's judge weighs, and the file's length.

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::media {

struct CodedStream {
    std::string codec;   // FFmpeg's codec name: "mp3", "aac", "opus", "h264", "mpeg4", ...
    std::string profile; // FFmpeg's name of it: "LC", "Baseline", "Simple Profile"; may be empty
    bool bFrames = false;
};

struct StreamFacts {
    std::string container; // the demuxer's name: "mp3", "wav", "mov,mp4,m4a,3gp,3g2,mj2", ...
    // The first of each kind; pictures attached as cover art are not a video.
    std::optional<CodedStream> sound;
    std::optional<CodedStream> picture;
};

// Nullopt when the file is no media file FFmpeg reads (an empty one included).
std::optional<StreamFacts> readStreamFacts(const std::string& utf8Path);

// The file's length in milliseconds as its streams decode, the longest stream's; a length the
// demuxer only guesses from the bit rate (a VBR MP3 without its frame count), and an MP3's,
// whose frame count may promise more than a cut file holds, are counted packet by packet. -1
// when the file cannot be read.
std::int64_t decodedLengthMs(const std::string& utf8Path);

} // namespace velmora::media
