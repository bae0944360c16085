/*
 * Routes each IM_ZUVW operation to the library side (IM_iTunes_*) or the device side (IM_ZUV_*),
 * depending on whether the device ID equals kLibraryDeviceID. Each call goes through guarded.
 * guarded catches BridgeException, raises the caller's flag and returns a fallback (an empty
 * optional or false), so callers check the flag rather than catch. Device playlist lists are split
 * two ways: deviceCategories gives the category view and devicePlaylists gives the user playlists.
 * Two call counters feed log lines, and the item lookup also logs how long it took.
 */
#include "FrontUI/access/dispatch.h"

#include "FrontUI/access/device_operations.h"
#include "FrontUI/access/itunes_operations.h"
#include "FrontUI/access/script_bridge.h"
#include "platform/foundation/log.h"

#include <QDateTime>

#include <atomic>

namespace velmora::access {

namespace ml = medialibrary;

namespace {

// Keys of the category dictionaries that IM_ZUV_GetCategory builds; the same keys are used for the
// added Photos entry.
const QString kCategoryKind = QStringLiteral("categorykind");
const QString kCategoryName = QStringLiteral("categoryname");
const QString kCategoryID = QStringLiteral("categoryid");
// The device names its iTunes U playlist with a no-break space.
const QString kDeviceITunesUName = QStringLiteral("iTunes\u00A0U");

// Process-wide counters used only for log lines. They are atomic, so calls from several threads
// each get a distinct number.
std::atomic<unsigned> getIDItemCalls{0};
std::atomic<unsigned> modifyItemCalls{0};

bool isLibrary(const QString& deviceID) {
    return deviceID == QLatin1String(kLibraryDeviceID);
}

// The flag is cleared before the call, so after return it tells whether this call threw. Only
// BridgeException is caught; any other exception passes through to the caller. A null flag is
// allowed and simply ignored.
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

// An entry counts as a user playlist only when its kind equals ml::kUserPlaylistKind; a missing
// kind does not match.
bool isUserPlaylist(const QVariantMap& entry) {
    return entry.value(kCategoryKind) == ml::kUserPlaylistKind;
}

// The Photos entry uses kPhotoCategoryID as its ID and "Photos" as both its kind and its name.
QVariantMap insertCategory_photos() {
    return {{kCategoryID, QString::fromLatin1(kPhotoCategoryID)},
            {kCategoryKind, QStringLiteral("Photos")},
            {kCategoryName, QStringLiteral("Photos")}};
}

// Reads one list out of the library's category dictionary; a missing key gives an empty list.
QVariantList libraryCategoryList(const char* key) {
    return IM_iTunes_GetCategory().value(QString::fromLatin1(key)).toList();
}

} // namespace

// Keeps every entry that is not a user playlist as it is. Of the user playlists, only the device's
// iTunes U playlist is kept, rebuilt with kind ml::kITunesU. All other user playlists go to
// devicePlaylists instead.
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
    // Photos goes second in the list. For example, [Music, Movies] becomes [Music, Photos,
    // Movies], and a one-entry list gets Photos appended. An empty list or a shuffle device gets
    // no Photos entry.
    if (!shuffle && !out.isEmpty())
        out.insert(1, insertCategory_photos());
    return out;
}

// The complement of deviceCategories: user playlists only, minus the iTunes U playlist, which is
// shown as a category instead.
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
                       if (isLibrary(deviceID))
                           return libraryCategoryList("LibraryCategoryArray");
                       // The device manager that knows a device's model is not part of this layer
                       // yet, so no device is taken for a shuffle here.
                       return deviceCategories(IM_ZUV_GetCategory(deviceID), false);
                   });
}

std::optional<QVariantList> IM_ZUVW_GetPlayList(bool* exceptionFlag, const QString& deviceID) {
    return guarded(exceptionFlag, std::optional<QVariantList>(),
                   [&]() -> std::optional<QVariantList> {
                       if (isLibrary(deviceID))
                           return libraryCategoryList("PlaylistsCategoryArray");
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
    // The number is taken once, so the start and end log lines of the same call show the same
    // count.
    const unsigned count = ++getIDItemCalls;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    foundation::logMessage(QStringLiteral("**************************GetIDItemInCategory call "
                                          "count:(%1)***********************************")
                               .arg(count));
    // The cost line is logged inside the guarded call, so a lookup that throws logs only its start
    // line. The time is in seconds with six decimals, e.g. 1234 ms elapsed logs "1.234000".
    return guarded(exceptionFlag, std::optional<QVariantMap>(), [&] {
        auto record = isLibrary(deviceID)
                          ? IM_iTunes_GetIDItemInCategory(categoryID, fileID)
                          : IM_ZUV_GetIDItemInCategory(deviceID, categoryID, fileID);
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
    // The counter goes up before the call, so failed and throwing modifications are counted too.
    foundation::logMessage(
        QStringLiteral("OOOOOOOOOOOOOOOOOOOOModifyItemInCategory call count (%1) "
                       "OOOOOOOOOOOOOOOOOOOOOOOO")
            .arg(++modifyItemCalls));
    return guarded(exceptionFlag, false, [&] {
        return isLibrary(deviceID)
                   ? IM_iTunes_ModifyItemInCategory(categoryID, fileID, changes)
                   : IM_ZUV_ModifyItemInCategory(deviceID, categoryID, fileID, changes);
    });
}

bool IM_ZUVW_RemoveItemInCategory(bool* exceptionFlag, const QString& deviceID,
                                  const QString& categoryID, const QString& fileID) {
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
                       const QString& fileID) {
    return guarded(exceptionFlag, false, [&] {
        return isLibrary(deviceID) ? IM_iTunes_ItemExist(categoryID, fileID)
                                   : IM_ZUV_ItemExist(deviceID, categoryID, fileID);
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

} // namespace velmora::access
