#pragma once
// Device volumes made by libgpod, and media files made in code. Kept free of Qt types: the
// libgpod side of it cannot include Qt's headers.

#include <cstdint>
#include <string>

namespace velmora::testing {

// A model that plays video, and one that does not.
inline constexpr const char* kVideoModel = "MA450";
inline constexpr const char* kAudioOnlyModel = "M9800";

// Makes an empty device at volume (which must exist) named name; false on failure.
bool makeDeviceVolume(const std::string& volume, const std::string& name,
                      const char* model = kVideoModel);
// Adds a track to the device's database directly, its file path on the device given as the
// database keeps it (":" separated); answers the track's 64-bit ID.
std::uint64_t addRawTrack(const std::string& volume, const std::string& title,
                          const std::string& ipodPath);

// Fills the device's database with count more tracks, their files absent, in one write.
bool addManyTracks(const std::string& volume, int count);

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
// An MPEG-4 file whose only sample description is of the given type ("drms" is protected).
bool makeMp4(const std::string& path, const char* sampleType);

} // namespace velmora::testing
