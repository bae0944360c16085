#pragma once

// Device volumes written with libgpod: an empty device, tracks added from files, photos.
// Kept free of Qt types: libgpod's glib headers cannot share a unit with Qt's.

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::sample {

// A model that plays video.
inline constexpr const char* kVideoModel = "MA450";

// Makes an empty device at volume (which must exist) named name; false on failure.
bool makeDeviceVolume(const std::string& volume, const std::string& name,
                      const char* model = kVideoModel);
// Adds a track to the device's database directly, its file path on the device given as the
// database keeps it (":" separated); answers the track's 64-bit ID, 0 on failure.
std::uint64_t addRawTrack(const std::string& volume, const std::string& title,
                          const std::string& ipodPath);

struct TrackFile {
    std::string path; // the file to copy onto the device
    std::string title, artist, album, genre;
    bool video = false;
    int milliseconds = 0;
    // 0: music or movie by `video`; otherwise libgpod's media type (podcast, audiobook...).
    std::uint32_t mediaType = 0;
    // When set, the track also joins the playlist of that name (made on first use).
    std::string playlist;
};
// Copies the files onto the device and adds them to its database in one write; the count
// added, or -1 when the database could not be read or written.
int addTrackFiles(const std::string& volume, const std::vector<TrackFile>& tracks);
// Adds `count` tracks that all point at one file already on the device (large databases for
// benchmarks) in one write; false on failure.
bool addManyTracks(const std::string& volume, const std::string& ipodPath, int count);
// Adds the pictures to the device's photo database; false when it could not be written.
bool addPhotos(const std::string& volume, const std::vector<std::string>& pictures);

} // namespace velmora::sample
