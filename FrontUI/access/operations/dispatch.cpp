/*
 * Routes each front-end call by device ID: kLibraryDeviceID reaches the IM_iTunes_ operations and
 * any other ID reaches the IM_ZUV_ device operations. Every route runs inside guarded, which
 * clears the caller's flag, runs the operation, and on a BridgeException sets the flag and returns
 * a fallback value. Device playlists are reshaped here into the category list and the playlist
 * list, with a Photos category added for non-shuffle devices. Device photos are exported one index
 * at a time into numbered files, followed by the camera files. Process-wide atomic counters number
 * the calls in the log and the exported photo files.
 */
#include "FrontUI/access/operations/dispatch.h"

#include "FrontUI/access/operations/device_operations.h"
#include "FrontUI/access/operations/device_photo_operations.h"
#include "FrontUI/access/operations/device_volume_operations.h"
#include "FrontUI/access/operations/itunes_operations.h"
#include "FrontUI/access/operations/stored_handlers.h"
#include "FrontUI/access/scripting/script_bridge.h"
#include "platform/foundation/log.h"

#include <QDateTime>
#include <QFileInfo>

#include <atomic>

namespace velmora::access {

namespace ml = medialibrary;

namespace {

// Keys shared by library and device category entries. They are both read from playlist maps and
// written into the entries built here.
const QString kCategoryKind = QStringLiteral("categorykind");
const QString kCategoryName = QStringLiteral("categoryname");
const QString kCategoryID = QStringLiteral("categoryid");
// The device names its iTunes U playlist with a no-break space.
const QString kDeviceITunesUName = QStringLiteral("iTunes\u00A0U");

// These three counters only number log lines; they never change a result.
std::atomic<unsigned> getIDItemCalls{0};
std::atomic<unsigned> modifyItemCalls{0};
std::atomic<unsigned> itemPathCalls{0};
// Shared by every folder and every call and never reset, so photo numbers keep rising for the life
// of the process.
std::atomic<unsigned> photoFileNumber{0};

// Exact, case-sensitive comparison with kLibraryDeviceID. Any other string, including an empty
// one, goes to the device side.
bool isLibrary(const QString& deviceID) {
    return deviceID == QLatin1String(kLibraryDeviceID);
}

// The flag is cleared before the call so that a true left from an earlier call cannot survive a
// success. Only BridgeException is turned into onException; other exceptions leave here unchanged
// with the flag still false. A null flag is allowed.
template <class R, class F> R guarded(bool* flag, R onException, F&& call) {
    if (flag)
        *flag = false;
    try {
        return call();
    } catch (const BridgeException&) {
        if (flag)
            *flag = true;
        return onException;
    }
}

// The kind is compared as a QVariant with ml::kUserPlaylistKind. An entry without a categorykind
// key is never a user playlist.
bool isUserPlaylist(const QVariantMap& entry) {
    return entry.value(kCategoryKind) == ml::kUserPlaylistKind;
}

// The synthetic Photos entry carries kPhotoCategoryID, so later calls with that ID can be
// recognised. It has no categoryparent key.
QVariantMap insertCategory_photos() {
    return {{kCategoryID, QString::fromLatin1(kPhotoCategoryID)},
            {kCategoryKind, QStringLiteral("Photos")},
            {kCategoryName, QStringLiteral("Photos")}};
}

// Each call runs both library handlers through IM_iTunes_GetCategory and keeps only the one array
// named by the key.
QVariantList libraryCategoryList(const char* key) {
    return IM_iTunes_GetCategory().value(QString::fromLatin1(key)).toList();
}

// Whether the device manager would show the device with a shuffle's picture.
bool isShuffle(const QString& deviceID) {
    // Fetches the whole device list, with its model lookups, on every call. A device missing from
    // the list is treated as not a shuffle, so its categories get the Photos entry.
    const auto devices = IM_ZUV_GetDevices();
    for (const QVariant& d : devices.value_or(QVariantList())) {
        const QVariantMap device = d.toMap();
        if (device.value(QStringLiteral("DeviceID")).toString() == deviceID)
            return isShuffleDeviceType(device.value(QStringLiteral("DeviceType")).toInt());
    }
    return false;
}

// The next numbered picture name in the folder that names no file yet.
QString nextPhotoFile(const QString& folder) {
    // The counter is post-incremented for every name tried. For example, with 0.jpg and 1.jpg
    // present and the counter at 0, this returns folder/2.jpg and leaves the counter at 3. The
    // file is only checked for, not created.
    for (;;) {
        const QString name = QStringLiteral("%1/%2.jpg").arg(folder).arg(photoFileNumber++);
        if (!QFileInfo::exists(name))
            return name;
    }
}

} // namespace

// Non-user entries keep their order. The one user playlist named with the no-break space is
// rebuilt with only name, ID and kind ml::kITunesU. Every other user playlist is dropped here and
// appears in devicePlaylists instead.
QVariantList deviceCategories(const QVariantList& playlists, bool shuffle) {
    QVariantList out;
    for (const QVariant& p : playlists) {
        const QVariantMap entry = p.toMap();
        if (!isUserPlaylist(entry))
            out.append(entry);
        else if (entry.value(kCategoryName) == kDeviceITunesUName)
            out.append(QVariantMap{{kCategoryName, entry.value(kCategoryName)},
                                   {kCategoryID, entry.value(kCategoryID)},
                                   {kCategoryKind, ml::kITunesU}});
    }
    // Photos goes at index 1. For example, [Music, Movies] becomes [Music, Photos, Movies], and a
    // one-entry list gets Photos appended at its end.
    if (!shuffle && !out.isEmpty())
        out.insert(1, insertCategory_photos());
    return out;
}

// The complement of deviceCategories' user-playlist handling: every user playlist except the
// iTunes U one, in the order given.
QVariantList devicePlaylists(const QVariantList& playlists) {
    QVariantList out;
    for (const QVariant& p : playlists) {
        const QVariantMap entry = p.toMap();
        if (isUserPlaylist(entry) && entry.value(kCategoryName) != kDeviceITunesUName)
            out.append(entry);
    }
    return out;
}

std::optional<QVariantList> IM_ZUVW_GetCategory_Only(bool* exceptionFlag, const QString& deviceID) {
    return guarded(exceptionFlag, std::optional<QVariantList>(),
                   [&]() -> std::optional<QVariantList> {
                       // The library already keeps categories and playlists in separate arrays, so
                       // no reshaping is needed on this side.
                       if (isLibrary(deviceID))
                           return libraryCategoryList("LibraryCategoryArray");
                       // IM_ZUV_GetCategory runs before isShuffle, so an exception from the
                       // category read means the device list is never fetched.
                       return deviceCategories(IM_ZUV_GetCategory(deviceID), isShuffle(deviceID));
                   });
}

std::optional<QVariantList> IM_ZUVW_GetPlayList(bool* exceptionFlag, const QString& deviceID) {
    return guarded(exceptionFlag, std::optional<QVariantList>(),
                   [&]() -> std::optional<QVariantList> {
                       if (isLibrary(deviceID))
                           return libraryCategoryList("PlaylistsCategoryArray");
                       // The device's raw category list mixes both kinds; devicePlaylists keeps
                       // only the user playlists.
                       return devicePlaylists(IM_ZUV_GetCategory(deviceID));
                   });
}

std::optional<QList<ml::TrackInfo>>
IM_ZUVW_GetItemInCategory(bool* exceptionFlag, const QString& deviceID, const QString& categoryID) {
    return guarded(exceptionFlag, std::optional<QList<ml::TrackInfo>>(), [&] {
        return isLibrary(deviceID) ? IM_iTunes_GetItemInCategory(categoryID)
                                   : IM_ZUV_GetItemInCategory(deviceID, categoryID);
    });
}

std::optional<QVariantMap> IM_ZUVW_GetIDItemInCategory(bool* exceptionFlag, const QString& deviceID,
                                                       const QString& categoryID,
                                                       const QString& fileID) {
    // The number is taken once before the call, so the start and cost lines of one call carry the
    // same count even when calls overlap.
    const unsigned count = ++getIDItemCalls;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    foundation::logMessage(QStringLiteral("**************************GetIDItemInCategory call "
                                          "count:(%1)***********************************")
                               .arg(count));
    return guarded(exceptionFlag, std::optional<QVariantMap>(), [&] {
        auto record = isLibrary(deviceID)
                          ? IM_iTunes_GetIDItemInCategory(categoryID, fileID)
                          : IM_ZUV_GetIDItemInCategory(deviceID, categoryID, fileID);
        // The cost line is written only when the operation returns. A BridgeException skips it,
        // leaving a start line without a matching cost line.
        const double seconds =
            static_cast<double>(start.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
        foundation::logMessage(QStringLiteral("**************************GetIDItemInCategory call "
                                              "count:(%1)***************cost time(%2)")
                                   .arg(count)
                                   .arg(seconds, 0, 'f', 6));
        return record;
    });
}

bool IM_ZUVW_ModifyCategory(bool* exceptionFlag, const QString& deviceID, const QString& categoryID,
                            const QString& newName) {
    return guarded(exceptionFlag, false, [&] {
        return isLibrary(deviceID) ? IM_iTunes_ModifyCategory(categoryID, newName)
                                   : IM_ZUV_ModifyCategory(deviceID, categoryID, newName);
    });
}

bool IM_ZUVW_ModifyItemInCategory(bool* exceptionFlag, const QString& deviceID,
                                  const QString& categoryID, const QString& fileID,
                                  const QVariantMap& changes) {
    // The count is logged and incremented before the check below, so calls that ask only for
    // unwritten fields are counted too.
    foundation::logMessage(
        QStringLiteral("OOOOOOOOOOOOOOOOOOOOModifyItemInCategory call count (%1) "
                       "OOOOOOOOOOOOOOOOOOOOOOOO")
            .arg(++modifyItemCalls));
    // Nothing that could be written is no success.
    if (asksOnlyForUnwrittenFields(changes))
        return false;
    // Each route passes the changes map through unchanged; which fields get written is left to the
    // library or device operation.
    return guarded(exceptionFlag, false, [&] {
        return isLibrary(deviceID)
                   ? IM_iTunes_ModifyItemInCategory(categoryID, fileID, changes)
                   : IM_ZUV_ModifyItemInCategory(deviceID, categoryID, fileID, changes);
    });
}

bool IM_ZUVW_RemoveItemInCategory(bool* exceptionFlag, const QString& deviceID,
                                  const QString& categoryID, const QString& fileID) {
    // Removing from a library category can also trash the track's files; see
    // IM_iTunes_RemoveItemInCategory.
    return guarded(exceptionFlag, false, [&] {
        return isLibrary(deviceID) ? IM_iTunes_RemoveItemInCategory(categoryID, fileID)
                                   : IM_ZUV_RemoveItemInCategory(deviceID, categoryID, fileID);
    });
}

std::optional<QVariantMap> IM_ZUVW_AddItemInCategory(bool* exceptionFlag, const QString& deviceID,
                                                     const QString& categoryID,
                                                     const QString& filePath,
                                                     const QVariantMap& info) {
    return guarded(exceptionFlag, std::optional<QVariantMap>(), [&] {
        return isLibrary(deviceID) ? IM_iTunes_AddItemInCategory(categoryID, filePath, info)
                                   : IM_ZUV_AddItemInCategory(deviceID, categoryID, filePath, info);
    });
}

bool IM_ZUVW_ItemExist(bool* exceptionFlag, const QString& deviceID, const QString& categoryID,
                       const QString& fileID, const TrackMark* listedAs, QString* heldAs) {
    // On the library side the category ID is ignored: the whole library source is searched for the
    // file ID.
    return guarded(exceptionFlag, false, [&] {
        return isLibrary(deviceID)
                   ? IM_iTunes_ItemExist(categoryID, fileID, listedAs, heldAs)
                   : IM_ZUV_ItemExist(deviceID, categoryID, fileID, listedAs, heldAs);
    });
}

std::optional<QVariantMap> IM_ZUVW_AddPlayList(bool* exceptionFlag, const QString& deviceID,
                                               const QString& name) {
    return guarded(exceptionFlag, std::optional<QVariantMap>(), [&] {
        return isLibrary(deviceID) ? IM_iTunes_AddPlayList(name)
                                   : IM_ZUV_AddPlayList(deviceID, name);
    });
}

bool IM_ZUVW_RemovePlayList(bool* exceptionFlag, const QString& deviceID,
                            const QString& categoryID) {
    return guarded(exceptionFlag, false, [&] {
        return isLibrary(deviceID) ? IM_iTunes_RemovePlayList(categoryID)
                                   : IM_ZUV_RemovePlayList(deviceID, categoryID);
    });
}

std::optional<QVariantList> IM_ZUVW_GetDevices(bool* exceptionFlag) {
    // The fallback is an empty list, not nothing, so nothing always means the manager had no
    // devices. An empty list can also come from devices that all lacked IDs.
    return guarded(exceptionFlag, std::optional<QVariantList>(QVariantList()),
                   [] { return IM_ZUV_GetDevices(); });
}

QString IM_ZUVW_GetItemPathInFinder(bool* exceptionFlag, const QString& deviceID,
                                    const QString& categoryID, const QString& fileID) {
    foundation::logMessage(
        QStringLiteral("^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^filePath called "
                       "(%1)^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^")
            .arg(++itemPathCalls));
    // A BridgeException gives a null QString, which is the same value the library side returns for
    // a track it cannot find.
    return guarded(exceptionFlag, QString(), [&] {
        return isLibrary(deviceID) ? IM_iTunes_GetItemPathInFinder(categoryID, fileID)
                                   : IM_ZUV_GetItemPathInFinder(deviceID, categoryID, fileID);
    });
}

std::optional<QVariantMap> IM_ZUVW_GetDeviceCapacity(bool* exceptionFlag, const QString& deviceID) {
    // Even the library ID is passed on as a device ID here; no routing happens in this function.
    return guarded(exceptionFlag, std::optional<QVariantMap>(),
                   [&] { return IM_ZUV_GetDeviceCapacity(deviceID); });
}

std::optional<QVariantMap> IM_ZUVW_PutPhotoIntoFolderAndGetInfo(bool* exceptionFlag,
                                                                const QString& deviceID, int index,
                                                                const QString& destination) {
    return guarded(
        exceptionFlag, std::optional<QVariantMap>(), [&]() -> std::optional<QVariantMap> {
            // Photos exist only on devices, so the library ID gives no record, with the flag left
            // false.
            if (isLibrary(deviceID))
                return std::nullopt;
            // A negative index is clamped to 0 for the info lookup. A missing info record leaves
            // photoID and nameOfFile as null variants, and the record is still built.
            const auto info =
                IM_ZUV_GetPhotoInfo(deviceID, static_cast<std::uint32_t>(std::max(index, 0)));
            QVariantMap record{{QStringLiteral("photoID"),
                                info ? info->value(QStringLiteral("PhotoID")) : QVariant()},
                               {QStringLiteral("nameOfFile"),
                                info ? info->value(QStringLiteral("PhotoName")) : QVariant()}};
            QString path = destination;
            // path goes in as the destination and is passed by pointer, so the record stores
            // whatever path IM_ZUV_GetPhoto left in it.
            if (IM_ZUV_GetPhoto(deviceID, index, &path)) {
                record.insert(QStringLiteral("pathOfFile"), path);
                record.insert(QStringLiteral("photoType"), QStringLiteral("transfer"));
            }
            // For a device the record is always returned; without pathOfFile it tells the caller
            // the photo's file was not written or found.
            return record;
        });
}

std::optional<QVariantList>
IM_ZUVW_GetPhotosInCategory(bool* exceptionFlag, const QString& deviceID, const QString& folder) {
    return guarded(
        exceptionFlag, std::optional<QVariantList>(), [&]() -> std::optional<QVariantList> {
            if (isLibrary(deviceID))
                return std::nullopt;
            std::uint32_t count = 0;
            // count starts at 0 and the call's result is ignored, so a failed count means no
            // database photos, with only camera files following.
            IM_ZUV_GetPhotoCount(deviceID, &count);
            QVariantList out;
            // The inner call gets a null flag, so a BridgeException for one photo only drops that
            // photo and does not mark the whole listing. A file number is used up for every index,
            // even when its record is dropped.
            for (std::uint32_t i = 0; i < count; ++i)
                if (const auto record = IM_ZUVW_PutPhotoIntoFolderAndGetInfo(
                        nullptr, deviceID, static_cast<int>(i), nextPhotoFile(folder)))
                    out.append(*record);
            // Camera files are not copied; their records point at the paths the device gives and
            // share the photoID SNAP_PHOTO.
            for (const QString& path :
                 IM_ZUV_GetDeviceSavePhotoPaths(deviceID).value_or(QStringList()))
                out.append(QVariantMap{{QStringLiteral("photoID"), QStringLiteral("SNAP_PHOTO")},
                                       {QStringLiteral("nameOfFile"), QFileInfo(path).fileName()},
                                       {QStringLiteral("pathOfFile"), path},
                                       {QStringLiteral("photoType"), QStringLiteral("snap")}});
            return out;
        });
}

} // namespace velmora::access
