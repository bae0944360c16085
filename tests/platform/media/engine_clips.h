#pragma once
// Short clips for the engine's tests, made by ffmpeg and dvdauthor once per test program in
// a temporary folder.

#include <string>

namespace velmora::testing {

struct EngineClips {
    std::string mkv;          // 4 s: 320x240 video at 25 fps, sound, SubRip subtitles
    std::string m4a;          // 3 s of sound
    std::string videoOnlyMp4; // 3 s of video
    std::string videoTs;      // VIDEO_TS folder: title 1, 8 s of 352x240 video and
                              // sound, a white bar sub-picture (ID 0x20) from 0.5 s to 6 s
};

// Throws std::runtime_error when a tool fails.
const EngineClips& engineClips();

} // namespace velmora::testing
