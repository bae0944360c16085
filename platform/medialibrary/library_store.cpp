/*
 * Stores the media library in an SQLite database: tracks with their pictures, playlists with their
 * members, and settings. Reads and writes of tracks are driven by the trackFields() table. Its
 * stored fields give the column list, the bind indexes and the member each column fills, so
 * selectTracks and writeTrack stay in the same order. The library playlist holds every track, and
 * category playlists hold tracks by their kind column. User playlists hold rows in
 * playlist_tracks, ordered by position. Track and playlist IDs are random 64-bit values, checked
 * for uniqueness before use; lookups match the uppercased form a caller gives. open must succeed
 * before any other call, since every statement runs on db_.
 */
#include "platform/medialibrary/library_store.h"

#include "platform/medialibrary/track_fields.h"

#include <QFile>
#include <QRandomGenerator>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::medialibrary {

namespace {

using FileIdentity = std::pair<dev_t, ino_t>;

// Device and inode number identify a file whatever path reaches it. A failed stat, for example on
// a missing file, gives nullopt.
std::optional<FileIdentity> fileIdentity(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

// Every statement is IF NOT EXISTS, so open can run the schema on each start. The cascades take
// effect only because open turns foreign_keys on. release_ms may be NULL, which stands for an
// invalid date. playlist_tracks is keyed by position rather than track, so one list can hold a
// track twice.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS tracks(
    id INTEGER PRIMARY KEY, pid TEXT NOT NULL UNIQUE, name TEXT NOT NULL DEFAULT '',
    duration_ms INTEGER NOT NULL DEFAULT 0, artist TEXT NOT NULL DEFAULT '',
    album TEXT NOT NULL DEFAULT '', composer TEXT NOT NULL DEFAULT '',
    genre TEXT NOT NULL DEFAULT '', year INTEGER NOT NULL DEFAULT 0,
    show TEXT NOT NULL DEFAULT '', release_ms INTEGER, description TEXT NOT NULL DEFAULT '',
    season INTEGER NOT NULL DEFAULT 0, rating INTEGER NOT NULL DEFAULT 0,
    rating_kind TEXT NOT NULL DEFAULT 'computed', played_count INTEGER NOT NULL DEFAULT 0,
    track_number INTEGER NOT NULL DEFAULT 0, kind TEXT NOT NULL, location TEXT NOT NULL,
    size INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS tracks_kind ON tracks(kind);
CREATE TABLE IF NOT EXISTS artworks(
    track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
    position INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(track_id, position));
CREATE TABLE IF NOT EXISTS playlists(
    id INTEGER PRIMARY KEY, pid TEXT NOT NULL UNIQUE, name TEXT NOT NULL, kind TEXT NOT NULL,
    parent_id INTEGER REFERENCES playlists(id) ON DELETE CASCADE);
CREATE TABLE IF NOT EXISTS playlist_tracks(
    playlist_id INTEGER NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
    PRIMARY KEY(playlist_id, position));
CREATE INDEX IF NOT EXISTS playlist_tracks_track ON playlist_tracks(track_id);
)sql";

// The stored fields of the table, in its order.
std::vector<const TrackField*> storedFields() {
    // Only fields with a column are stored; their order here fixes each bind index and result
    // column used elsewhere.
    std::vector<const TrackField*> out;
    for (const TrackField& field : trackFields())
        if (field.column)
            out.push_back(&field);
    return out;
}

// "t.id" and every stored column, each with the prefix.
QByteArray trackColumns() {
    // With t.id at column 0, stored field i is read from column i + 1, which is how selectTracks
    // indexes rows.
    QByteArray out = "t.id";
    for (const TrackField* field : storedFields())
        out += QByteArray(", t.") + field->column;
    return out;
}

// The statement that inserts a track or, with its row ID last, updates one.
QByteArray writeStatement(bool update) {
    // Example with two hypothetical columns name and artist. The insert is "INSERT INTO
    // tracks(name, artist) VALUES(?1, ?2)". The update is "UPDATE tracks SET name = ?1, artist =
    // ?2 WHERE id = ?3".
    const std::vector<const TrackField*> fields = storedFields();
    QByteArray columns, values, pairs;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const QByteArray n = "?" + QByteArray::number(qulonglong(i + 1));
        const QByteArray sep = i ? ", " : "";
        columns += sep + fields[i]->column;
        values += sep + n;
        pairs += sep + fields[i]->column + " = " + n;
    }
    if (update)
        return "UPDATE tracks SET " + pairs + " WHERE id = ?" +
               QByteArray::number(qulonglong(fields.size() + 1));
    return "INSERT INTO tracks(" + columns + ") VALUES(" + values + ")";
}

// The key of the settings row. When the row is missing, copyFilesToMediaFolder answers true.
const char* const kCopyFilesKey = "copy files to the media folder when adding";

} // namespace

// Owns one prepared statement and finalizes it on destruction. When preparing fails, stmt is null
// and the object tests false, so callers check it before stepping.
struct LibraryStore::Statement {
    Statement(sqlite3* db, const QByteArray& sql) {
        if (sqlite3_prepare_v2(db, sql.constData(), static_cast<int>(sql.size()), &stmt, nullptr) !=
            SQLITE_OK)
            stmt = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return stmt != nullptr; }

    void bind(int i, const QString& v) {
        // SQLITE_TRANSIENT makes SQLite copy the text, because utf8 is destroyed when bind
        // returns.
        const QByteArray utf8 = v.toUtf8();
        sqlite3_bind_text(stmt, i, utf8.constData(), static_cast<int>(utf8.size()),
                          SQLITE_TRANSIENT);
    }
    void bind(int i, qint64 v) { sqlite3_bind_int64(stmt, i, v); }
    void bind(int i, const QByteArray& v) {
        sqlite3_bind_blob(stmt, i, v.constData(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void bindNull(int i) { sqlite3_bind_null(stmt, i); }
    int step() { return sqlite3_step(stmt); }
    bool run() { return step() == SQLITE_DONE; }
    // Clearing the bindings as well lets a reused statement start unbound. Both newPersistentID
    // and the picture loop in addTrack rely on this.
    void reset() {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }

    // The length comes from sqlite3_column_bytes after the text call, so it counts the UTF-8 bytes
    // of the value just fetched.
    QString text(int i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        return QString::fromUtf8(p, sqlite3_column_bytes(stmt, i));
    }
    qint64 integer(int i) { return sqlite3_column_int64(stmt, i); }
    int number(int i) { return sqlite3_column_int(stmt, i); }
    // Used for the nullable release_ms column and for the LEFT JOIN's parent ID.
    bool isNull(int i) { return sqlite3_column_type(stmt, i) == SQLITE_NULL; }
    QByteArray blob(int i) {
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, i)),
                          sqlite3_column_bytes(stmt, i));
    }

    sqlite3_stmt* stmt = nullptr;
};

LibraryStore::~LibraryStore() {
    close();
}

// Any earlier connection is closed first. NOMUTEX leaves the connection unserialized, so it must
// not be used from two threads at once.
Status LibraryStore::open(const QString& path) {
    close();
    if (sqlite3_open_v2(path.toUtf8().constData(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // The message is taken before close, because close nulls db_ and the text would be lost.
        // sqlite3_open_v2 can hand back a handle even on failure, and close releases it.
        Status s = lastError(QStringLiteral("cannot open the library"));
        close();
        return s;
    }
    // Waits up to 5000 ms for a lock held by another connection before a statement fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    Status s = exec("PRAGMA foreign_keys = ON");
    if (s)
        s = transaction([this]() -> Status {
            if (Status e = exec(kSchema); !e)
                return e;
            if (Status e = ensurePlaylist(kLibraryPlaylistKind); !e)
                return e;
            for (const QString& kind : categoryKinds())
                if (Status e = ensurePlaylist(kind); !e)
                    return e;
            return {};
        });
    if (!s)
        close();
    return s;
}

void LibraryStore::close() {
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

// sqlite3_exec runs every statement in sql, which lets the whole schema go in one call.
Status LibraryStore::exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return lastError(QStringLiteral("library database"));
    return {};
}

// With no connection there is no SQLite message, so a fixed text stands in.
Status LibraryStore::lastError(const QString& what) {
    return Status::failure(what + QStringLiteral(": ") +
                           QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : "out of memory"));
}

// A savepoint nests inside any transaction a caller already holds. On failure it rolls back to the
// savepoint and then releases it, so the savepoint never lingers. Errors from those two steps are
// ignored, and the first error is answered. A failed RELEASE also takes the rollback path.
Status LibraryStore::transaction(const std::function<Status()>& work) {
    if (Status s = exec("SAVEPOINT work"); !s)
        return s;
    Status s = work();
    if (s)
        s = exec("RELEASE work");
    if (!s) {
        exec("ROLLBACK TO work");
        exec("RELEASE work");
    }
    return s;
}

// nullopt both when the key has no row and when the statement cannot be prepared.
std::optional<QString> LibraryStore::setting(const char* key) {
    Statement q(db_, "SELECT value FROM settings WHERE key = ?1");
    q.bind(1, QString::fromUtf8(key));
    if (q && q.step() == SQLITE_ROW)
        return q.text(0);
    return std::nullopt;
}

// An upsert: a new key is inserted, and an existing key has its value replaced.
Status LibraryStore::setSetting(const char* key, const QString& value) {
    Statement q(db_, "INSERT INTO settings(key, value) VALUES(?1, ?2) "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    q.bind(1, QString::fromUtf8(key));
    q.bind(2, value);
    if (!q || !q.run())
        return lastError(QStringLiteral("cannot save a setting"));
    return {};
}

bool LibraryStore::copyFilesToMediaFolder() {
    // Only the stored text "0" turns copying off; a missing row or any other value keeps it on.
    return setting(kCopyFilesKey).value_or(QStringLiteral("1")) != QLatin1String("0");
}

Status LibraryStore::setCopyFilesToMediaFolder(bool on) {
    return setSetting(kCopyFilesKey, on ? QStringLiteral("1") : QStringLiteral("0"));
}

Result<QString> LibraryStore::newPersistentID(const char* table) {
    // table is spliced into the SQL text, so it must be one of the fixed table names passed here.
    const QByteArray sql = QByteArray("SELECT 1 FROM ") + table + " WHERE pid = ?1";
    Statement q(db_, sql);
    if (!q)
        return Result<QString>::failure(lastError(QStringLiteral("library database")).error);
    // Each round draws a fresh ID and checks it. SQLITE_DONE means no row has it, and SQLITE_ROW
    // means it is taken, so another is drawn.
    for (;;) {
        const QString pid = formatPersistentID(QRandomGenerator::system()->generate64());
        q.reset();
        q.bind(1, pid);
        // Only a taken ID tries again: any other answer (locked, corrupt, full) would repeat.
        const int rc = q.step();
        if (rc == SQLITE_DONE)
            return Result<QString>::of(pid);
        if (rc != SQLITE_ROW)
            return Result<QString>::failure(lastError(QStringLiteral("library database")).error);
    }
}

// Matches the uppercased form of the given ID. nullopt covers both "no such row" and a statement
// that failed.
std::optional<qint64> LibraryStore::rowID(const char* table, const QString& persistentID) {
    const QByteArray sql = QByteArray("SELECT id FROM ") + table + " WHERE pid = ?1";
    Statement q(db_, sql);
    q.bind(1, persistentID.toUpper());
    if (q && q.step() == SQLITE_ROW)
        return q.integer(0);
    return std::nullopt;
}

// Creates at most one playlist per kind, so repeated opens add none. The library kind is named
// "Library"; a category is named by its kind.
Status LibraryStore::ensurePlaylist(const QString& kind) {
    Statement find(db_, "SELECT 1 FROM playlists WHERE kind = ?1");
    find.bind(1, kind);
    if (find && find.step() == SQLITE_ROW)
        return {};
    const Result<QString> pid = newPersistentID("playlists");
    if (!pid)
        return Status::failure(pid.error);
    Statement insert(db_, "INSERT INTO playlists(pid, name, kind) VALUES(?1, ?2, ?3)");
    insert.bind(1, *pid.value);
    insert.bind(2, kind == kLibraryPlaylistKind ? QStringLiteral("Library") : kind);
    insert.bind(3, kind);
    if (!insert || !insert.run())
        return lastError(QStringLiteral("cannot create a playlist"));
    return {};
}

namespace {

// Library playlist first, categories in their order, then the rest as made.
const char* const kPlaylistOrder =
    " ORDER BY CASE p.kind WHEN 'kSpL' THEN 0 WHEN 'Music' THEN 1 WHEN 'Movies' THEN 2 "
    "WHEN 'TV Shows' THEN 3 WHEN 'Podcasts' THEN 4 WHEN 'Books' THEN 5 WHEN 'iTunes U' THEN 6 "
    "ELSE 7 END, p.id";

} // namespace

// Parent ID is empty for top-level lists. A statement that fails to prepare yields an empty list,
// not an error.
QList<PlaylistInfo> LibraryStore::playlists() {
    QList<PlaylistInfo> out;
    Statement q(db_, QByteArray("SELECT p.pid, p.name, p.kind, parent.pid FROM playlists p "
                                "LEFT JOIN playlists parent ON parent.id = p.parent_id") +
                         kPlaylistOrder);
    while (q && q.step() == SQLITE_ROW)
        out.append({q.text(0), q.text(1), q.text(2), q.isNull(3) ? QString() : q.text(3), {}});
    return out;
}

std::optional<PlaylistInfo> LibraryStore::playlist(const QString& persistentID) {
    Statement q(db_, "SELECT p.pid, p.name, p.kind, parent.pid FROM playlists p "
                     "LEFT JOIN playlists parent ON parent.id = p.parent_id WHERE p.pid = ?1");
    q.bind(1, persistentID.toUpper());
    if (q && q.step() == SQLITE_ROW)
        return PlaylistInfo{
            q.text(0), q.text(1), q.text(2), q.isNull(3) ? QString() : q.text(3), {}};
    return std::nullopt;
}

QString LibraryStore::categoryPlaylistID(const QString& kind) {
    Statement q(db_, "SELECT pid FROM playlists WHERE kind = ?1");
    q.bind(1, kind);
    if (q && q.step() == SQLITE_ROW)
        return q.text(0);
    return {};
}

QString LibraryStore::libraryPlaylistID() {
    return categoryPlaylistID(kLibraryPlaylistKind);
}

// Three cases. The library playlist selects every track by row ID, with the always-true "1" and no
// binding. A category selects tracks of its kind. Any other list joins its members in position
// order.
Result<QList<TrackInfo>> LibraryStore::tracks(const QString& playlistID) {
    const std::optional<PlaylistInfo> list = playlist(playlistID);
    if (!list)
        return Result<QList<TrackInfo>>::failure(
            QStringLiteral("no playlist \"%1\"").arg(playlistID));
    if (list->specialKind == kLibraryPlaylistKind)
        return selectTracks("tracks t", "1", "t.id", {});
    if (isCategoryKind(list->specialKind))
        return selectTracks("tracks t", "t.kind = ?1", "t.id", list->specialKind);
    return selectTracks("playlist_tracks m JOIN playlists p ON p.id = m.playlist_id "
                        "JOIN tracks t ON t.id = m.track_id",
                        "p.pid = ?1", "m.position", list->persistentID);
}

std::optional<TrackInfo> LibraryStore::track(const QString& persistentID) {
    Result<QList<TrackInfo>> found =
        selectTracks("tracks t", "t.pid = ?1", "t.id", persistentID.toUpper());
    if (!found || found.value->isEmpty())
        return std::nullopt;
    return found.value->front();
}

// When holdsByKind answers, that answer decides; otherwise membership is looked up in
// playlist_tracks by both IDs.
std::optional<TrackInfo> LibraryStore::trackIn(const QString& playlistID, const QString& trackID) {
    const std::optional<PlaylistInfo> list = playlist(playlistID);
    if (!list)
        return std::nullopt;
    std::optional<TrackInfo> found = track(trackID);
    if (!found)
        return std::nullopt;
    if (const std::optional<bool> held = holdsByKind(*list, *found))
        return *held ? found : std::nullopt;
    Statement q(db_, "SELECT 1 FROM playlist_tracks m JOIN playlists p ON p.id = m.playlist_id "
                     "JOIN tracks t ON t.id = m.track_id WHERE p.pid = ?1 AND t.pid = ?2");
    q.bind(1, list->persistentID);
    q.bind(2, found->persistentID);
    return q && q.step() == SQLITE_ROW ? found : std::nullopt;
}

// An exact stored path is checked first. Failing that, every distinct stored location is stat'ed
// and compared by device and inode. Example: "/music/a.mp3" is held when a track's location is a
// linked folder's path to the same inode. A location that cannot be stat'ed is not held.
bool LibraryStore::holdsLocation(const QString& location) {
    Statement q(db_, "SELECT 1 FROM tracks WHERE location = ?1 LIMIT 1");
    q.bind(1, location);
    if (!q)
        return false;
    if (q.step() == SQLITE_ROW)
        return true;
    // Another path may reach the same file: a linked folder, a hard link.
    const std::optional<FileIdentity> wanted = fileIdentity(location);
    if (!wanted)
        return false;
    Statement all(db_, "SELECT DISTINCT location FROM tracks");
    if (!all)
        return false;
    while (all.step() == SQLITE_ROW)
        if (fileIdentity(all.text(0)) == wanted)
            return true;
    return false;
}

// One query for the rows and one for their pictures, over the same selection.
Result<QList<TrackInfo>> LibraryStore::selectTracks(const char* from, const char* where,
                                                    const char* order, const QString& key) {
    using R = Result<QList<TrackInfo>>;
    // from and where are spliced raw into both queries, with ?1 as their only placeholder. The
    // pictures query reuses them so it sees the same tracks. Its GROUP BY collapses the repeat
    // rows a join makes when a playlist holds a track twice.
    const QByteArray f(from), w(where);
    // Computed once per process, since trackFields() does not change between calls.
    static const QByteArray columns = trackColumns();
    static const std::vector<const TrackField*> fields = storedFields();
    Statement rows(db_, "SELECT " + columns + " FROM " + f + " WHERE " + w + " ORDER BY " + order);
    Statement pictures(db_, "SELECT a.track_id, a.data FROM " + f +
                                " JOIN artworks a ON a.track_id = t.id WHERE " + w +
                                " GROUP BY a.track_id, a.position ORDER BY a.track_id, a.position");
    if (!rows || !pictures)
        return R::failure(lastError(QStringLiteral("cannot list tracks")).error);
    // A null key binds nothing, which the library case needs. An empty but non-null string would
    // still be bound.
    if (!key.isNull()) {
        rows.bind(1, key);
        pictures.bind(1, key);
    }
    QList<TrackInfo> out;
    // (row ID, index in out), sorted afterwards; a playlist may hold a track twice.
    std::vector<std::pair<qint64, qsizetype>> byRow;
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW) {
        TrackInfo t;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const int c = static_cast<int>(i + 1);
            // Each column is read through the member's type. A NULL date leaves the member
            // default-constructed, that is invalid.
            std::visit(Overloaded{
                           [&](QString TrackInfo::*m) { t.*m = rows.text(c); },
                           [&](int TrackInfo::*m) { t.*m = rows.number(c); },
                           [&](qint64 TrackInfo::*m) { t.*m = rows.integer(c); },
                           [&](QDateTime TrackInfo::*m) {
                               if (!rows.isNull(c))
                                   t.*m = QDateTime::fromMSecsSinceEpoch(rows.integer(c), Qt::UTC);
                           },
                       },
                       fields[i]->member);
        }
        // The display time is derived from durationMs each time and is not stored.
        t.time = formatTime(t.durationMs);
        byRow.emplace_back(rows.integer(0), out.size());
        out.append(std::move(t));
    }
    if (rc != SQLITE_DONE)
        return R::failure(lastError(QStringLiteral("cannot list tracks")).error);
    // Sorting by (row, index) puts a row's copies together. Example: [(7,0),(3,1),(7,2)] becomes
    // [(3,1),(7,0),(7,2)], so a picture of row 7 is appended to both out[0] and out[2].
    std::sort(byRow.begin(), byRow.end());
    // Pictures arrive ordered by position, so each track's artworks keep their stored order.
    while ((rc = pictures.step()) == SQLITE_ROW) {
        const QByteArray data = pictures.blob(1);
        const qint64 row = pictures.integer(0);
        auto at =
            std::lower_bound(byRow.begin(), byRow.end(), std::pair<qint64, qsizetype>(row, 0));
        for (; at != byRow.end() && at->first == row; ++at)
            out[at->second].artworks.append(data);
    }
    if (rc != SQLITE_DONE)
        return R::failure(lastError(QStringLiteral("cannot list pictures")).error);
    return R::of(std::move(out));
}

namespace {

// Applies the fields a caller gave; the rest keep their values.
void apply(const TrackFields& f, TrackInfo& t) {
    // Only fields with an edit member take part; monostate ones are not editable. A value is
    // copied when the caller set it and its type assigns to the member; the is_assignable test
    // drops the other pairs the generic visit would produce.
    for (const TrackField& field : trackFields()) {
        const auto assign = [&](auto edit) {
            std::visit(
                [&](auto member) {
                    if constexpr (std::is_assignable_v<decltype(t.*member)&, decltype(*(f.*edit))>)
                        if (f.*edit)
                            t.*member = *(f.*edit);
                },
                field.member);
        };
        std::visit(Overloaded{[](std::monostate) {}, assign}, field.edit);
    }
    // Runs after the loop, so it overrides any plain copy of rating. Values are clamped, for
    // example 150 to 100 and -5 to 0. The rating is marked as set by the user.
    if (f.rating) {
        t.rating = std::clamp(*f.rating, 0, 100);
        t.ratingKind = QStringLiteral("user");
    }
}

} // namespace

void applyFields(const TrackFields& fields, TrackInfo& track) {
    apply(fields, track);
}

// With a row, the update binds the row ID last, at fields.size() + 1; without one, a new row is
// inserted. An empty rating kind is stored as "computed", the column's default, and an invalid
// date is stored as NULL.
Status LibraryStore::writeTrack(const TrackInfo& t, std::optional<qint64> row) {
    static const QByteArray insertSql = writeStatement(false), updateSql = writeStatement(true);
    static const std::vector<const TrackField*> fields = storedFields();
    Statement q(db_, row ? updateSql : insertSql);
    if (!q)
        return lastError(QStringLiteral("cannot save a track"));
    TrackInfo stored = t;
    if (stored.ratingKind.isEmpty())
        stored.ratingKind = QStringLiteral("computed");
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const int n = static_cast<int>(i + 1);
        std::visit(Overloaded{
                       [&](QString TrackInfo::*m) { q.bind(n, stored.*m); },
                       [&](int TrackInfo::*m) { q.bind(n, qint64(stored.*m)); },
                       [&](qint64 TrackInfo::*m) { q.bind(n, stored.*m); },
                       [&](QDateTime TrackInfo::*m) {
                           if ((stored.*m).isValid())
                               q.bind(n, (stored.*m).toMSecsSinceEpoch());
                           else
                               q.bindNull(n);
                       },
                   },
                   fields[i]->member);
    }
    if (row)
        q.bind(static_cast<int>(fields.size() + 1), *row);
    if (!q.run())
        return lastError(QStringLiteral("cannot save a track"));
    return {};
}

// The track's kind must be a category kind. The playlist is optional, and a folder is refused as
// no playlist. The ID is drawn before the savepoint, and the track, its pictures and its
// membership are then written together or not at all.
Result<QString> LibraryStore::addTrack(const TrackInfo& track, const QString& playlistID) {
    using R = Result<QString>;
    if (!isCategoryKind(track.kind))
        return R::failure(QStringLiteral("unknown kind \"%1\"").arg(track.kind));
    std::optional<PlaylistInfo> list;
    if (!playlistID.isEmpty()) {
        list = playlist(playlistID);
        if (!list || list->specialKind == kFolderPlaylistKind)
            return R::failure(QStringLiteral("no playlist \"%1\"").arg(playlistID));
    }
    const R pid = newPersistentID("tracks");
    if (!pid)
        return pid;
    TrackInfo t = track;
    t.persistentID = *pid.value;
    Status s = transaction([&]() -> Status {
        if (Status e = writeTrack(t, std::nullopt); !e)
            return e;
        // Valid right after writeTrack's insert on this connection; it is the new row's ID.
        const qint64 row = sqlite3_last_insert_rowid(db_);
        Statement pic(db_, "INSERT INTO artworks(track_id, position, data) VALUES(?1, ?2, ?3)");
        // Pictures take positions 0, 1, 2 in the order of t.artworks.
        for (qsizetype i = 0; i < t.artworks.size(); ++i) {
            pic.reset();
            pic.bind(1, row);
            pic.bind(2, qint64(i));
            pic.bind(3, t.artworks[i]);
            if (!pic || !pic.run())
                return lastError(QStringLiteral("cannot save a picture"));
        }
        // Only user playlists get a membership row, because library and category lists hold tracks
        // by kind. The position is one past the list's highest, or 0 when it is empty: positions
        // 0, 1 and 4 give 5.
        if (list && list->specialKind == kUserPlaylistKind) {
            Statement member(db_, "INSERT INTO playlist_tracks(playlist_id, position, track_id) "
                                  "SELECT p.id, (SELECT COALESCE(MAX(position), -1) + 1 FROM "
                                  "playlist_tracks WHERE playlist_id = p.id), ?2 FROM playlists p "
                                  "WHERE p.pid = ?1");
            member.bind(1, list->persistentID);
            member.bind(2, row);
            if (!member || !member.run())
                return lastError(QStringLiteral("cannot add to the playlist"));
        }
        return {};
    });
    if (!s)
        return R::failure(s.error);
    return pid;
}

// Reads the whole stored track, applies the given fields and writes every stored column back.
// Pictures are not touched. The kind is checked here because apply copies it unchecked.
Status LibraryStore::modifyTrack(const QString& persistentID, const TrackFields& fields) {
    const std::optional<qint64> row = rowID("tracks", persistentID);
    std::optional<TrackInfo> t = track(persistentID);
    if (!row || !t)
        return Status::failure(QStringLiteral("no track \"%1\"").arg(persistentID));
    if (fields.kind && !isCategoryKind(*fields.kind))
        return Status::failure(QStringLiteral("unknown kind \"%1\"").arg(*fields.kind));
    apply(fields, *t);
    return writeTrack(*t, row);
}

// The foreign-key cascades remove the track's pictures and its playlist memberships with it.
Status LibraryStore::removeTrack(const QString& persistentID) {
    const std::optional<qint64> row = rowID("tracks", persistentID);
    if (!row)
        return Status::failure(QStringLiteral("no track \"%1\"").arg(persistentID));
    Statement q(db_, "DELETE FROM tracks WHERE id = ?1");
    q.bind(1, *row);
    if (!q || !q.run())
        return lastError(QStringLiteral("cannot remove a track"));
    return {};
}

// Deletes every occurrence of the track in that list, and fails when there was none. Remaining
// positions are not renumbered, so their order holds but numbers may skip.
Status LibraryStore::removeFromPlaylist(const QString& playlistID, const QString& trackID) {
    const std::optional<qint64> list = rowID("playlists", playlistID);
    const std::optional<qint64> row = rowID("tracks", trackID);
    if (!list || !row)
        return Status::failure(
            QStringLiteral("no track \"%1\" in \"%2\"").arg(trackID, playlistID));
    Statement q(db_, "DELETE FROM playlist_tracks WHERE playlist_id = ?1 AND track_id = ?2");
    q.bind(1, *list);
    q.bind(2, *row);
    if (!q || !q.run())
        return lastError(QStringLiteral("cannot remove from the playlist"));
    if (sqlite3_changes(db_) == 0)
        return Status::failure(
            QStringLiteral("no track \"%1\" in \"%2\"").arg(trackID, playlistID));
    return {};
}

// A parent must be a folder playlist, and its row ID is looked up for parent_id. folder decides
// whether the new list is a folder or a user playlist.
Result<QString> LibraryStore::addPlaylist(const QString& name, const QString& parentID,
                                          bool folder) {
    using R = Result<QString>;
    std::optional<qint64> parent;
    if (!parentID.isEmpty()) {
        const std::optional<PlaylistInfo> p = playlist(parentID);
        if (!p || p->specialKind != kFolderPlaylistKind)
            return R::failure(QStringLiteral("no folder \"%1\"").arg(parentID));
        parent = rowID("playlists", parentID);
    }
    const R pid = newPersistentID("playlists");
    if (!pid)
        return pid;
    Statement q(db_, "INSERT INTO playlists(pid, name, kind, parent_id) VALUES(?1, ?2, ?3, ?4)");
    q.bind(1, *pid.value);
    q.bind(2, name);
    q.bind(3, folder ? kFolderPlaylistKind : kUserPlaylistKind);
    if (parent)
        q.bind(4, *parent);
    else
        q.bindNull(4);
    if (!q || !q.run())
        return R::failure(lastError(QStringLiteral("cannot add a playlist")).error);
    return pid;
}

namespace {

// The library and category playlists are excluded, so rename and remove refuse them.
bool isUserMade(const std::optional<PlaylistInfo>& p) {
    return p && (p->specialKind == kUserPlaylistKind || p->specialKind == kFolderPlaylistKind);
}

} // namespace

Status LibraryStore::renamePlaylist(const QString& persistentID, const QString& name) {
    if (!isUserMade(playlist(persistentID)))
        return Status::failure(QStringLiteral("no user playlist \"%1\"").arg(persistentID));
    Statement q(db_, "UPDATE playlists SET name = ?2 WHERE pid = ?1");
    q.bind(1, persistentID.toUpper());
    q.bind(2, name);
    if (!q || !q.run())
        return lastError(QStringLiteral("cannot rename a playlist"));
    return {};
}

Status LibraryStore::removePlaylist(const QString& persistentID) {
    if (!isUserMade(playlist(persistentID)))
        return Status::failure(QStringLiteral("no user playlist \"%1\"").arg(persistentID));
    // Children go with their folder (ON DELETE CASCADE).
    Statement q(db_, "DELETE FROM playlists WHERE pid = ?1");
    // Memberships go with the list, and with every list inside a folder, through the same
    // cascades.
    q.bind(1, persistentID.toUpper());
    if (!q || !q.run())
        return lastError(QStringLiteral("cannot remove a playlist"));
    return {};
}

} // namespace velmora::medialibrary
