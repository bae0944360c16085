/*
 * Builds test players with libgpod and reads them back. makeDevice has libgpod lay out an empty
 * device in a new folder, then parses it. It creates one track per Track, each with a unique
 * random dbid, and either copies the track's source file or writes generated bytes into a music
 * folder. It then links the tracks into the master playlist and the named playlists and writes the
 * database. Only after that does it write the one-shot side files (preferences, play counts,
 * on-the-go lists) and the photo database. Database and LooseTracks free the libgpod objects on
 * every early return. readDevice and readPhotos turn a volume into plain structs, and the shape
 * functions build their Device descriptions on top of distinctFiles.
 */
#include "tests/support/gpod_device.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gpod/itdb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace velmora::testing::gpod {

namespace {

// Prints the failure, frees the error when there is one and always returns false, so callers can
// write `return failed(...)` or `ok = failed(...)`.
bool failed(const char* what, GError* error) {
    std::fprintf(stderr, "gpod fixture: %s: %s\n", what, error ? error->message : "failed");
    if (error)
        g_error_free(error);
    return false;
}

// A file written whole, never left half written under its name.
bool writeFile(const std::string& path, const void* bytes, std::size_t size) {
    // O_EXCL refuses an existing file, so a name already taken is an error and is never
    // overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "gpod fixture: cannot create %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    const char* p = static_cast<const char*>(bytes);
    std::size_t left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        // An interrupted write is retried. Any other error, or a write of zero bytes, closes and
        // unlinks the partial file.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // close can still report a write error, so its result becomes the result.
    return ::close(fd) == 0;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    return writeFile(path, bytes.data(), bytes.size());
}

// Little endian: byte i takes bits 8i to 8i+7. For example, 0x60 at offset 4 writes 60 00 00 00.
// The caller must have sized `bytes` to reach at+4.
void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

gchar* text(const std::string& value) {
    // An empty value becomes null rather than an empty string. A non-empty value is a g_strdup
    // copy, freed by whoever frees the track.
    return value.empty() ? nullptr : g_strdup(value.c_str());
}

std::string str(const gchar* value) {
    // Null becomes an empty string, so nothing read back ever holds a null pointer.
    return value ? value : "";
}

// Seconds since 1904, as the device's own files count time.
std::uint32_t macNow() {
    // The constant is the offset between the 1904 and 1970 epochs; the cast keeps the low 32 bits.
    return static_cast<std::uint32_t>(std::time(nullptr) + 2082844800LL);
}

// Bytes no other track's file holds: its index first, then a pattern drawn from it.
std::string fileContents(std::size_t index, std::size_t size) {
    std::string bytes = "velmora fixture track " + std::to_string(index) + "\n";
    // Seeded from the index, so the same index always gives the same bytes. The leading line
    // already differs between indexes.
    std::mt19937 draw(static_cast<std::uint32_t>(index * 2654435761u + 17));
    while (bytes.size() < size)
        bytes.push_back(static_cast<char>(draw()));
    // A size smaller than the leading line cuts it: a size of 10 keeps only "velmora fi".
    bytes.resize(size);
    return bytes;
}

Itdb_Track* newTrack(const Track& from, std::uint64_t dbid) {
    Itdb_Track* t = itdb_track_new();
    t->title = text(from.title);
    t->artist = text(from.artist);
    t->album = text(from.album);
    t->albumartist = text(from.albumArtist);
    t->composer = text(from.composer);
    t->genre = text(from.genre);
    t->year = from.year;
    t->track_nr = from.trackNumber;
    t->playcount = static_cast<guint32>(from.playCount);
    t->rating = static_cast<guint32>(from.rating);
    t->tracklen = from.milliseconds;
    const std::uint32_t kind = from.video ? ITDB_MEDIATYPE_MOVIE : ITDB_MEDIATYPE_AUDIO;
    // An explicit media type wins; zero means the type is taken from the video flag, movie or
    // audio.
    t->mediatype = from.mediaType ? from.mediaType : kind;
    t->movie_flag = from.video ? 1 : 0;
    t->filetype = g_strdup(from.video ? "MPEG-4 video file" : "MPEG audio file");
    t->bitrate = 128;
    t->samplerate = 44100;
    t->time_added = std::time(nullptr);
    t->time_modified = t->time_added;
    // Set here: libgpod draws a missing one by a walk of every track, minutes for 50,000.
    t->dbid = dbid;
    t->dbid2 = dbid;
    return t;
}

// "Play Counts": a 0x60-byte "mhdp" header (header length, entry length, entry count), then
// per track of the database, in its order: plays since the last sync, last played, bookmark,
// rating. The track's own rating is repeated so that the merge leaves it.
bool writePlayCounts(const std::string& folder, const Device& device) {
    constexpr std::uint32_t header = 0x60, entry = 0x10;
    const auto count = static_cast<std::uint32_t>(device.tracks.size());
    // For three tracks, 0x60 + 3 × 0x10 = 144 bytes, zero-filled so that any field not set reads
    // as zero.
    std::string bytes(header + entry * count, '\0');
    bytes.replace(0, 4, "mhdp");
    put32(bytes, 4, header);
    put32(bytes, 8, entry);
    put32(bytes, 12, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Tracks beyond the deltas list get zero new plays and no last-played time.
        const int delta = i < device.playCountDeltas.size() ? device.playCountDeltas[i] : 0;
        const std::size_t at = header + entry * i;
        put32(bytes, at, static_cast<std::uint32_t>(delta));
        put32(bytes, at + 4, delta ? macNow() : 0);
        // Offset 8, the bookmark, stays zero.
        put32(bytes, at + 12, static_cast<std::uint32_t>(device.tracks[i].rating));
    }
    return writeFile(folder + "/Play Counts", bytes);
}

// "OTGPlaylistInfo": a 0x14-byte "mhpo" header (header length, entry length, entry count),
// then each entry the track's index in the database.
bool writeOnTheGo(const std::string& folder, const std::vector<std::vector<int>>& lists) {
    for (std::size_t n = 0; n < lists.size(); ++n) {
        constexpr std::uint32_t header = 0x14, entry = 4;
        // Each list goes to a file of its own, sized 0x14 + 4 × entries; a list of two tracks
        // takes 28 bytes.
        const auto count = static_cast<std::uint32_t>(lists[n].size());
        std::string bytes(header + entry * count, '\0');
        bytes.replace(0, 4, "mhpo");
        put32(bytes, 4, header);
        put32(bytes, 8, entry);
        put32(bytes, 12, count);
        for (std::uint32_t i = 0; i < count; ++i)
            put32(bytes, header + entry * i, static_cast<std::uint32_t>(lists[n][i]));
        // The first list takes the bare name; later ones take _1, _2 and so on.
        const std::string name =
            n == 0 ? "OTGPlaylistInfo" : "OTGPlaylistInfo_" + std::to_string(n);
        if (!writeFile(folder + "/" + name, bytes))
            return false;
    }
    return true;
}

// The preference files as the device's own software leaves them, laid out where devlatch
// reads them: in "iTunesPrefs.plist" the flag is the character 22 bytes after the "<data>"
// that follows <key>iPodPrefs</key> ('A' managed by hand); "iTunesPrefs" is a 64-byte record
// holding the library's identity little endian at offset 12.
bool writePreferences(const std::string& folder, const Device& device) {
    std::string data(64, 'A');                          // base64 of 48 zero bytes
    data[22 - 8] = device.manualManagement ? 'A' : 'B'; // after "<data>\n\t"
    const std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<plist version=\"1.0\">\n<dict>\n\t<key>iPodPrefs</key>\n"
                              "\t<data>\n\t" +
                              data + "\n\t</data>\n</dict>\n</plist>\n";
    // 64 zero bytes, of which bytes 12 to 19 take the 64-bit identity, lowest byte first.
    std::string record(64, '\0');
    for (int i = 0; i < 8; ++i)
        record[12 + i] = static_cast<char>(device.libraryIdentity >> (8 * i));
    // The binary record is written only if the plist was.
    return writeFile(folder + "/iTunesPrefs.plist", plist) &&
           writeFile(folder + "/iTunesPrefs", record);
}

// A small JPEG, its colour drawn from the index.
std::string picture(std::size_t index) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 48);
    if (!pixbuf)
        return {};
    const guint32 colours[] = {0xd04020ff, 0x20a040ff, 0x3050d0ff, 0xe0c030ff, 0x808080ff};
    // The colours cycle through five, so photo 5 looks like photo 0.
    gdk_pixbuf_fill(pixbuf, colours[index % 5]);
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    std::string bytes;
    if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", &error, nullptr))
        bytes.assign(buffer, size);
    else
        failed("cannot make a picture", error);
    // buffer is still null when saving failed, and g_free accepts null.
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
}

bool writePhotos(const std::string& volume, const std::vector<Photo>& photos) {
    Itdb_PhotoDB* db = itdb_photodb_create(volume.c_str());
    if (!db)
        return failed("cannot create the photo database", nullptr);
    bool ok = true;
    // Stops at the first photo that cannot be added; ok then stays false and the photo database is
    // not written.
    for (std::size_t i = 0; ok && i < photos.size(); ++i) {
        GError* error = nullptr;
        Itdb_Artwork* photo = nullptr;
        if (!photos[i].picture.empty()) {
            // A given picture file is read from disk; otherwise a generated JPEG is used, coloured
            // by the photo's index.
            photo = itdb_photodb_add_photo(db, photos[i].picture.c_str(), -1, 0, &error);
        } else {
            const std::string bytes = picture(i);
            photo = itdb_photodb_add_photo_from_data(
                db, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), -1, 0, &error);
        }
        if (!photo) {
            ok = failed("cannot add a photo", error);
            break;
        }
        if (error)
            g_error_free(error);
        for (const std::string& name : photos[i].albums) {
            Itdb_PhotoAlbum* album = itdb_photodb_photoalbum_by_name(db, name.c_str());
            if (!album)
                album = itdb_photodb_photoalbum_create(db, name.c_str(), -1);
            itdb_photodb_photoalbum_add_photo(db, album, photo, -1);
        }
    }
    GError* error = nullptr;
    // The database is written only when every photo was added. An error left set without a failure
    // is still freed.
    if (ok && !itdb_photodb_write(db, &error))
        ok = failed("cannot write the photo database", error);
    else if (error)
        g_error_free(error);
    itdb_photodb_free(db);
    return ok;
}

// Frees the parsed database when it leaves scope, so every early return in makeDevice, retitle and
// readDevice releases it.
struct Database {
    Itdb_iTunesDB* db = nullptr;
    ~Database() {
        if (db)
            itdb_free(db);
    }
};

// Tracks made but not yet handed to a database.
struct LooseTracks {
    std::vector<Itdb_Track*> tracks;
    // Cleared once the tracks are handed to the database, which frees them from then on.
    bool owned = true;
    ~LooseTracks() {
        if (owned)
            for (Itdb_Track* t : tracks)
                itdb_track_free(t);
    }
};

} // namespace

std::optional<Made> makeDevice(const std::string& volumesFolder, const std::string& name,
                               const Device& device) {
    // An empty name would name the volumes folder itself, and a slash would reach into another
    // folder.
    if (name.empty() || name.find('/') != std::string::npos)
        return std::nullopt;
    std::error_code ignored;
    // A failure here is ignored: if the folder cannot be made, the mkdir below fails and reports
    // it.
    std::filesystem::create_directories(volumesFolder, ignored);
    Made made;
    made.volume = volumesFolder + "/" + name;
    // mkdir fails on an existing folder, so two devices never share a volume.
    if (::mkdir(made.volume.c_str(), 0755) != 0) {
        std::fprintf(stderr, "gpod fixture: cannot create %s: %s\n", made.volume.c_str(),
                     std::strerror(errno));
        return std::nullopt;
    }
    // Without a device name of its own, the player is named after its folder.
    const std::string& deviceName = device.name.empty() ? name : device.name;
    GError* error = nullptr;
    if (!itdb_init_ipod(made.volume.c_str(), device.model.c_str(), deviceName.c_str(), &error)) {
        failed("cannot set up the device", error);
        return std::nullopt;
    }
    // A call that succeeded may still leave an error set. It is freed here, because the next call
    // expects a null error pointer.
    if (error)
        g_error_free(error);
    Database database;
    database.db = itdb_parse(made.volume.c_str(), &error);
    if (!database.db) {
        failed("cannot read the new device", error);
        return std::nullopt;
    }
    Itdb_iTunesDB* db = database.db;
    Itdb_Playlist* master = itdb_playlist_mpl(db);
    // The folder count is at least one, so the modulo below never divides by zero even when the
    // model reports no music folders.
    const int folders = std::max(1, itdb_musicdirs_number(db));

    std::mt19937_64 draw(std::random_device{}());
    std::unordered_set<std::uint64_t> ids;
    LooseTracks loose;
    std::vector<Itdb_Track*>& added = loose.tracks;
    added.reserve(device.tracks.size());
    for (std::size_t i = 0; i < device.tracks.size(); ++i) {
        const Track& from = device.tracks[i];
        std::uint64_t id = 0;
        // Zero is never used, and the set rejects a draw that repeats an earlier id, so each dbid
        // is unique within this device.
        while (id == 0 || !ids.insert(id).second)
            id = draw();
        Itdb_Track* t = newTrack(from, id);
        // libgpod needs the track's database for the copy below.
        t->itdb = db;
        // The track is pushed before the copy, so LooseTracks frees it if the copy fails.
        added.push_back(t);
        if (!from.sourceFile.empty()) {
            if (!itdb_cp_track_to_ipod(t, from.sourceFile.c_str(), &error)) {
                failed(("cannot copy " + from.sourceFile).c_str(), error);
                return std::nullopt;
            }
        } else {
            char folder[16];
            // Track i goes to folder F(i mod folders); with 20 folders, track 23 lands in F03.
            std::snprintf(folder, sizeof folder, "F%02d", static_cast<int>(i % folders));
            const std::string file = std::string(":iPod_Control:Music:") + folder + ":vf" +
                                     std::to_string(i) + (from.video ? ".m4v" : ".mp3");
            std::string path = made.volume + file;
            // Only the part after the volume is turned from colons into slashes, so a colon inside
            // the volume's own path is left alone.
            for (std::size_t c = made.volume.size(); c < path.size(); ++c)
                if (path[c] == ':')
                    path[c] = '/';
            if (!writeFile(path, fileContents(i, from.fileBytes)))
                return std::nullopt;
            // The database keeps the colon form. size and transferred mark the file as already on
            // the device, so libgpod does not copy it.
            t->ipod_path = g_strdup(file.c_str());
            t->size = static_cast<guint32>(from.fileBytes);
            t->transferred = TRUE;
        }
        // Any error left by a successful copy is freed, so the next track starts with a null
        // error.
        if (error)
            g_error_free(error), error = nullptr;
    }
    // Each list put together in one go, in order, its links side by side: libgpod's write
    // looks up every track of the master playlist in the track list from its start, and that
    // walk is only quick over links that lie in order in memory. Put in front and turned round
    // once: an append walks the whole list.
    for (Itdb_Track* t : added)
        itdb_track_add(db, t, 0);
    // From here on the database owns every track, and LooseTracks must not free them a second
    // time.
    loose.owned = false;
    // After the reversal, db->tracks follows device.tracks. The Play Counts file and the ids
    // collected below both rely on that order.
    db->tracks = g_list_reverse(db->tracks);
    for (Itdb_Track* t : added)
        itdb_playlist_add_track(master, t, 0);
    // The master playlist's members end up in device.tracks order as well.
    master->members = g_list_reverse(master->members);
    for (std::size_t i = 0; i < device.tracks.size(); ++i) {
        for (const std::string& listName : device.tracks[i].playlists) {
            // The name is only read; the cast matches the non-const parameter of the libgpod call.
            Itdb_Playlist* list = itdb_playlist_by_name(db, const_cast<gchar*>(listName.c_str()));
            if (!list) {
                // Named playlists are created on first use and then appended to, so their tracks
                // keep device order.
                list = itdb_playlist_new(listName.c_str(), FALSE);
                itdb_playlist_add(db, list, -1);
            }
            itdb_playlist_add_track(list, added[i], -1);
        }
    }
    if (!itdb_write(db, &error)) {
        failed("cannot write the database", error);
        return std::nullopt;
    }
    if (error)
        g_error_free(error), error = nullptr;
    for (Itdb_Track* t : added) {
        // Ids and files are collected in device.tracks order, which madeTracks then pairs by
        // index.
        made.trackIds.push_back(t->dbid);
        // The full path is allocated anew and may be null; str turns null into an empty string.
        gchar* file = itdb_filename_on_ipod(t);
        made.trackFiles.push_back(str(file));
        g_free(file);
    }

    // Written after the database: libgpod's write removes the one-shot files it merged.
    const std::string itunes = made.volume + "/iPod_Control/iTunes";
    // Preference files are optional, and play counts are written only when deltas are given.
    // writeOnTheGo is always called, but writes nothing for an empty list.
    if (device.preferenceFiles && !writePreferences(itunes, device))
        return std::nullopt;
    if (!device.playCountDeltas.empty() && !writePlayCounts(itunes, device))
        return std::nullopt;
    if (!writeOnTheGo(itunes, device.onTheGo))
        return std::nullopt;
    if (!device.photos.empty() && !writePhotos(made.volume, device.photos))
        return std::nullopt;
    return made;
}

std::vector<MadeTrack> madeTracks(const Device& device, const Made& made) {
    std::vector<MadeTrack> out;
    // Pairs by index up to the shorter of the two lists.
    for (std::size_t i = 0; i < made.trackIds.size() && i < device.tracks.size(); ++i)
        out.push_back({made.trackIds[i], device.tracks[i].title, made.trackFiles[i]});
    return out;
}

bool retitle(const std::string& volume, std::uint64_t id, const std::string& title) {
    GError* error = nullptr;
    Database database;
    database.db = itdb_parse(volume.c_str(), &error);
    if (!database.db) {
        failed("cannot read the database", error);
        return false;
    }
    if (error)
        g_error_free(error), error = nullptr;
    Itdb_Track* found = nullptr;
    // A linear search by dbid. When no track has the id, the result is false and the database is
    // not written.
    for (GList* l = database.db->tracks; l && !found; l = l->next)
        if (static_cast<Itdb_Track*>(l->data)->dbid == id)
            found = static_cast<Itdb_Track*>(l->data);
    if (!found)
        return false;
    // The old title is freed before the new copy takes its place.
    g_free(found->title);
    found->title = g_strdup(title.c_str());
    if (!itdb_write(database.db, &error)) {
        failed("cannot write the database", error);
        return false;
    }
    if (error)
        g_error_free(error);
    return true;
}

std::map<std::string, std::string> albumGrouping(const ReadBack& back) {
    std::map<std::string, std::string> out;
    for (const ReadTrack& t : back.tracks)
        out[t.title] = t.albumArtist + '|' + std::to_string(t.compilation) + '|' + t.comment + '|' +
                       std::to_string(t.discNumber);
    return out;
}

ReadBack readDevice(const std::string& volume) {
    ReadBack back;
    GError* error = nullptr;
    Database database;
    database.db = itdb_parse(volume.c_str(), &error);
    // The parse error is discarded; the caller only sees ok left false and the rest of the result
    // empty.
    if (error)
        g_error_free(error);
    if (!database.db)
        return back;
    back.ok = true;
    if (Itdb_Playlist* master = itdb_playlist_mpl(database.db))
        back.name = str(master->name);
    for (GList* l = database.db->tracks; l; l = l->next) {
        const auto* t = static_cast<Itdb_Track*>(l->data);
        ReadTrack r;
        r.id = t->dbid;
        r.title = str(t->title);
        r.artist = str(t->artist);
        r.album = str(t->album);
        r.composer = str(t->composer);
        r.ipodPath = str(t->ipod_path);
        r.year = t->year;
        r.playCount = static_cast<int>(t->playcount);
        r.rating = static_cast<int>(t->rating);
        r.mediaType = t->mediatype;
        r.albumArtist = str(t->albumartist);
        r.genre = str(t->genre);
        r.trackNumber = t->track_nr;
        r.comment = str(t->comment);
        r.discNumber = t->cd_nr;
        r.compilation = t->compilation != 0;
        r.milliseconds = t->tracklen;
        r.size = t->size;
        gchar* file = itdb_filename_on_ipod(const_cast<Itdb_Track*>(t));
        struct stat st {};
        // True only for a regular file at the path libgpod derives from ipod_path.
        r.fileExists = file && ::stat(file, &st) == 0 && S_ISREG(st.st_mode);
        g_free(file);
        back.tracks.push_back(std::move(r));
    }
    for (GList* l = database.db->playlists; l; l = l->next) {
        const auto* list = static_cast<Itdb_Playlist*>(l->data);
        std::vector<std::uint64_t> members;
        for (GList* m = list->members; m; m = m->next)
            members.push_back(static_cast<Itdb_Track*>(m->data)->dbid);
        // Every playlist, the master included, is listed with its members' dbids in list order.
        back.playlists.emplace_back(str(list->name), std::move(members));
    }
    return back;
}

PhotoReadBack readPhotos(const std::string& volume) {
    PhotoReadBack back;
    GError* error = nullptr;
    Itdb_PhotoDB* db = itdb_photodb_parse(volume.c_str(), &error);
    if (error)
        g_error_free(error);
    if (!db)
        return back;
    back.ok = true;
    back.photoCount = static_cast<int>(g_list_length(db->photos));
    for (GList* l = db->photoalbums; l; l = l->next) {
        const auto* album = static_cast<Itdb_PhotoAlbum*>(l->data);
        std::vector<int> members;
        for (GList* m = album->members; m; m = m->next)
            members.push_back(static_cast<int>(static_cast<Itdb_Artwork*>(m->data)->id));
        back.albums.emplace_back(str(album->name), std::move(members));
    }
    itdb_photodb_free(db);
    return back;
}

// The shapes.

Device withoutPreferences(int tracks) {
    // The same tracks as distinctFiles, but with no preference files written.
    Device device = distinctFiles(tracks);
    device.preferenceFiles = false;
    return device;
}

Device withPlayCountsAndOnTheGo() {
    Device device = distinctFiles(3);
    // The database holds play counts of 5, 6 and 7; Play Counts adds 3 plays to each; the
    // on-the-go list holds tracks 0 and 2.
    for (int i = 0; i < 3; ++i)
        device.tracks[i].playCount = 5 + i;
    device.playCountDeltas = {3, 3, 3};
    device.onTheGo = {{0, 2}};
    return device;
}

Device withPhotoAlbums() {
    Device device = distinctFiles(2);
    // Three generated photos: the first two go into both albums, the third into Holidays only.
    device.photos = {
        {{}, {"Holidays", "Family"}}, {{}, {"Holidays", "Family"}}, {{}, {"Holidays"}}};
    return device;
}

namespace {

// Text of about `bytes` bytes, whole characters only, mixing ASCII with two-, three- and
// four-byte characters.
std::string longText(const std::string& lead, std::size_t bytes) {
    static const char* const pieces[] = {"Æther ",  "Zürich ", "Øresund ", "東京の夜 ",   "Ελλάδα ",
                                         "Москва ", "ümlaut ", "🎵 ",       "plain words "};
    std::string out = lead;
    for (std::size_t i = 0; out.size() < bytes; ++i) {
        const std::string piece = pieces[i % (sizeof pieces / sizeof *pieces)];
        // Stops before a piece would pass the target, but always adds at least one piece after the
        // lead, unless the lead alone already fills it. A long piece can therefore overrun.
        if (out.size() + piece.size() > bytes && out.size() > lead.size())
            break;
        out += piece;
    }
    // Trailing spaces from the last piece are dropped, so the result may fall a byte short of the
    // target.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

} // namespace

Device withLongTags(int tracks, std::size_t tagBytes) {
    Device device = distinctFiles(tracks);
    // The budget is split over five tags, with at least 16 bytes each: 1000 tag bytes give 200 per
    // tag.
    const std::size_t each = std::max<std::size_t>(tagBytes / 5, 16);
    for (int i = 0; i < tracks; ++i) {
        Track& t = device.tracks[i];
        const std::string n = std::to_string(i + 1);
        t.title = longText("Title " + n + " ", each);
        t.artist = longText("Artist " + n + " ", each);
        t.album = longText("Album " + n + " ", each);
        t.composer = longText("Composer " + n + " ", each);
        t.genre = longText("Genre " + n + " ", each);
    }
    return device;
}

Device withBothUnicodeForms() {
    // The same texts in composed form (one code point per accented letter) and decomposed form
    // (the base letter followed by a combining mark). The bytes differ, though the text reads the
    // same.
    const std::string composed = "Bj\u00f6rk", decomposed = "Bjo\u0308rk";
    const std::string albumComposed = "Post \u2013 \u00c9ditions";
    const std::string albumDecomposed = "Post \u2013 E\u0301ditions";
    Device device = distinctFiles(6);
    auto set = [&](int i, std::string title, const std::string& artist, const std::string& album,
                   const std::string& composer) {
        device.tracks[i].title = std::move(title);
        device.tracks[i].artist = artist;
        device.tracks[i].albumArtist = artist;
        device.tracks[i].album = album;
        device.tracks[i].composer = composer;
    };
    set(0, "Hyperballad", composed, albumComposed, composed);
    set(1, "Isobel", decomposed, albumDecomposed, decomposed);
    set(2, "Army of Me", composed, albumComposed, "");
    set(3, "Possibly Maybe", decomposed, albumDecomposed, decomposed);
    set(4, "Z\u00fcrich 19", "AC/DC", "Live", "Young");
    set(5, "\u00d8resund 7", "AC/DC", "Live", "Young");
    return device;
}

Device withOddTexts() {
    Device device = distinctFiles(4);
    std::string album;
    while (album.size() < 600)
        album += "Long album ";
    // Exactly 600 bytes of repeated "Long album ", cut off mid-word.
    device.tracks[0].album = album.substr(0, 600);
    device.tracks[1].title = "Line\nBreak";
    device.tracks[2].title = "Hour Long";
    // 3725000 ms is 1 h 2 min 5 s, just over an hour.
    device.tracks[2].milliseconds = 3725000;
    Track& movie = device.tracks[3];
    movie.title = "A Film\nSequel";
    movie.video = true;
    movie.milliseconds = 3725000;
    return device;
}

Device distinctFiles(int tracks) {
    static const char* const artists[] = {"Harbour Lane", "Mira Vale", "The Quiet Orchard",
                                          "Otto Brandt", "Ada Greene"};
    static const char* const albums[] = {"Salt Roads",  "Glass Harbour", "Winter Kites", "Low Tide",
                                         "Long Fields", "Tidal Notes",   "Paper Boats"};
    static const char* const genres[] = {"Pop", "Folk", "Ambient", "Rock"};
    Device device;
    // A negative count gives an empty device.
    device.tracks.resize(static_cast<std::size_t>(std::max(tracks, 0)));
    for (int i = 0; i < tracks; ++i) {
        Track& t = device.tracks[i];
        t.title = "Song " + std::to_string(i + 1);
        t.artist = artists[i % 5];
        // The album changes every three tracks and cycles through seven names.
        t.album = albums[(i / 3) % 7];
        t.genre = genres[i % 4];
        // Every third track (i % 3 == 2) has no composer.
        if (i % 3 != 2)
            t.composer = std::string("Composer ") + artists[(i + 1) % 5];
        // Years run from 1990 to 2019, track numbers from 1 to 12, and lengths (set next) from
        // 2:00 to 2:59.
        t.year = 1990 + i % 30;
        t.trackNumber = i % 12 + 1;
        t.milliseconds = 120000 + (i % 60) * 1000;
    }
    return device;
}

Device large(int tracks) {
    Device device = distinctFiles(tracks);
    for (int i = 0; i < tracks; ++i)
        device.tracks[i].fileBytes = 256 + static_cast<std::size_t>(i * 37 % 769);
    return device;
}

} // namespace velmora::testing::gpod
