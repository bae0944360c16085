#pragma once
// Media files and a VIDEO_TS folder made by ffmpeg, dvdauthor and spumux, once per build
// tree: a folder under the build directory keyed by the recipes holds them, and later test
// runs reuse it.

#include <string>

namespace velmora::media_fixtures {

struct Files {
    std::string mkv;          // video, two tagged audio tracks, two SubRip subtitles, 4 s
    std::string m4a;          // audio only, 3 s
    std::string mp3;          // audio only, 3 s
    std::string videoOnlyMp4; // no audio, 3 s
    std::string twoProgramTs; // two programs, each video and audio
    std::string h264_1080p;   // 10 s
    std::string mpeg4_720p;   // 10 s
    // 352x240 NTSC. Title set 1: titles 1 (599 s) and 2 (601 s), two audio streams each.
    // Title set 2: titles 3 (8 s) and 4 (30 s), one audio stream and one sub-picture stream.
    // Every picture is red before 5 s and blue from then on.
    std::string videoTs;
    // 352x240 NTSC, title 1 of one program chain of two VOBs, each a cell whose clock starts
    // again: 6 s of test pattern with 440 Hz, then 6 s of red with 880 Hz.
    std::string twoCellTs;
};

// Makes what is missing, waiting for another process making them at the same time. Throws
// std::runtime_error when a tool fails.
const Files& files();

// Marks the media packets of every VOB in the folder as scrambled, as an encrypted disc
// reads without its keys.
void scrambleVobs(const std::string& videoTsFolder);

// Gives the AC-3, DTS or LPCM packets of sound stream `from` (0x80 for the first AC-3) the
// number `to` in a VOB, as a disc whose streams are numbered other than its tables say holds
// them. Answers how many packets it changed.
int renumberSoundStream(const std::string& vobPath, unsigned from, unsigned to);

// Copies a folder's files into another (created).
void copyFolder(const std::string& from, const std::string& to);

} // namespace velmora::media_fixtures
