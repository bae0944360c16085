#pragma once

// The device side of the access layer: what the library knows of a connected device, read
// from its object model and changed through the stored handlers. Script errors pass on as
// BridgeException; misses give nothing. A null QString stands for nil throughout.

#include "FrontUI/access/operations/object_model.h"
#include "platform/medialibrary/types.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace velmora::access {

// Category dictionaries {"categoryname", "categorykind", "categoryid"}, one per playlist.
QVariantList IM_ZUV_GetCategory(const QString& deviceID);
std::optional<QList<medialibrary::TrackInfo>> IM_ZUV_GetItemInCategory(const QString& deviceID,
                                                                       const QString& categoryID);
std::optional<QVariantMap> IM_ZUV_GetIDItemInCategory(const QString& deviceID,
                                                      const QString& categoryID,
                                                      const QString& fileID);
bool IM_ZUV_ItemExist(const QString& deviceID, const QString& categoryID, const QString& fileID,
                      const TrackMark* listedAs = nullptr, QString* heldAs = nullptr);
bool IM_ZUV_ModifyCategory(const QString& deviceID, const QString& categoryID,
                           const QString& newName);
bool IM_ZUV_ModifyItemInCategory(const QString& deviceID, const QString& categoryID,
                                 const QString& fileID, const QVariantMap& edits);
bool IM_ZUV_RemoveItemInCategory(const QString& deviceID, const QString& categoryID,
                                 const QString& fileID);
// The handler's record, with "fileid"; nothing when the device refused the file.
std::optional<QVariantMap> IM_ZUV_AddItemInCategory(const QString& deviceID,
                                                    const QString& categoryID,
                                                    const QString& filePath,
                                                    const QVariantMap& info);
// The handler's record, with "fileid" and "categoryid"; nothing when refused.
std::optional<QVariantMap> IM_ZUV_AddPlayList(const QString& deviceID, const QString& name);
bool IM_ZUV_RemovePlayList(const QString& deviceID, const QString& categoryID);

} // namespace velmora::access
