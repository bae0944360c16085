/*
 * Holds one category of a device or of the library as lists of item records loaded from the
 * source. These are a backup of all items, a hide-same list with the mirror's twins taken out, and
 * the shown list filtered by the search text. Backup and shown lists are published as immutable
 * shared snapshots swapped under fieldsMutex_, so readers copy a pointer and never wait for a
 * load, while lock_ serializes rebuilds and guards the hide-same list. reload rebuilds all three
 * and drops the grouped views, and refreshAfterFilter then derives hide-same and shown, in that
 * order. Flags set by setNeedReload and by item-change notifications tell callers when to reload
 * or regroup.
 */
#include "FrontUI/access/catalogue/category_db.h"

#include "FrontUI/access/catalogue/catalogue_preferences.h"
#include "FrontUI/access/catalogue/device_db.h"
#include "FrontUI/access/catalogue/source_access.h"
#include "FrontUI/access/operations/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/user_defaults.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace velmora::access {

namespace {

// Up to five looks for the mirror's list, one second apart, so turning hiding on can block for
// about five seconds while the mirror has not loaded.
constexpr int kMirrorTries = 5;
constexpr auto kMirrorPause = std::chrono::seconds(1);

// Counts reloads across every category, only for the log line.
std::atomic<int> loadCount{0};

bool isLibrary(const QString& deviceID) {
    return deviceID == QLatin1String(kLibraryDeviceID);
}

// Builds a fresh item from a source track and tags it with this category's device and category
// IDs.
FileStubPtr itemFromTrack(const medialibrary::TrackInfo& t, const QString& deviceID,
                          const QString& categoryID) {
    FileStubPtr item = FileStub::create();
    item->setName(t.name);
    item->setTime(t.time);
    item->setArtist(t.artist);
    item->setAlbum(t.album);
    // Kept as the source has it: "Unknown Composer" is the views' caption, never the item's.
    item->setComposer(t.composer);
    item->setGenre(t.genre);
    // A year of 0 becomes an empty string, not "0".
    item->setYear(t.year == 0 ? QStringLiteral("") : QString::number(t.year));
    item->setShow(t.show);
    item->setAuthor(t.artist);
    // The release date is stored as UTC in ISO form, or empty when the source has none.
    item->setReleaseDate(t.releaseDate.isValid() ? t.releaseDate.toUTC().toString(Qt::ISODate)
                                                 : QStringLiteral(""));
    item->setDescriptions(t.description);
    // The setter refuses 0, so an unknown season stays empty.
    item->setSeason(QString::number(t.seasonNumber));
    item->setRating(t.rating);
    // Any kind other than "user" becomes "computed", which averageRating then leaves out of its
    // sum.
    item->setRatingKind(t.ratingKind == QLatin1String("user") ? QStringLiteral("user")
                                                              : QStringLiteral("computed"));
    item->setPlays(t.playedCount);
    item->setNo(unsigned(t.trackNumber));
    item->setFileID(t.persistentID);
    item->setChecked(false);
    item->setDeviceID(deviceID);
    item->setCategoryID(categoryID);
    // The listed location set here is what removeFileStubs later matches items on across reloads.
    item->setListed(t.location, t.name);
    item->setBLoadedArtwork(false);
    item->discardEditing();
    return item;
}

// The first new item of each file ID takes the artwork an older item already fetched.
void carryArtworkOver(const FileStubSnapshot& previous, const FileStubList& fresh) {
    if (!previous || previous->empty())
        return;
    // try_emplace keeps only the first fresh item of each ID: with fresh IDs A, A, B only the
    // first A can take a picture. If several old items of one ID have pictures, the last one read
    // wins.
    std::unordered_map<QString, FileStub*> firstByID;
    firstByID.reserve(fresh.size());
    for (const FileStubPtr& item : fresh)
        firstByID.try_emplace(item->fileID(), item.get());
    for (const FileStubPtr& old : *previous) {
        const QByteArray artwork = old->artwork();
        if (artwork.isEmpty())
            continue;
        const auto found = firstByID.find(old->fileID());
        if (found != firstByID.end())
            found->second->setArtwork(artwork);
    }
}

} // namespace

// --- Creation ---------------------------------------------------------------------------

CategoryDB::CategoryDB(const QString& categoryName, const QString& categoryID,
                       const QString& categoryKind, const QString& deviceID)
    : categoryID_(categoryID), categoryKind_(categoryKind), deviceID_(deviceID),
      categoryName_(categoryName) {}

// Built through create so the change observer can be registered with the shared pointer; an object
// built by the constructor alone hears no item changes.
std::shared_ptr<CategoryDB> CategoryDB::create(const QString& categoryName,
                                               const QString& categoryID,
                                               const QString& categoryKind,
                                               const QString& deviceID) {
    std::shared_ptr<CategoryDB> category(
        new CategoryDB(categoryName, categoryID, categoryKind, deviceID));
    observeFileStubChanges(category, &CategoryDB::fsChanged);
    return category;
}

// The observer is removed first, then the timer and threads are moved out under threadsMutex_ and
// stopped after it is released. Unfinished threads are cancelled, not waited for.
CategoryDB::~CategoryDB() {
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    std::shared_ptr<foundation::Timer> timer;
    std::vector<std::shared_ptr<foundation::Thread>> threads;
    {
        std::lock_guard guard(threadsMutex_);
        timer = std::move(timerForCheckFinishedThread_);
        threads = std::move(arrLoadACSThread_);
    }
    if (timer)
        timer->invalidate();
    for (const auto& thread : threads)
        if (!thread->isFinished())
            thread->cancel();
}

// --- Accessors --------------------------------------------------------------------------

QString CategoryDB::deviceID() const {
    // Only the constructor writes deviceID_, categoryID_ and categoryKind_, so their getters read
    // without fieldsMutex_.
    return deviceID_;
}

QString CategoryDB::categoryName() const {
    std::lock_guard guard(fieldsMutex_);
    return categoryName_;
}

void CategoryDB::setCategoryName(const QString& v) {
    std::lock_guard guard(fieldsMutex_);
    categoryName_ = v;
}

QString CategoryDB::categoryID() const {
    return categoryID_;
}

QString CategoryDB::categoryKind() const {
    return categoryKind_;
}

QString CategoryDB::categoryParent() const {
    std::lock_guard guard(fieldsMutex_);
    return categoryParent_;
}

void CategoryDB::setCategoryParent(const QString& v) {
    std::lock_guard guard(fieldsMutex_);
    categoryParent_ = v;
}

QString CategoryDB::filter() const {
    std::lock_guard guard(fieldsMutex_);
    return filter_;
}

QString CategoryDB::filterProperty() const {
    std::lock_guard guard(fieldsMutex_);
    return filterProperty_;
}

// --- Loading ----------------------------------------------------------------------------

void CategoryDB::reload() {
    // The photo category is rebuilt by reloadPhotos2 under lock_; the item lists and reload flags
    // are not touched on this path.
    if (categoryID_ == QLatin1String(kPhotoCategoryID)) {
        foundation::Synchronized guard(lock_);
        reloadPhotos2();
        dropGroupedViews();
        return;
    }
    // Cancelled before the lock: the movie picture thread holds it for its whole run.
    stopACSThread();
    foundation::Synchronized guard(lock_);
    foundation::logMessage(
        QStringLiteral("CategoryDB reload %1: %2").arg(++loadCount).arg(categoryKind_));
    // A failed source read returns with lists and flags unchanged, so bNeedReload_ stays set.
    const auto tracks = sourceAccess()->getItemInCategory(deviceID_, categoryID_);
    if (!tracks)
        return;

    FileStubList fresh;
    fresh.reserve(std::size_t(tracks->size()));
    for (const medialibrary::TrackInfo& track : *tracks)
        fresh.push_back(itemFromTrack(track, deviceID_, categoryID_));
    // Pictures already fetched for the previous items stay on their new counterparts.
    carryArtworkOver(allFileSnapshot(), fresh);

    // All three lists start as the same fresh items; mirror and filter are applied later by
    // refreshAfterFilter. Clearing bCurrentHideSame_ makes the next applyShouldMirror recompute
    // when hiding is wanted.
    arrFileStubHideSame_ = fresh;
    setShownList(fresh);
    publishBackup(std::move(fresh));
    dropGroupedViews();
    std::lock_guard fields(fieldsMutex_);
    bNeedRefreshViewDB_ = false;
    bCurrentHideSame_ = false;
    bNeedReload_ = false;
}

// Views built from the old items; whichever view is asked next is grouped afresh.
void CategoryDB::dropGroupedViews() {
    // Only this category's pointers are reset; a GroupList still held by a view stays valid for
    // that holder.
    for (GroupListPtr* view : {&artistViewDB_, &albumViewDB_, &genreViewDB_, &composerViewDB_,
                               &showViewDB_, &fileIDViewDB_})
        view->reset();
}

void CategoryDB::reload(bool force) {
    if (force || needReload())
        reload();
}

// The snapshot is built before taking fieldsMutex_, so the lock covers only the pointer swap;
// readers holding the old snapshot keep it intact.
void CategoryDB::publishBackup(FileStubList items) {
    auto snapshot = std::make_shared<const FileStubList>(std::move(items));
    std::lock_guard guard(fieldsMutex_);
    arrFileStubBackup_ = std::move(snapshot);
}

void CategoryDB::setShownList(FileStubList items) {
    auto snapshot = std::make_shared<const FileStubList>(std::move(items));
    std::lock_guard guard(fieldsMutex_);
    shownSnapshot_ = std::move(snapshot);
}

FileStubSnapshot CategoryDB::shownSnapshot() const {
    std::lock_guard guard(fieldsMutex_);
    return shownSnapshot_;
}

// Never returns null: before the first load every caller gets the same shared empty list.
FileStubSnapshot CategoryDB::shownItems() const {
    if (FileStubSnapshot shown = shownSnapshot())
        return shown;
    static const FileStubSnapshot none = std::make_shared<const FileStubList>();
    return none;
}

void CategoryDB::setNeedReload() {
    std::lock_guard guard(fieldsMutex_);
    bNeedReload_ = true;
    bNeedRefreshViewDB_ = true;
}

bool CategoryDB::needReload() const {
    std::lock_guard guard(fieldsMutex_);
    return bNeedReload_;
}

// reload clears bNeedReload_ only on success, but it is cleared here anyway, so after a failed
// source read allFile does not retry until setNeedReload is called again.
FileStubList CategoryDB::allFile() {
    if (needReload()) {
        reload();
        refreshAfterFilter();
        std::lock_guard guard(fieldsMutex_);
        bNeedReload_ = false;
    }
    return allFileWithoutCheckFresh();
}

FileStubList CategoryDB::allFileWithoutCheckFresh() const {
    const FileStubSnapshot shown = shownSnapshot();
    return shown ? *shown : FileStubList{};
}

FileStubList CategoryDB::allFileBackup() const {
    const FileStubSnapshot snapshot = allFileSnapshot();
    return snapshot ? *snapshot : FileStubList{};
}

FileStubSnapshot CategoryDB::allFileSnapshot() const {
    std::lock_guard guard(fieldsMutex_);
    return arrFileStubBackup_;
}

// Unlike the snapshot readers, this waits on lock_ for any reload or hide-same rebuild in progress
// and returns a copy.
FileStubList CategoryDB::hideSameList() const {
    foundation::Synchronized guard(lock_);
    return arrFileStubHideSame_;
}

// True both before the first load and for a loaded category with no items.
bool CategoryDB::isEmpty() const {
    const FileStubSnapshot snapshot = allFileSnapshot();
    return !snapshot || snapshot->empty();
}

// --- Search -----------------------------------------------------------------------------

void CategoryDB::setFilterString(const QString& filter) {
    std::lock_guard guard(fieldsMutex_);
    filter_ = filter;
}

void CategoryDB::clearFilterString() {
    std::lock_guard guard(fieldsMutex_);
    filter_ = QString();
}

void CategoryDB::setFilterByProperty(const QString& property) {
    setFilterProperty(property);
}

void CategoryDB::setFilterProperty(const QString& property) {
    // "Song" and "Title" are both stored as "Name"; any other property, empty included, is stored
    // as given.
    const bool isName = property == QLatin1String("Song") || property == QLatin1String("Title");
    std::lock_guard guard(fieldsMutex_);
    filterProperty_ = isName ? QStringLiteral("Name") : property;
}

void CategoryDB::refreshAfterFilter() {
    // Nothing to filter before the first load.
    if (!allFileSnapshot())
        return;
    // Outside the lock: it may wait for the mirror and reads the other side.
    refreshAfterHideSame();
    QString typed, property;
    {
        std::lock_guard guard(fieldsMutex_);
        typed = filter_;
        property = filterProperty_;
    }
    const SearchText filter(typed);
    foundation::Synchronized guard(lock_);
    if (filter.isEmpty()) {
        setShownList(arrFileStubHideSame_);
        return;
    }
    FileStubList shown;
    for (const FileStubPtr& item : arrFileStubHideSame_)
        if (FileStub::filterFileStub(*item, filter, property))
            shown.push_back(item);
    setShownList(std::move(shown));
}

// --- Hide-duplicates --------------------------------------------------------------------

bool CategoryDB::shouldHideSame() {
    // The hide-duplicates switch, registered as off by default.
    return foundation::UserDefaults::standardUserDefaults().boolForKey(
        QString::fromLatin1(kDupContsBtn));
}

// A device mirror is preferred when both are set. haveMirror is true while either mirror object is
// alive, even if it gives no list; a null return with haveMirror true means a category mirror that
// has not loaded yet.
FileStubSnapshot CategoryDB::mirrorItems(bool* haveMirror) const {
    std::shared_ptr<CategoryDB> category;
    std::shared_ptr<DeviceDB> source;
    {
        std::lock_guard guard(fieldsMutex_);
        category = cdbMirror_.lock();
        source = ddbMirror_.lock();
    }
    *haveMirror = category || source;
    if (source)
        return std::make_shared<const FileStubList>(source->allFileBackup());
    if (category)
        return category->allFileSnapshot();
    return nullptr;
}

// The wait ends on the first list found, or after one look once an earlier call gave up. Example:
// a mirror that never loads costs five looks and five pauses, sets mirrorGaveUp_, and later calls
// look once without pausing until the mirror has loaded.
void CategoryDB::enableHideSame(bool enable) {
    bool haveMirror = false;
    FileStubSnapshot mirror;
    if (enable) {
        Pause pause;
        bool gaveUp = false;
        {
            std::lock_guard guard(fieldsMutex_);
            pause = mirrorPause_;
            gaveUp = mirrorGaveUp_;
        }
        // Wait for the other side's list before taking the lock; once given up, a refresh
        // only looks again, until the other side has loaded.
        for (int attempt = 0; attempt < kMirrorTries; ++attempt) {
            mirror = mirrorItems(&haveMirror);
            if (mirror || gaveUp)
                break;
            // A pause set through setMirrorPause replaces the thread sleep for each wait.
            if (pause)
                pause(kMirrorPause);
            else
                std::this_thread::sleep_for(kMirrorPause);
        }
    }
    applyHideSame(enable, haveMirror, mirror);
    std::lock_guard guard(fieldsMutex_);
    // Hiding counts as applied only when a list was found; turning it off leaves mirrorGaveUp_ as
    // it was.
    bCurrentHideSame_ = enable && mirror != nullptr;
    if (enable)
        mirrorGaveUp_ = mirror == nullptr;
}

void CategoryDB::setMirrorPause(Pause pause) {
    std::lock_guard guard(fieldsMutex_);
    mirrorPause_ = std::move(pause);
}

// Rebuilds the hide-same list from the backup. No backup clears it; hiding off, no mirror, or an
// empty or unloaded mirror copies the whole backup.
void CategoryDB::applyHideSame(bool enable, bool haveMirror, const FileStubSnapshot& mirror) {
    foundation::Synchronized guard(lock_);
    const FileStubSnapshot backup = allFileSnapshot();
    if (!backup) {
        arrFileStubHideSame_.clear();
        return;
    }
    if (!enable || !haveMirror || !mirror || mirror->empty()) {
        arrFileStubHideSame_ = *backup;
        return;
    }
    // The mirror sorted by twin hash; only a hash hit compares the fields.
    using Hashed = std::pair<std::size_t, const FileStub*>;
    // The raw pointers stay valid for this call because mirror holds the snapshot. Sorting plus
    // binary search costs O((n + m) log m) instead of comparing every pair.
    std::vector<Hashed> twins;
    twins.reserve(mirror->size());
    for (const FileStubPtr& other : *mirror)
        twins.emplace_back(other->twinHash(), other.get());
    std::sort(twins.begin(), twins.end(),
              [](const Hashed& a, const Hashed& b) { return a.first < b.first; });
    FileStubList kept;
    kept.reserve(backup->size());
    for (const FileStubPtr& item : *backup) {
        const std::size_t hash = item->twinHash();
        // Equal hashes are checked with isTwinOf until one matches. Example: mirror hashes [3, 7,
        // 7, 9] and an item hashed 7 start at the first 7 and compare at most the two 7 entries.
        auto candidate =
            std::lower_bound(twins.begin(), twins.end(), hash,
                             [](const Hashed& entry, std::size_t h) { return entry.first < h; });
        bool twin = false;
        for (; !twin && candidate != twins.end() && candidate->first == hash; ++candidate)
            twin = item->isTwinOf(*candidate->second);
        if (!twin)
            kept.push_back(item);
    }
    arrFileStubHideSame_ = std::move(kept);
}

// Three cases: a setting that no longer matches with a mirror present is recomputed; hiding with a
// live mirror is kept; otherwise the full backup is restored.
void CategoryDB::applyShouldMirror() {
    if (isNeedRefreshMirror()) {
        enableHideSame(shouldHideSame());
        return;
    }
    bool hiding = false, mirrorGone = false;
    {
        std::lock_guard guard(fieldsMutex_);
        hiding = bCurrentHideSame_;
        mirrorGone = cdbMirror_.expired() && ddbMirror_.expired();
    }
    if (hiding && !mirrorGone)
        return;
    // Not hiding (the setting went off after a forced recompute, or the mirror went away):
    // nothing may stay hidden.
    {
        foundation::Synchronized guard(lock_);
        const FileStubSnapshot backup = allFileSnapshot();
        // Only a size that differs from the backup triggers the copy; a hide-same list of equal
        // size is left as is.
        if (backup && arrFileStubHideSame_.size() != backup->size())
            arrFileStubHideSame_ = *backup;
    }
    std::lock_guard guard(fieldsMutex_);
    bCurrentHideSame_ = false;
}

void CategoryDB::refreshAfterHideSame() {
    applyShouldMirror();
}

// With no live mirror this is false whatever the setting, so applyShouldMirror falls through to
// restoring the full list.
bool CategoryDB::isNeedRefreshMirror() const {
    const bool wanted = shouldHideSame();
    std::lock_guard guard(fieldsMutex_);
    if (cdbMirror_.expired() && ddbMirror_.expired())
        return false;
    return wanted != bCurrentHideSame_;
}

// Clearing the flag makes the next refresh recompute the hide-same list when the setting asks for
// hiding.
void CategoryDB::setNeedReHideSame() {
    std::lock_guard guard(fieldsMutex_);
    bCurrentHideSame_ = false;
}

bool CategoryDB::bCurrentHideSame() const {
    std::lock_guard guard(fieldsMutex_);
    return bCurrentHideSame_;
}

void CategoryDB::setMirrorCategoryDB(const std::shared_ptr<CategoryDB>& mirror) {
    std::lock_guard guard(fieldsMutex_);
    // Mirrors are held weakly: a destroyed mirror counts as gone in isNeedRefreshMirror and
    // applyShouldMirror.
    cdbMirror_ = mirror;
}

void CategoryDB::setMirrorDeviceDB(const std::shared_ptr<DeviceDB>& mirror) {
    std::lock_guard guard(fieldsMutex_);
    ddbMirror_ = mirror;
}

std::shared_ptr<CategoryDB> CategoryDB::cdbMirror() const {
    std::lock_guard guard(fieldsMutex_);
    return cdbMirror_.lock();
}

std::shared_ptr<DeviceDB> CategoryDB::ddbMirror() const {
    std::lock_guard guard(fieldsMutex_);
    return ddbMirror_.lock();
}

// Only the category mirror is asked; with none, or an unloaded one, the answer is false.
bool CategoryDB::isMirrorEmpty() const {
    const std::shared_ptr<CategoryDB> mirror = cdbMirror();
    return mirror && mirror->isEmpty();
}

// --- Keeping items in step --------------------------------------------------------------

void CategoryDB::fsChanged(const FileStub& item) {
    // Changes to items of other categories are ignored; only this category's items mark its views
    // stale.
    if (item.categoryID() != categoryID_)
        return;
    std::lock_guard guard(fieldsMutex_);
    bNeedRefreshViewDB_ = true;
}

// Copies an edit made in another category onto this category's first item with the same file ID,
// leaving the picture alone. Shown items are the backup's own objects, so an item in both lists
// receives the copy twice.
void CategoryDB::syncFileStub(const FileStub& edited) {
    const QString fileID = edited.fileID();
    const QString categoryID = edited.categoryID();
    auto syncFirst = [&](const FileStubList& items) {
        for (const FileStubPtr& item : items)
            if (item->fileID() == fileID && item->categoryID() != categoryID) {
                item->copyPropertyExceptArtwork(edited);
                return;
            }
    };
    // The published lists hold the same items: no lock, an edit never waits for a load.
    if (const FileStubSnapshot shown = shownSnapshot())
        syncFirst(*shown);
    if (const FileStubSnapshot backup = allFileSnapshot())
        syncFirst(*backup);
}

// Each of the three lists is filtered under lock_; empty lists are skipped and the shown and
// backup lists are republished whole.
void CategoryDB::removeFileStubs(const FileStubList& items) {
    std::unordered_set<const FileStub*> gone;
    gone.reserve(items.size());
    for (const FileStubPtr& item : items)
        gone.insert(item.get());
    // A reload since the items were chosen made fresh ones: a chosen item no longer in a list
    // takes out the fresh one of its track, found by the file it was listed with (another
    // writer may have numbered the tracks afresh), else by its ID.
    const auto trackKey = [](const FileStub& item) {
        const QString location = item.listedLocation();
        return item.deviceID() + QLatin1Char('/') + (location.isEmpty() ? item.fileID() : location);
    };
    auto without = [&](const FileStubList& list) {
        // The set of reloaded keys is worked out per list, since an item can be missing from one
        // list and present in another.
        std::unordered_set<const FileStub*> listed;
        listed.reserve(list.size());
        for (const FileStubPtr& item : list)
            listed.insert(item.get());
        QSet<QString> reloaded;
        for (const FileStubPtr& item : items)
            if (!listed.contains(item.get()))
                reloaded.insert(trackKey(*item));
        FileStubList kept;
        kept.reserve(list.size());
        for (const FileStubPtr& item : list)
            if (!gone.contains(item.get()) &&
                (reloaded.isEmpty() || !reloaded.contains(trackKey(*item))))
                kept.push_back(item);
        return kept;
    };
    foundation::Synchronized guard(lock_);
    if (const FileStubSnapshot shown = shownSnapshot(); shown && !shown->empty())
        setShownList(without(*shown));
    if (!arrFileStubHideSame_.empty())
        arrFileStubHideSame_ = without(arrFileStubHideSame_);
    const FileStubSnapshot backup = allFileSnapshot();
    if (backup && !backup->empty())
        publishBackup(without(*backup));
}

void CategoryDB::sortShownList(const FileStubLess& less) {
    // The sort is stable, so items the comparison treats as equal keep their current order.
    reorderShownList([&less](FileStubList& items) {
        std::stable_sort(
            items.begin(), items.end(),
            [&less](const FileStubPtr& a, const FileStubPtr& b) { return less(*a, *b); });
    });
}

void CategoryDB::reorderShownList(const std::function<void(FileStubList&)>& reorder) {
    const FileStubSnapshot before = shownSnapshot();
    if (!before)
        return;
    // The callback runs on a private copy with no lock held, so it can call this category's
    // locking methods without deadlock.
    FileStubList items = *before;
    reorder(items);
    auto sorted = std::make_shared<const FileStubList>(std::move(items));
    // The shown list is only ever replaced whole: a worker reading it keeps its own copy, and
    // a list replaced meanwhile (a reload, a removal) is newer than this order.
    std::lock_guard guard(fieldsMutex_);
    if (shownSnapshot_ == before)
        shownSnapshot_ = std::move(sorted);
}

// Searches the backup, not the shown list, so items hidden by the filter or by hide-same are still
// found; the first match wins, and the result is null before the first load.
FileStubPtr CategoryDB::getFileStubFromFileID(const QString& fileID) const {
    const FileStubSnapshot backup = allFileSnapshot();
    if (!backup)
        return nullptr;
    for (const FileStubPtr& item : *backup)
        if (item->fileID() == fileID)
            return item;
    return nullptr;
}

// --- View state -------------------------------------------------------------------------

void CategoryDB::setSelectedObjectsIndex(const std::vector<int>& indexes) {
    // Positions in the shown list are stored as item pointers, so the selection survives reorders;
    // out-of-range positions are dropped. Example: shown size 3 and indexes {0, 5, -1} keep only
    // item 0.
    FileStubList selected;
    if (const FileStubSnapshot shown = shownSnapshot())
        for (int index : indexes)
            if (index >= 0 && std::size_t(index) < shown->size())
                selected.push_back((*shown)[std::size_t(index)]);
    std::lock_guard guard(fieldsMutex_);
    selectedObjects_ = std::move(selected);
}

// Positions are found again in the current shown list, in ascending order; selected items filtered
// out since give no index.
std::vector<int> CategoryDB::selectedIndexObjects() const {
    std::unordered_set<const FileStub*> selected;
    {
        std::lock_guard guard(fieldsMutex_);
        for (const FileStubPtr& item : selectedObjects_)
            selected.insert(item.get());
    }
    std::vector<int> indexes;
    const FileStubSnapshot shown = shownSnapshot();
    if (selected.empty() || !shown)
        return indexes;
    for (std::size_t i = 0; i < shown->size(); ++i)
        if (selected.contains((*shown)[i].get()))
            indexes.push_back(int(i));
    return indexes;
}

QVariant CategoryDB::userObjectForKey(const QString& key) const {
    std::lock_guard guard(fieldsMutex_);
    return userInfo_.value(key);
}

// An invalid QVariant removes the key instead of storing an empty value.
void CategoryDB::setUserObject(const QVariant& value, const QString& key) {
    std::lock_guard guard(fieldsMutex_);
    if (value.isValid())
        userInfo_.insert(key, value);
    else
        userInfo_.remove(key);
}

// The library device ID gives the library's label; every other device ID gives "Device".
QString CategoryDB::deviceType() const {
    return isLibrary(deviceID_) ? QStringLiteral("iTunes") : QStringLiteral("Device");
}

bool CategoryDB::isNeedLoadingDlg() const {
    return !isLibrary(deviceID_);
}

QString CategoryDB::description() const {
    return QStringLiteral("[CategoryDB]: categoryName:%1, categoryID:%2, categoryKind:%3, "
                          "deviceID:%4")
        .arg(categoryName(), categoryID_, categoryKind_, deviceID_);
}

// Set by setNeedReload and by changes to this category's items, and cleared only by a successful
// non-photo reload.
bool CategoryDB::bNeedRefreshViewDB() const {
    std::lock_guard guard(fieldsMutex_);
    return bNeedRefreshViewDB_;
}

} // namespace velmora::access
