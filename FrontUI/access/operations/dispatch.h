#pragma once

// One call for a source, named by its device ID: "iTunesDisguiseID" (exactly) reaches the
// library operations, any other ID the device operations. Every function stores NO through
// the flag (when given) and, when a BridgeException comes out of the operation, YES, and
// answers nothing or NO instead; other exceptions pass.

#include "FrontUI/access/operations/object_model.h"
#include "platform/medialibrary/types.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace velmora::access {

inline constexpr const char* kLibraryDeviceID = "iTunesDisguiseID";
inline constexpr const char* kPhotoCategoryID = "PhotoCategoryID";

std::optional<QVariantList> IM_ZUVW_GetCategory_Only(bool* exceptionFlag, const QString& deviceID);
std::optional<QVariantList> IM_ZUVW_GetPlayList(bool* exceptionFlag, const QString& deviceID);
std::optional<QList<medialibrary::TrackInfo>>
IM_ZUVW_GetItemInCategory(bool* exceptionFlag, const QString& deviceID, const QString& categoryID);
std::optional<QVariantMap> IM_ZUVW_GetIDItemInCategory(bool* exceptionFlag, const QString& deviceID,
                                                       const QString& categoryID,
                                                       const QString& fileID);
bool IM_ZUVW_ModifyCategory(bool* exceptionFlag, const QString& deviceID, const QString& categoryID,
                            const QString& newName);
bool IM_ZUVW_ModifyItemInCategory(bool* exceptionFlag, const QString& deviceID,
                                  const QString& categoryID, const QString& fileID,
                                  const QVariantMap& changes);
bool IM_ZUVW_RemoveItemInCategory(bool* exceptionFlag, const QString& deviceID,
                                  const QString& categoryID, const QString& fileID);
std::optional<QVariantMap> IM_ZUVW_AddItemInCategory(bool* exceptionFlag, const QString& deviceID,
                                                     const QString& categoryID,
                                                     const QString& filePath,
                                                     const QVariantMap& info);
// Given listedAs, only while the ID still names the track the item was listed as; given heldAs
// too, the track is also found by its file under the ID another writer gave it since, and
// heldAs takes the ID it is held as.
bool IM_ZUVW_ItemExist(bool* exceptionFlag, const QString& deviceID, const QString& categoryID,
                       const QString& fileID, const TrackMark* listedAs = nullptr,
                       QString* heldAs = nullptr);
// The record's "categoryid" is the new playlist's ID.
std::optional<QVariantMap> IM_ZUVW_AddPlayList(bool* exceptionFlag, const QString& deviceID,
                                               const QString& name);
bool IM_ZUVW_RemovePlayList(bool* exceptionFlag, const QString& deviceID,
                            const QString& categoryID);

// The device list; nothing when no device is connected, an empty list on exception.
std::optional<QVariantList> IM_ZUVW_GetDevices(bool* exceptionFlag);
QString IM_ZUVW_GetItemPathInFinder(bool* exceptionFlag, const QString& deviceID,
                                    const QString& categoryID, const QString& fileID);
// Always the device side.
std::optional<QVariantMap> IM_ZUVW_GetDeviceCapacity(bool* exceptionFlag, const QString& deviceID);
// {"photoID", "nameOfFile"} and, when the photo was written or found, "pathOfFile" and
// "photoType" "transfer".
std::optional<QVariantMap> IM_ZUVW_PutPhotoIntoFolderAndGetInfo(bool* exceptionFlag,
                                                                const QString& deviceID, int index,
                                                                const QString& destination);
// The device's database photos, written to numbered files in the folder that never replace
// an existing file, then its camera files ("snap").
std::optional<QVariantList>
IM_ZUVW_GetPhotosInCategory(bool* exceptionFlag, const QString& deviceID, const QString& folder);

// A device's playlists as the catalogue shows its categories: the library categories, the
// iTunes U playlist among them, and the Photos category behind the first unless the device
// is a shuffle or the list is empty.
QVariantList deviceCategories(const QVariantList& playlists, bool shuffle);
// The device's user playlists, without the iTunes U playlist.
QVariantList devicePlaylists(const QVariantList& playlists);

} // namespace velmora::access
