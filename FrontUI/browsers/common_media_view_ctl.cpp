/*
 * Serves the movie grid: each MediaItem holds one poster's title, subtitle, file path and artwork,
 * CommonMediaView turns drags, drops and the space key into calls on the controller, and
 * CommonMediaViewCtl is the grid's data source and delegate. refresh groups the category on a
 * worker, stores the groups in shownGroups_ on the main thread, and reload turns each non-empty
 * group into one MediaItem, reusing the earlier item of the same source and ID so loaded artwork
 * stays. Playing, dragging, transferring and deleting all look up arrData_ by the grid's selection
 * indexes and skip any index out of range. nilLoading voids the pending worker tickets before it
 * clears, so a late result is not shown.
 */
#include "FrontUI/browsers/common_media_view_ctl.h"

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/notification_posting.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/browsers/common_icon_view.h"
#include "FrontUI/browsers/pane_delete.h"
#include "FrontUI/widgets/dialogs/confirm_delete.h"
#include "FrontUI/widgets/drag_badges.h"
#include "FrontUI/widgets/slice_manager.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/files.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"

#include <QKeyEvent>
#include <QMenu>

namespace velmora::browsers {

using foundation::localizedString;
using foundation::NotificationCenter;

// Counts the characters after the last gap marker. For example, with a 20-character subtitle whose
// last gap starts at 12 and a 3-character gap, 20 - 12 - 3 = 5 characters stay whole. Without a
// gap the result is 0.
qsizetype MediaItem::imageSubtitleKeptEnd() const {
    const qsizetype gap = subtitle.lastIndexOf(access::CategoryDB::kSubtitleGap);
    return gap < 0 ? 0 : subtitle.size() - gap - access::CategoryDB::kSubtitleGap.size();
}

// The artwork bytes are decoded on every call; absent or undecodable artwork falls back to the
// default poster.
QVariant MediaItem::imageRepresentation() const {
    if (haveArtwork) {
        QImage picture = QImage::fromData(artwork);
        if (!picture.isNull())
            return picture;
    }
    return defaultPoster;
}

CommonMediaView::CommonMediaView(CommonMediaViewCtl* controller, QWidget* parent)
    : appkit::ImageBrowserView(parent), ctlCommonMediaView_(controller) {
    setObjectName(QStringLiteral("viewMedia"));
    // The controller answers for the items and the clicks, while the view itself judges drops.
    setDataSource(controller);
    setDelegate(controller);
    setDraggingDestinationDelegate(this);
}

Qt::DropAction CommonMediaView::draggingEntered(appkit::ImageBrowserView*, const QMimeData* data,
                                                const QObject* source) {
    // A source without "Music" has nowhere to put a drop.
    if (!ctlCommonMediaView_->dropDestination())
        return Qt::IgnoreAction;
    // The third argument is true only when the category's device type is "Device", since
    // isiTunesOrDeviceView is true for every other type.
    return acceptsGridDrop(data, appkit::dragOrigin(source, this),
                           !ctlCommonMediaView_->isiTunesOrDeviceView())
               ? Qt::CopyAction
               : Qt::IgnoreAction;
}

bool CommonMediaView::performDragOperation(appkit::ImageBrowserView*, const QMimeData* data,
                                           const QObject* source) {
    // The destination is looked up again at the drop, because the "Music" category may be gone
    // since the drag entered.
    const std::optional<QVariantMap> destination = ctlCommonMediaView_->dropDestination();
    if (!destination)
        return false;
    return postTransferRequests(this, gridDropRequests(data, appkit::dragOrigin(source, this),
                                                       !ctlCommonMediaView_->isiTunesOrDeviceView(),
                                                       *destination));
}

QImage CommonMediaView::draggingImageFromSelection() {
    // A single tile gets an empty image. Several tiles get a badge with the count that
    // imageBrowserWriteItemsAtIndexes recorded for this drag.
    if (selectionIndexes().size() == 1)
        return {};
    return widgets::listDragBadge(ctlCommonMediaView_->numberOfDraggingDatas());
}

void CommonMediaView::keyPressEvent(QKeyEvent* event) {
    const QList<int> selected = selectionIndexes();
    // Space plays the first selected tile. The base handler is never called and every key is
    // accepted, so no key reaches the base class or travels up.
    if (event->key() == Qt::Key_Space && !selected.isEmpty())
        ctlCommonMediaView_->playItem(selected.first());
    event->accept();
}

CommonMediaViewCtl::CommonMediaViewCtl() : viewMedia_(new CommonMediaView(this)) {
    // The menu is parented to the view, and the actions use the view as context, so their
    // connections end when the view goes.
    rMenu_ = new QMenu(viewMedia_);
    transferAction_ = rMenu_->addAction(localizedString(QStringLiteral("Transfer Selection")));
    separatorAction_ = rMenu_->addSeparator();
    QAction* remove = rMenu_->addAction(localizedString(QStringLiteral("Delete")));
    QObject::connect(transferAction_, &QAction::triggered, viewMedia_, [this] { transferMedia(); });
    QObject::connect(remove, &QAction::triggered, viewMedia_, [this] { deleteMedia(); });
    unknownImage_ = widgets::IMSliceManager::defaultSliceManager().slice(
        QStringLiteral("Default_MovieCover"), QStringLiteral("controll.png"));
    setDarkGridLook(*viewMedia_);
    // The extra 40 pixels under the square cell hold the title and subtitle, the same margin that
    // setCellSize adds.
    viewMedia_->setCellSize({128, 168});
}

CommonMediaViewCtl::~CommonMediaViewCtl() {
    // Clearing these first keeps the view from calling back into a controller being destroyed. The
    // view is deleted here only when no parent owns it.
    viewMedia_->setDataSource(nullptr);
    viewMedia_->setDelegate(nullptr);
    if (!viewMedia_->parent())
        delete viewMedia_;
}

QWidget* CommonMediaViewCtl::view() const {
    return viewMedia_;
}

void CommonMediaViewCtl::setCategoryDB(const access::CategoryDBPtr& category) {
    // A different category drops the old grouping, so a reload before the next refresh shows
    // nothing rather than the old category's movies.
    if (category != dbCategory_)
        shownGroups_.reset();
    dbCategory_ = category;
    pictures_.follow(category);
}

void CommonMediaViewCtl::reload(bool force) {
    std::vector<std::shared_ptr<MediaItem>> fresh;
    if (dbCategory_) {
        // Track IDs repeat across players (GNUpod numbers each from 1): an item is taken over
        // only from the same source.
        const auto sourceAndID = [](const access::FileStubPtr& stub) {
            return stub->deviceID() + QLatin1Char('/') + stub->fileID();
        };
        // Old items are keyed by source and ID. For example, a group whose first file is device
        // "d1", ID "7" takes over the earlier "d1/7" item with its artwork.
        QHash<QString, std::shared_ptr<MediaItem>> old;
        for (const auto& item : arrData_)
            if (item->item)
                old.insert(sourceAndID(item->item), item);
        if (force)
            shownGroups_ = dbCategory_->fileIDViewDB(true);
        std::vector<access::AlbumCollectionStubPtr> snapshot;
        if (shownGroups_) {
            // Only the copy is made under the lock; the loop below runs without it.
            foundation::Synchronized guard(shownGroups_->lock);
            snapshot = shownGroups_->groups;
        }
        for (const access::AlbumCollectionStubPtr& group : snapshot) {
            const access::FileStubList members = group->arrFileStub();
            if (members.empty())
                continue;
            // A group shows as one tile, named after its first file.
            const access::FileStubPtr& first = members.front();
            std::shared_ptr<MediaItem> item = old.value(sourceAndID(first));
            if (!item) {
                item = std::make_shared<MediaItem>();
                item->defaultPoster = unknownImage_;
            }
            item->item = first;
            item->fileID = first->fileID();
            item->title = first->name();
            // The size in the subtitle comes from the file, so path and subtitle are taken
            // together whenever the group knows a path (read after the first showing, or the
            // file arrived since); a group rebuilt before its path is read keeps what was shown.
            const access::AlbumCollectionStub::MovieFile movie = group->movieFile();
            if (!movie.path.isEmpty() || item->pathOfFile.isEmpty()) {
                item->pathOfFile = movie.path;
                item->subtitle = movie.subtitle;
            }
            // Artwork is asked for only until an item has some, so a loaded poster is never
            // fetched again.
            if (!item->haveArtwork) {
                item->artwork = group->artwork();
                item->haveArtwork = !item->artwork.isEmpty();
            }
            fresh.push_back(std::move(item));
        }
    }
    // Without a category this leaves the grid empty. The items are replaced before the view
    // reloads, so it reads the new list.
    arrData_ = std::move(fresh);
    viewMedia_->reloadData();
}

void CommonMediaViewCtl::refresh() {
    if (!dbCategory_) {
        // With no category this empties the grid at once, without a worker.
        reload(false);
        return;
    }
    // A later refresh, another category or an emptied grid makes this result void.
    const access::CategoryDBPtr category = dbCategory_;
    // The worker and the main-thread step are separate closures, so the grouping is passed between
    // them through this shared pointer.
    auto grouped = std::make_shared<access::GroupListPtr>();
    reloadOffMainThread(
        viewMedia_, category, tickets_.next(),
        [category, grouped] { *grouped = category->fileIDViewDB(true); },
        [category, grouped, this] {
            if (category != dbCategory_)
                return;
            shownGroups_ = *grouped;
            reload(false);
        });
}

void CommonMediaViewCtl::nilLoading() {
    // Voiding the tickets first keeps a worker that is still running from refilling the grid after
    // it is emptied.
    tickets_.voidAll();
    shownGroups_.reset();
    arrData_.clear();
    viewMedia_->reloadData();
}

void CommonMediaViewCtl::setCellSize(double side) {
    // The side is clamped to 16..512, and the height gets 40 more. For example, 600 gives 512 ×
    // 552 and 10 gives 16 × 56.
    const int cell = std::clamp(int(side), 16, 512);
    viewMedia_->setCellSize({cell, cell + 40});
}

void CommonMediaViewCtl::deselectAll() {
    viewMedia_->setSelectionIndexes({}, false);
}

void CommonMediaViewCtl::keyDownSeletedCategory() {
    selectEveryTile(*viewMedia_);
}

bool CommonMediaViewCtl::isiTunesOrDeviceView() const {
    // Without a category this is false.
    return dbCategory_ && dbCategory_->deviceType() != QLatin1String("Device");
}

int CommonMediaViewCtl::numberOfItemsInImageBrowser(appkit::ImageBrowserView*) {
    return int(arrData_.size());
}

std::shared_ptr<appkit::ImageBrowserItem>
CommonMediaViewCtl::imageBrowserItemAtIndex(appkit::ImageBrowserView*, int index) {
    if (index < 0 || index >= int(arrData_.size()))
        return nullptr;
    return arrData_[std::size_t(index)];
}

// Each valid index yields the category's transfer source for its file. The show and season fields
// are dropped, and the file name is replaced by the tile's title, with a null title sent as an
// empty string. Without a category the list is empty.
QVariantList CommonMediaViewCtl::makeDragData(const QList<int>& indexes) const {
    QVariantList items;
    if (!dbCategory_)
        return items;
    for (int index : indexes) {
        if (index < 0 || index >= int(arrData_.size()))
            continue;
        const MediaItem& media = *arrData_[std::size_t(index)];
        QVariantMap item = dbCategory_->makeOneTransferDataSrc(*media.item);
        QVariantMap message = item.value(QStringLiteral("fileMsg")).toMap();
        message.remove(QStringLiteral("fileshow"));
        message.remove(QStringLiteral("fileseason"));
        message.insert(QStringLiteral("filename"),
                       media.title.isNull() ? QString("") : media.title);
        item.insert(QStringLiteral("fileMsg"), message);
        items.append(item);
    }
    return items;
}

appkit::PromiseHandler CommonMediaViewCtl::promiseHandler() const {
    // The selection is read when the handler is made, not when the folder is chosen. The handler
    // returns no file names.
    const QVariantList sources = makeDragData(viewMedia_->selectionIndexes());
    const void* sender = viewMedia_;
    return [sources, sender](const QString& dropFolder) {
        transferToMac(sender, sources, dropFolder);
        return QStringList();
    };
}

int CommonMediaViewCtl::imageBrowserWriteItemsAtIndexes(appkit::ImageBrowserView*,
                                                        const QList<int>& indexes,
                                                        appkit::TransferMimeData* data) {
    const QVariantList items = makeDragData(indexes);
    // The file promise is offered only for a "Device" category. numberOfDraggingDatas_ keeps the
    // count for the drag badge.
    if (!isiTunesOrDeviceView())
        data->setFilePromise({QString::fromLatin1(kTransferFakeName)}, promiseHandler());
    data->setTransferItems(items);
    numberOfDraggingDatas_ = int(items.size());
    return numberOfDraggingDatas_;
}

std::optional<QVariantMap> CommonMediaViewCtl::dropDestination() const {
    if (!dbCategory_)
        return std::nullopt;
    // The grid's own source is used: the iTunes link when isiTunesOrDeviceView holds, else the
    // device link. A missing link or a source without "Music" means no drop. The map pairs the
    // grid's type and device ID with that "Music" category's ID.
    const auto& sourceOf = isiTunesOrDeviceView() ? links_.iTunesDB : links_.deviceDB;
    const access::CategoryDBPtr music = musicCategoryOf(sourceOf ? sourceOf() : nullptr);
    if (!music)
        return std::nullopt;
    return QVariantMap{{QStringLiteral("type"), dbCategory_->deviceType()},
                       {QStringLiteral("deviceID"), dbCategory_->deviceID()},
                       {QStringLiteral("categoryID"), music->categoryID()}};
}

void CommonMediaViewCtl::prepareMenu() {
    // Transfer and its separator show only when the device link yields a device that has a
    // "Movies" category.
    const access::DeviceDBPtr device = links_.deviceDB ? links_.deviceDB() : nullptr;
    const bool show =
        device && device->getCategoryDBFromCategoryKind(QStringLiteral("Movies")) != nullptr;
    transferAction_->setVisible(show);
    separatorAction_->setVisible(show);
}

void CommonMediaViewCtl::imageBrowserCellWasRightClickedAtIndex(appkit::ImageBrowserView*, int,
                                                                const QPoint& globalPos) {
    prepareMenu();
    rMenu_->popup(globalPos);
}

void CommonMediaViewCtl::transferMedia() {
    const QList<int> selected = viewMedia_->selectionIndexes();
    const QVariantList items = makeDragData(selected);
    if (items.isEmpty())
        return;
    // With tab 2 selected in the main window, a "Device" grid copies into the folder shown there.
    // Otherwise the items go to the other source's category, and nothing is sent if that has no
    // destination.
    if (!isiTunesOrDeviceView() && mainWindow_ && mainWindow_->getSelectTabIndex() == 2) {
        transferToMac(this, items, mainWindow_->getFolderCurDirectory());
        return;
    }
    const auto& other = isiTunesOrDeviceView() ? links_.deviceCategory : links_.iTunesCategory;
    if (const std::optional<QVariantMap> destination =
            otherSourceDestination(other ? other() : nullptr, links_, false))
        postTransferRequests(this, makeTransferableRequests(items, *destination));
}

void CommonMediaViewCtl::playItem(int index) {
    if (index < 0 || index >= int(arrData_.size()))
        return;
    MediaItem& media = *arrData_[std::size_t(index)];
    // When the cached path no longer exists, it is read again from the file stub. An empty result
    // brings up an alert, and a file that is not a play type is ignored.
    if (!foundation::fileExists(media.pathOfFile) && media.item)
        media.pathOfFile = media.item->filePath(true);
    if (media.pathOfFile.isEmpty()) {
        foundation::Alert alert;
        alert.messageText = localizedString(QStringLiteral("播放的文件已经不存在时的提醒。"));
        alert.defaultButton = localizedString(QStringLiteral("OK"));
        foundation::runModalAlert(alert);
        return;
    }
    if (!::isPlayType(media.pathOfFile))
        return;
    // iTunes-or-device grids post the media notification, and "Device" grids post the photo one.
    const QString name =
        isiTunesOrDeviceView() ? kMediaPlayItemNotification : kPhotoPlayItemNotification;
    postNotificationOnMainThreadWithName(NotificationCenter::defaultCenter(), name, this,
                                         {{QStringLiteral("pathOfMedia"), media.pathOfFile}});
}

void CommonMediaViewCtl::deleteMedia() {
    PaneDelete request;
    request.view = viewMedia_;
    request.category = dbCategory_;
    QStringList files;
    // Items and their paths are collected in the same order. Tiles without a file stub are
    // skipped.
    for (int index : viewMedia_->selectionIndexes()) {
        if (index < 0 || index >= int(arrData_.size()) || !arrData_[std::size_t(index)]->item)
            continue;
        const MediaItem& media = *arrData_[std::size_t(index)];
        request.chosen.push_back(media.item);
        files.append(media.pathOfFile);
    }
    // Before removal the player is stopped for each collected path. After the write the category
    // reloads, and when the deletion finishes the flag is cleared and the grid refreshes.
    request.letGo = [this, files](const access::FileStubList&) {
        // The player lets go of the movies before their files are removed.
        if (access::Player* player = player_ ? player_() : nullptr)
            for (const QString& file : files)
                widgets::stopPlayerWhenDelete(*player, file);
    };
    request.afterWrite = [category = dbCategory_](const access::Removal&) {
        reloadAfterRemoval(*category);
    };
    request.finished = [this] {
        deleting_ = false;
        refresh();
    };
    deleteChosenItems(std::move(request), tickets_, deleting_);
}

} // namespace velmora::browsers
