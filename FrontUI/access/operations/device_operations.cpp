/*
 * Device-side operations. Reads go through the object model: the device ID is resolved to a
 * source, and its persistent ID selects playlists and tracks. Changes go through runStoredHandler
 * with a handler name and the device, category and file IDs. isChangeDone or additionRecord then
 * turns the handler's answer into a result. Adding a file also marks the device's track database
 * for a reread, which IM_ZUV_GetItemPathInFinder picks up later.
 */
#include "FrontUI/access/operations/device_operations.h"

#include "FrontUI/access/devices/device_db_manager.h"
#include "FrontUI/access/operations/object_model.h"
#include "FrontUI/access/operations/stored_handlers.h"

namespace velmora::access {

namespace ml = medialibrary;

namespace {

// An unknown device ID gives nothing, and so does a track the playlist does not hold.
std::optional<ml::TrackInfo> deviceTrack(const QString& deviceID, const QString& categoryID,
                                         const QString& fileID) {
    const auto device = sourceWithID(deviceID);
    if (!device)
        return std::nullopt;
    return userPlaylistTrack(device->persistentID, categoryID, fileID);
}

} // namespace

QVariantList IM_ZUV_GetCategory(const QString& deviceID) {
    // The handler answers with a flat list of name, kind, ID triples.
    const QVariantList flat =
        runStoredHandler(QStringLiteral("PlaylistMsg"), QStringLiteral("playlistMsg"), {deviceID})
            .toList();
    QVariantList out;
    // Only whole triples are used: seven items give two categories, and the seventh item is
    // ignored.
    for (qsizetype i = 0; i + 2 < flat.size(); i += 3)
        out.append(QVariantMap{{QStringLiteral("categoryname"), flat[i].toString()},
                               {QStringLiteral("categorykind"), flat[i + 1].toString()},
                               {QStringLiteral("categoryid"), flat[i + 2].toString()}});
    return out;
}

std::optional<QList<ml::TrackInfo>> IM_ZUV_GetItemInCategory(const QString& deviceID,
                                                             const QString& categoryID) {
    const auto device = sourceWithID(deviceID);
    // An unknown device and an unknown playlist both give nothing, which is distinct from an empty
    // track list.
    const auto list = device ? userPlaylistWithID(device->persistentID, categoryID) : std::nullopt;
    if (!list)
        return std::nullopt;
    return list->fileTracks;
}

std::optional<QVariantMap> IM_ZUV_GetIDItemInCategory(const QString& deviceID,
                                                      const QString& categoryID,
                                                      const QString& fileID) {
    const auto track = deviceTrack(deviceID, categoryID, fileID);
    if (!track)
        return std::nullopt;
    return itemRecord(*track);
}

// The category is ignored; the question is whether the device's source holds the file at all.
// listedAs and heldAs are passed through unchanged.
bool IM_ZUV_ItemExist(const QString& deviceID, const QString&, const QString& fileID,
                      const TrackMark* listedAs, QString* heldAs) {
    const auto device = sourceWithID(deviceID);
    return device && sourceHoldsTrack(device->persistentID, fileID, listedAs, heldAs);
}

bool IM_ZUV_ModifyCategory(const QString& deviceID, const QString& categoryID,
                           const QString& newName) {
    return isChangeDone(runStoredHandler(QStringLiteral("ChangePlaylistName"),
                                         QStringLiteral("changeplaylistname"),
                                         {deviceID, categoryID, newName}));
}

bool IM_ZUV_ModifyItemInCategory(const QString& deviceID, const QString& categoryID,
                                 const QString& fileID, const QVariantMap& edits) {
    // The device, category and file IDs come first, followed by the parameters that
    // trackFieldParameters builds from the edits.
    return isChangeDone(
        runStoredHandler(QStringLiteral("ChangeMusicMsg"), QStringLiteral("changemusicmsg"),
                         QVariantList{deviceID, categoryID, fileID} + trackFieldParameters(edits)));
}

bool IM_ZUV_RemoveItemInCategory(const QString& deviceID, const QString& categoryID,
                                 const QString& fileID) {
    return isChangeDone(runStoredHandler(QStringLiteral("DeleteMusic"),
                                         QStringLiteral("deletemusic"),
                                         {deviceID, categoryID, fileID}));
}

std::optional<QVariantMap> IM_ZUV_AddItemInCategory(const QString& deviceID,
                                                    const QString& categoryID,
                                                    const QString& filePath,
                                                    const QVariantMap& info) {
    // Whatever the answer, the device's track database may have changed.
    const auto markChanged = [&] {
        // Every device database entry with this device ID is flagged for a reread, not just the
        // first one.
        for (const auto& device : DeviceDBManager::defaultDeviceDBManager().deviceDBMgrArray())
            if (device->deviceID() == deviceID)
                device->setIs_need_readiPodDB(true);
    };
    QVariant answer;
    // The flag is set both when the handler throws and when it returns. The exception is rethrown,
    // so the dispatch layer still sees it.
    try {
        const auto device = sourceWithID(deviceID);
        // categoryForAddedFile may choose a different category for the file. Without a known
        // source, the caller's category is used as is.
        const QString category =
            device ? categoryForAddedFile(device->persistentID, categoryID, filePath) : categoryID;
        answer = runStoredHandler(QStringLiteral("AddFile"), QStringLiteral("addfile"),
                                  QVariantList{deviceID, category, filePath} +
                                      trackFieldParameters(info));
    } catch (...) {
        markChanged();
        throw;
    }
    markChanged();
    return additionRecord(answer);
}

std::optional<QVariantMap> IM_ZUV_AddPlayList(const QString& deviceID, const QString& name) {
    return additionRecord(runStoredHandler(QStringLiteral("AddPlaylist"),
                                           QStringLiteral("addplaylist"), {deviceID, name}));
}

bool IM_ZUV_RemovePlayList(const QString& deviceID, const QString& categoryID) {
    return isChangeDone(runStoredHandler(QStringLiteral("DeletePlaylist"),
                                         QStringLiteral("deleteplaylist"), {deviceID, categoryID}));
}

} // namespace velmora::access
