#pragma once

// A device's track database through libgpod. Kept apart from the Qt code: glib's headers and
// Qt's keywords do not mix, so this interface speaks only standard types.

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::medialibrary::gpod {

struct Track {
    std::uint64_t id = 0; // the 64-bit track ID the device database reader looks up
    std::string title, artist, album, composer, genre, show, description;
    std::string albumArtist, comment;
    bool compilation = false; // the player groups the album's tracks as one, whoever plays them
    int year = 0, season = 0, rating = 0, playCount = 0, trackNumber = 0, discNumber = 0;
    std::int64_t durationMs = 0;
    std::time_t released = 0;
    std::uint32_t mediaType = 0;
    std::uint64_t size = 0;
    std::string path; // on the volume, "/" separated, starting with "/"
};

struct Playlist {
    std::uint64_t id = 0;
    std::string name;
    bool master = false;
    bool podcasts = false;
    std::vector<std::uint64_t> members;
};

// Media types of the database as the service needs them.
namespace media {
constexpr std::uint32_t audio = 1u << 0, movie = 1u << 1, podcast = 1u << 2, audiobook = 1u << 3,
                        musicVideo = 1u << 5, tvShow = 1u << 6, iTunesU = 1u << 21,
                        epubBook = 1u << 22, pdfBook = 1u << 23;
}

class Database {
public:
    // Parses the database of the device mounted at mountpoint; nullptr with error set on failure.
    static std::unique_ptr<Database> open(const std::string& mountpoint, std::string* error);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    std::string name() const;
    std::string databasePath() const { return path_; }
    bool playsVideo() const;
    bool readsBooks() const;

    std::vector<Track> tracks() const;
    // The files the tracks name, below the mount point, without copying the tracks.
    std::vector<std::string> trackPaths() const;
    std::optional<Track> track(std::uint64_t id) const; // by the index, not a walk
    // Whether a list holds a track, without copying any list's members.
    bool playlistHolds(std::uint64_t playlist, std::uint64_t track) const;
    // Without members, a list's walk is skipped: the master list holds every track.
    std::vector<Playlist> playlists(bool withMembers = true) const;

    // The device's music folder as the reader finds it (any case), empty when there is none;
    // and how many "Fnn" folders the model keeps in it.
    std::string musicFolder() const;
    int musicFolderCount() const;
    // A free file name in the device's music folders for a file like source (absolute path).
    std::string destinationFor(const std::string& source, std::string* error) const;
    // Adds a track whose file lies at the absolute path file, to the master playlist and the
    // playlists given; answers its ID.
    std::uint64_t addTrack(const Track& fields, const std::string& file,
                           const std::vector<std::uint64_t>& playlists);
    // The bytes the written database grows by when the track is added as addTrack would add
    // it: never fewer, a little more at most.
    std::uint64_t bytesToAdd(const Track& fields, const std::string& file,
                             std::size_t playlists) const;
    bool modifyTrack(const Track& fields);
    bool removeTrack(std::uint64_t id);
    // Many at once, in one walk of each list; unknown IDs are passed over.
    void removeTracks(const std::vector<std::uint64_t>& ids);
    bool removeFromPlaylist(std::uint64_t playlist, std::uint64_t track);
    std::uint64_t addPlaylist(const std::string& name);
    bool renamePlaylist(std::uint64_t id, const std::string& name);
    bool removePlaylist(std::uint64_t id);

    // Writes the whole database to file (a temporary beside the real one).
    // On failure, *cause (when given) is the errno of a failed file operation, or 0.
    bool write(const std::string& file, std::string* error, int* cause = nullptr);

private:
    struct Impl;
    explicit Database(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    std::string path_;
};

} // namespace velmora::medialibrary::gpod
