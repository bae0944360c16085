#pragma once

// The library's SQLite database: tracks with their pictures, the playlist tree (the library
// playlist, the category playlists, user playlists and folders) and the library's settings.
// Not thread-safe on its own: the service calls it under its lock.

#include "platform/medialibrary/types.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

struct sqlite3;

namespace velmora::medialibrary {

// Applies the fields a caller gave to a track; absent fields keep their values, and a rating
// given becomes the user's.
void applyFields(const TrackFields& fields, TrackInfo& track);

class LibraryStore {
public:
    LibraryStore() = default;
    ~LibraryStore();
    LibraryStore(const LibraryStore&) = delete;
    LibraryStore& operator=(const LibraryStore&) = delete;

    // Opens (creating when missing) the database and makes sure the library playlist and
    // the category playlists exist.
    Status open(const QString& path);
    void close();
    bool isOpen() const { return db_ != nullptr; }

    // Runs work inside one transaction; it is rolled back when work answers a failure.
    Status transaction(const std::function<Status()>& work);

    bool copyFilesToMediaFolder();
    Status setCopyFilesToMediaFolder(bool on);

    // Every playlist in list order: the library playlist, the categories, then user playlists
    // and folders in the order they were made. Tracks are not filled.
    QList<PlaylistInfo> playlists();
    std::optional<PlaylistInfo> playlist(const QString& persistentID);
    QString libraryPlaylistID();
    QString categoryPlaylistID(const QString& kind);

    // Every track of a playlist, with every property and its pictures, in two queries.
    Result<QList<TrackInfo>> tracks(const QString& playlistID);
    std::optional<TrackInfo> track(const QString& persistentID);
    // One track of a playlist, found by its ID rather than by listing the playlist.
    std::optional<TrackInfo> trackIn(const QString& playlistID, const QString& trackID);
    // Whether any track's file is the one at location.
    bool holdsLocation(const QString& location);

    // Adds a track (its persistentID is made here) and, when playlistID names a user playlist,
    // its membership there. Answers the new persistent ID.
    Result<QString> addTrack(const TrackInfo& track, const QString& playlistID);
    Status modifyTrack(const QString& persistentID, const TrackFields& fields);
    Status removeTrack(const QString& persistentID);
    Status removeFromPlaylist(const QString& playlistID, const QString& trackID);

    Result<QString> addPlaylist(const QString& name, const QString& parentID, bool folder);
    Status renamePlaylist(const QString& persistentID, const QString& name);
    // Removes a user playlist, or a folder with everything under it.
    Status removePlaylist(const QString& persistentID);

private:
    struct Statement;
    Status exec(const char* sql);
    Status lastError(const QString& what);
    std::optional<qint64> rowID(const char* table, const QString& persistentID);
    Result<QString> newPersistentID(const char* table);
    std::optional<QString> setting(const char* key);
    Status setSetting(const char* key, const QString& value);
    Status ensurePlaylist(const QString& kind);
    Result<QList<TrackInfo>> selectTracks(const char* from, const char* where, const char* order,
                                          const QString& key);
    Status writeTrack(const TrackInfo& track, std::optional<qint64> row);

    sqlite3* db_ = nullptr;
};

} // namespace velmora::medialibrary
