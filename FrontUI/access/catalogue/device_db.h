#pragma once

// One source of the catalogue: a connected device or the library ("iTunesDisguiseID"). It
// holds the source's library categories and playlists, rebuilds them keeping the category
// objects already loaded, manages playlists, pairs itself with the other side for
// hide-duplicates and keeps every category in step after an edit.

#include "FrontUI/access/catalogue/category_db.h"
#include "platform/foundation/threads.h"

#include <QString>
#include <QVariantList>

#include <memory>
#include <mutex>
#include <optional>

namespace velmora::access {

inline constexpr const char* kDeviceDBAddPlaylistNotification = "DeviceDB_AddPlaylist_Notification";
inline constexpr const char* kUnexpectedCategoryID = "unexpected";

class DeviceDB : public std::enable_shared_from_this<DeviceDB> {
public:
    static std::shared_ptr<DeviceDB> create(const QString& deviceID, const QString& deviceName,
                                            const QString& deviceIconName,
                                            const QString& volumeName = {});
    ~DeviceDB();
    DeviceDB(const DeviceDB&) = delete;
    DeviceDB& operator=(const DeviceDB&) = delete;

    const QString& deviceID() const { return deviceID_; }
    const QString& deviceName() const { return deviceName_; }
    const QString& deviceIconName() const { return deviceIconName_; }
    // The name of the volume the device is mounted as; empty for the library.
    const QString& volumeName() const { return volumeName_; }
    // Snapshots of the two lists.
    CategoryList arrCategory() const;
    void setArrCategory(CategoryList categories);
    CategoryList arrPlayList() const;
    void setArrPlayList(CategoryList playlists);

    void reloadCategoryList();
    void reloadCategoryList(bool stopThreadsFirst);
    CategoryDBPtr category(const QString& categoryID) const;
    CategoryDBPtr getCategoryDBFromCategoryKind(const QString& kind) const;
    QString getCategoryIDFromCategoryName(const QString& name) const;
    CategoryDBPtr addPlayList(const QString& name);
    bool removePlayList(const QString& categoryID);
    bool renamePlayList(const CategoryDBPtr& category, const QString& newName);
    void setMirrorToDeviceDB(const std::shared_ptr<DeviceDB>& other);
    void setNeedReloadCategoryArray(const QVariantList& destinations);
    void setAllPlayListCategoryDBNeedReloadFlagWhileDeleteFileStub();
    void setNeedReloadAll();
    void stopLoadThread();
    // Every item of every category, then of every playlist.
    FileStubList allFileBackup() const;

    QVariantList makeTransferDataToiTunes(const QVariant& argument);
    QVariantList makeTransferDataToFolder(const QString& folder);
    QVariantList makeTransferDataToDevice(const std::shared_ptr<DeviceDB>& destination);

private:
    DeviceDB(const QString& deviceID, const QString& deviceName, const QString& deviceIconName,
             const QString& volumeName);
    void fsChanged(const FileStub& item);

    const QString deviceID_, deviceName_, deviceIconName_, volumeName_;
    mutable foundation::RecursiveLock lock_;
    mutable std::mutex listsMutex_;
    CategoryList arrCategory_;
    CategoryList arrPlayList_;
};

using DeviceDBPtr = std::shared_ptr<DeviceDB>;
using DeviceDBList = std::vector<DeviceDBPtr>;

} // namespace velmora::access
