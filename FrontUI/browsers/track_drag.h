#pragma once

// The drag items of the track lists and sidebars, the transfer requests a drop or a file
// promise makes of them, and the rules that decide which drops each view takes. Plain
// functions, so the views stay thin and every rule can be driven without a display.

#include "FrontUI/access/catalogue/category_db.h"
#include "FrontUI/access/catalogue/device_db.h"
#include "platform/appkit/drag_data.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace velmora::browsers {

inline const QString kLibraryKinds[] = {
    QStringLiteral("Music"),  QStringLiteral("Movies"),    QStringLiteral("iTunes U"),
    QStringLiteral("Photos"), QStringLiteral("Podcasts"),  QStringLiteral("Apps"),
    QStringLiteral("Books"),  QStringLiteral("Ringtones"), QStringLiteral("TV Shows")};
// A library category (not a playlist or playlist folder).
bool isNomalCategory(const QString& kind);

// "fileMsg" of a track: "filename" always, the others only when the item has them.
QVariantMap makeFileMsg(const access::FileStub& item);
// A device photo's drag item: {"type": "Photos", "path": its picture, "deviceID"}.
QVariantMap makePhotoDragItem(const QString& path, const QString& deviceID);
// The track list's drag item of one item of the category (a photo's for a device's photos).
QVariantMap makeOneDragItem(const access::CategoryDB& category, const access::FileStub& item);
// The sidebar's drag item of one item of a playlist of the source; withPlaylistKeys adds
// "viewKind" and "playlistName".
QVariantMap makeSidebarDragItem(const access::DeviceDB& source, const access::FileStub& item,
                                const QString& playlistName, bool withPlaylistKeys);

// One {"srcDict", "dstDict"} per item, all sharing the destination.
QVariantList makeRequests(const QVariantList& items, const QVariantMap& destination);
// "TransferDataNotification" {"Data": requests}, delivered before this returns; nothing
// for an empty list. Answers whether it posted.
bool postTransferRequests(const void* sender, const QVariantList& requests);

// The one name every track drag promises; the files are named when the drop is made.
inline constexpr const char* kTransferFakeName = "fake.txt";

// Dragged tracks as mime data: the items, and the promised "fake.txt" unless they come from
// the library (whose files are not ours to hand out).
appkit::TransferMimeData* makeTrackMimeData(const QVariantList& items,
                                            appkit::PromiseHandler promise);

// The folder for a name inside a drop folder: "/" and NUL become "_", "", "." and ".."
// are refused, and the result never leaves the drop folder.
std::optional<QString> joinDropName(const QString& dropFolder, const QString& name);

// Promise of a track list's drag: {"type": "Mac", "path": the drop folder} for every item,
// after the write test (its alert, nothing posted when refused). Names no file.
QStringList fulfilTrackPromise(const QVariantList& dragItems, const QString& dropFolder,
                               const void* sender);
// Promise of a playlist dragged out of a sidebar: the playlist's folder inside the drop
// folder (made when missing), then one request per item; answers the items' names.
QStringList fulfilPlaylistPromise(const access::DeviceDB& source,
                                  const access::CategoryDB& playlist, const QString& dropFolder,
                                  const void* sender);

// What a drop carries, as the drop targets read it.
struct DropInfo {
    QVariantList items;      // our private drag items
    QStringList finderPaths; // files from outside the application
    bool fromFinder = false;
    bool sameView = false;
};

// The track list.
bool checkListDrop(const DropInfo& drop, const access::CategoryDB& target);
QVariantMap listDropDestination(const access::CategoryDB& target);
// The requests of an accepted drop (only transferable "Mac" paths); empty: refuse it.
QVariantList listDropRequests(const DropInfo& drop, const access::CategoryDB& target);

// The sidebars. Where the pointer is in the outline.
enum class SidebarZone { Library, PlaylistGroup, Playlist, Outside };
bool checkSidebarDrop(const DropInfo& drop, bool librarySidebar);
// The items a sidebar drop sends: Finder paths as "Mac" items, else the private items.
QVariantList sidebarDropItems(const DropInfo& drop);
// Whether hovering there may drop (and so highlight).
bool sidebarZoneAccepts(SidebarZone zone, const QVariantList& items);
// Places the drop and posts its requests; false when nothing was sent. A new playlist is
// made from "playlistName" through the source.
bool performSidebarDrop(const DropInfo& drop, const access::DeviceDBPtr& source, SidebarZone zone,
                        const access::CategoryDBPtr& playlist, const void* sender);

} // namespace velmora::browsers
