/*
 * Builds sample device volumes through libgpod's C interface, plus one bulk path through the
 * service's own database class. Each track-adding function opens the volume's database, adds
 * tracks, and writes it back once at the end, so a single write covers a whole batch. The local
 * Database wrapper frees the parsed database when it leaves scope, and each function reports
 * failure by its return value rather than by the GError, which is freed and dropped.
 * makeDeviceVolume must run first on an existing folder, because the other functions parse the
 * database it creates.
 */
#include "gpod_volume.h"

#include "platform/medialibrary/gpod_database.h"

#include <gpod/itdb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace velmora::sample {

namespace {

// Holds one parsed database for one call; db is null when the volume could not be parsed, and
// every caller checks that before use.
struct Database {
    explicit Database(const std::string& volume) : db(itdb_parse(volume.c_str(), nullptr)) {}
    ~Database() {
        if (db)
            itdb_free(db);
    }
    // Reports only whether the write worked; the error's message is freed and not passed on.
    bool write() {
        GError* error = nullptr;
        const bool ok = itdb_write(db, &error);
        if (error)
            g_error_free(error);
        return ok;
    }
    Itdb_iTunesDB* db;
};

// Puts the track both in the database's track list and in its master playlist, appended at the end
// (-1).
void add(Database& database, Itdb_Track* track) {
    itdb_track_add(database.db, track, -1);
    itdb_playlist_add_track(itdb_playlist_mpl(database.db), track, -1);
}

} // namespace

// Creates the device's folder tree and an empty database, with model naming the device kind and
// name its shown name.
bool makeDeviceVolume(const std::string& volume, const std::string& name, const char* model) {
    GError* error = nullptr;
    const bool ok = itdb_init_ipod(volume.c_str(), model, name.c_str(), &error);
    if (error)
        g_error_free(error);
    return ok;
}

std::uint64_t addRawTrack(const std::string& volume, const std::string& title,
                          const std::string& ipodPath) {
    Database database(volume);
    if (!database.db)
        return 0;
    Itdb_Track* t = itdb_track_new();
    t->title = g_strdup(title.c_str());
    t->ipod_path = g_strdup(ipodPath.c_str());
    t->mediatype = ITDB_MEDIATYPE_AUDIO;
    // Gives the track a fixed database ID before it is added.
    t->dbid = 0x1234567890abcdefull;
    add(database, t);
    // Reads the ID back after the add, and it is returned only when the write succeeds.
    const std::uint64_t id = t->dbid;
    return database.write() ? id : 0;
}

int addTrackFiles(const std::string& volume, const std::vector<TrackFile>& tracks) {
    Database database(volume);
    if (!database.db)
        return -1;
    int added = 0;
    for (const TrackFile& file : tracks) {
        Itdb_Track* t = itdb_track_new();
        t->title = g_strdup(file.title.c_str());
        t->artist = g_strdup(file.artist.c_str());
        t->album = g_strdup(file.album.c_str());
        t->genre = g_strdup(file.genre.c_str());
        // A zero media type picks music or movie from the video flag; for example, video true
        // gives the movie type, movie_flag 1 and the video file type string.
        t->mediatype = file.mediaType;
        if (t->mediatype == 0)
            t->mediatype = file.video ? ITDB_MEDIATYPE_MOVIE : ITDB_MEDIATYPE_AUDIO;
        t->movie_flag = file.video ? 1 : 0;
        t->tracklen = file.milliseconds;
        t->filetype = g_strdup(file.video ? "MPEG-4 video file" : "MPEG audio file");
        // The track joins the database before its file is copied, because the copy works on a
        // track that already belongs to this database.
        add(database, t);
        GError* error = nullptr;
        if (itdb_cp_track_to_ipod(t, file.path.c_str(), &error)) {
            ++added;
            // A playlist is looked up by name and made only on first use, so later tracks with the
            // same name join the same list.
            if (!file.playlist.empty()) {
                Itdb_Playlist* list =
                    itdb_playlist_by_name(database.db, const_cast<char*>(file.playlist.c_str()));
                if (!list) {
                    list = itdb_playlist_new(file.playlist.c_str(), FALSE);
                    itdb_playlist_add(database.db, list, -1);
                }
                itdb_playlist_add_track(list, t, -1);
            }
        } else {
            // A track whose file was not copied is dropped again, so the write keeps no entry
            // without a file and `added` counts only copied tracks.
            itdb_track_remove(t);
        }
        if (error)
            g_error_free(error);
    }
    return database.write() ? added : -1;
}

// Through the service's own database class: libgpod alone draws each new track's ID by a walk
// of every track and orders the list by a search per track when it writes, so tens of thousands
// of tracks took minutes.
bool addManyTracks(const std::string& volume, const std::string& ipodPath, int count) {
    std::string error;
    const std::unique_ptr<medialibrary::gpod::Database> database =
        medialibrary::gpod::Database::open(volume, &error);
    if (!database)
        return false;
    // Turns the colon path into a file path under the volume; for example,
    // ":iPod_Control:Music:F00:a.mp3" becomes volume + "/iPod_Control/Music/F00/a.mp3".
    std::string file = ipodPath;
    std::replace(file.begin(), file.end(), ':', '/');
    file = volume + file;
    medialibrary::gpod::Track track;
    track.mediaType = medialibrary::gpod::media::audio;
    track.durationMs = 2000;
    // The same Track value is reused for each entry, with only its title, artist and album
    // changed; artists cycle through 97 names and albums through 499.
    for (int i = 0; i < count; ++i) {
        track.title = "Track " + std::to_string(i + 1);
        track.artist = "Artist " + std::to_string(i % 97);
        track.album = "Album " + std::to_string(i % 499);
        database->addTrack(track, file, {});
    }
    const std::string path = database->databasePath();
    // Writes to a ".new" file beside the database, which the rename swaps in only after the data
    // has reached the disk.
    const std::string temp = path + ".new";
    if (!database->write(temp, &error))
        return false;
    // On disk before anyone times what follows: its write-back would fall into their figures.
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return synced && std::rename(temp.c_str(), path.c_str()) == 0;
}

bool addPhotos(const std::string& volume, const std::vector<std::string>& pictures) {
    GError* error = nullptr;
    Itdb_PhotoDB* photos = itdb_photodb_create(volume.c_str());
    if (!photos)
        return false;
    bool ok = true;
    // The add is evaluated before `&& ok`, so a failed picture does not stop the remaining
    // pictures from being tried.
    for (const std::string& picture : pictures)
        ok = itdb_photodb_add_photo(photos, picture.c_str(), -1, 0, &error) != nullptr && ok;
    // Resets the slot to null so the write gets an empty GError slot of its own.
    if (error) {
        g_error_free(error);
        error = nullptr;
    }
    // Any failed add still makes the result false, even when the write succeeds.
    ok = itdb_photodb_write(photos, &error) && ok;
    if (error)
        g_error_free(error);
    itdb_photodb_free(photos);
    return ok;
}

} // namespace velmora::sample
