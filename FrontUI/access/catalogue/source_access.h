#pragma once

// What the catalogue asks of its sources, in one place: the dispatching layer, the device's
// photo operations and the library's main playlist. The catalogue never calls those
// functions directly, so a test (or a benchmark) can serve synthetic sources instead.

#include "FrontUI/access/operations/object_model.h"
#include "platform/medialibrary/types.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

namespace velmora::access {

class SourceAccess {
public:
    virtual ~SourceAccess() = default;

    virtual std::optional<QVariantList> getDevices();
    virtual std::optional<QVariantList> getCategoryOnly(bool* exceptionFlag,
                                                        const QString& deviceID);
    virtual std::optional<QVariantList> getPlayList(bool* exceptionFlag, const QString& deviceID);
    virtual std::optional<QList<medialibrary::TrackInfo>>
    getItemInCategory(const QString& deviceID, const QString& categoryID);
    virtual std::optional<QVariantMap> getIDItemInCategory(bool* exceptionFlag,
                                                           const QString& deviceID,
                                                           const QString& categoryID,
                                                           const QString& fileID);
    virtual QString getItemPathInFinder(const QString& deviceID, const QString& categoryID,
                                        const QString& fileID);
    virtual bool modifyItemInCategory(const QString& deviceID, const QString& categoryID,
                                      const QString& fileID, const QVariantMap& changes);
    virtual bool removeItemInCategory(const QString& deviceID, const QString& categoryID,
                                      const QString& fileID);
    // The ID under which the source still holds the item (its device plugged, the track not
    // deleted) as the track it was listed as: its own, or the one another writer numbered it
    // with since; none when it is gone.
    virtual std::optional<QString> itemHeldAs(const QString& deviceID, const QString& categoryID,
                                              const QString& fileID, const TrackMark& listedAs);
    virtual std::optional<QVariantMap> addPlayList(const QString& deviceID, const QString& name);
    virtual bool removePlayList(const QString& deviceID, const QString& categoryID);
    virtual bool modifyCategory(const QString& deviceID, const QString& categoryID,
                                const QString& newName);

    // The device's photos.
    virtual std::optional<QStringList> getDeviceSavePhotoPaths(const QString& deviceID);
    virtual bool getPhotoCount(const QString& deviceID, std::uint32_t* count);
    virtual bool getPhoto(const QString& deviceID, int index, QString* path);

    // The ID of the library's playlist of every track; empty when it cannot be had.
    virtual QString libraryPlaylistID();
    virtual bool isITunesRunning();
    virtual bool isDeviceSupportManuallyManage(const QString& deviceID);
    // devlatch's switch to manual management, for a player (a phone is switched by hand).
    virtual bool makeDeviceSupportManuallyManage(const QString& deviceID);
};

// The access in use: the real layers until a replacement is set; null restores them.
// Set it before the catalogue is used, not while it works.
std::shared_ptr<SourceAccess> sourceAccess();
void setSourceAccess(std::shared_ptr<SourceAccess> access);

} // namespace velmora::access
