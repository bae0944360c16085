#pragma once

// One library category or playlist of a source: its items in three lists (every item, what
// hide-duplicates leaves, what also passes the search), its grouped views with their picture
// threads, the device's Photos category, and the transfer jobs of its items. Every load,
// filter and grouping holds the category's own recursive lock; the list of every item and the
// shown list are also published as immutable snapshots that other threads read without that
// lock, so the main thread never waits for a load, a grouping or the mirror's wait.

#include "FrontUI/access/catalogue/album_stub.h"
#include "FrontUI/access/catalogue/file_stub.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"

#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora::access {

class DeviceDB;

inline constexpr const char* kAlbumCollectionStubID3ChangedNotification =
    "AlbumCollectionStubID3ChangedNotification";
inline constexpr const char* kLockForCleanThread = "LockForCleanThread";
inline constexpr const char* kPhotoTmpFolderFormat = "%1/Pictures/KorvathTmp";

// An immutable list shared with readers on other threads.
using FileStubSnapshot = std::shared_ptr<const FileStubList>;

class CategoryDB : public std::enable_shared_from_this<CategoryDB> {
public:
    static std::shared_ptr<CategoryDB> create(const QString& categoryName,
                                              const QString& categoryID,
                                              const QString& categoryKind, const QString& deviceID);
    ~CategoryDB();
    CategoryDB(const CategoryDB&) = delete;
    CategoryDB& operator=(const CategoryDB&) = delete;

    foundation::RecursiveLock& lock() const { return lock_; }

    QString deviceID() const;
    QString categoryName() const;
    void setCategoryName(const QString& v);
    QString categoryID() const;
    QString categoryKind() const;
    QString categoryParent() const;
    void setCategoryParent(const QString& v);
    QString filter() const;
    QString filterProperty() const;

    // Loading.
    void reload();
    void reload(bool force);
    void setNeedReload();
    bool needReload() const;
    FileStubList allFile();
    // The shown list as last published; never waits for the category's lock.
    FileStubList allFileWithoutCheckFresh() const;
    FileStubSnapshot shownSnapshot() const;
    // Every item; empty before the first load.
    FileStubList allFileBackup() const;
    // The same without copying; null before the first load.
    FileStubSnapshot allFileSnapshot() const;
    FileStubList hideSameList() const;
    bool isEmpty() const;

    // Search.
    void setFilterString(const QString& filter);
    void clearFilterString();
    void setFilterByProperty(const QString& property);
    void setFilterProperty(const QString& property);
    void refreshAfterFilter();

    // Hide-duplicates against the other side.
    static bool shouldHideSame();
    // Waits up to five tries a second apart for the other side's list, then gives up; after
    // a give-up it looks once without waiting until that list is there.
    void enableHideSame(bool enable);
    // How that wait pauses; tests give their own so that giving up takes no real time.
    using Pause = std::function<void(std::chrono::milliseconds)>;
    void setMirrorPause(Pause pause);
    void applyShouldMirror();
    void refreshAfterHideSame();
    bool isNeedRefreshMirror() const;
    void setNeedReHideSame();
    bool bCurrentHideSame() const;
    // Held weakly: a source that goes away stops hiding anything.
    void setMirrorCategoryDB(const std::shared_ptr<CategoryDB>& mirror);
    void setMirrorDeviceDB(const std::shared_ptr<DeviceDB>& mirror);
    std::shared_ptr<CategoryDB> cdbMirror() const;
    std::shared_ptr<DeviceDB> ddbMirror() const;
    bool isMirrorEmpty() const;

    // Keeping items in step.
    void syncFileStub(const FileStub& edited);
    void removeFileStubs(const FileStubList& items);
    FileStubPtr getFileStubFromFileID(const QString& fileID) const;
    // Sorts the shown list (stable) and publishes it, so the rows a view shows and the
    // remembered selection agree; a list replaced meanwhile by a load or a filter is left as
    // it is (its view sorts it again).
    using FileStubLess = std::function<bool(const FileStub&, const FileStub&)>;
    void sortShownList(const FileStubLess& less);
    // The same with the caller's own sort of the list (keys computed once, say).
    void reorderShownList(const std::function<void(FileStubList&)>& reorder);

    // View state.
    void setSelectedObjectsIndex(const std::vector<int>& indexes);
    std::vector<int> selectedIndexObjects() const;
    QVariant userObjectForKey(const QString& key) const;
    void setUserObject(const QVariant& value, const QString& key);
    QString deviceType() const;
    bool isNeedLoadingDlg() const;
    QString description() const;
    bool bNeedRefreshViewDB() const;

    // Grouped views; each rebuild starts a picture thread for its groups.
    GroupListPtr artistViewDB(bool force);
    GroupListPtr albumViewDB(bool force);
    GroupListPtr genreViewDB(bool force);
    GroupListPtr composerViewDB(bool force);
    GroupListPtr showViewDB(bool force);
    GroupListPtr fileIDViewDB(bool force);
    AlbumStubList specialAlbum(const QString& album);
    AlbumStubList albumForSpecialArtist(const QString& artist);
    AlbumStubList albumForSpecialGenre(const QString& genre);
    AlbumStubList albumForSpecialComposor(const QString& composer);
    AlbumStubList albumForSpecialShow(const QString& show);

    // Picture threads.
    void startACSThread(const GroupListPtr& groups);
    void stopACSThread();
    void releaseFinishedThread();
    std::size_t runningACSThreadCount() const;
    static QString subtitleOf(const FileStub& item);
    // Between a movie's length and its file's size in its subtitle.
    static constexpr QLatin1StringView kSubtitleGap{"   "};
    static QString transformFileSizeFromNSNumberToStringValue(qint64 bytes);

    // The device's Photos category.
    void reloadPhotos2();
    bool hasReadSnapPhotos() const;
    static void removePhotoButfferDirectory();
    // Removes the pictures this Photos category wrote into the temporary folder: its device
    // went.
    void removeExportedPhotos();
    static QString photoTmpFolder();
    // Lets the next Photos load empty the folder again, as the first load of a run does.
    static void resetPhotoFolderForTesting();

    // Transfer jobs of the category's items; nothing (nullopt) for a refused destination.
    QVariantMap makeOneTransferDataSrc(const FileStub& item) const;
    QVariantList makeTransferDataSrc(bool includePhotos);
    std::optional<QVariantList> makeTransferDataToiTunes(const QVariant& ignored);
    std::optional<QVariantList> makeTransferDataToFolder(const QString& folder);
    QVariantList makeTransferDataToDevice(const QString& deviceID, const QString& categoryID);

private:
    CategoryDB(const QString& categoryName, const QString& categoryID, const QString& categoryKind,
               const QString& deviceID);
    void fsChanged(const FileStub& item);
    void publishBackup(FileStubList items);
    // Replaces the shown list and publishes it; called with lock_ held.
    void setShownList(FileStubList items);
    void dropGroupedViews();
    // The mirror's items and whether hide-duplicates should hold, read without this lock.
    FileStubSnapshot mirrorItems(bool* haveMirror) const;
    // The shown list, never null.
    FileStubSnapshot shownItems() const;
    void applyHideSame(bool enable, bool haveMirror, const FileStubSnapshot& mirror);
    enum class GroupKey { Artist, Album, Genre, Composer, Show };
    GroupListPtr groupedView(GroupKey key, bool force);
    bool viewMustBeBuilt(const GroupListPtr& cached, bool force);
    GroupListPtr& cachedView(GroupKey key);
    void loadArtworkThread(const GroupListPtr& groups, foundation::Thread& thread);
    void loadMovieArtworkThread(const GroupListPtr& groups, foundation::Thread& thread);

    mutable foundation::RecursiveLock lock_;
    const QString categoryID_, categoryKind_, deviceID_;

    // Small fields read from any thread.
    mutable std::mutex fieldsMutex_;
    QString categoryName_, categoryParent_, filter_;
    QString filterProperty_ = QStringLiteral("All");
    bool bNeedReload_ = true;
    bool bNeedRefreshViewDB_ = true;
    bool bCurrentHideSame_ = false;
    // The last wait for the mirror's list ended without it.
    bool mirrorGaveUp_ = false;
    FileStubSnapshot arrFileStubBackup_;
    FileStubSnapshot shownSnapshot_;
    std::weak_ptr<CategoryDB> cdbMirror_;
    std::weak_ptr<DeviceDB> ddbMirror_;
    QVariantMap userInfo_;
    FileStubList selectedObjects_;
    Pause mirrorPause_;

    // Under lock_.
    FileStubList arrFileStubHideSame_;
    GroupListPtr artistViewDB_, albumViewDB_, genreViewDB_, composerViewDB_, showViewDB_,
        fileIDViewDB_;

    // Picture threads, under their own mutex so a cancel never waits for a load.
    mutable std::mutex threadsMutex_;
    std::vector<std::shared_ptr<foundation::Thread>> arrLoadACSThread_;
    std::shared_ptr<foundation::Timer> timerForCheckFinishedThread_;
};

// The first free "<base>_(n).jpg" in the folder, created empty so that no other writer takes
// it; base is the name's last component before its first dot, or "unknown".
QString genSavePhotoName(const QString& folder, const QString& fileName);

using CategoryDBPtr = std::shared_ptr<CategoryDB>;
using CategoryList = std::vector<CategoryDBPtr>;

} // namespace velmora::access
