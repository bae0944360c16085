#pragma once
// What the folder list and the thumbnails do with files and drags: the drag items they
// give, the drops they take, "Transfer Selection" to the device, renaming and deleting.

#include "FrontUI/access/catalogue/category_db.h"
#include "FrontUI/access/catalogue/device_db.h"
#include "FrontUI/access/player_registry.h"
#include "FrontUI/widgets/main_window_interface.h"
#include "platform/appkit/drag_data.h"
#include "platform/foundation/notifications.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace velmora::folders {

inline const QString kTransferDataNotification = QStringLiteral("TransferDataNotification");

// {"type": "Mac", "path": path}.
QVariantMap makeOneDragItem(const QString& path);
QVariantList makeDragData(const QStringList& paths);

// Which view a drag is dropped on.
enum class FolderDropView { List, Thumbnails };

// Whether the view takes the drag at all, before the drop. The list takes device and photo
// items; the thumbnails anything of this program not from a thumbnail view. Neither takes
// the file manager's drags or its own.
bool checkValidDrop(FolderDropView view, const QVariantList& items, appkit::DragOrigin origin,
                    bool fromThumbnailView, bool fromFinder);

// The folder a playlist dropped whole goes into: the name with "/" and NUL replaced;
// empty for names that would leave the folder ("", ".", "..").
QString playlistFolderName(const QString& playlistName);

// Makes folders; tests put a failing one in place.
using DirectoryMaker = std::function<bool(const QString&)>;
void setDirectoryMaker(DirectoryMaker maker);

// The drop of `items` into `curDirectory`: the write check first (its alert included), then
// the playlist's sub-folder when the first item is a whole list, then one request per item,
// posted now with `poster` as object. NO, with an alert for a folder that cannot be made,
// when nothing was posted.
bool performFolderDrop(const QString& curDirectory, const QVariantList& items,
                       const foundation::NotificationObject& poster);

// YES for a category of kind "Music", "Movies", "none" (a playlist) or "Books".
bool isTransferCategoryDB(const access::CategoryDBPtr& category);

// "Transfer Selection": requests for the transferable paths to the shown category when it
// takes them, else to the device's "Music". Without a device: "do not get ddb !" and NO;
// without a destination: NO. Posted on the main thread, also when no request remains.
bool transferSelection(const QStringList& paths, const access::CategoryDBPtr& shown,
                       const access::DeviceDBPtr& device,
                       const foundation::NotificationObject& poster);

// The same, to what the main window's device pane shows (nothing without a main window).
bool transferSelection(const QStringList& paths, const widgets::MainWindowInterface* mainWindow,
                       const foundation::NotificationObject& poster);

// Renames the item at `path` to the typed text: the file keeps its extension, a folder
// takes the text without its extension. A name holding "/", an existing target or a failed
// move is refused with a message; answers the new path, empty on refusal or nothing to do.
struct RenameOutcome {
    QString newPath;
    QString error; // empty when nothing went wrong
};
RenameOutcome renameItem(const QString& path, const QString& typed);

// Moves the existing ones to the trash, letting the player go of each first; answers the
// paths that could not be moved.
QStringList moveItemsToTrash(const QStringList& paths,
                             const std::function<void(const QString&)>& releaseFromPlayer);

// "Delete" of the list and the thumbnails: the player lets go of a file it holds, then the
// items go to the trash; those that cannot are named in an alert.
void trashItems(const QStringList& paths, access::Player* player);
// YES when one of the paths is a file the device takes.
bool anyTransferable(const QStringList& paths);
// Audio still playing from another folder stops when a folder is shown; video plays on.
void stopAudioOfOtherFolder(access::Player* player, const QString& curDirectory);

// Shows a message in an alert with an "OK" button.
void showFolderMessage(const QString& message, const QString& detail = {});

} // namespace velmora::folders
