#include "gpod_volume.h"

#include <gpod/itdb.h>

#include <cstring>

namespace velmora::sample {

namespace {

struct Database {
    explicit Database(const std::string& volume) : db(itdb_parse(volume.c_str(), nullptr)) {}
    ~Database() {
        if (db)
            itdb_free(db);
    }
    bool write() {
        GError* error = nullptr;
        const bool ok = itdb_write(db, &error);
        if (error)
            g_error_free(error);
        return ok;
    }
    Itdb_iTunesDB* db;
};

void add(Database& database, Itdb_Track* track) {
    itdb_track_add(database.db, track, -1);
    itdb_playlist_add_track(itdb_playlist_mpl(database.db), track, -1);
}

} // namespace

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
    t->dbid = 0x1234567890abcdefull;
    add(database, t);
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
        t->mediatype = file.mediaType;
        if (t->mediatype == 0)
            t->mediatype = file.video ? ITDB_MEDIATYPE_MOVIE : ITDB_MEDIATYPE_AUDIO;
        t->movie_flag = file.video ? 1 : 0;
        t->tracklen = file.milliseconds;
        t->filetype = g_strdup(file.video ? "MPEG-4 video file" : "MPEG audio file");
        add(database, t);
        GError* error = nullptr;
        if (itdb_cp_track_to_ipod(t, file.path.c_str(), &error)) {
            ++added;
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
            itdb_track_remove(t);
        }
        if (error)
            g_error_free(error);
    }
    return database.write() ? added : -1;
}

bool addManyTracks(const std::string& volume, const std::string& ipodPath, int count) {
    Database database(volume);
    if (!database.db)
        return false;
    for (int i = 0; i < count; ++i) {
        Itdb_Track* t = itdb_track_new();
        const std::string title = "Track " + std::to_string(i + 1);
        t->title = g_strdup(title.c_str());
        t->artist = g_strdup(("Artist " + std::to_string(i % 97)).c_str());
        t->album = g_strdup(("Album " + std::to_string(i % 499)).c_str());
        t->ipod_path = g_strdup(ipodPath.c_str());
        t->mediatype = ITDB_MEDIATYPE_AUDIO;
        t->tracklen = 2000;
        t->transferred = TRUE;
        add(database, t);
    }
    return database.write();
}

bool addPhotos(const std::string& volume, const std::vector<std::string>& pictures) {
    GError* error = nullptr;
    Itdb_PhotoDB* photos = itdb_photodb_create(volume.c_str());
    if (!photos)
        return false;
    bool ok = true;
    for (const std::string& picture : pictures)
        ok = itdb_photodb_add_photo(photos, picture.c_str(), -1, 0, &error) != nullptr && ok;
    if (error) {
        g_error_free(error);
        error = nullptr;
    }
    ok = itdb_photodb_write(photos, &error) && ok;
    if (error)
        g_error_free(error);
    itdb_photodb_free(photos);
    return ok;
}

} // namespace velmora::sample
