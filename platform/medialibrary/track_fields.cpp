/*
 * Defines the single static table of track properties, walked in its row order by whoever calls
 * trackFields. Each row pairs a database column and a script key with the TrackInfo member and,
 * for editable fields, the TrackFields member.
 */
#include "platform/medialibrary/track_fields.h"

namespace velmora::medialibrary {

namespace {

using T = TrackInfo;
using E = TrackFields;

// A null column marks a derived value that is not stored (the time text), and a null key marks a
// value scripts never see (the duration in milliseconds). An empty edit means the field cannot be
// changed.
const TrackField kFields[] = {
    {"pid", "persistentid", &T::persistentID, {}},
    {"name", "name", &T::name, &E::name},
    {nullptr, "time", &T::time, {}},
    {"duration_ms", nullptr, &T::durationMs, {}},
    {"artist", "artist", &T::artist, &E::artist},
    {"album", "album", &T::album, &E::album},
    {"composer", "composer", &T::composer, &E::composer},
    {"genre", "genre", &T::genre, &E::genre},
    {"year", "year", &T::year, &E::year},
    {"show", "show", &T::show, &E::show},
    {"release_ms", "releasedate", &T::releaseDate, {}},
    {"description", "description", &T::description, &E::description},
    {"season", "seasonnumber", &T::seasonNumber, &E::seasonNumber},
    {"rating", "rating", &T::rating, &E::rating},
    {"rating_kind", "ratingkind", &T::ratingKind, {}},
    {"played_count", "playedcount", &T::playedCount, {}},
    {"track_number", "tracknumber", &T::trackNumber, {}},
    {"kind", "kind", &T::kind, &E::kind},
    {"location", "location", &T::location, {}},
    {"size", "size", &T::size, {}},
};

} // namespace

// The span views static storage, so it stays valid for the whole run.
std::span<const TrackField> trackFields() {
    return kFields;
}

} // namespace velmora::medialibrary
