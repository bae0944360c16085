/*
 * Provides the library-side operations that dispatch reaches with kLibraryDeviceID. Each one
 * either runs a stored handler by key and function name, or reads the media library through
 * librarySource and its playlist helpers. Answers are turned into maps, bools or track lists
 * through isChangeDone, additionRecord and itemRecord. Category listing merges two handlers' rows
 * into two arrays. Removal locates the track's file and its standard-definition twin before
 * deleting, then moves to the trash any file no remaining track holds. Adding to the library falls
 * back to a copy in libraryCopyFolder when the library kept the caller's own path. uniqueFileName
 * and standardDefinitionTwin are the file-name helpers behind these steps.
 */
#include "FrontUI/access/operations/itunes_operations.h"

#include "FrontUI/access/operations/object_model.h"
#include "FrontUI/access/operations/stored_handlers.h"
#include "FrontUI/access/scripting/script_bridge.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/medialibrary/media_library.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace velmora::access {

namespace ml = medialibrary;

namespace {

// A row shorter than the index gives a null string instead of an out-of-range read, so short
// handler rows produce null fields.
QString text(const QVariantList& row, int i) {
    return i < row.size() ? row[i].toString() : QString();
}

// Without a library source there is nothing to search, so the answer is empty rather than an
// exception.
std::optional<ml::PlaylistInfo> libraryUserPlaylist(const QString& categoryID) {
    const auto lib = librarySource();
    if (!lib)
        return std::nullopt;
    return userPlaylistWithID(lib->persistentID, categoryID);
}

std::optional<ml::TrackInfo> libraryTrack(const QString& categoryID, const QString& fileID) {
    const auto lib = librarySource();
    return lib ? userPlaylistTrack(lib->persistentID, categoryID, fileID) : std::nullopt;
}

// Only the last suffix is removed. For example, "song.mp3" gives "song", "a.tar.gz" gives "a.tar",
// and a name without a dot is returned as it is.
QString withoutExtension(const QString& name) {
    const QString extension = QFileInfo(name).suffix();
    return extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
}

// The path with an " (HD)" name turned into its plain twin, when that file exists.
QString standardDefinitionTwin(const QString& path) {
    QStringList parts = path.split(QLatin1Char('/'));
    parts.removeFirst();
    QString last = parts.isEmpty() ? QString() : parts.last();
    const qsizetype hd = last.indexOf(QLatin1String(" (HD)"));
    if (hd >= 0) {
        last = last.left(hd) + QLatin1Char('.') + QFileInfo(last).suffix();
        parts.last() = last;
    }
    const QString rebuilt = QLatin1Char('/') + parts.join(QLatin1Char('/'));
    return QFileInfo::exists(rebuilt) ? rebuilt : QString();
}

} // namespace

QString libraryCopyFolder() {
    return QDir::homePath() + QStringLiteral("/Music/Velmora");
}

// The first handler's rows hold name, kind and ID. The second handler's rows hold name, kind,
// parent and ID, with the text "null" for a top-level playlist.
QVariantMap IM_iTunes_GetCategory() {
    const QVariantList rows = runStoredHandler(QStringLiteral("iTunesLibraryPlaylists"),
                                               QStringLiteral("ituneslibraryplaylists"), {})
                                  .toList();
    // An empty first answer is raised as a BridgeException, which dispatch's guarded turns into
    // its flag and fallback.
    if (rows.isEmpty())
        throw BridgeException("NSRangeException",
                              QStringLiteral("the library answered no library playlist"));
    // Every library category gets the first row's ID as its parent, so the first category is its
    // own parent.
    const QString parent = text(rows.first().toList(), 2);
    QVariantList library;
    for (const QVariant& r : rows) {
        const QVariantList row = r.toList();
        library.append(QVariantMap{{QStringLiteral("categoryname"), text(row, 0)},
                                   {QStringLiteral("categorykind"), text(row, 1)},
                                   {QStringLiteral("categoryparent"), parent},
                                   {QStringLiteral("categoryid"), text(row, 2)}});
    }
    QVariantList playlists;
    for (const QVariant& r : runStoredHandler(QStringLiteral("iTunesPlaylistsStructure"),
                                              QStringLiteral("itunesplaylistsstructure"), {})
                                 .toList()) {
        const QVariantList row = r.toList();
        QVariantMap entry{{QStringLiteral("categoryname"), text(row, 0)},
                          {QStringLiteral("categorykind"), text(row, 1)},
                          {QStringLiteral("categoryparent"), text(row, 2)},
                          {QStringLiteral("categoryid"), text(row, 3)}};
        // Top-level playlists come out without a categoryparent key rather than with the text
        // "null".
        if (entry.value(QStringLiteral("categoryparent")) == QLatin1String("null"))
            entry.remove(QStringLiteral("categoryparent"));
        playlists.append(entry);
    }
    return {{QStringLiteral("LibraryCategoryArray"), library},
            {QStringLiteral("PlaylistsCategoryArray"), playlists}};
}

bool IM_iTunes_ModifyCategory(const QString& categoryID, const QString& newName) {
    return isChangeDone(runStoredHandler(QStringLiteral("iTunesChangePlaylistName"),
                                         QStringLiteral("itunesChangeplaylistname"),
                                         {categoryID, newName}));
}

// The category and file IDs lead the handler's parameters, followed by the edited fields in the
// order trackFieldParameters gives them.
bool IM_iTunes_ModifyItemInCategory(const QString& categoryID, const QString& fileID,
                                    const QVariantMap& edits) {
    return isChangeDone(runStoredHandler(
        QStringLiteral("iTunesChangeMusicMsg"), QStringLiteral("ituneschangemusicmsg"),
        QVariantList{categoryID, fileID} + trackFieldParameters(edits)));
}

bool IM_iTunes_RemoveItemInCategory(const QString& categoryID, const QString& fileID) {
    // Both paths are read before the delete, because the track can no longer be looked up in its
    // category once it is removed.
    const QString path = IM_iTunes_GetItemPathInFinder(categoryID, fileID);
    const QString twin = IM_iTunes_SDTVShowPath(fileID);
    if (!isChangeDone(runStoredHandler(QStringLiteral("iTunesDeleteMusic"),
                                       QStringLiteral("itunesdeletemusic"), {categoryID, fileID})))
        return false;
    // If the file ID is still in the library after the delete, the files stay where they are and
    // the removal still counts as done.
    if (IM_iTunes_ItemExist(categoryID, fileID))
        return true;
    // Without copies into the media folder, other tracks may still play the same file.
    const QString trash = QStringLiteral("MoveFileToTrash");
    // A file is moved to the trash only when no remaining library track holds it. The twin is
    // skipped when it is the same file. The trash handlers' results are not checked.
    if (!path.isNull() && !libraryHoldsFile(path))
        runStoredHandler(trash, QStringLiteral("movefiletotrash"), {path});
    if (!twin.isNull() && twin != path && !libraryHoldsFile(twin))
        runStoredHandler(trash, QStringLiteral("movefiletotrash"), {twin});
    return true;
}

// Deletes the track by file ID from the whole library rather than from one category.
bool IM_iTunes_RemoveItemInCategory_New(const QString& fileID) {
    return isChangeDone(runStoredHandler(QStringLiteral("iTunesDeleteMusicInLibrary"),
                                         QStringLiteral("itunesdeletemusicinlibrary"), {fileID}));
}

std::optional<QVariantMap> IM_iTunes_AddItemInCategory(const QString& categoryID,
                                                       const QString& filePath,
                                                       const QVariantMap& info) {
    const auto lib = librarySource();
    // With a library source, categoryForAddedFile decides the target category for this file;
    // without one, the given ID is used as it is.
    const QString category =
        lib ? categoryForAddedFile(lib->persistentID, categoryID, filePath) : categoryID;
    return additionRecord(
        runStoredHandler(QStringLiteral("iTunesAddFile"), QStringLiteral("itunesaddfile"),
                         QVariantList{category, filePath} + trackFieldParameters(info)));
}

std::optional<QVariantMap> IM_iTunes_AddItemInLibrary(const QString& filePath,
                                                      const QString& fileName) {
    const QString key = QStringLiteral("iTunesAddFileToLibrary");
    const QString handler = QStringLiteral("itunesaddfiletolibrary");
    const QString title = withoutExtension(fileName);
    const std::optional<QVariantMap> first =
        additionRecord(runStoredHandler(key, handler, {filePath, title}));
    if (!first)
        return first;
    const QString fileID = first->value(QStringLiteral("fileid")).toString();
    // A location equal to filePath means the library refers to the caller's own file rather than a
    // copy of its own.
    if (IM_iTunes_GetItemPathInFinder_New(fileID) != filePath)
        return first; // the library made its own copy
    // If the library's entry cannot be removed, the first addition stands and no copy is made.
    if (!IM_iTunes_RemoveItemInCategory_New(fileID))
        return first;
    const QString folder = libraryCopyFolder();
    foundation::createDirectory(folder);
    QString name = fileName;
    // '/' in the display name is replaced by '_' so the name stays a single path component inside
    // the copy folder.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString copy = uniqueFileName(folder + QLatin1Char('/') + name);
    foundation::copyItem(filePath, copy);
    // The answer is the record of the second addition, whose fileid belongs to the copy rather
    // than to the entry just removed.
    return additionRecord(runStoredHandler(key, handler, {copy, title}));
}

std::optional<QVariantMap> IM_iTunes_AddPlayList(const QString& name) {
    return additionRecord(runStoredHandler(QStringLiteral("iTunesAddPlaylist"),
                                           QStringLiteral("itunesaddplaylist"), {name}));
}

bool IM_iTunes_RemovePlayList(const QString& categoryID) {
    return isChangeDone(runStoredHandler(QStringLiteral("iTunesDeletePlaylist"),
                                         QStringLiteral("itunesdeleteplaylist"), {categoryID}));
}

QString IM_iTunes_GetiTunesLibraryPlaylistID() {
    const auto lib = librarySource();
    if (!lib)
        return {};
    // Returns the first playlist of the source whose special kind is the library kind; with none,
    // the answer is empty.
    for (const ml::PlaylistInfo& p : libraryPlaylistsOf(lib->persistentID))
        if (p.specialKind == ml::kLibraryPlaylistKind) {
            foundation::logMessage(
                QStringLiteral("find it !! iTunes library playlist id = %1").arg(p.persistentID));
            return p.persistentID;
        }
    return {};
}

std::optional<QList<ml::TrackInfo>> IM_iTunes_GetItemInCategory(const QString& categoryID) {
    const auto list = libraryUserPlaylist(categoryID);
    if (!list)
        return std::nullopt;
    // Only the playlist's file tracks are returned. A missing source or playlist gives nothing
    // rather than an empty list.
    return list->fileTracks;
}

std::optional<QVariantMap> IM_iTunes_GetIDItemInCategory(const QString& categoryID,
                                                         const QString& fileID) {
    const auto track = libraryTrack(categoryID, fileID);
    if (!track)
        return std::nullopt;
    return itemRecord(*track);
}

QString IM_iTunes_GetItemPathInFinder(const QString& categoryID, const QString& fileID) {
    const auto track = libraryTrack(categoryID, fileID);
    return track ? track->location : QString();
}

QString IM_iTunes_GetItemPathInFinder_New(const QString& fileID) {
    const auto lib = librarySource();
    if (!lib)
        return {};
    const QList<ml::PlaylistInfo> lists = libraryPlaylistsOf(lib->persistentID);
    if (lists.isEmpty())
        return {};
    // The track is looked up in the source's first playlist, whatever the category it was listed
    // under.
    const auto track = ml::MediaLibrary::shared().playlistTrack(lib->persistentID,
                                                                lists.first().persistentID, fileID);
    return track ? track.value->location : QString();
}

bool IM_iTunes_ItemExist(const QString&, const QString& fileID, const TrackMark* listedAs,
                         QString* heldAs) {
    const auto lib = librarySource();
    return lib && sourceHoldsTrack(lib->persistentID, fileID, listedAs, heldAs);
}

QString IM_iTunes_SDTVShowPath(const QString& fileID) {
    QString tvShows;
    // Runs both category handlers to find the first category of kind ml::kTVShows.
    for (const QVariant& c :
         IM_iTunes_GetCategory().value(QStringLiteral("LibraryCategoryArray")).toList()) {
        const QVariantMap category = c.toMap();
        if (category.value(QStringLiteral("categorykind")) == ml::kTVShows) {
            tvShows = category.value(QStringLiteral("categoryid")).toString();
            break;
        }
    }
    // tvShows stays null when no TV Shows category was found.
    if (tvShows.isNull()) {
        foundation::logMessage(QStringLiteral("category id is not tv show's id"));
        return {};
    }
    const QVariant answer =
        runStoredHandler(QStringLiteral("iTunesGetItemPathInFinder"),
                         QStringLiteral("itunesgetitempathinfinder"), {tvShows, fileID});
    // The handler can answer the text "nil" for a track it does not have, which is treated like no
    // answer.
    if (answer.isNull() || answer.toString() == QLatin1String("nil"))
        return {};
    return standardDefinitionTwin(answer.toString());
}

QString IM_iTunes_SDVideoPath(const QString& path) {
    // A null path gives a null result without touching the file system.
    return path.isNull() ? QString() : standardDefinitionTwin(path);
}

QString uniqueFileName(const QString& path) {
    // A path without '/' is returned unchanged and never checked for existence.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return path;
    const QString folder = path.left(slash), name = path.mid(slash + 1);
    if (const QString first = folder + QLatin1Char('/') + foundation::fittedFileName(name);
        !QFileInfo::exists(first))
        return first;
    // "NAME_(n).EXT", the dot kept where the name has no extension.
    const QString numbered =
        name.lastIndexOf(QLatin1Char('.')) > 0 ? name : name + QLatin1Char('.');
    // No upper bound: a name that exists is never the answer.
    for (quint64 n = 0;; ++n) {
        const QString candidate =
            folder + QLatin1Char('/') +
            foundation::fittedFileName(numbered, QStringLiteral("_(%1)").arg(n));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

} // namespace velmora::access
