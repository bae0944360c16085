#pragma once

// Snapshots and inputs of the media library service. Everything here is a plain value: a
// snapshot never changes after it was taken, whatever the service does next.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora::medialibrary {

inline const QString kLibrarySourceKind = QStringLiteral("kLib");
inline const QString kDeviceSourceKind = QStringLiteral("kIPd");
// The special kind of the one playlist that holds every track of a source.
inline const QString kLibraryPlaylistKind = QStringLiteral("kSpL");
inline const QString kUserPlaylistKind = QStringLiteral("none");
inline const QString kFolderPlaylistKind = QStringLiteral("folder");

// The category playlists, in the order a source lists them. A track's kind is one of these.
inline const QString kMusic = QStringLiteral("Music");
inline const QString kMovies = QStringLiteral("Movies");
inline const QString kTVShows = QStringLiteral("TV Shows");
inline const QString kPodcasts = QStringLiteral("Podcasts");
inline const QString kBooks = QStringLiteral("Books");
inline const QString kITunesU = QStringLiteral("iTunes U");
const QStringList& categoryKinds();
bool isCategoryKind(const QString& kind);
bool isVideoKind(const QString& kind);

struct TrackInfo {
    QString persistentID; // 16 upper-case hexadecimal digits
    QString name;
    QString time; // as the library shows it: "m:ss", or "h:mm:ss" from an hour on
    qint64 durationMs = 0;
    QString artist;
    QString album;
    QString composer;
    QString genre;
    int year = 0;
    QString show;
    QDateTime releaseDate; // invalid when unknown
    QString description;
    QString albumArtist;
    QString comment;
    bool compilation = false;
    int discNumber = 0;
    int seasonNumber = 0;
    int rating = 0;     // 0 to 100
    QString ratingKind; // "user" or "computed"
    int playedCount = 0;
    int trackNumber = 0;
    QString kind;     // the category the track is filed under
    QString location; // absolute path of its file
    qint64 size = 0;
    QList<QByteArray> artworks; // encoded pictures, first one first
};

struct PlaylistInfo {
    QString persistentID;
    QString name;
    QString specialKind;         // kLibraryPlaylistKind, a category kind, kUserPlaylistKind or
                                 // kFolderPlaylistKind
    QString parentID;            // empty at the top level
    QList<TrackInfo> fileTracks; // filled only when asked for
};

struct SourceInfo {
    QString persistentID;
    QString kind; // kLibrarySourceKind or kDeviceSourceKind
    QString name;
    QString volumePath; // empty for the library
    bool writable = true;
};

// What a caller gives when it adds or edits a track; an absent field is left as it is
// (an edit) or read from the file's tags (an addition).
struct TrackFields {
    std::optional<QString> name;
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<QString> genre;
    std::optional<int> rating;
    std::optional<int> year;
    std::optional<QString> show;
    std::optional<QString> description;
    std::optional<int> seasonNumber;
    std::optional<QString> composer;
    std::optional<QString> kind;
};

struct Capacity {
    double totalGB = 0;
    double freeGB = 0;
    double audioGB = 0;
    double videoGB = 0;
};

// Failures are return values: ok, or a message saying why nothing was done.
struct Status {
    bool ok = true;
    QString error;
    static Status failure(QString message) { return {false, std::move(message)}; }
    explicit operator bool() const { return ok; }
};

template <class T> struct Result {
    std::optional<T> value;
    QString error;
    static Result failure(QString message) { return {std::nullopt, std::move(message)}; }
    static Result of(T v) { return {std::move(v), {}}; }
    explicit operator bool() const { return value.has_value(); }
};

// Formats a duration the way the library shows it.
QString formatTime(qint64 durationMs);
QString formatPersistentID(quint64 id);
// Parses 1 to 16 hexadecimal digits in either case; nullopt for anything else.
std::optional<quint64> parsePersistentID(const QString& text);
// Whether a list holds a track by the list's kind alone: the library list holds every track and a
// category those of its kind; for a user list there is no answer here (its members must be asked).
std::optional<bool> holdsByKind(const PlaylistInfo& list, const TrackInfo& track);

} // namespace velmora::medialibrary
