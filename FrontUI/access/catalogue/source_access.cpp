/*
 * Gives the catalogue's SourceAccess its default behaviour and keeps the one instance in use. Each
 * virtual method forwards its arguments unchanged to the matching free function from the
 * operations headers and returns that function's answer. Methods that take no exceptionFlag of
 * their own pass nullptr in that position. A process-wide shared pointer, guarded by a mutex,
 * holds the instance in use: sourceAccess hands out a copy of it, and setSourceAccess replaces it,
 * so a test's subclass can stand in for the default.
 */
#include "FrontUI/access/catalogue/source_access.h"

#include "FrontUI/access/operations/device_photo_operations.h"
#include "FrontUI/access/operations/device_volume_operations.h"
#include "FrontUI/access/operations/dispatch.h"
#include "FrontUI/access/operations/itunes_operations.h"

#include <mutex>

namespace velmora::access {

// No exceptionFlag is offered here, unlike getCategoryOnly and getPlayList, which hand on the
// caller's pointer.
std::optional<QVariantList> SourceAccess::getDevices() {
    return IM_ZUVW_GetDevices(nullptr);
}

std::optional<QVariantList> SourceAccess::getCategoryOnly(bool* exceptionFlag,
                                                          const QString& deviceID) {
    return IM_ZUVW_GetCategory_Only(exceptionFlag, deviceID);
}

std::optional<QVariantList> SourceAccess::getPlayList(bool* exceptionFlag,
                                                      const QString& deviceID) {
    return IM_ZUVW_GetPlayList(exceptionFlag, deviceID);
}

std::optional<QList<medialibrary::TrackInfo>>
SourceAccess::getItemInCategory(const QString& deviceID, const QString& categoryID) {
    return IM_ZUVW_GetItemInCategory(nullptr, deviceID, categoryID);
}

std::optional<QVariantMap> SourceAccess::getIDItemInCategory(bool* exceptionFlag,
                                                             const QString& deviceID,
                                                             const QString& categoryID,
                                                             const QString& fileID) {
    return IM_ZUVW_GetIDItemInCategory(exceptionFlag, deviceID, categoryID, fileID);
}

QString SourceAccess::getItemPathInFinder(const QString& deviceID, const QString& categoryID,
                                          const QString& fileID) {
    return IM_ZUVW_GetItemPathInFinder(nullptr, deviceID, categoryID, fileID);
}

bool SourceAccess::modifyItemInCategory(const QString& deviceID, const QString& categoryID,
                                        const QString& fileID, const QVariantMap& changes) {
    return IM_ZUVW_ModifyItemInCategory(nullptr, deviceID, categoryID, fileID, changes);
}

bool SourceAccess::removeItemInCategory(const QString& deviceID, const QString& categoryID,
                                        const QString& fileID) {
    return IM_ZUVW_RemoveItemInCategory(nullptr, deviceID, categoryID, fileID);
}

// Asks whether the item still exists and lets the call write the held ID into heldAs; a false
// answer becomes nullopt, so a returned string always comes from a positive check.
std::optional<QString> SourceAccess::itemHeldAs(const QString& deviceID, const QString& categoryID,
                                                const QString& fileID, const TrackMark& listedAs) {
    QString heldAs;
    if (!IM_ZUVW_ItemExist(nullptr, deviceID, categoryID, fileID, &listedAs, &heldAs))
        return std::nullopt;
    return heldAs;
}

std::optional<QVariantMap> SourceAccess::addPlayList(const QString& deviceID, const QString& name) {
    return IM_ZUVW_AddPlayList(nullptr, deviceID, name);
}

bool SourceAccess::removePlayList(const QString& deviceID, const QString& categoryID) {
    return IM_ZUVW_RemovePlayList(nullptr, deviceID, categoryID);
}

bool SourceAccess::modifyCategory(const QString& deviceID, const QString& categoryID,
                                  const QString& newName) {
    return IM_ZUVW_ModifyCategory(nullptr, deviceID, categoryID, newName);
}

std::optional<QStringList> SourceAccess::getDeviceSavePhotoPaths(const QString& deviceID) {
    return IM_ZUV_GetDeviceSavePhotoPaths(deviceID);
}

// The answer comes back in two parts: the bool from the call and the count written through the
// caller's pointer.
bool SourceAccess::getPhotoCount(const QString& deviceID, std::uint32_t* count) {
    return IM_ZUV_GetPhotoCount(deviceID, count);
}

bool SourceAccess::getPhoto(const QString& deviceID, int index, QString* path) {
    return IM_ZUV_GetPhoto(deviceID, index, path);
}

QString SourceAccess::libraryPlaylistID() {
    return IM_iTunes_GetiTunesLibraryPlaylistID();
}

bool SourceAccess::isITunesRunning() {
    return IM_ZUV_ISiTunesRunning();
}

bool SourceAccess::isDeviceSupportManuallyManage(const QString& deviceID) {
    return IM_ZUV_isDeviceSupportManuallyManage(deviceID);
}

bool SourceAccess::makeDeviceSupportManuallyManage(const QString& deviceID) {
    return IM_ZUV_MakeDeviceSupportManuallyManage(deviceID);
}

namespace {

// Guards only the shared pointer in current(), not the SourceAccess it points at; the calls
// themselves run outside the lock, on the caller's copy.
std::mutex accessMutex;

// A function-local static is built on first use, and C++ makes that first construction happen once
// even with several threads calling.
std::shared_ptr<SourceAccess>& current() {
    static std::shared_ptr<SourceAccess> access = std::make_shared<SourceAccess>();
    return access;
}

} // namespace

// Returns a copy taken under the lock, so a caller keeps its instance alive even if
// setSourceAccess swaps in another one meanwhile.
std::shared_ptr<SourceAccess> sourceAccess() {
    std::lock_guard guard(accessMutex);
    return current();
}

void setSourceAccess(std::shared_ptr<SourceAccess> access) {
    std::lock_guard guard(accessMutex);
    // A null argument installs a fresh default instead, so the held pointer is never null and
    // callers of sourceAccess need no null check.
    current() = access ? std::move(access) : std::make_shared<SourceAccess>();
}

} // namespace velmora::access
