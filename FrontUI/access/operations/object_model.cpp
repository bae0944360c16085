/*
 * Looks up sources, playlists and tracks in the shared media library service and turns what it
 * finds into the records the operations hand back. Every lookup goes through service() and
 * compares IDs with sameID, so a null ID never matches and letter case is ignored. An answer of
 * the service with no value becomes nullopt, an empty list or a null string, except in
 * libraryHoldsFile, which takes no answer as held. sourceHoldsTrack builds on libraryPlaylistsOf
 * and withTracks to confirm a track first by its ID and then by its file.
 */
#include "FrontUI/access/operations/object_model.h"

#include "FrontUI/access/shared_data.h"
#include "platform/medialibrary/media_library.h"

#include <algorithm>

namespace velmora::access {

namespace ml = medialibrary;

namespace {

ml::MediaLibrary& service() {
    return ml::MediaLibrary::shared();
}

} // namespace

// Both IDs must be non-null, so two null IDs are not the same; "ab12" matches "AB12".
bool sameID(const QString& a, const QString& b) {
    return !a.isNull() && !b.isNull() && a.toUpper() == b.toUpper();
}

// The loop never stops early and overwrites found at each match, so with two library sources the
// later one in enumeration order wins.
std::optional<ml::SourceInfo> librarySource() {
    std::optional<ml::SourceInfo> found;
    for (const ml::SourceInfo& s : service().sources())
        if (s.kind == ml::kLibrarySourceKind)
            found = s;
    return found;
}

std::optional<ml::SourceInfo> sourceWithID(const QString& id) {
    for (const ml::SourceInfo& s : service().sources())
        if (sameID(s.persistentID, id))
            return s;
    return std::nullopt;
}

QList<ml::PlaylistInfo> libraryPlaylistsOf(const QString& sourceID) {
    // No answer from the service gives an empty list, so callers simply iterate nothing.
    return service().libraryPlaylists(sourceID).value.value_or(QList<ml::PlaylistInfo>());
}

std::optional<ml::PlaylistInfo> withTracks(const QString& sourceID,
                                           const ml::PlaylistInfo& playlist) {
    // Fetches the playlist afresh by its persistent ID; only that ID of the given playlist is
    // used.
    return service().playlist(sourceID, playlist.persistentID).value;
}

std::optional<ml::PlaylistInfo> userPlaylistWithID(const QString& sourceID,
                                                   const QString& playlistID) {
    // Only the first matching playlist is tried: if it then gives no value, nullopt is returned
    // rather than trying a later match.
    const auto lists = service().userPlaylists(sourceID);
    for (const ml::PlaylistInfo& p : lists.value.value_or(QList<ml::PlaylistInfo>()))
        if (sameID(p.persistentID, playlistID))
            return withTracks(sourceID, p);
    return std::nullopt;
}

std::optional<ml::TrackInfo> userPlaylistTrack(const QString& sourceID, const QString& playlistID,
                                               const QString& trackID) {
    // Asks the service for the single track of the first matching playlist instead of fetching the
    // whole playlist with its tracks.
    const auto lists = service().userPlaylists(sourceID);
    for (const ml::PlaylistInfo& p : lists.value.value_or(QList<ml::PlaylistInfo>()))
        if (sameID(p.persistentID, playlistID))
            return service().playlistTrack(sourceID, p.persistentID, trackID).value;
    return std::nullopt;
}

bool libraryHoldsFile(const QString& path) {
    // An unanswered question counts as held, so a caller deciding whether to trash the file keeps
    // it.
    return service().libraryHoldsFile(path).value.value_or(true);
}

QString trackLocation(const QString& sourceID, const QString& trackID) {
    const auto track = service().track(sourceID, trackID);
    // The answer converts to false when the service has no value, so a missing source or track
    // gives a null QString.
    return track ? track.value->location : QString();
}

QVariantMap itemRecord(const ml::TrackInfo& track) {
    QVariantMap record;
    // An empty ID or location is left out rather than stored, while rating and its kind are always
    // present.
    if (!track.persistentID.isEmpty())
        record.insert(QStringLiteral("fileid"), track.persistentID);
    if (!track.location.isEmpty())
        record.insert(QStringLiteral("filepath"), track.location);
    record.insert(QStringLiteral("filerating"), track.rating);
    // Any ratingKind other than exactly "user", empty included, is reported as "computed".
    record.insert(QStringLiteral("fileratingkind"), track.ratingKind == QLatin1String("user")
                                                        ? QStringLiteral("user")
                                                        : QStringLiteral("computed"));
    // Only the first non-empty artwork is stored; with none, the key is absent.
    for (const QByteArray& artwork : track.artworks)
        if (!artwork.isEmpty()) {
            record.insert(QStringLiteral("fileartwork"), artwork);
            break;
        }
    return record;
}

bool sourceHoldsTrack(const QString& sourceID, const QString& trackID, const TrackMark* listedAs,
                      QString* heldAs) {
    // A missing location on either side or an empty title list counts as agreeing, so a mark with
    // nothing in it accepts any track.
    const auto asListed = [&](const ml::TrackInfo& track) {
        const bool sameFile = listedAs->location.isEmpty() || track.location.isEmpty() ||
                              track.location == listedAs->location;
        const bool sameTitle = listedAs->titles.isEmpty() || listedAs->titles.contains(track.name);
        return sameFile && sameTitle;
    };
    const QList<ml::PlaylistInfo> libraries = libraryPlaylistsOf(sourceID);
    for (const ml::PlaylistInfo& p : libraries) {
        const auto held = service().playlistTrack(sourceID, p.persistentID, trackID);
        if (!held)
            continue;
        // Only the first library playlist that answers for the ID decides: a track there that
        // fails the mark breaks out to the file search rather than trying the other playlists.
        if (!listedAs || asListed(*held.value)) {
            if (heldAs)
                *heldAs = trackID;
            return true;
        }
        break;
    }
    // Gone, or the ID names another track: another writer may have numbered the tracks afresh.
    // Only its file tells the track listed, so without one it is taken as gone.
    if (!heldAs || !listedAs || listedAs->location.isEmpty())
        return false;
    // Lists every library playlist in full; the first track with the listed location and an
    // accepted title wins. Listed as ID A at /x.mp3 and renumbered to B: the first pass misses or
    // rejects A, this pass finds /x.mp3 and heldAs becomes B.
    for (const ml::PlaylistInfo& p : libraries) {
        const auto whole = withTracks(sourceID, p);
        if (!whole)
            continue;
        for (const ml::TrackInfo& track : whole->fileTracks)
            if (track.location == listedAs->location && asListed(track)) {
                *heldAs = track.persistentID;
                return true;
            }
    }
    return false;
}

QString categoryForAddedFile(const QString& sourceID, const QString& categoryID,
                             const QString& filePath) {
    // Only files isVedioType accepts can be redirected; any other file keeps the given category.
    if (!isVedioType(filePath))
        return categoryID;
    const auto lists = service().userPlaylists(sourceID);
    const QList<ml::PlaylistInfo> all = lists.value.value_or(QList<ml::PlaylistInfo>());
    const auto target = std::find_if(all.begin(), all.end(), [&](const ml::PlaylistInfo& p) {
        return sameID(p.persistentID, categoryID);
    });
    // Redirects only when the ID names a user playlist whose specialKind is kMusic; the first
    // kMovies playlist in listing order is taken, else the given category stays.
    if (target == all.end() || target->specialKind != ml::kMusic)
        return categoryID;
    for (const ml::PlaylistInfo& p : all)
        if (p.specialKind == ml::kMovies)
            return p.persistentID;
    return categoryID;
}

} // namespace velmora::access
