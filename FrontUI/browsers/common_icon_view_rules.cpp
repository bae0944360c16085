/*
 * Helpers shared by the grids that need no window of their own. Captions are built from localised
 * words cached on first lookup. Drag items, drop checks and transfer requests are built from
 * category items and item maps, with untransferable "Mac" paths filtered out. A reload runs the
 * category's steps on a detached thread and hands back to the main thread, where the sheet closes
 * and a ticket decides whether the result is shown. PictureNotices folds many picture notices into
 * one delayed redraw through a single-shot timer.
 */
#include "FrontUI/browsers/common_icon_view_rules.h"

#include "FrontUI/access/notification_posting.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/widgets/dialogs/loading_sheet.h"
#include "platform/foundation/files.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QWidget>

#include <mutex>

namespace velmora::browsers {

namespace {

// The caption words, looked up once: a rebuild of 10,000 tiles asks for them 20,000 times.
QString localizedString(const QString& key) {
    // The static mutex guards the cache on every lookup, including the first call to
    // foundation::localizedString for a key, so callers on any thread share one cache.
    static std::mutex mutex;
    static QHash<QString, QString> words;
    std::lock_guard lock(mutex);
    auto it = words.constFind(key);
    // A miss stores the translated word, so each key is translated once per process and later
    // calls return the stored copy.
    if (it == words.constEnd())
        it = words.insert(key, foundation::localizedString(key));
    return *it;
}

const QString kType = QStringLiteral("type");
const QString kPath = QStringLiteral("path");
const QString kMac = QStringLiteral("Mac");
const QString kDevice = QStringLiteral("Device");
const QString kITunes = QStringLiteral("iTunes");
const QString kMusic = QStringLiteral("Music");

// Only a "Mac" item whose path fails ::isTransferFileType counts as untransferable; items of any
// other type always pass this check.
bool isUntransferableMacItem(const QVariantMap& item) {
    return item.value(kType).toString() == kMac &&
           !::isTransferFileType(item.value(kPath).toString());
}

} // namespace

// Counts 0 and 1 take the singular key: countCaption(1, "song", "songs") gives "1 " plus the
// localised "song", while 2 gives "2 " plus the localised "songs".
QString countCaption(long long count, const QString& one, const QString& many) {
    return QString::number(count) + QLatin1Char(' ') +
           localizedString(count == 0 || count == 1 ? one : many);
}

QString captionOr(const QString& value, const QString& emptyKey) {
    return value.isEmpty() ? localizedString(emptyKey) : value;
}

QString albumSubtitle(const access::AlbumCollectionStub& group) {
    return captionOr(group.artist(), QStringLiteral("Unknown Artist")) + QLatin1Char(' ') +
           countCaption(group.musicCount(), QStringLiteral("song"), QStringLiteral("songs"));
}

QString groupSubtitle(const access::AlbumCollectionStub& group) {
    const unsigned songs = group.musicCount();
    const QString songPart = countCaption(songs, QStringLiteral("song"), QStringLiteral("songs"));
    // With exactly one song the album part is dropped, so such a group shows only "1 song".
    if (songs == 1)
        return songPart;
    // The album count is used only when some entry of dic() is non-empty; when all are empty, a
    // group of 5 songs reads "1 album 5 songs" whatever albumCount() says.
    bool anyAlbum = false;
    for (const QString& album : group.dic())
        anyAlbum = anyAlbum || !album.isEmpty();
    const QString albumPart =
        anyAlbum
            ? countCaption(group.albumCount(), QStringLiteral("album"), QStringLiteral("albums"))
            : QStringLiteral("1 ") + localizedString(QStringLiteral("album"));
    return albumPart + QLatin1Char(' ') + songPart;
}

QVariantMap makeDragItem(const access::CategoryDB& category, const access::FileStub& item) {
    QVariantMap src = category.makeOneTransferDataSrc(item);
    // The member's own device ID replaces whatever makeOneTransferDataSrc put under "deviceID"; an
    // empty one leaves the source's entry as it was.
    const QString own = item.deviceID();
    if (!own.isEmpty())
        src.insert(QStringLiteral("deviceID"), own);
    return src;
}

// Null members are skipped, so the list can be shorter than the input.
QVariantList makeDragItems(const access::CategoryDB& category, const access::FileStubList& items) {
    QVariantList out;
    out.reserve(qsizetype(items.size()));
    for (const access::FileStubPtr& item : items)
        if (item)
            out.append(makeDragItem(category, *item));
    return out;
}

QVariantList makeTransferableRequests(const QVariantList& sources, const QVariantMap& destination) {
    QVariantList transferable;
    for (const QVariant& source : sources)
        if (!isUntransferableMacItem(source.toMap()))
            transferable.append(source);
    return makeRequests(transferable, destination);
}

// Returns false without posting when the folder is empty, is not a directory, or
// ::isDraggingDestPermited returns anything but 0; otherwise returns what postTransferRequests
// returns.
bool transferToMac(const void* sender, const QVariantList& sources, const QString& folder) {
    if (folder.isEmpty() || !foundation::isDirectory(folder))
        return false;
    if (::isDraggingDestPermited(folder) != 0)
        return false;
    return postTransferRequests(
        sender, makeTransferableRequests(sources, {{kType, kMac}, {kPath, folder}}));
}

LoadingSheet openLoadingSheet(QWidget* view, const QString& messageKey) {
    // A null, windowless or hidden view gets no sheet; the null LoadingSheet passes through to
    // closeLoadingSheet, which ignores it.
    if (!view || !view->window() || !view->isVisible())
        return nullptr;
    LoadingSheet sheet = widgets::LoadingSheetWinCtl::create();
    sheet->setMessage(foundation::localizedString(messageKey));
    sheet->withParentWindow(view->window());
    return sheet;
}

bool reloadWantsSheet(const access::CategoryDB& category) {
    if (!category.isNeedLoadingDlg() || !category.needReload())
        return false;
    const access::FileStubSnapshot loaded = category.allFileSnapshot();
    const std::size_t count = loaded ? loaded->size() : 0;
    // Only when a loading dialog and a reload are both needed: an empty or absent snapshot, or 100
    // or more items, shows the sheet, so 0 or 250 items show it and 99 do not.
    return count == 0 || count >= 100;
}

void closeLoadingSheet(const LoadingSheet& sheet) {
    if (sheet)
        sheet->stopIndicator();
}

void reloadOffMainThread(QWidget* view, const access::CategoryDBPtr& category, WorkerTicket ticket,
                         std::function<void()> alsoOnWorker, std::function<void()> shown) {
    // The sheet is decided on the main thread from the category's state before the worker's reload
    // changes it.
    const LoadingSheet sheet =
        reloadWantsSheet(*category)
            ? openLoadingSheet(view, QStringLiteral("正在读取设备内容，请稍候"))
            : nullptr;
    // The worker's capture holds the category pointer, keeping the category alive while the steps
    // run.
    foundation::Thread::detach([category, sheet, ticket, alsoOnWorker = std::move(alsoOnWorker),
                                shown = std::move(shown)](foundation::Thread&) mutable {
        // Load, mirror and filter run in this order, and alsoOnWorker follows them, so it sees the
        // filtered state.
        category->reload(false);
        category->applyShouldMirror();
        category->refreshAfterFilter();
        if (alsoOnWorker)
            alsoOnWorker();
        // The sheet is a window: its last owner must not be this thread.
        foundation::performOnMainThread(
            [sheet = std::move(sheet), ticket, shown = std::move(shown)] {
                // Its own sheet only; a later reload or another category voids the result.
                closeLoadingSheet(sheet);
                // The sheet is closed before this check, so a reload whose ticket is no longer
                // current still closes its own sheet but does not run shown.
                if (ticket.current())
                    shown();
            },
            false);
    });
}

PictureNotices::PictureNotices(std::function<void()> redraw) : redraw_(std::move(redraw)) {
    timer_.setSingleShot(true);
    timer_.setInterval(kPictureRedrawMs);
    // The timer is single-shot, so each start yields one redraw; the connection's context is the
    // timer itself, so it ends with this object.
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { redraw_(); });
}

// Removing the observer here stops further notices from reaching this object once it is being
// destroyed.
PictureNotices::~PictureNotices() {
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

void PictureNotices::follow(const access::CategoryDBPtr& category) {
    foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
    // Any earlier observation is dropped first, so at most one category is followed; the timer is
    // left running, so a redraw already waiting still fires.
    center.removeObserver(this);
    if (category)
        center.addObserver(this,
                           QString::fromLatin1(access::kAlbumCollectionStubID3ChangedNotification),
                           category.get(), [this](const auto&) {
                               // A notice while the timer runs does not restart it: 30 notices
                               // within 100 ms cause one redraw, 100 ms after the first.
                               if (!timer_.isActive())
                                   timer_.start();
                           });
}

void reloadAfterRemoval(access::CategoryDB& category) {
    // No lock across the steps: refreshAfterFilter may wait for the mirror.
    category.setNeedReload();
    category.reload();
    category.refreshAfterFilter();
}

access::CategoryDBPtr musicCategoryOf(const access::DeviceDBPtr& device) {
    return device ? device->getCategoryDBFromCategoryKind(kMusic) : nullptr;
}

// Returns the first non-null device with that ID, or null when none matches, as for an empty list.
access::DeviceDBPtr deviceWithID(const access::DeviceDBList& devices, const QString& deviceID) {
    for (const access::DeviceDBPtr& device : devices)
        if (device && device->deviceID() == deviceID)
            return device;
    return nullptr;
}

QVariantMap gridDropDestination(const access::CategoryDB& shown,
                                const access::DeviceDBList& devices) {
    const QString type = shown.deviceType();
    QVariantMap destination{{kType, type}, {QStringLiteral("categoryID"), shown.categoryID()}};
    // Any type other than "Device" gets only the type and the shown categoryID.
    if (type != kDevice)
        return destination;
    destination.insert(QStringLiteral("deviceID"), shown.deviceID());
    const QString kind = shown.categoryKind();
    // On a device, "iTunes U" and "Podcasts" go to the Music category of the matching connected
    // device; if that device or its Music category is missing, the shown categoryID stays.
    if (kind == QLatin1String("iTunes U") || kind == QLatin1String("Podcasts")) {
        if (const access::CategoryDBPtr music =
                musicCategoryOf(deviceWithID(devices, shown.deviceID())))
            destination.insert(QStringLiteral("categoryID"), music->categoryID());
    }
    return destination;
}

namespace {

bool anyTransferable(const QStringList& paths) {
    for (const QString& path : paths)
        if (::isTransferFileType(path))
            return true;
    return false;
}

QVariantList macItems(const QStringList& paths) {
    QVariantList items;
    for (const QString& path : paths)
        items.append(QVariantMap{{kType, kMac}, {kPath, path}});
    return items;
}

} // namespace

bool acceptsGridDrop(const QMimeData* data, appkit::DragOrigin origin, bool deviceGrid) {
    if (data == nullptr)
        return false;
    // A drag from outside is taken only by a device grid, and only when at least one path has a
    // transferable type.
    if (origin == appkit::DragOrigin::Outside) {
        const QStringList paths = appkit::filePaths(data);
        return deviceGrid && anyTransferable(paths);
    }
    // A drag within the same view is never taken.
    if (origin == appkit::DragOrigin::SameView)
        return false;
    const QVariantList items = appkit::transferItems(data);
    if (items.isEmpty())
        return false;
    // Internal drags are judged by the first item's type alone: device items go to a library grid,
    // iTunes items to a device grid, Mac items need one transferable path, and any other type is
    // taken.
    const QString type = items.first().toMap().value(kType).toString();
    if (type == kDevice)
        return !deviceGrid;
    if (type == kITunes)
        return deviceGrid;
    if (type == kMac) {
        for (const QVariant& item : items)
            if (!isUntransferableMacItem(item.toMap()))
                return true;
        return false;
    }
    return true;
}

QVariantList gridDropRequests(const QMimeData* data, appkit::DragOrigin origin, bool deviceGrid,
                              const QVariantMap& destination) {
    if (!acceptsGridDrop(data, origin, deviceGrid))
        return {};
    if (origin == appkit::DragOrigin::Outside)
        return makeTransferableRequests(macItems(appkit::filePaths(data)), destination);
    return makeTransferableRequests(appkit::transferItems(data), destination);
}

bool isAudioExtension(const QString& path) {
    static const QSet<QString> audio{
        QStringLiteral("m4a"), QStringLiteral("m4b"),  QStringLiteral("mp3"),
        QStringLiteral("aac"), QStringLiteral("ac3"),  QStringLiteral("wma"),
        QStringLiteral("mka"), QStringLiteral("wav"),  QStringLiteral("flac"),
        QStringLiteral("ogg"), QStringLiteral("ape"),  QStringLiteral("mp2"),
        QStringLiteral("amr"), QStringLiteral("aiff"), QStringLiteral("aif"),
        QStringLiteral("au"),  QStringLiteral("epub")};
    // Matched on the lower-cased text after the last dot, so "Song.MP3" counts while
    // "song.mp3.zip" does not.
    return audio.contains(QFileInfo(path).suffix().toLower());
}

bool isShowTransferOption(const TransferOptionState& state) {
    // For Music, or a device with movies, the library grid always offers the item and other grids
    // hide it only on tab 3; for other kinds, non-library grids always offer it and the library
    // grid only for an all-audio selection.
    if (state.categoryKind == kMusic || state.currentDeviceHasMovies)
        return state.libraryGrid || state.macTab != 3;
    return !state.libraryGrid || state.selectionAllAudio;
}

bool isTransferCategoryDB(const access::CategoryDB& category) {
    const QString kind = category.categoryKind();
    return kind == kMusic || kind == QLatin1String("Movies") || kind == QLatin1String("none") ||
           kind == QLatin1String("Books");
}

std::optional<QVariantMap> otherSourceDestination(const access::CategoryDBPtr& destination,
                                                  const PaneLinks& links, bool musicForOthers) {
    if (!destination)
        return std::nullopt;
    const QString type = destination->deviceType();
    // The destination's deviceType picks the link: the device source for "Device", the library
    // source for any other type; an unset link or null source gives none.
    const auto& sourceOf = type == kDevice ? links.deviceDB : links.iTunesDB;
    const access::DeviceDBPtr source = sourceOf ? sourceOf() : nullptr;
    if (!source)
        return std::nullopt;
    QString categoryID = destination->categoryID();
    // Only with musicForOthers does a kind outside isTransferCategoryDB switch to the source's
    // Music category, giving none when the source has no Music category.
    if (musicForOthers && !isTransferCategoryDB(*destination)) {
        const access::CategoryDBPtr music = musicCategoryOf(source);
        if (!music)
            return std::nullopt;
        categoryID = music->categoryID();
    }
    // An empty category ID gives none rather than a destination without a category.
    if (categoryID.isEmpty())
        return std::nullopt;
    return QVariantMap{{kType, type},
                       {QStringLiteral("categoryID"), categoryID},
                       {QStringLiteral("deviceID"), source->deviceID()}};
}

} // namespace velmora::browsers
