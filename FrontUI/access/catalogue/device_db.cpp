/*
 * Keeps one source's two category lists, library categories and playlists, behind a mutex and
 * hands out copies of the vectors, so callers walk snapshots while rebuilds and playlist edits
 * replace or extend the stored lists. reloadCategoryList asks the source access layer for records
 * under the recursive lock_. It turns them into CategoryDB objects, puts back old objects with
 * matching IDs and publishes each list whole. Playlist add, remove and rename go to the access
 * layer first and change the local list only when that succeeds. File-stub change notifications,
 * registered in create, are passed on to every category and playlist of this source.
 */
#include "FrontUI/access/catalogue/device_db.h"

#include "FrontUI/access/catalogue/source_access.h"
#include "FrontUI/access/notification_posting.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notifications.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <atomic>

namespace velmora::access {

namespace {

using foundation::logMessage;

// The kind given to playlists made by addPlayList, and the only kind renamePlayList accepts.
const QString kPlaylistKind = QStringLiteral("none");

// Rebuilds requested by every source of the process, for the log.
std::atomic<int> rebuildCount{0};

// Makes one CategoryDB per record, in record order, each bound to deviceID. A missing answer
// yields an empty list, and a record lacking a key gets an empty string for that field.
CategoryList categoriesFromRecords(const std::optional<QVariantList>& records,
                                   const QString& deviceID) {
    CategoryList out;
    if (!records)
        return out;
    out.reserve(records->size());
    for (const QVariant& entry : *records) {
        const QVariantMap record = entry.toMap();
        out.push_back(CategoryDB::create(record.value(QStringLiteral("categoryname")).toString(),
                                         record.value(QStringLiteral("categoryid")).toString(),
                                         record.value(QStringLiteral("categorykind")).toString(),
                                         deviceID));
    }
    return out;
}

// Puts every old category back in the place of the first fresh one with its ID, so loaded
// items and view state survive the rebuild.
void matchCategoryArray(CategoryList& fresh, const CategoryList& old) {
    // Only the first index per ID is kept. With fresh IDs [A, B, A], an old A replaces index 0 and
    // index 2 stays the fresh object. If the old list holds A twice, the later one ends up at
    // index 0.
    QHash<QString, std::size_t> firstByID;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        const QString id = fresh[i]->categoryID();
        if (!firstByID.contains(id))
            firstByID.insert(id, i);
    }
    // Old categories whose ID is absent from the fresh list are dropped with the old list.
    for (const CategoryDBPtr& category : old) {
        const auto found = firstByID.constFind(category->categoryID());
        if (found != firstByID.constEnd())
            fresh[*found] = category;
    }
}

// True as soon as one category has a non-null, non-empty snapshot of items; an empty list gives
// false.
bool hasLoadedItems(const CategoryList& categories) {
    for (const CategoryDBPtr& category : categories) {
        const FileStubSnapshot items = category->allFileSnapshot();
        if (items && !items->empty())
            return true;
    }
    return false;
}

// Linear search that returns the first match, so a later duplicate ID is never reached; null when
// nothing matches.
CategoryDBPtr firstWithID(const CategoryList& categories, const QString& categoryID) {
    for (const CategoryDBPtr& category : categories)
        if (category->categoryID() == categoryID)
            return category;
    return nullptr;
}

} // namespace

std::shared_ptr<DeviceDB> DeviceDB::create(const QString& deviceID, const QString& deviceName,
                                           const QString& deviceIconName,
                                           const QString& volumeName) {
    // The constructor is private, so every DeviceDB is made here and owned by a shared_ptr, which
    // shared_from_this in addPlayList relies on.
    std::shared_ptr<DeviceDB> device(
        new DeviceDB(deviceID, deviceName, deviceIconName, volumeName));
    // The registration takes the shared pointer, which does not exist yet inside the constructor.
    observeFileStubChanges(device, &DeviceDB::fsChanged);
    return device;
}

DeviceDB::DeviceDB(const QString& deviceID, const QString& deviceName,
                   const QString& deviceIconName, const QString& volumeName)
    : deviceID_(deviceID), deviceName_(deviceName), deviceIconName_(deviceIconName),
      volumeName_(volumeName) {}

DeviceDB::~DeviceDB() {
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

// Copies the vector under the mutex, so the caller can iterate while another thread replaces the
// list.
CategoryList DeviceDB::arrCategory() const {
    std::lock_guard guard(listsMutex_);
    return arrCategory_;
}

// Replaces the whole list at once; callers build the new vector outside the lock.
void DeviceDB::setArrCategory(CategoryList categories) {
    std::lock_guard guard(listsMutex_);
    arrCategory_ = std::move(categories);
}

CategoryList DeviceDB::arrPlayList() const {
    std::lock_guard guard(listsMutex_);
    return arrPlayList_;
}

void DeviceDB::setArrPlayList(CategoryList playlists) {
    std::lock_guard guard(listsMutex_);
    arrPlayList_ = std::move(playlists);
}

// Library categories first, then playlists, from one snapshot taken without holding the
// lists' mutex while the categories are called.
template <class Fn> static void forEachCategory(const DeviceDB& device, Fn&& fn) {
    for (const CategoryDBPtr& category : device.arrCategory())
        fn(*category);
    for (const CategoryDBPtr& playlist : device.arrPlayList())
        fn(*playlist);
}

// Timed wrapper that always stops the loading threads before rebuilding.
void DeviceDB::reloadCategoryList() {
    QElapsedTimer clock;
    clock.start();
    reloadCategoryList(true);
    logMessage(
        QStringLiteral("reloadCategoryList of %1 took %2 ms").arg(deviceID_).arg(clock.elapsed()));
}

void DeviceDB::reloadCategoryList(bool stopThreadsFirst) {
    QElapsedTimer clock;
    clock.start();
    // stopLoadThread walks the published snapshot, so only categories already in the lists are
    // stopped.
    if (stopThreadsFirst)
        stopLoadThread();
    logMessage(
        QStringLiteral("reloadCategoryList: %1, threads stopped: %2")
            .arg(deviceID_, stopThreadsFirst ? QStringLiteral("YES") : QStringLiteral("NO")));

    // lock_ is recursive, so a rebuild entered again on a thread that already holds it goes on,
    // while rebuilds on different threads run one after the other.
    foundation::Synchronized rebuild(lock_);
    logMessage(QStringLiteral("reloadCategoryList call %1").arg(++rebuildCount));
    const std::shared_ptr<SourceAccess> access = sourceAccess();

    // The lists are rebuilt aside and published whole, so readers see the old list or the
    // new one, never one half filled.
    const CategoryList oldCategories = arrCategory();
    bool raised = false;
    CategoryList categories =
        categoriesFromRecords(access->getCategoryOnly(&raised, deviceID_), deviceID_);
    matchCategoryArray(categories, oldCategories);
    setArrCategory(categories);

    // New categories, those whose IDs were not in the old list, are reloaded at once only when
    // some category already holds items. Example: old IDs {A, B}, fresh {A, B, C} with A loaded,
    // so only C gets reload(true). On a first rebuild nothing is loaded and no category is
    // reloaded here.
    if (hasLoadedItems(categories)) {
        QSet<QString> oldIDs;
        for (const CategoryDBPtr& category : oldCategories)
            oldIDs.insert(category->categoryID());
        for (const CategoryDBPtr& category : categories)
            if (!oldIDs.contains(category->categoryID()))
                category->reload(true);
    }

    // Playlists are matched and published the same way, but new ones are never reloaded here.
    const CategoryList oldPlaylists = arrPlayList();
    CategoryList playlists =
        categoriesFromRecords(access->getPlayList(&raised, deviceID_), deviceID_);
    matchCategoryArray(playlists, oldPlaylists);
    setArrPlayList(std::move(playlists));

    // categories still holds the list, because setArrCategory received a copy of it.
    logMessage(QStringLiteral("reloadCategoryList of %1: %2 categories, %3 ms")
                   .arg(deviceID_)
                   .arg(categories.size())
                   .arg(clock.elapsed()));
}

// Library categories are searched before playlists, so an ID present in both resolves to the
// library category; null when neither list has it.
CategoryDBPtr DeviceDB::category(const QString& categoryID) const {
    if (CategoryDBPtr found = firstWithID(arrCategory(), categoryID))
        return found;
    return firstWithID(arrPlayList(), categoryID);
}

// Returns the first library category of that kind; playlists are not searched, and null means
// none.
CategoryDBPtr DeviceDB::getCategoryDBFromCategoryKind(const QString& kind) const {
    for (const CategoryDBPtr& category : arrCategory())
        if (category->categoryKind() == kind)
            return category;
    return nullptr;
}

// Returns kUnexpectedCategoryID, never an empty string, both for "Photos" and for a name no
// library category carries; playlists are not searched.
QString DeviceDB::getCategoryIDFromCategoryName(const QString& name) const {
    const QString unexpected = QString::fromLatin1(kUnexpectedCategoryID);
    // Photos are not a category a transfer can name.
    if (name == QLatin1String("Photos"))
        return unexpected;
    for (const CategoryDBPtr& category : arrCategory())
        if (category->categoryName() == name)
            return category->categoryID();
    return unexpected;
}

CategoryDBPtr DeviceDB::addPlayList(const QString& name) {
    // No answer means the playlist was not made, and nothing local changes.
    const std::optional<QVariantMap> answer = sourceAccess()->addPlayList(deviceID_, name);
    if (!answer)
        return nullptr;
    // The ID comes from the access layer's answer; an answer without categoryid gives an empty ID.
    CategoryDBPtr playlist = CategoryDB::create(
        name, answer->value(QStringLiteral("categoryid")).toString(), kPlaylistKind, deviceID_);
    {
        // Appended in place, so the playlist objects already in the list stay as they are.
        std::lock_guard guard(listsMutex_);
        arrPlayList_.push_back(playlist);
    }
    // Made on a worker too: the panes hear of it on the main thread.
    postNotificationOnMainThreadWithName(foundation::NotificationCenter::defaultCenter(),
                                         QString::fromLatin1(kDeviceDBAddPlaylistNotification),
                                         foundation::NotificationObject(shared_from_this()));
    return playlist;
}

bool DeviceDB::removePlayList(const QString& categoryID) {
    // The local list changes only after the access layer reports success. Only the first entry
    // with that ID is erased, and an ID not in the list still returns true.
    if (!sourceAccess()->removePlayList(deviceID_, categoryID))
        return false;
    std::lock_guard guard(listsMutex_);
    for (auto it = arrPlayList_.begin(); it != arrPlayList_.end(); ++it)
        if ((*it)->categoryID() == categoryID) {
            arrPlayList_.erase(it);
            break;
        }
    return true;
}

bool DeviceDB::renamePlayList(const CategoryDBPtr& category, const QString& newName) {
    // Only user playlists can be renamed; library categories keep their names.
    if (!category || category->categoryKind() != kPlaylistKind)
        return false;
    // The local name changes only after the source accepted it, so a failed rename leaves both
    // sides as they were.
    if (!sourceAccess()->modifyCategory(deviceID_, category->categoryID(), newName))
        return false;
    category->setCategoryName(newName);
    return true;
}

// Pairs each library category with the other source's first category of the same kind; categories
// with no counterpart keep their previous mirror. Playlists are pointed at the other source only
// when it has a category of kind "Music". A null other changes nothing.
void DeviceDB::setMirrorToDeviceDB(const std::shared_ptr<DeviceDB>& other) {
    if (!other)
        return;
    for (const CategoryDBPtr& category : arrCategory())
        if (CategoryDBPtr mirror = other->getCategoryDBFromCategoryKind(category->categoryKind()))
            category->setMirrorCategoryDB(mirror);
    if (other->getCategoryDBFromCategoryKind(QStringLiteral("Music")))
        for (const CategoryDBPtr& playlist : arrPlayList())
            playlist->setMirrorDeviceDB(other);
}

// Changes to items of other sources are ignored; the rest go through syncFileStub to every
// category and playlist.
void DeviceDB::fsChanged(const FileStub& item) {
    if (item.deviceID() != deviceID_)
        return;
    forEachCategory(*this, [&item](CategoryDB& category) { category.syncFileStub(item); });
}

// Each destination's categoryID is looked up in both lists, and unknown IDs are skipped;
// setNeedReloadAll then flags every category and playlist.
void DeviceDB::setNeedReloadCategoryArray(const QVariantList& destinations) {
    for (const QVariant& destination : destinations)
        if (CategoryDBPtr named =
                category(destination.toMap().value(QStringLiteral("categoryID")).toString()))
            named->setNeedReload();
    setNeedReloadAll();
}

// Flags only the playlists, not the library categories.
void DeviceDB::setAllPlayListCategoryDBNeedReloadFlagWhileDeleteFileStub() {
    for (const CategoryDBPtr& playlist : arrPlayList())
        playlist->setNeedReload();
}

void DeviceDB::setNeedReloadAll() {
    forEachCategory(*this, [](CategoryDB& category) { category.setNeedReload(); });
}

// Asks each category and playlist of the current snapshot to stop its loading thread.
void DeviceDB::stopLoadThread() {
    forEachCategory(*this, [](CategoryDB& category) { category.stopACSThread(); });
}

// Items are joined in list order with no removal of duplicates, so an item held by both a category
// and a playlist appears twice; a category with no snapshot adds nothing.
FileStubList DeviceDB::allFileBackup() const {
    FileStubList out;
    forEachCategory(*this, [&out](CategoryDB& category) {
        if (const FileStubSnapshot items = category.allFileSnapshot())
            out.insert(out.end(), items->begin(), items->end());
    });
    return out;
}

} // namespace velmora::access
