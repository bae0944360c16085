/*
 * Builds the drag items the folder views hand out, decides which drops they take, and turns a drop
 * or a "Transfer Selection" into request maps posted as kTransferDataNotification, each pairing a
 * source dictionary with a destination dictionary. A folder drop targets a local path, possibly a
 * playlist sub-folder made through the replaceable directory maker; a transfer targets a category
 * of the device. Renaming keeps a file's own extension, and trashing lets the player release each
 * file before it moves. Refusals reach the user through showFolderMessage's modal alert.
 */
#include "FrontUI/folders/folder_actions.h"

#include "FrontUI/access/notification_posting.h"
#include "FrontUI/access/shared_data.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/files.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace velmora::folders {

using foundation::localizedString;

namespace {

// Keys shared by every source and destination dictionary built in this file.
const QString kType = QStringLiteral("type");
const QString kPath = QStringLiteral("path");

// A function-local static, so the default maker exists on first use; setDirectoryMaker assigns
// through the returned reference, so a replacement holds for every later drop.
DirectoryMaker& maker() {
    static DirectoryMaker current = [](const QString& path) {
        return foundation::createDirectory(path);
    };
    return current;
}

// YES when `inner` is a folder directly or deeper inside `outer`, links resolved.
bool liesInside(const QString& inner, const QString& outer) {
    // canonicalFilePath resolves links and ".." and answers empty for a path that does not exist,
    // which is why an empty side fails the check.
    const QString in = QFileInfo(inner).canonicalFilePath();
    const QString out = QFileInfo(outer).canonicalFilePath();
    if (in.isEmpty() || out.isEmpty())
        return false;
    // The trailing slash keeps a sibling with a longer name from matching: "/a/bc" does not start
    // with "/a/b/", and "/a/b" itself is not inside "/a/b".
    return in.startsWith(out.endsWith(QLatin1Char('/')) ? out : out + QLatin1Char('/'));
}

} // namespace

QVariantMap makeOneDragItem(const QString& path) {
    return {{kType, QStringLiteral("Mac")}, {kPath, path}};
}

QVariantList makeDragData(const QStringList& paths) {
    QVariantList items;
    for (const QString& path : paths)
        items.append(makeOneDragItem(path));
    return items;
}

bool checkValidDrop(FolderDropView view, const QVariantList& items, appkit::DragOrigin origin,
                    bool fromThumbnailView, bool fromFinder) {
    // A drag from the same view, from the file manager, or with no items is refused by both views.
    if (origin == appkit::DragOrigin::SameView || fromFinder || items.isEmpty())
        return false;
    // The thumbnails ignore the item type; only the list checks it below.
    if (view == FolderDropView::Thumbnails)
        return !fromThumbnailView;
    // The first item's type decides for the whole drag.
    const QString type = items.front().toMap().value(kType).toString();
    return type == QLatin1String("Device") || type == QLatin1String("Photos");
}

QString playlistFolderName(const QString& playlistName) {
    QString name = playlistName;
    // Replacing "/" keeps the name a single path component: "Rock/Pop" becomes "Rock_Pop".
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QChar(0), QLatin1Char('_'));
    // Checked after the replacements; these names would resolve to curDirectory itself or its
    // parent.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    return foundation::fittedName(name);
}

void setDirectoryMaker(DirectoryMaker newMaker) {
    // An empty function puts the default back, so a test can undo a failing maker by passing {}.
    maker() = newMaker ? std::move(newMaker)
                       : [](const QString& path) { return foundation::createDirectory(path); };
}

void showFolderMessage(const QString& message, const QString& detail) {
    foundation::Alert alert;
    alert.messageText = message;
    alert.informativeText = detail;
    alert.defaultButton = localizedString(QStringLiteral("OK"));
    foundation::runModalAlert(alert);
}

bool performFolderDrop(const QString& curDirectory, const QVariantList& items,
                       const foundation::NotificationObject& poster) {
    if (items.isEmpty() || curDirectory.isEmpty())
        return false;
    // Any non-zero answer from the write check refuses the drop.
    if (isDraggingDestPermited(curDirectory) != 0)
        return false;
    QString destination = curDirectory;
    const QVariantMap first = items.front().toMap();
    // A first item from the left view (a whole playlist) sends every item of the drop into one
    // sub-folder named after the playlist.
    if (first.value(QStringLiteral("viewKind")).toString() == QLatin1String("left")) {
        const QString name =
            playlistFolderName(first.value(QStringLiteral("playlistName")).toString());
        if (name.isEmpty()) {
            showFolderMessage(
                localizedString(QStringLiteral("The playlist's name cannot be a folder name.")));
            return false;
        }
        destination = QDir(curDirectory).filePath(name);
        // An existing directory is reused; the maker runs only when nothing is a directory at that
        // path.
        if (!foundation::isDirectory(destination) && !maker()(destination)) {
            showFolderMessage(localizedString(QStringLiteral("The folder cannot be created.")),
                              destination);
            return false;
        }
        // Checked after the folder exists so canonical paths resolve: if the name leads through an
        // existing link to somewhere outside curDirectory, the drop is refused.
        if (!liesInside(destination, curDirectory)) {
            showFolderMessage(localizedString(QStringLiteral("The folder cannot be created.")),
                              destination);
            return false;
        }
    }
    // All items share this one destination, the playlist sub-folder or curDirectory.
    const QVariantMap dstDict{{kType, QStringLiteral("Mac")}, {kPath, destination}};
    QVariantList requests;
    for (const QVariant& item : items)
        requests.append(
            QVariantMap{{QStringLiteral("srcDict"), item}, {QStringLiteral("dstDict"), dstDict}});
    // PostNow delivers at once through the default queue, with the request list under "Data".
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        {kTransferDataNotification, poster, {{QStringLiteral("Data"), requests}}},
        foundation::PostingStyle::PostNow);
    return true;
}

bool isTransferCategoryDB(const access::CategoryDBPtr& category) {
    if (!category)
        return false;
    const QString kind = category->categoryKind();
    return kind == QLatin1String("Music") || kind == QLatin1String("Movies") ||
           kind == QLatin1String("none") || kind == QLatin1String("Books");
}

bool transferSelection(const QStringList& paths, const access::CategoryDBPtr& shown,
                       const access::DeviceDBPtr& device,
                       const foundation::NotificationObject& poster) {
    if (!device) {
        foundation::logMessage(QStringLiteral("do not get ddb !"));
        return false;
    }
    access::CategoryDBPtr destination = shown;
    // A shown category that cannot take files falls back to the device's first category of kind
    // "Music"; none found leaves destination null.
    if (!isTransferCategoryDB(destination)) {
        destination = nullptr;
        for (const access::CategoryDBPtr& category : device->arrCategory()) {
            if (category && category->categoryKind() == QLatin1String("Music")) {
                destination = category;
                break;
            }
        }
    }
    // A category without an ID cannot be addressed, so it is refused like a missing one.
    if (!destination || destination->categoryID().isEmpty())
        return false;
    const QVariantMap dstDict{{kType, QStringLiteral("Device")},
                              {QStringLiteral("categoryID"), destination->categoryID()},
                              {QStringLiteral("deviceID"), device->deviceID()}};
    QVariantList requests;
    // Paths the device does not take are dropped without notice; the notification is posted even
    // when no request remains.
    for (const QVariant& item : makeDragData(paths)) {
        if (isTransferFileType(item.toMap().value(kPath).toString()))
            requests.append(QVariantMap{{QStringLiteral("srcDict"), item},
                                        {QStringLiteral("dstDict"), dstDict}});
    }
    postNotificationOnMainThreadWithName(foundation::NotificationCenter::defaultCenter(),
                                         kTransferDataNotification, poster,
                                         {{QStringLiteral("Data"), requests}});
    return true;
}

bool transferSelection(const QStringList& paths, const widgets::MainWindowInterface* mainWindow,
                       const foundation::NotificationObject& poster) {
    // Without a main window the device is null, which logs and answers false in the overload
    // above.
    return transferSelection(paths, mainWindow ? mainWindow->getDeviceCategoryDB() : nullptr,
                             mainWindow ? mainWindow->getDeviceDB() : nullptr, poster);
}

RenameOutcome renameItem(const QString& path, const QString& typed) {
    RenameOutcome outcome;
    // Both fields stay empty, which callers read as nothing done.
    if (path.isEmpty() || typed.isEmpty())
        return outcome;
    const QFileInfo info(path);
    // A dangling symlink does not exist by QFileInfo's test yet can still be renamed.
    if (!info.exists() && !info.isSymLink())
        return outcome;
    if (typed.contains(QLatin1Char('/')) || typed.contains(QChar(0))) {
        outcome.error = localizedString(QStringLiteral("A name cannot contain \"/\"."));
        return outcome;
    }
    // A file keeps its own extension in place of a typed one; a folder has none to keep, so
    // its name is taken as typed ("v1.2"). Only a real extension is dropped: "Live v1.2" keeps
    // its ".2".
    const bool folder = info.isDir();
    // With dot > 0 below, a leading dot (".hidden") is never taken as an extension.
    const qsizetype dot = folder ? -1 : typed.lastIndexOf(QLatin1Char('.'));
    const QString typedExtension = dot > 0 ? typed.mid(dot + 1) : QString();
    // Example: for "song.mp3", typed "live.MP3" matches the suffix case-insensitively, so base is
    // "live" and the target "live.mp3"; typed "Live v1.2" keeps "v1.2" in the base unless "2"
    // passes isAllSupportFileType, giving "Live v1.2.mp3".
    const bool realExtension = !typedExtension.isEmpty() &&
                               (typedExtension.compare(info.suffix(), Qt::CaseInsensitive) == 0 ||
                                isAllSupportFileType(typed));
    const QString base = realExtension ? typed.left(dot) : typed;
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")) {
        outcome.error = localizedString(QStringLiteral("This name cannot be used."));
        return outcome;
    }
    const QString parent = info.absolutePath();
    // A file's extension is always its current suffix, so a typed extension never replaces it.
    const QString extension = folder ? QString() : info.suffix();
    const QString target = extension.isEmpty()
                               ? parent + QLatin1Char('/') + base
                               : parent + QLatin1Char('/') + base + QLatin1Char('.') + extension;
    // Renaming to the current name is nothing to do: no error and no new path.
    if (target == info.absoluteFilePath())
        return outcome;
    // existsNoFollow counts a dangling link at the target as taken, so nothing already there is
    // overwritten.
    if (foundation::existsNoFollow(target)) {
        outcome.error = localizedString(QStringLiteral("An item with this name already exists."));
        return outcome;
    }
    if (!foundation::moveItem(info.absoluteFilePath(), target)) {
        outcome.error = localizedString(QStringLiteral("The item cannot be renamed."));
        return outcome;
    }
    outcome.newPath = target;
    return outcome;
}

QStringList moveItemsToTrash(const QStringList& paths,
                             const std::function<void(const QString&)>& releaseFromPlayer) {
    QStringList failed;
    for (const QString& path : paths) {
        // Paths already gone are skipped and not reported as failures.
        if (!foundation::existsNoFollow(path))
            continue;
        // Release comes before the move so the player no longer holds the file being trashed.
        if (releaseFromPlayer)
            releaseFromPlayer(path);
        if (!foundation::moveToTrash(path))
            failed.append(path);
    }
    return failed;
}

void trashItems(const QStringList& paths, access::Player* player) {
    const QStringList failed = moveItemsToTrash(paths, [player](const QString& path) {
        // Only the exact file the player reports is stopped; other paths leave playback alone.
        if (player && player->playFilePath() == path)
            player->stop();
    });
    if (!failed.isEmpty())
        showFolderMessage(
            localizedString(QStringLiteral("Some items could not be moved to the trash.")),
            failed.join(QLatin1Char('\n')));
}

bool anyTransferable(const QStringList& paths) {
    return std::any_of(paths.begin(), paths.end(),
                       [](const QString& path) { return isTransferFileType(path); });
}

void stopAudioOfOtherFolder(access::Player* player, const QString& curDirectory) {
    // Nothing to do without a player, while it is stopped, or without a folder shown.
    if (!player || !player->isPlaying() || curDirectory.isEmpty())
        return;
    const QString playing = player->playFilePath();
    // Video keeps playing whichever folder is shown.
    if (playing.isEmpty() || isVedioType(playing))
        return;
    // A plain comparison of absolute paths without link resolution: playing "/m/a/x.mp3" while
    // "/m/b" is shown stops playback; "/m/a" does not.
    if (QFileInfo(playing).absolutePath() != QFileInfo(curDirectory).absoluteFilePath())
        player->stop();
}

} // namespace velmora::folders
