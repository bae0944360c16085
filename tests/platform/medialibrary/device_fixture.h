#pragma once
// Device volumes made by libgpod, and media files made in code. Kept free of Qt types: the
// libgpod side of it cannot include Qt's headers.

#include "tools/sample_device/gpod_volume.h"

#include <cstdint>
#include <string>

namespace velmora::testing {

// A model that plays video, and one that does not.
using sample::kVideoModel;
inline constexpr const char* kAudioOnlyModel = "M9800";

using sample::addRawTrack;
using sample::makeDeviceVolume;

using sample::addManyTracks;

// An MPEG audio file of about a second, with ID3v2 tags and, when asked, an embedded picture.
struct Mp3Tags {
    std::string title, artist, album, genre, comment, composer;
    int year = 0, track = 0;
    bool picture = false;
};
inline Mp3Tags tagged(std::string title, std::string artist = {}, std::string album = {},
                      std::string genre = {}) {
    Mp3Tags t;
    t.title = std::move(title), t.artist = std::move(artist), t.album = std::move(album);
    t.genre = std::move(genre);
    return t;
}
bool makeMp3(const std::string& path, const Mp3Tags& tags, int frames = 40);
// An MPEG-4 file whose only sample description is of the given type ("drms" is protected);
// "avc1" and "mp4a" are short real movies and songs that play.
bool makeMp4(const std::string& path, const char* sampleType);

} // namespace velmora::testing
