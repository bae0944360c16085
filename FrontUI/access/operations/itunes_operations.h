#pragma once

// The library side of the access layer: the library's categories, tracks and files, edits,
// removals and additions. Script errors pass on as BridgeException; object-model misses give
// nothing. A null QString stands for nil throughout.

#include "FrontUI/access/operations/object_model.h"
#include "platform/medialibrary/types.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace velmora::access {

// {"LibraryCategoryArray", "PlaylistsCategoryArray"}.
QVariantMap IM_iTunes_GetCategory();
bool IM_iTunes_ModifyCategory(const QString& categoryID, const QString& newName);
bool IM_iTunes_ModifyItemInCategory(const QString& categoryID, const QString& fileID,
                                    const QVariantMap& edits);
bool IM_iTunes_RemoveItemInCategory(const QString& categoryID, const QString& fileID);
bool IM_iTunes_RemoveItemInCategory_New(const QString& fileID);
std::optional<QVariantMap> IM_iTunes_AddItemInCategory(const QString& categoryID,
                                                       const QString& filePath,
                                                       const QVariantMap& info);
std::optional<QVariantMap> IM_iTunes_AddItemInLibrary(const QString& filePath,
                                                      const QString& fileName);
std::optional<QVariantMap> IM_iTunes_AddPlayList(const QString& name);
bool IM_iTunes_RemovePlayList(const QString& categoryID);

QString IM_iTunes_GetiTunesLibraryPlaylistID();
std::optional<QList<medialibrary::TrackInfo>>
IM_iTunes_GetItemInCategory(const QString& categoryID);
std::optional<QVariantMap> IM_iTunes_GetIDItemInCategory(const QString& categoryID,
                                                         const QString& fileID);
QString IM_iTunes_GetItemPathInFinder(const QString& categoryID, const QString& fileID);
QString IM_iTunes_GetItemPathInFinder_New(const QString& fileID);
bool IM_iTunes_ItemExist(const QString& categoryID, const QString& fileID,
                         const TrackMark* listedAs = nullptr, QString* heldAs = nullptr);

// The existing standard-definition twin of a file whose name carries " (HD)", or null.
QString IM_iTunes_SDTVShowPath(const QString& fileID);
QString IM_iTunes_SDVideoPath(const QString& path);
// The path itself when nothing is there, else the first free "name_(n).ext" beside it; the
// name fitted to the file system's limit.
QString uniqueFileName(const QString& path);

// Where added files go when the library would only refer to them.
QString libraryCopyFolder();

} // namespace velmora::access
