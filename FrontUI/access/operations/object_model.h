#pragma once

// Reads of the media library's object model, as the operations look things up: by
// persistent ID in either letter case, first match in enumeration order. A source, playlist
// or track that is not there, or a library that does not answer, gives nothing.

#include "platform/medialibrary/types.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace velmora::access {

bool sameID(const QString& a, const QString& b);

// The last source of kind "kLib".
std::optional<medialibrary::SourceInfo> librarySource();
// The first source whose ID matches.
std::optional<medialibrary::SourceInfo> sourceWithID(const QString& id);

QList<medialibrary::PlaylistInfo> libraryPlaylistsOf(const QString& sourceID);
// The first user playlist that matches, with its file tracks.
std::optional<medialibrary::PlaylistInfo> userPlaylistWithID(const QString& sourceID,
                                                             const QString& playlistID);
// The playlist with its file tracks.
std::optional<medialibrary::PlaylistInfo> withTracks(const QString& sourceID,
                                                     const medialibrary::PlaylistInfo& playlist);
// Whether a library track still refers to the file at path (also when the library cannot
// tell: a file that may be in use is never trashed).
bool libraryHoldsFile(const QString& path);
// Where the service keeps a track's file, also while its addition is staged; empty when the
// source does not hold the track.
QString trackLocation(const QString& sourceID, const QString& trackID);
// A track of the first user playlist that matches, found by its ID without listing the playlist.
std::optional<medialibrary::TrackInfo>
userPlaylistTrack(const QString& sourceID, const QString& playlistID, const QString& trackID);
// {"fileid", "filepath", "fileartwork"}, each only when the track has it, and the track's
// "filerating" and "fileratingkind" ("user" or "computed").
QVariantMap itemRecord(const medialibrary::TrackInfo& track);
// What an item was listed as. Another writer may number its tracks afresh, so an ID alone can
// come to name another track: the file and the title tell it is still the same one.
struct TrackMark {
    QString location;   // empty: not known, not compared
    QStringList titles; // any of them; empty: not compared
};
// Whether any library playlist of the source holds the track, and, given a mark, still as the
// track it was listed as. Given heldAs too, a track numbered afresh is found by its file, and
// heldAs takes the ID the source holds it as.
bool sourceHoldsTrack(const QString& sourceID, const QString& trackID,
                      const TrackMark* listedAs = nullptr, QString* heldAs = nullptr);
// Where an added file is filed: a category decides the kind of what it takes in, so a video
// sent to the source's "Music" category (every library row drops there) goes to its "Movies"
// category when it has one, as a video belongs there; any other destination stays.
QString categoryForAddedFile(const QString& sourceID, const QString& categoryID,
                             const QString& filePath);

} // namespace velmora::access
