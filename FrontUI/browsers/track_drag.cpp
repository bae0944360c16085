/*
 * Builds the maps that describe dragged tracks, photos and playlists, and turns drops onto track
 * lists, sidebars or a folder on disk into transfer requests. Each item map carries a "type"
 * ("Mac", "iTunes", "Device" or "Photos") plus the category, file and device ids, and makeRequests
 * pairs every item with one destination map. Drops are first vetted by checkListDrop or
 * checkSidebarDrop, then "Mac" items whose file fails isTransferFileType are filtered out.
 * postTransferRequests is the single exit: it logs on a worker thread and enqueues the
 * transfer-data notification with the sender as its object. A whole playlist dropped on a sidebar
 * is first created through writeToSource, and its files are sent only from the completion
 * callback.
 */
#include "FrontUI/browsers/track_drag.h"

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/operations/dispatch.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/access/source_writes.h"
#include "FrontUI/transfer/transfer_request.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/threads.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace velmora::browsers {

namespace {

const QString kType = QString::fromLatin1(transfer::kType);
const QString kPathKey = QString::fromLatin1(transfer::kPath);
const QString kDeviceIDKey = QString::fromLatin1(transfer::kDeviceID);
const QString kCategoryIDKey = QString::fromLatin1(transfer::kCategoryID);
const QString kPlaylistNameKey = QString::fromLatin1(transfer::kPlaylistName);

// Empty and null values leave the key out altogether, so the receiver finds no key rather than an
// empty string.
void insertWhenPresent(QVariantMap& map, const QString& key, const QString& value) {
    if (!value.isEmpty())
        map.insert(key, value);
}

// Only the first item's type decides for the whole drop; an empty list yields a null string, which
// matches none of the types compared against later.
QString firstType(const QVariantList& items) {
    return items.isEmpty() ? QString() : items.first().toMap().value(kType).toString();
}

// A whole-playlist drag is recognised by its first item carrying the playlist-name key, which
// makeSidebarDragItem adds only when withPlaylistKeys is set.
bool firstHasPlaylistName(const QVariantList& items) {
    return !items.isEmpty() && items.first().toMap().contains(kPlaylistNameKey);
}

// Returns true at the first path that passes, and false for an empty list.
bool anyTransferable(const QStringList& paths) {
    for (const QString& path : paths)
        if (isTransferFileType(path))
            return true;
    return false;
}

// An item without a path still contributes an empty string, so the result has one entry per item.
QStringList macPaths(const QVariantList& items) {
    QStringList paths;
    for (const QVariant& item : items)
        paths.append(item.toMap().value(kPathKey).toString());
    return paths;
}

// Wraps a Finder path in the same shape as a "Mac" item dragged from inside the application, so
// both go through the same filtering.
QVariantMap macItem(const QString& path) {
    return {{kType, QStringLiteral("Mac")}, {kPathKey, path}};
}

// "Mac" items whose file cannot be transferred are left out; other items go as they are.
QVariantList transferableOnly(const QVariantList& items) {
    QVariantList kept;
    for (const QVariant& item : items) {
        const QVariantMap map = item.toMap();
        if (map.value(kType).toString() == QLatin1String("Mac") &&
            !isTransferFileType(map.value(kPathKey).toString()))
            continue;
        kept.append(item);
    }
    return kept;
}

// Linear scan in arrCategory order where the first match wins; an id that matches no category
// gives "PlayList".
QString libraryKindOf(const access::DeviceDB& source, const QString& categoryID) {
    for (const access::CategoryDBPtr& category : source.arrCategory())
        if (category->categoryID() == categoryID)
            return category->categoryKind();
    return QStringLiteral("PlayList");
}

// Returns the first match in arrCategory order, or null when the source has no category of that
// kind.
access::CategoryDBPtr firstOfKind(const access::DeviceDB& source, const QString& kind) {
    for (const access::CategoryDBPtr& category : source.arrCategory())
        if (category->categoryKind() == kind)
            return category;
    return nullptr;
}

bool isLibrarySource(const access::DeviceDB& source) {
    return source.deviceID() == QLatin1String(access::kLibraryDeviceID);
}

// The type is "iTunes" for the library source and "Device" otherwise, but the device id is
// included in both cases.
QVariantMap sidebarDestination(const access::DeviceDB& source, const QString& categoryID) {
    return {{kType, isLibrarySource(source) ? QStringLiteral("iTunes") : QStringLiteral("Device")},
            {kCategoryIDKey, categoryID},
            {kDeviceIDKey, source.deviceID()}};
}

// Returns false without posting when filtering leaves no request, for example a drop made only of
// Mac files that cannot be transferred.
bool sendTo(const QVariantList& items, const QVariantMap& destination, const void* sender) {
    const QVariantList requests = makeRequests(transferableOnly(items), destination);
    if (requests.isEmpty())
        return false;
    postTransferRequests(sender, requests);
    return true;
}

} // namespace

// Any kind outside kLibraryKinds counts as a user playlist; fulfilPlaylistPromise exports only
// those.
bool isNomalCategory(const QString& kind) {
    for (const QString& k : kLibraryKinds)
        if (k == kind)
            return true;
    return false;
}

// "filename" is always present (a null name becomes an empty string), while every other key
// appears only when it has a value.
QVariantMap makeFileMsg(const access::FileStub& item) {
    QVariantMap msg;
    const QString name = item.name();
    msg.insert(QStringLiteral("filename"), name.isNull() ? QStringLiteral("") : name);
    insertWhenPresent(msg, QStringLiteral("fileartist"), item.artist());
    insertWhenPresent(msg, QStringLiteral("filegenre"), item.genre());
    insertWhenPresent(msg, QStringLiteral("filealbum"), item.album());
    // The rating is sent only when the user set it, and the play count only when it is nonzero.
    if (item.ratingKind() == QLatin1String("user"))
        msg.insert(QStringLiteral("filerating"), item.rating());
    if (item.plays() != 0)
        msg.insert(QStringLiteral("fileplaycount"), item.plays());
    insertWhenPresent(msg, QStringLiteral("fileyear"), item.year());
    insertWhenPresent(msg, QStringLiteral("fileshow"), item.show());
    insertWhenPresent(msg, QStringLiteral("filedescription"), item.descriptions());
    insertWhenPresent(msg, QStringLiteral("fileseason"), item.season());
    // The file's own tags may lack it, and the add would then leave the copy without one.
    insertWhenPresent(msg, QStringLiteral("filecomposer"), item.composer());
    return msg;
}

QVariantMap makePhotoDragItem(const QString& path, const QString& deviceID) {
    return {{kType, QStringLiteral("Photos")},
            {QStringLiteral("path"), path},
            {kDeviceIDKey, deviceID}};
}

QVariantMap makeOneDragItem(const access::CategoryDB& category, const access::FileStub& item) {
    // A device's photo is exported from the picture read out of its photo database.
    if (category.categoryID() == QLatin1String(access::kPhotoCategoryID) &&
        category.deviceType() == QLatin1String("Device"))
        return makePhotoDragItem(item.descriptions(), category.deviceID());
    // Apart from device photos, an item is identified by its category and file id, and carries its
    // metadata in the file message.
    return {{kType, category.deviceType()},
            {kCategoryIDKey, category.categoryID()},
            {QString::fromLatin1(transfer::kFileID), item.fileID()},
            {QString::fromLatin1(transfer::kCategoryKind), category.categoryKind()},
            {QString::fromLatin1(transfer::kFileMsg), makeFileMsg(item)},
            {kDeviceIDKey, category.deviceID()}};
}

// The category kind is looked up from the item's own categoryID, so an id unknown to the source
// falls back to "PlayList". The device id is added only for non-library sources.
QVariantMap makeSidebarDragItem(const access::DeviceDB& source, const access::FileStub& item,
                                const QString& playlistName, bool withPlaylistKeys) {
    const bool library = isLibrarySource(source);
    QVariantMap drag{
        {kType, library ? QStringLiteral("iTunes") : QStringLiteral("Device")},
        {kCategoryIDKey, item.categoryID()},
        {QString::fromLatin1(transfer::kFileID), item.fileID()},
        {QString::fromLatin1(transfer::kCategoryKind), libraryKindOf(source, item.categoryID())},
        {QString::fromLatin1(transfer::kFileMsg), makeFileMsg(item)}};
    if (!library)
        drag.insert(kDeviceIDKey, item.deviceID());
    // Only whole-playlist drags get the "left" view kind and the playlist name;
    // fulfilPlaylistPromise passes false so its exported tracks are not taken for a playlist drop.
    if (withPlaylistKeys) {
        drag.insert(QString::fromLatin1(transfer::kViewKind), QStringLiteral("left"));
        drag.insert(kPlaylistNameKey, playlistName);
    }
    return drag;
}

// One request per item, in item order, each sharing the same destination map; no items gives an
// empty list.
QVariantList makeRequests(const QVariantList& items, const QVariantMap& destination) {
    QVariantList requests;
    requests.reserve(items.size());
    for (const QVariant& item : items)
        requests.append(QVariantMap{{QString::fromLatin1(transfer::kSrcDict), item},
                                    {QString::fromLatin1(transfer::kDstDict), destination}});
    return requests;
}

// Returns false and posts nothing for an empty list.
bool postTransferRequests(const void* sender, const QVariantList& requests) {
    if (requests.isEmpty())
        return false;
    // The whole list goes to the log, written on a worker: for a drop of thousands of files
    // its text alone would hold the window for a tenth of a second.
    foundation::Thread::detach([requests](foundation::Thread&) {
        foundation::logMessage(
            QStringLiteral("post drag notification: %1")
                .arg(QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(requests))
                                           .toJson(QJsonDocument::Compact))));
    });
    foundation::Notification note;
    note.name = QString::fromLatin1(transfer::kTransferDataNotification);
    // The sender travels as the notification's object, which lets observers tell which view
    // started the transfer.
    note.object = const_cast<void*>(sender);
    note.userInfo = {{QString::fromLatin1(transfer::kData), requests}};
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        note, foundation::PostingStyle::PostNow);
    return true;
}

// The name is first reduced to a single path component; if that comes out empty, no folder is
// offered.
std::optional<QString> joinDropName(const QString& dropFolder, const QString& name) {
    const QString safe = foundation::componentFromText(name);
    if (safe.isEmpty())
        return std::nullopt;
    const QString base = QDir::cleanPath(dropFolder);
    const QString joined = QDir::cleanPath(base + u'/' + safe);
    // After cleaning, the joined path's parent must be the drop folder itself. A component
    // resolving to "..", for instance, cleans to the drop folder's parent, whose own parent
    // differs from the drop folder, so it is refused.
    if (QFileInfo(joined).dir().absolutePath() != QDir(base).absolutePath())
        return std::nullopt;
    return joined;
}

// The mime data is allocated here and handed to the caller. A file promise is offered only when
// the first item's type is not "iTunes", so library drags carry just the transfer items.
appkit::TransferMimeData* makeTrackMimeData(const QVariantList& items,
                                            appkit::PromiseHandler promise) {
    auto* mime = new appkit::TransferMimeData;
    mime->setTransferItems(items);
    if (!items.isEmpty() &&
        items.first().toMap().value(QStringLiteral("type")).toString() != QLatin1String("iTunes"))
        mime->setFilePromise({QString::fromLatin1(kTransferFakeName)}, std::move(promise));
    return mime;
}

// Always returns an empty list of names; the copy into the folder happens through the posted
// requests with a "Mac" destination. Any nonzero result from isDraggingDestPermited stops it
// before anything is posted.
QStringList fulfilTrackPromise(const QVariantList& dragItems, const QString& dropFolder,
                               const void* sender) {
    foundation::logMessage(QStringLiteral("file promise accept drop"));
    if (isDraggingDestPermited(dropFolder) != 0)
        return {};
    const QVariantMap destination{{kType, QStringLiteral("Mac")}, {kPathKey, dropFolder}};
    const QVariantList requests = makeRequests(dragItems, destination);
    if (!requests.isEmpty())
        postTransferRequests(sender, requests);
    return {};
}

// Exports a user playlist into a subfolder named after it under the drop folder, and returns the
// names of its files as the promised names.
QStringList fulfilPlaylistPromise(const access::DeviceDB& source,
                                  const access::CategoryDB& playlist, const QString& dropFolder,
                                  const void* sender) {
    if (isNomalCategory(playlist.categoryKind()))
        return {};
    const std::optional<QString> folder = joinDropName(dropFolder, playlist.categoryName());
    if (!folder)
        return {};
    // The folder is created when missing; the check below catches a failed mkpath as well as a
    // refused destination.
    if (!QFileInfo(*folder).isDir()) {
        const bool made = QDir().mkpath(*folder);
        foundation::logMessage(QStringLiteral("create New dir :%1").arg(made ? 1 : -1));
    }
    if (!QFileInfo(*folder).isDir() || isDraggingDestPermited(*folder) != 0)
        return {};
    const QVariantMap destination{{kType, QStringLiteral("Mac")}, {kPathKey, *folder}};
    QVariantList sources;
    QStringList names;
    for (const access::FileStubPtr& item : playlist.allFileWithoutCheckFresh()) {
        sources.append(makeSidebarDragItem(source, *item, playlist.categoryName(), false));
        names.append(item->name());
    }
    if (!sources.isEmpty())
        postTransferRequests(sender, makeRequests(sources, destination));
    return names;
}

// Finder files may go only onto non-library lists; Device items are refused on device lists and
// iTunes items on library lists. Mac items need one transferable path, and anything else is
// refused within the same view. Example: an iTunes track dropped on a device list passes every
// type test and is accepted unless sameView is set.
bool checkListDrop(const DropInfo& drop, const access::CategoryDB& target) {
    const bool libraryList = target.deviceType() == QLatin1String("iTunes");
    if (drop.fromFinder)
        return !libraryList && anyTransferable(drop.finderPaths);
    if (drop.items.isEmpty())
        return false;
    const QString type = firstType(drop.items);
    if (type == QLatin1String("Device") && !libraryList)
        return false;
    if (type == QLatin1String("iTunes") && libraryList)
        return false;
    if (type == QLatin1String("Mac"))
        return anyTransferable(macPaths(drop.items));
    return !drop.sameView;
}

QVariantMap listDropDestination(const access::CategoryDB& target) {
    // By the category itself, not its name: a playlist may be called "Photos".
    const bool photos = target.categoryID() == QLatin1String(access::kPhotoCategoryID);
    QVariantMap destination{{kType, photos ? QStringLiteral("Photos") : target.deviceType()},
                            {kCategoryIDKey, target.categoryID()}};
    if (target.deviceType() != QLatin1String("Device"))
        return destination;
    destination.insert(kDeviceIDKey, target.deviceID());
    const QString kind = target.categoryKind();
    // On a device, iTunes U and Podcasts drops are redirected to that device's first Music
    // category; if the device is not listed or has no Music category, the target's own id stays.
    if (kind == QLatin1String("iTunes U") || kind == QLatin1String("Podcasts")) {
        for (const access::DeviceDBPtr& device :
             access::DeviceMgr::defaultDeviceMgr().deviceDBArray()) {
            if (device->deviceID() != target.deviceID())
                continue;
            if (const access::CategoryDBPtr music = firstOfKind(*device, QStringLiteral("Music")))
                destination.insert(kCategoryIDKey, music->categoryID());
            break;
        }
    }
    return destination;
}

QVariantList listDropRequests(const DropInfo& drop, const access::CategoryDB& target) {
    if (!checkListDrop(drop, target))
        return {};
    QVariantList items;
    // Finder paths are wrapped as Mac items only when no transfer items came with the drop.
    if (drop.items.isEmpty()) {
        for (const QString& path : drop.finderPaths) {
            foundation::logMessage(QStringLiteral("drag file path: %1").arg(path));
            items.append(macItem(path));
        }
    } else {
        items = drop.items;
    }
    return makeRequests(transferableOnly(items), listDropDestination(target));
}

// Anything dropped back on its own view is refused first. After that, the library sidebar takes
// only Device items and a device sidebar only iTunes items, while Mac items need one transferable
// path.
bool checkSidebarDrop(const DropInfo& drop, bool librarySidebar) {
    if (drop.sameView)
        return false;
    if (drop.fromFinder)
        return !librarySidebar && anyTransferable(drop.finderPaths);
    if (drop.items.isEmpty())
        return false;
    const QString type = firstType(drop.items);
    if (type == QLatin1String("Mac"))
        return anyTransferable(macPaths(drop.items));
    if (librarySidebar)
        return type == QLatin1String("Device");
    return type == QLatin1String("iTunes");
}

QVariantList sidebarDropItems(const DropInfo& drop) {
    if (drop.fromFinder) {
        QVariantList items;
        for (const QString& path : drop.finderPaths)
            items.append(macItem(path));
        return items;
    }
    return drop.items;
}

// The Library and Playlist zones take any non-empty drop; PlaylistGroup and Outside take only
// whole-playlist drags.
bool sidebarZoneAccepts(SidebarZone zone, const QVariantList& items) {
    if (items.isEmpty())
        return false;
    switch (zone) {
    case SidebarZone::Library:
    case SidebarZone::Playlist:
        return true;
    case SidebarZone::PlaylistGroup:
    case SidebarZone::Outside:
        return firstHasPlaylistName(items);
    }
    return false;
}

bool performSidebarDrop(const DropInfo& drop, const access::DeviceDBPtr& source, SidebarZone zone,
                        const access::CategoryDBPtr& playlist, const void* sender) {
    if (!source || !checkSidebarDrop(drop, isLibrarySource(*source)))
        return false;
    const QVariantList items = sidebarDropItems(drop);
    if (!sidebarZoneAccepts(zone, items) || source->arrCategory().empty())
        return false;
    // A drop on the library entry goes to the source's first Music category and fails if that
    // category is missing or has an empty id.
    if (zone == SidebarZone::Library) {
        const access::CategoryDBPtr music = firstOfKind(*source, QStringLiteral("Music"));
        if (!music || music->categoryID().isEmpty())
            return false;
        return sendTo(items, sidebarDestination(*source, music->categoryID()), sender);
    }
    // Plain tracks dropped on a playlist go into that playlist; a whole-playlist drag falls
    // through even in this zone.
    if (zone == SidebarZone::Playlist && !firstHasPlaylistName(items)) {
        if (!playlist)
            return false;
        return sendTo(items, sidebarDestination(*source, playlist->categoryID()), sender);
    }
    // A whole playlist dragged from the other sidebar becomes a new playlist here.
    if (transferableOnly(drop.items).isEmpty())
        return false;
    // Finder items never carry a playlist name, so this branch sees only dragged items, and
    // drop.items equals the items list built above.
    const QString name = drop.items.first().toMap().value(kPlaylistNameKey).toString();
    // The playlist is made off the main thread; its files are sent once it exists.
    auto created = std::make_shared<access::CategoryDBPtr>();
    access::writeToSource(
        [source, name, created] {
            *created = source->addPlayList(name);
            return *created != nullptr;
        },
        [source, created, items = drop.items, sender](bool written, const QString& why) {
            // When the write fails, the user is alerted and no files are sent.
            if (!written) {
                access::alertUnsavedChange(why);
                return;
            }
            sendTo(items, sidebarDestination(*source, (*created)->categoryID()), sender);
        });
    // True means the playlist write was queued; the transfers are posted later, from the
    // completion.
    return true;
}

} // namespace velmora::browsers
