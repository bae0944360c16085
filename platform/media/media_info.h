#pragma once
// What a media file or a DVD title set holds: its programs and their video, audio and
// subtitle streams. Files and IFO files answer in the same shape, one program per DVD title.

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::media {

struct StreamInfo {
    std::uint32_t id = 0;     // the demuxer's stream ID; 0 never names a subtitle
    std::uint32_t fourCC = 0; // the container's codec tag, first character in the low byte
    double seconds = 0.0;     // length, 0 when unknown
    std::wstring name;        // display name, may be empty
};

struct ProgramInfo {
    std::uint32_t id = 0;
    std::vector<StreamInfo> video;
    std::vector<StreamInfo> audio;
    std::vector<StreamInfo> subtitles;
};

struct MediaFileInfo {
    std::vector<ProgramInfo> programs;
    // Why no program could be read, when the reader knows (an encrypted disc).
    std::string message;
};

// The information of a media file, or null when it cannot be read. `flags` is reserved.
MediaFileInfo* KYXGetMediaFileInfo(const wchar_t* path, int flags);
// Frees what KYXGetMediaFileInfo or IFOGetFileInfo answered; null is accepted.
void KYXReleaseMediaFileInfo(MediaFileInfo* info);

// True when the file opens as media with something to play and every sample its index points
// at lies within the file: a movie whose index is at its front still opens once cut short, and
// stops at the cut. Reads the headers and the index, decodes nothing.
bool isCompleteMediaFile(const std::string& utf8Path);

// A DVD title set opened from its "VTS_%02d_0.IFO" file.
struct IfoFile;

IfoFile* IFOOpen(const wchar_t* path);
// One program per title of the set (its ID the disc's title number); null without a handle.
MediaFileInfo* IFOGetFileInfo(IfoFile* ifo);
// Null is accepted.
void IFOClose(IfoFile* ifo);

// The text given for a disc whose sectors are scrambled.
inline constexpr const char* kEncryptedDiscMessage = "This DVD is encrypted and cannot be read.";

} // namespace velmora::media
