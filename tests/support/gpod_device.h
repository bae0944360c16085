#pragma once

// Device volumes written by libgpod itself, in the shapes real devices come in, and readers
// that answer what libgpod reads back. Free of Qt and glib types: libgpod's glib headers
// cannot share a unit with Qt's.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing::gpod {

struct Track {
    std::string title, artist, album, albumArtist, composer, genre;
    int year = 0;
    int trackNumber = 0;
    int playCount = 0;
    int rating = 0; // 0-100, 20 a star
    int milliseconds = 2000;
    bool video = false;
    // 0: music, or a movie when `video`; otherwise libgpod's media type bits.
    std::uint32_t mediaType = 0;
    // Playlists the track joins, each made on first use.
    std::vector<std::string> playlists;
    // Copied onto the device when set; otherwise a file of fileBytes bytes that no other
    // track shares is written.
    std::string sourceFile;
    std::size_t fileBytes = 512;
};

struct Photo {
    // A picture file; empty: a small JPEG made on the spot.
    std::string picture;
    // User albums that hold the photo besides "Photo Library", each made on first use.
    std::vector<std::string> albums;
};

struct Device {
    std::string name;
    std::string model = "MA450";
    std::vector<Track> tracks;
    // false: iPod_Control/iTunes holds only what libgpod writes. true: also "iTunesPrefs" and
    // "iTunesPrefs.plist" as the device's own software leaves them.
    bool preferenceFiles = false;
    bool manualManagement = true;      // the flag those files carry
    std::uint64_t libraryIdentity = 0; // the library the record names; 0: none yet
    // Non-empty: a "Play Counts" file adding n plays to track i.
    std::vector<int> playCountDeltas;
    // Each an "OTGPlaylistInfo" file (then "OTGPlaylistInfo_1"...) of these track indices.
    std::vector<std::vector<int>> onTheGo;
    std::vector<Photo> photos;
};

struct Made {
    std::string volume;
    std::vector<std::uint64_t> trackIds; // in the order of Device::tracks
    std::vector<std::string> trackFiles; // absolute paths on the device
};

// Makes volumesFolder/name (which must not exist yet) as a device holding `device`; nullopt
// when libgpod or the file system refused (the reason is printed to standard error).
std::optional<Made> makeDevice(const std::string& volumesFolder, const std::string& name,
                               const Device& device);

// Each made track with its ID, title and file, in the order of Device::tracks.
struct MadeTrack {
    std::uint64_t id = 0;
    std::string title;
    std::string file;
};
std::vector<MadeTrack> madeTracks(const Device& device, const Made& made);

Device withoutPreferences(int tracks = 5);
// Play counts 5, 6, 7 in the database, a "Play Counts" file adding 3 to each, and an
// on-the-go list of the first and third track.
Device withPlayCountsAndOnTheGo();
// Three photos in "Photo Library" and in "Holidays"; the first two also in "Family".
Device withPhotoAlbums();
// Title, artist, album, composer and genre together about tagBytes bytes of mixed ASCII and
// multi-byte text per track.
Device withLongTags(int tracks, std::size_t tagBytes = 2400);
// "Björk" / "Post – Éditions" composed and decomposed, a track without composer, and "AC/DC"
// with "Zürich 19" and "Øresund 7".
Device withBothUnicodeForms();
// Texts that do not fit a view: a 600-character album, a title holding a line break, an
// hour-long song and an hour-long movie whose title holds a line break.
Device withOddTexts();
// "Song 1".."Song n", each with its own file; every third track has no composer.
Device distinctFiles(int tracks);
// As distinctFiles, with files of 256 to 1024 bytes; written in one database write.
Device large(int tracks);

struct ReadTrack {
    std::uint64_t id = 0;
    std::string title, artist, album, composer, ipodPath;
    int year = 0, playCount = 0, rating = 0;
    std::uint32_t mediaType = 0;
    bool fileExists = false;
    // Beyond what every test needs.
    std::string albumArtist, genre, comment;
    int trackNumber = 0, milliseconds = 0, discNumber = 0;
    bool compilation = false;
    std::uint32_t size = 0;
};

struct ReadBack {
    bool ok = false;
    std::string name; // the master playlist's, which is the device's name
    std::vector<ReadTrack> tracks;
    // Every playlist, the master first, with its members' IDs in order.
    std::vector<std::pair<std::string, std::vector<std::uint64_t>>> playlists;
};
// Another writer: libgpod reads the device, gives track `id` a new title and writes the database
// back; false when it could not.
bool retitle(const std::string& volume, std::uint64_t id, const std::string& title);

// Through itdb_parse, which also merges "Play Counts" and the on-the-go files.
ReadBack readDevice(const std::string& volume);
// What the player groups each track by, by title: "album artist|compilation|comment|disc".
std::map<std::string, std::string> albumGrouping(const ReadBack& back);

struct PhotoReadBack {
    bool ok = false;
    int photoCount = 0;
    // Every album, "Photo Library" first, with its photos' IDs.
    std::vector<std::pair<std::string, std::vector<int>>> albums;
};
// Through itdb_photodb_parse.
PhotoReadBack readPhotos(const std::string& volume);

} // namespace velmora::testing::gpod
