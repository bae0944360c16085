#include "platform/medialibrary/gpod_database.h"

#include <gpod/itdb.h>

#include <cerrno>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

thread_local bool writingDatabase = false;

// Each track's node in the database's track list, for the write under way on this thread.
struct TrackNodes {
    GList* const* list = nullptr; // the list's head as the database holds it now
    std::unordered_map<gconstpointer, GList*> nodes;
};
thread_local TrackNodes* trackNodes = nullptr;

} // namespace

// libgpod ends every database write with sync(), which waits for the dirty pages of every file
// system of the machine. The device's writer makes its own files durable (each copy, the
// database and their folders synced), so within a database write the call is skipped; anywhere
// else it is the system's.
extern "C" void sync() noexcept {
    if (!writingDatabase)
        ::syscall(SYS_sync);
}

// A database write first puts the track list in the master playlist's order: from the
// playlist's last track to its first, it finds the track in the list and moves it to the head.
// Every search walks past the tracks already moved, so the write grew with the square of the
// track count (over 5 s of a 6-s write at 50,000 tracks). Within that write, a search of the
// track list is answered from the nodes noted before it began. A node is answered once, as the
// caller then moves its track to a new node; any other search walks the list as glib does.
extern "C" GList* g_list_find(GList* list, gconstpointer data) {
    if (TrackNodes* index = trackNodes; index && list && list == *index->list) {
        if (const auto it = index->nodes.find(data); it != index->nodes.end()) {
            GList* node = it->second;
            index->nodes.erase(it);
            if (node->data == data && (node->prev ? node->prev->next == node : node == list))
                return node;
        }
    }
    while (list && list->data != data)
        list = list->next;
    return list;
}

namespace velmora::medialibrary::gpod {

namespace {

std::string str(const gchar* s) {
    return s ? std::string(s) : std::string();
}

void set(gchar*& field, const std::string& value) {
    g_free(field);
    field = g_strdup(value.c_str());
}

std::string takeError(GError* error) {
    std::string message = error ? str(error->message) : std::string("unknown error");
    if (error)
        g_error_free(error);
    return message;
}

void copyFields(const Track& from, Itdb_Track* to) {
    set(to->title, from.title);
    set(to->artist, from.artist);
    set(to->album, from.album);
    set(to->composer, from.composer);
    set(to->genre, from.genre);
    set(to->tvshow, from.show);
    set(to->description, from.description);
    set(to->albumartist, from.albumArtist);
    set(to->comment, from.comment);
    to->compilation = from.compilation ? 1 : 0;
    to->cd_nr = from.discNumber;
    to->year = from.year;
    to->season_nr = static_cast<guint32>(from.season);
    to->rating = static_cast<guint32>(from.rating);
    to->playcount = static_cast<guint32>(from.playCount);
    to->track_nr = from.trackNumber;
    to->tracklen = static_cast<gint32>(from.durationMs);
    to->time_released = from.released;
    to->mediatype = from.mediaType;
    to->movie_flag = (from.mediaType & (media::movie | media::tvShow | media::musicVideo)) ? 1 : 0;
}

// What the written database lists once for all the tracks that share it: an album (by its
// name, artists, show and compilation), an artist, the first letter of each sorted text. A track
// read from the device may hold texts a track added here has not (sort texts): each entry is keyed
// by every text it may be listed by, so that tracks sharing a key surely share the entry.
constexpr char kAlbumKey = 'L', kArtistKey = 'R';
std::vector<std::string> sharedKeys(const Itdb_Track* t) {
    // libgpod tells a missing text from an empty one.
    const auto text = [](const gchar* s) { return s ? std::string(s) + '\1' : std::string(); };
    const auto plain = [](const gchar* s) { return !s || !*s; };
    std::vector<std::string> keys;
    const std::string artists = text(t->artist) + '\0' + text(t->albumartist) + '\0' +
                                text(t->sort_artist) + '\0' + text(t->sort_albumartist);
    keys.push_back(kAlbumKey + text(t->album) + '\0' + text(t->sort_album) + '\0' + artists + '\0' +
                   text(t->tvshow) + '\0' + (t->compilation ? 'c' : '-'));
    keys.push_back(kArtistKey + artists);
    const std::pair<char, std::pair<const gchar*, const gchar*>> sorted[] = {
        {'t', {t->title, t->sort_title}},       {'a', {t->album, t->sort_album}},
        {'r', {t->artist, t->sort_artist}},     {'g', {t->genre, nullptr}},
        {'c', {t->composer, t->sort_composer}},
    };
    for (const auto& [list, texts] : sorted) {
        if (!plain(texts.second))
            continue;
        const gchar* s = texts.first ? texts.first : "";
        const gchar* next = *s && g_utf8_validate(s, -1, nullptr) ? g_utf8_next_char(s) : s;
        keys.push_back(std::string(1, list) + (texts.first ? "\1" : "") + std::string(s, next));
    }
    return keys;
}

} // namespace

// libgpod walks a whole list to find a track or to append one: an add to a device of tens of
// thousands of tracks would walk it several times. An index finds tracks, and the last node of
// each list is kept: libgpod adds at the head, where it does not walk, and the node then moves
// to the end.
struct Database::Impl {
    Itdb_iTunesDB* db = nullptr;
    std::unordered_map<std::uint64_t, Itdb_Track*> byID;
    GList* tracksTail = nullptr; // the last nodes, null when unknown
    GList* masterTail = nullptr;
    // How many tracks share each of the database's shared entries (see sharedKeys).
    std::unordered_map<std::string, int> shared;

    ~Impl() {
        if (db)
            itdb_free(db);
    }
    Itdb_Track* find(std::uint64_t id) const {
        const auto it = byID.find(id);
        return it == byID.end() ? nullptr : it->second;
    }
    void forgetTails() { tracksTail = masterTail = nullptr; }
    void share(const Itdb_Track* t, int by) {
        for (const std::string& key : sharedKeys(t))
            if ((shared[key] += by) <= 0)
                shared.erase(key);
    }

    static void moveHeadToEnd(GList*& list, GList*& tail) {
        GList* node = list;
        if (!node)
            return;
        if (!tail || tail == node)
            tail = g_list_last(list);
        while (tail->next)
            tail = tail->next;
        if (tail == node)
            return;
        list = node->next;
        list->prev = nullptr;
        node->next = nullptr;
        node->prev = tail;
        tail->next = node;
        tail = node;
    }
};

Database::Database(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    path_ = str(impl_->db->filename);
}

Database::~Database() = default;

std::unique_ptr<Database> Database::open(const std::string& mountpoint, std::string* error) {
    GError* err = nullptr;
    auto impl = std::make_unique<Impl>();
    impl->db = itdb_parse(mountpoint.c_str(), &err);
    if (!impl->db) {
        *error = takeError(err);
        return nullptr;
    }
    if (err)
        g_error_free(err);
    if (!itdb_playlist_mpl(impl->db)) {
        *error = "the database has no master playlist";
        return nullptr;
    }
    for (GList* l = impl->db->tracks; l; l = l->next) {
        auto* t = static_cast<Itdb_Track*>(l->data);
        impl->byID.emplace(t->dbid, t);
        impl->share(t, 1);
    }
    return std::unique_ptr<Database>(new Database(std::move(impl)));
}

std::string Database::name() const {
    return str(itdb_playlist_mpl(impl_->db)->name);
}

bool Database::playsVideo() const {
    // A player that does not say its model (no SysInfo, as GNUpod leaves it) is judged as the
    // model conversions aim at when none is known, so what is converted for it is taken.
    const Itdb_IpodInfo* info = itdb_device_get_ipod_info(impl_->db->device);
    if (!info || info->ipod_generation == ITDB_IPOD_GENERATION_UNKNOWN)
        return true;
    return itdb_device_supports_video(impl_->db->device);
}

bool Database::readsBooks() const {
    const Itdb_IpodInfo* info = itdb_device_get_ipod_info(impl_->db->device);
    if (!info)
        return false;
    switch (info->ipod_generation) {
    case ITDB_IPOD_GENERATION_TOUCH_1:
    case ITDB_IPOD_GENERATION_TOUCH_2:
    case ITDB_IPOD_GENERATION_TOUCH_3:
    case ITDB_IPOD_GENERATION_TOUCH_4:
    case ITDB_IPOD_GENERATION_IPHONE_1:
    case ITDB_IPOD_GENERATION_IPHONE_2:
    case ITDB_IPOD_GENERATION_IPHONE_3:
    case ITDB_IPOD_GENERATION_IPHONE_4:
    case ITDB_IPOD_GENERATION_IPAD_1:
        return true;
    default:
        return false;
    }
}

namespace {

// The track's file below the mount point, with slashes; empty when it names none.
std::string fsPath(const Itdb_Track* t) {
    if (!t->ipod_path)
        return {};
    gchar* path = g_strdup(t->ipod_path);
    itdb_filename_ipod2fs(path);
    std::string out = str(path);
    g_free(path);
    return out;
}

Track toTrack(const Itdb_Track* t) {
    Track r;
    r.id = t->dbid;
    r.title = str(t->title);
    r.artist = str(t->artist);
    r.album = str(t->album);
    r.composer = str(t->composer);
    r.genre = str(t->genre);
    r.show = str(t->tvshow);
    r.description = str(t->description);
    r.albumArtist = str(t->albumartist);
    r.comment = str(t->comment);
    r.compilation = t->compilation != 0;
    r.discNumber = t->cd_nr;
    r.year = t->year;
    r.season = static_cast<int>(t->season_nr);
    r.rating = static_cast<int>(t->rating);
    r.playCount = static_cast<int>(t->playcount);
    r.trackNumber = t->track_nr;
    r.durationMs = t->tracklen;
    r.released = t->time_released;
    r.mediaType = t->mediatype;
    r.size = t->size;
    r.path = fsPath(t);
    return r;
}

} // namespace

std::vector<Track> Database::tracks() const {
    std::vector<Track> out;
    for (GList* l = impl_->db->tracks; l; l = l->next)
        out.push_back(toTrack(static_cast<const Itdb_Track*>(l->data)));
    return out;
}

std::vector<std::string> Database::trackPaths() const {
    std::vector<std::string> out;
    for (GList* l = impl_->db->tracks; l; l = l->next)
        if (std::string path = fsPath(static_cast<const Itdb_Track*>(l->data)); !path.empty())
            out.push_back(std::move(path));
    return out;
}

std::optional<Track> Database::track(std::uint64_t id) const {
    const Itdb_Track* t = impl_->find(id);
    return t ? std::optional(toTrack(t)) : std::nullopt;
}

std::vector<Playlist> Database::playlists(bool withMembers) const {
    std::vector<Playlist> out;
    for (GList* l = impl_->db->playlists; l; l = l->next) {
        auto* p = static_cast<Itdb_Playlist*>(l->data);
        Playlist r;
        r.id = p->id;
        r.name = str(p->name);
        r.master = itdb_playlist_is_mpl(p);
        r.podcasts = itdb_playlist_is_podcasts(p);
        for (GList* m = withMembers ? p->members : nullptr; m; m = m->next)
            r.members.push_back(static_cast<Itdb_Track*>(m->data)->dbid);
        out.push_back(std::move(r));
    }
    return out;
}

std::string Database::musicFolder() const {
    gchar* folder = itdb_get_music_dir(itdb_get_mountpoint(impl_->db));
    std::string out = folder ? str(folder) : std::string();
    g_free(folder);
    return out;
}

// The model's own count; the reader's answer otherwise counts the folders that are there.
int Database::musicFolderCount() const {
    const Itdb_IpodInfo* info = itdb_device_get_ipod_info(impl_->db->device);
    if (info && info->musicdirs > 0)
        return int(info->musicdirs);
    const int count = itdb_musicdirs_number(impl_->db);
    return count > 0 ? count : 20;
}

std::string Database::destinationFor(const std::string& source, std::string* error) const {
    Itdb_Track* probe = itdb_track_new();
    probe->itdb = impl_->db;
    GError* err = nullptr;
    gchar* dest =
        itdb_cp_get_dest_filename(probe, itdb_get_mountpoint(impl_->db), source.c_str(), &err);
    probe->itdb = nullptr;
    itdb_track_free(probe);
    if (!dest) {
        *error = takeError(err);
        return {};
    }
    std::string out = str(dest);
    g_free(dest);
    return out;
}

std::uint64_t Database::addTrack(const Track& fields, const std::string& file,
                                 const std::vector<std::uint64_t>& playlists) {
    Itdb_iTunesDB* db = impl_->db;
    Itdb_Track* t = itdb_track_new();
    copyFields(fields, t);
    t->size = static_cast<guint32>(fields.size);
    t->transferred = TRUE;
    t->time_added = t->time_modified = std::time(nullptr);
    const std::string::size_type dot = file.rfind('.');
    set(t->filetype, dot == std::string::npos ? std::string() : file.substr(dot + 1));
    // The path on the device is relative to the mount point, ":" separated.
    const std::string mount = str(itdb_get_mountpoint(db));
    std::string relative = file.substr(mount.size());
    gchar* ipod = g_strdup(relative.c_str());
    itdb_filename_fs2ipod(ipod);
    g_free(t->ipod_path);
    t->ipod_path = ipod;
    std::random_device random;
    std::uint64_t id = 0;
    while (id == 0 || impl_->find(id))
        id = (std::uint64_t(random()) << 32) | random();
    t->dbid = t->dbid2 = id;
    itdb_track_add(db, t, 0);
    Impl::moveHeadToEnd(db->tracks, impl_->tracksTail);
    Itdb_Playlist* master = itdb_playlist_mpl(db);
    itdb_playlist_add_track(master, t, 0);
    Impl::moveHeadToEnd(master->members, impl_->masterTail);
    impl_->byID.emplace(id, t);
    impl_->share(t, 1);
    for (std::uint64_t pl : playlists)
        if (Itdb_Playlist* p = itdb_playlist_by_id(db, pl); p && !itdb_playlist_is_mpl(p))
            itdb_playlist_add_track(p, t, -1);
    return id;
}

std::uint64_t Database::bytesToAdd(const Track& fields, const std::string& file,
                                   std::size_t playlists) const {
    // The sizes libgpod writes: a track record of 584 bytes with its five sort-index entries
    // (each list written twice), a string record of 40 bytes before its UTF-16 text, 120 bytes
    // per playlist entry, twice; an album entry of 88 bytes with its name and artist, an artist
    // entry of 80 with the name; 12 bytes, twice, per first letter in each sorted list; and
    // the indexes' own headers, once the first track arrives.
    constexpr std::uint64_t kTrack = 864, kString = 40, kPlaylistEntry = 2 * 120, kAlbumEntry = 88,
                            kArtistEntry = 80, kLetter = 2 * 12, kFirstTrack = 1120;
    const auto text = [](const std::string& utf8) -> std::uint64_t {
        if (utf8.empty())
            return 0;
        glong units = 0;
        gunichar2* wide = g_utf8_to_utf16(utf8.c_str(), -1, nullptr, &units, nullptr);
        g_free(wide);
        // Text that is not UTF-8 is counted at its most.
        return kString + 2 * (wide ? std::uint64_t(units) : std::uint64_t(utf8.size()));
    };
    Itdb_Track* probe = itdb_track_new();
    copyFields(fields, probe);
    std::uint64_t bytes = kTrack + kPlaylistEntry * playlists;
    for (const std::string* s :
         {&fields.title, &fields.artist, &fields.album, &fields.composer, &fields.genre,
          &fields.show, &fields.description, &fields.albumArtist, &fields.comment})
        bytes += text(*s);
    const std::string mount = str(itdb_get_mountpoint(impl_->db));
    const std::string::size_type dot = file.rfind('.');
    bytes += text(file.size() > mount.size() ? file.substr(mount.size()) : file);
    bytes += text(dot == std::string::npos ? std::string() : file.substr(dot + 1));
    for (const std::string& key : sharedKeys(probe)) {
        if (impl_->shared.contains(key))
            continue;
        switch (key.front()) {
        case kAlbumKey:
            bytes +=
                kAlbumEntry + text(fields.album) + text(fields.artist) + text(fields.albumArtist);
            break;
        case kArtistKey:
            bytes += kArtistEntry + text(fields.artist) + text(fields.albumArtist);
            break;
        default:
            bytes += kLetter;
        }
    }
    itdb_track_free(probe);
    if (!impl_->db->tracks)
        bytes += kFirstTrack;
    // A little over, for records of kinds of tracks these sizes were not taken from.
    return bytes + bytes / 32;
}

bool Database::modifyTrack(const Track& fields) {
    Itdb_Track* t = impl_->find(fields.id);
    if (!t)
        return false;
    impl_->share(t, -1);
    copyFields(fields, t);
    impl_->share(t, 1);
    t->time_modified = std::time(nullptr);
    return true;
}

bool Database::removeTrack(std::uint64_t id) {
    Itdb_Track* t = impl_->find(id);
    if (!t)
        return false;
    impl_->byID.erase(id);
    impl_->share(t, -1);
    impl_->forgetTails();
    for (GList* l = impl_->db->playlists; l; l = l->next)
        itdb_playlist_remove_track(static_cast<Itdb_Playlist*>(l->data), t);
    itdb_track_remove(t);
    return true;
}

void Database::removeTracks(const std::vector<std::uint64_t>& ids) {
    std::unordered_set<Itdb_Track*> gone;
    for (std::uint64_t id : ids)
        if (Itdb_Track* t = impl_->find(id)) {
            gone.insert(t);
            impl_->byID.erase(id);
            impl_->share(t, -1);
        }
    if (gone.empty())
        return;
    impl_->forgetTails();
    // One walk of each list, whatever the count.
    const auto without = [&gone](GList* list) {
        for (GList* node = list; node;) {
            GList* next = node->next;
            if (gone.contains(static_cast<Itdb_Track*>(node->data)))
                list = g_list_delete_link(list, node);
            node = next;
        }
        return list;
    };
    for (GList* l = impl_->db->playlists; l; l = l->next) {
        auto* p = static_cast<Itdb_Playlist*>(l->data);
        p->members = without(p->members);
        p->num = static_cast<gint>(g_list_length(p->members));
    }
    impl_->db->tracks = without(impl_->db->tracks);
    for (Itdb_Track* t : gone)
        itdb_track_free(t);
}

bool Database::playlistHolds(std::uint64_t playlist, std::uint64_t track) const {
    Itdb_Playlist* p = itdb_playlist_by_id(impl_->db, playlist);
    Itdb_Track* t = impl_->find(track);
    return p && t && (itdb_playlist_is_mpl(p) || itdb_playlist_contains_track(p, t));
}

bool Database::removeFromPlaylist(std::uint64_t playlist, std::uint64_t track) {
    Itdb_Playlist* p = itdb_playlist_by_id(impl_->db, playlist);
    Itdb_Track* t = impl_->find(track);
    if (!p || !t || itdb_playlist_is_mpl(p) || !itdb_playlist_contains_track(p, t))
        return false;
    itdb_playlist_remove_track(p, t);
    return true;
}

std::uint64_t Database::addPlaylist(const std::string& name) {
    Itdb_Playlist* p = itdb_playlist_new(name.c_str(), FALSE);
    itdb_playlist_add(impl_->db, p, -1);
    std::random_device random;
    while (p->id == 0 || itdb_playlist_by_id(impl_->db, p->id) != p)
        p->id = (std::uint64_t(random()) << 32) | random();
    return p->id;
}

bool Database::renamePlaylist(std::uint64_t id, const std::string& name) {
    Itdb_Playlist* p = itdb_playlist_by_id(impl_->db, id);
    if (!p || itdb_playlist_is_mpl(p))
        return false;
    set(p->name, name);
    return true;
}

bool Database::removePlaylist(std::uint64_t id) {
    Itdb_Playlist* p = itdb_playlist_by_id(impl_->db, id);
    if (!p || itdb_playlist_is_mpl(p))
        return false;
    itdb_playlist_remove(p);
    return true;
}

namespace {

// The errno behind a file error of glib's, or 0.
int errnoOf(const GError* error) {
    if (!error || error->domain != G_FILE_ERROR)
        return 0;
    switch (error->code) {
    case G_FILE_ERROR_NOSPC:
        return ENOSPC;
    case G_FILE_ERROR_NAMETOOLONG:
        return ENAMETOOLONG;
    case G_FILE_ERROR_ACCES:
        return EACCES;
    case G_FILE_ERROR_PERM:
        return EPERM;
    case G_FILE_ERROR_ROFS:
        return EROFS;
    case G_FILE_ERROR_IO:
        return EIO;
    case G_FILE_ERROR_NODEV:
        return ENODEV;
    case G_FILE_ERROR_NXIO:
        return ENXIO;
    default:
        return 0;
    }
}

} // namespace

bool Database::write(const std::string& file, std::string* error, int* cause) {
    impl_->forgetTails();
    TrackNodes index{&impl_->db->tracks, {}};
    index.nodes.reserve(g_list_length(impl_->db->tracks));
    for (GList* l = impl_->db->tracks; l; l = l->next)
        index.nodes.emplace(l->data, l);
    GError* err = nullptr;
    writingDatabase = true;
    trackNodes = &index;
    const bool ok = itdb_write_file(impl_->db, file.c_str(), &err);
    trackNodes = nullptr;
    writingDatabase = false;
    // itdb_write_file takes the file it wrote as the database's name; keep the real one.
    g_free(impl_->db->filename);
    impl_->db->filename = g_strdup(path_.c_str());
    if (!ok && cause)
        *cause = errnoOf(err);
    if (!ok)
        *error = takeError(err);
    else if (err)
        g_error_free(err);
    return ok;
}

} // namespace velmora::medialibrary::gpod
