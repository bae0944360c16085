/*
 * Shows a category's pictures and clips in an image browser, split into at most two collapsible
 * groups: items of the transfer kind first, then the rest, titled with the device's name. reload
 * reads the category on a worker and passes the items to show, which orders and counts them,
 * rebuilds the row map and asks the frame provider for each clip's frame. rows_ maps each view row
 * either to an index into arrData_ (zero or more) or to a header as -1 - group; selection, drags,
 * clicks and painting all go through that map. Drops onto the view become transfer requests for
 * the device's music category; drags out promise a transfer to the drop folder.
 */
#include "FrontUI/browsers/photo_icon_view_ctl.h"
#include "FrontUI/browsers/track_drag.h"

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/notification_posting.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/player/video_frame_provider.h"
#include "FrontUI/widgets/drag_badges.h"
#include "FrontUI/widgets/slice_manager.h"
#include "platform/appkit/fitted_text.h"
#include "platform/foundation/files.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include <algorithm>

namespace velmora::browsers {

using foundation::localizedString;
using foundation::NotificationCenter;

namespace {

// A group's title row in the browser; its UID prefixes the title with "header:" so it cannot clash
// with a picture's, and since the title carries the disclosure mark, collapsing changes the UID.
class HeaderItem : public appkit::ImageBrowserItem {
public:
    explicit HeaderItem(QString title) : title_(std::move(title)) {}
    QString imageUID() const override { return QStringLiteral("header:") + title_; }
    appkit::ImageRepresentationType imageRepresentationType() const override {
        return appkit::ImageRepresentationType::Image;
    }
    QVariant imageRepresentation() const override { return QImage(); }
    QString imageTitle() const override { return title_; }

private:
    QString title_;
};

// Header height used by the painter's size hint; the spacing is both the view's spacing and what
// the header width leaves on each side.
constexpr int kHeaderHeight = 24;
constexpr int kPhotoSpacing = 6;

// Cells with their picture, or the default picture until it is read (or when it cannot be);
// headers as wide as the view with their disclosure.
class PhotoCellPainter : public appkit::ImageBrowserCellPainter {
public:
    // The fallback picture is loaded once per painter and reused for every cell still without a
    // picture.
    PhotoCellPainter(PhotoIconView* view, PhotoIconViewCtl* controller)
        : appkit::ImageBrowserCellPainter(view), view_(view), controller_(controller),
          fallback_(widgets::IMSliceManager::defaultSliceManager().slice(
              QStringLiteral("Default_MovieCover"), QStringLiteral("controll.png"))) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // A header fills the row: for a 500 px viewport it is 500 - 12 - 1 = 487 by 24, so no cell
        // fits beside it; the max keeps it at least 1 px wide in a tiny viewport.
        if (controller_->isHeaderRow(index.row()))
            return {std::max(1, view_->viewport()->width() - 2 * kPhotoSpacing - 1), kHeaderHeight};
        return appkit::ImageBrowserCellPainter::sizeHint(option, index);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Headers get bold white text elided to the cell less 6 px on each side; the base painter
        // is skipped for them.
        if (controller_->isHeaderRow(index.row())) {
            painter->save();
            painter->setPen(Qt::white);
            QFont bold = painter->font();
            bold.setBold(true);
            painter->setFont(bold);
            const QRect room = option.rect.adjusted(6, 0, -6, 0);
            painter->drawText(room, Qt::AlignVCenter | Qt::AlignLeft,
                              appkit::fittedText(index.data(Qt::DisplayRole).toString(),
                                                 painter->fontMetrics(), room.width()));
            painter->restore();
            return;
        }
        // The fallback is centred in the cell inset by 8 px: a 110 px cell gives a 94 px square,
        // and a 200 x 100 fallback is drawn 94 x 47 at 23 px from the area's top. The base paint
        // then draws over it.
        if (index.data(appkit::ImageBrowserModel::PictureRole).value<QImage>().isNull() &&
            !fallback_.isNull()) {
            const QRect area = option.rect.adjusted(8, 8, -8, -8);
            const QSize shown = fallback_.size().scaled(area.size(), Qt::KeepAspectRatio);
            painter->drawImage(QRect(area.x() + (area.width() - shown.width()) / 2,
                                     area.y() + (area.height() - shown.height()) / 2, shown.width(),
                                     shown.height()),
                               fallback_);
        }
        appkit::ImageBrowserCellPainter::paint(painter, option, index);
    }

private:
    PhotoIconView* view_;
    PhotoIconViewCtl* controller_;
    QImage fallback_;
};

} // namespace

PhotoItem::PhotoItem(QString path, QString kind)
    : pathOfFile_(std::move(path)), kindOfFile_(std::move(kind)),
      isClip_(::isPhotoCategoryVedioType(pathOfFile_)),
      // Another device's pictures come under the same names (its camera folder, the exported
      // copies' folder): the file's own version keeps the last one's thumbnails off them.
      frameVersion_(isClip_ ? 0 : appkit::fileVersion(pathOfFile_)) {}

// A clip shows its frame, a null image until one arrives; a picture gives its path for the browser
// to read.
QVariant PhotoItem::imageRepresentation() const {
    if (isClip_)
        return frame_;
    return pathOfFile_;
}

void PhotoItem::setFrame(const QImage& frame) {
    frame_ = frame;
    ++frameVersion_;
}

// The controller serves as both data source and delegate, while the view itself decides what drops
// it takes.
PhotoIconView::PhotoIconView(PhotoIconViewCtl* controller, QWidget* parent)
    : appkit::ImageBrowserView(parent), ctlPhotoIconView_(controller) {
    setObjectName(QStringLiteral("viewPhotoIcon"));
    setDataSource(controller);
    setDelegate(controller);
    setDraggingDestinationDelegate(this);
    setBackgroundColor(QColor(51, 51, 51));
    setCellSize({110, 110});
    setCellsStyleMask(appkit::CellsStyleNone);
    setItemDelegate(new PhotoCellPainter(this, controller));
    // Headers are wider than cells: every tile keeps its own size.
    setUniformItemSizes(false);
    setGridSize(QSize());
    setSpacing(kPhotoSpacing);
    // Headers cannot stay selected: any selection change that takes in header rows deselects them
    // again, which re-enters this slot with no headers left.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        QItemSelection headers;
        for (const QModelIndex& index : selectionModel()->selectedIndexes())
            if (ctlPhotoIconView_->isHeaderRow(index.row()))
                headers.select(index, index);
        if (!headers.isEmpty())
            selectionModel()->select(headers, QItemSelectionModel::Deselect);
    });
}

// The hover check calls performDragOperation with no browser, which builds the requests without
// posting them; copy is offered only when at least one would be sent.
Qt::DropAction PhotoIconView::draggingEntered(appkit::ImageBrowserView*, const QMimeData* data,
                                              const QObject* source) {
    const std::optional<QVariantMap> destination = ctlPhotoIconView_->dropDestination();
    if (!destination)
        return Qt::IgnoreAction;
    // Taken only when something would be sent.
    return performDragOperation(nullptr, data, source) ? Qt::CopyAction : Qt::IgnoreAction;
}

namespace {

QVariantList photoDropRequests(const QMimeData* data, appkit::DragOrigin origin,
                               const QVariantMap& destination) {
    // A drag from this very view, or one with no data, sends nothing.
    if (origin == appkit::DragOrigin::SameView || data == nullptr)
        return {};
    QVariantList sources;
    // Files from outside become sources of type "Mac"; items dragged from other views pass through
    // as they are, except for the computer's pictures.
    if (origin == appkit::DragOrigin::Outside) {
        for (const QString& path : appkit::filePaths(data))
            sources.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("Mac")},
                                       {QStringLiteral("path"), path}});
    } else {
        for (const QVariant& item : appkit::transferItems(data)) {
            const QVariantMap map = item.toMap();
            // Pictures of the computer stay there: the device takes them only by syncing.
            if (map.value(QStringLiteral("type")).toString() == QLatin1String("Mac") &&
                ::isPhotoType(map.value(QStringLiteral("path")).toString()))
                continue;
            sources.append(map);
        }
    }
    return makeTransferableRequests(sources, destination);
}

} // namespace

// Without a destination (no category, or no music category on the device) every drop is refused.
bool PhotoIconView::performDragOperation(appkit::ImageBrowserView* browser, const QMimeData* data,
                                         const QObject* source) {
    const std::optional<QVariantMap> destination = ctlPhotoIconView_->dropDestination();
    if (!destination)
        return false;
    const QVariantList requests =
        photoDropRequests(data, appkit::dragOrigin(source, this), *destination);
    // Without a browser this is the check of a hovering drag: nothing is posted.
    if (browser == nullptr)
        return !requests.isEmpty();
    return postTransferRequests(this, requests);
}

// A single cell drags with an empty image; more get a badge counting the items of the last
// imageBrowserWriteItemsAtIndexes.
QImage PhotoIconView::draggingImageFromSelection() {
    if (ctlPhotoIconView_->selectedCells().size() == 1)
        return {};
    return widgets::listDragBadge(ctlPhotoIconView_->numberOfDraggingDatas());
}

// Asks for every cell, but selectCells can only select cells that have a row, so the ones in
// collapsed groups stay unselected.
void PhotoIconView::keyDownSeletedCategory() {
    setFocus();
    QList<int> all;
    for (int i = 0; i < int(ctlPhotoIconView_->arrData().size()); ++i)
        all.append(i);
    ctlPhotoIconView_->selectCells(all);
}

void PhotoIconView::relayoutCells() {
    doItemsLayout();
    viewport()->update();
}

// Space opens the cell only when exactly one is selected; every key is accepted here and the base
// view never sees it.
void PhotoIconView::keyPressEvent(QKeyEvent* event) {
    const QList<int> cells = ctlPhotoIconView_->selectedCells();
    if (event->key() == Qt::Key_Space && cells.size() == 1)
        ctlPhotoIconView_->openCell(cells.first());
    event->accept();
}

// A press on a header toggles its group without selecting anything; the group's state is read from
// the title's first character, where ▸ marks it collapsed.
void PhotoIconView::mousePressEvent(QMouseEvent* event) {
    const int row = indexOfItemAtPoint(event->position().toPoint());
    if (ctlPhotoIconView_->isHeaderRow(row)) {
        const int group = -1 - ctlPhotoIconView_->rows()[std::size_t(row)];
        const bool collapsed =
            ctlPhotoIconView_->groups().at(std::size_t(group)).title.startsWith(QChar(0x25B8));
        ctlPhotoIconView_->setGroupCollapsed(group, !collapsed);
        event->accept();
        return;
    }
    appkit::ImageBrowserView::mousePressEvent(event);
}

// Headers take their width from the viewport, so every resize lays the cells out again.
void PhotoIconView::resizeEvent(QResizeEvent* event) {
    appkit::ImageBrowserView::resizeEvent(event);
    relayoutCells();
}

// The context menu's only action transfers the selection to the computer's current folder; until
// setOpenFile replaces it, a file opens with the desktop's default application.
PhotoIconViewCtl::PhotoIconViewCtl() : viewPhotoIcon_(new PhotoIconView(this)) {
    rMenu_ = new QMenu(viewPhotoIcon_);
    QObject::connect(rMenu_->addAction(localizedString(QStringLiteral("Transfer Selection"))),
                     &QAction::triggered, viewPhotoIcon_, [this] { transferMedia(); });
    openFile_ = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    frames_ = new player::VideoFrameProvider(2, viewPhotoIcon_);
    QObject::connect(frames_, &player::VideoFrameProvider::frameReady, viewPhotoIcon_,
                     [this](const QString& path, const QImage& frame) {
                         // A null frame is dropped; a good one goes to every clip with that path,
                         // duplicates included, and the view repaints.
                         if (frame.isNull())
                             return;
                         for (const auto& item : arrData_)
                             if (item->isClip() && item->pathOfFile() == path)
                                 item->setFrame(frame);
                         viewPhotoIcon_->viewport()->update();
                     });
}

// The view is cut loose from the controller first; it is deleted here only while it has no parent,
// since once the pane has reparented it, the parent deletes it.
PhotoIconViewCtl::~PhotoIconViewCtl() {
    viewPhotoIcon_->setDataSource(nullptr);
    viewPhotoIcon_->setDelegate(nullptr);
    if (!viewPhotoIcon_->parent())
        delete viewPhotoIcon_;
}

QWidget* PhotoIconViewCtl::view() const {
    return viewPhotoIcon_;
}

// Setting the same category again keeps the flag as it is, so the next reload only redraws.
void PhotoIconViewCtl::setCategoryDB(const access::CategoryDBPtr& category) {
    if (category == dbCategory_)
        return;
    dbCategory_ = category;
    isDataSourceChanged_ = true;
}

void PhotoIconViewCtl::reload(bool reloadCategory) {
    // With no new category, or none at all, reload just redraws and ignores reloadCategory.
    if (!isDataSourceChanged_ || !dbCategory_) {
        viewPhotoIcon_->reloadData();
        return;
    }
    isDataSourceChanged_ = false;
    // The old cells are cleared at once, so nothing from the previous category is shown during the
    // read.
    show({});
    const LoadingSheet sheet =
        openLoadingSheet(viewPhotoIcon_, QStringLiteral("正在读取图片内容，请稍候"));
    loading_ = true;
    // A fresh ticket: if a later reload or nilLoading happens before the worker returns, this
    // result is dropped but its sheet is still closed.
    const WorkerTickets::Ticket ticket = tickets_.next();
    const access::CategoryDBPtr category = dbCategory_;
    // The worker reads the local copy of the category, so a setCategoryDB meanwhile does not
    // change what it reads.
    foundation::Thread::detach([=, this](foundation::Thread&) {
        if (reloadCategory)
            category->setNeedReload();
        std::vector<std::shared_ptr<PhotoItem>> items;
        for (const access::FileStubPtr& stub : category->allFile())
            items.push_back(std::make_shared<PhotoItem>(stub->descriptions(), stub->photoType()));
        foundation::performOnMainThread(
            [=, this] {
                closeLoadingSheet(sheet);
                if (!ticket.current())
                    return;
                loading_ = false;
                show(items);
            },
            false);
    });
}

// The one place the cells change: the groups' counts, and so the rows, always follow them.
void PhotoIconViewCtl::show(std::vector<std::shared_ptr<PhotoItem>> items) {
    // Transfer items move to the front in their own order: kinds [S, T, S, T] become [T, T, S, S],
    // with two transfers and two snaps.
    const QString transfer = QString::fromLatin1(access::kPhotoTypeTransfer);
    std::stable_partition(items.begin(), items.end(),
                          [&](const auto& item) { return item->kindOfFile() == transfer; });
    transferCount_ = int(std::count_if(items.begin(), items.end(), [&](const auto& item) {
        return item->kindOfFile() == transfer;
    }));
    snapCount_ = int(items.size()) - transferCount_;
    arrData_ = std::move(items);
    // Every group opens again on new data, since the group indices may now mean other groups.
    collapsed_.clear();
    rebuildRows();
    // Frames still asked for the previous items are cancelled before the new clips are requested.
    frames_->cancelPending();
    for (const auto& item : arrData_)
        if (item->isClip())
            frames_->request(item->pathOfFile(), {appkit::kThumbnailSide, appkit::kThumbnailSide});
}

void PhotoIconViewCtl::nilLoading() {
    // Any read in flight is voided and the flag set, so the next reload reads again even for the
    // same category.
    tickets_.voidAll();
    loading_ = false;
    isDataSourceChanged_ = true;
    show({});
}

void PhotoIconViewCtl::setCellSize(double side) {
    // A slider value of 0.5 gives 0.5 x 64 + 64 = 96 px cells; values outside 16 to 512 are
    // clamped.
    const int cell = std::clamp(int(side), 16, 512);
    viewPhotoIcon_->setCellSize({cell, cell});
    // The adaptor's grid would make every tile a cell; headers keep their width.
    viewPhotoIcon_->setGridSize(QSize());
    viewPhotoIcon_->relayoutCells();
}

QString PhotoIconViewCtl::deviceName() const {
    if (!dbCategory_)
        return {};
    // Empty without a category or when no listed device has its ID; the links' device list is
    // preferred to the manager's.
    const access::DeviceDBList devices =
        links_.devices ? links_.devices() : access::DeviceMgr::defaultDeviceMgr().deviceDBArray();
    const access::DeviceDBPtr device = deviceWithID(devices, dbCategory_->deviceID());
    return device ? device->deviceName() : QString();
}

// A group's index is its place in the list: the snapshot group is 0 when there are no transfers
// and 1 otherwise, and collapsed_ keys on that index. With three transfers and five snaps the
// groups span cells 0 to 2 and 3 to 7.
std::vector<PhotoIconViewCtl::Group> PhotoIconViewCtl::groups() const {
    std::vector<Group> out;
    const auto marked = [this](int group, const QString& title) {
        return QString(collapsed_.contains(group) ? QChar(0x25B8) : QChar(0x25BE)) +
               QLatin1Char(' ') + title;
    };
    if (transferCount_ > 0)
        out.push_back(
            {marked(0, localizedString(QStringLiteral("Uploaded from Mac"))), 0, transferCount_});
    if (snapCount_ > 0) {
        const QString name = deviceName();
        const QString title = name.isEmpty()
                                  ? localizedString(QStringLiteral("Taken by unknown device"))
                                  : localizedString(QStringLiteral("Taken by %@"))
                                        .replace(QStringLiteral("%@"), name);
        out.push_back({marked(int(out.size()), title), transferCount_, snapCount_});
    }
    return out;
}

// The selected cells are read before the rows change and chosen again afterwards, so cells hidden
// by the collapse drop out of the selection.
void PhotoIconViewCtl::setGroupCollapsed(int group, bool collapsed) {
    const QList<int> cells = selectedCells();
    if (collapsed)
        collapsed_.insert(group);
    else
        collapsed_.remove(group);
    rebuildRows();
    selectCells(cells);
}

// With two transfers and three snaps and group 0 collapsed, rows_ is [-1, -2, 2, 3, 4]; headers_
// holds one item per group, hidden or not.
void PhotoIconViewCtl::rebuildRows() {
    rows_.clear();
    headers_.clear();
    const std::vector<Group> all = groups();
    for (int group = 0; group < int(all.size()); ++group) {
        rows_.push_back(-1 - group);
        headers_.push_back(std::make_shared<HeaderItem>(all[std::size_t(group)].title));
        if (collapsed_.contains(group))
            continue;
        for (int cell = all[std::size_t(group)].location;
             cell < all[std::size_t(group)].location + all[std::size_t(group)].length; ++cell)
            rows_.push_back(cell);
    }
    viewPhotoIcon_->reloadData();
    viewPhotoIcon_->relayoutCells();
}

// Header rows and rows outside the map are skipped; cells come back in ascending order.
QList<int> PhotoIconViewCtl::selectedCells() const {
    QList<int> cells;
    for (int row : viewPhotoIcon_->selectionIndexes())
        if (row >= 0 && row < int(rows_.size()) && rows_[std::size_t(row)] >= 0)
            cells.append(rows_[std::size_t(row)]);
    std::sort(cells.begin(), cells.end());
    return cells;
}

// Cells with no row, such as those in collapsed groups, are silently left out.
void PhotoIconViewCtl::selectCells(const QList<int>& cells) {
    QList<int> rows;
    for (int row = 0; row < int(rows_.size()); ++row)
        if (rows_[std::size_t(row)] >= 0 && cells.contains(rows_[std::size_t(row)]))
            rows.append(row);
    viewPhotoIcon_->setSelectionIndexes(rows, false);
}

int PhotoIconViewCtl::numberOfItemsInImageBrowser(appkit::ImageBrowserView*) {
    return int(rows_.size());
}

std::shared_ptr<appkit::ImageBrowserItem>
PhotoIconViewCtl::imageBrowserItemAtIndex(appkit::ImageBrowserView*, int index) {
    // Out-of-range rows give null; negative entries pick the group's header.
    if (index < 0 || index >= int(rows_.size()))
        return nullptr;
    const int entry = rows_[std::size_t(index)];
    if (entry < 0)
        return headers_.at(std::size_t(-1 - entry));
    return arrData_.at(std::size_t(entry));
}

// Out-of-range cells are skipped; without a category the items carry an empty device ID.
QVariantList PhotoIconViewCtl::makeDragData(const QList<int>& cells) const {
    QVariantList items;
    const QString deviceID = dbCategory_ ? dbCategory_->deviceID() : QString();
    for (int cell : cells)
        if (cell >= 0 && cell < int(arrData_.size()))
            items.append(makePhotoDragItem(arrData_[std::size_t(cell)]->pathOfFile(), deviceID));
    return items;
}

appkit::PromiseHandler PhotoIconViewCtl::promiseHandler() const {
    // The sources are fixed when the promise is made, so a later change of selection does not
    // change what is transferred to the drop folder.
    const QVariantList sources = makeDragData(selectedCells());
    const void* sender = viewPhotoIcon_;
    return [sources, sender](const QString& dropFolder) {
        transferToMac(sender, sources, dropFolder);
        return QStringList();
    };
}

int PhotoIconViewCtl::imageBrowserWriteItemsAtIndexes(appkit::ImageBrowserView*,
                                                      const QList<int>& indexes,
                                                      appkit::TransferMimeData* data) {
    // Header rows in the drag are dropped; a drag of headers alone writes no items and returns 0.
    QList<int> cells;
    for (int row : indexes)
        if (row >= 0 && row < int(rows_.size()) && rows_[std::size_t(row)] >= 0)
            cells.append(rows_[std::size_t(row)]);
    const QVariantList items = makeDragData(cells);
    data->setFilePromise({QString::fromLatin1(kTransferFakeName)}, promiseHandler());
    data->setTransferItems(items);
    // Kept for the drag badge drawn by draggingImageFromSelection.
    numberOfDraggingDatas_ = int(items.size());
    return numberOfDraggingDatas_;
}

std::optional<QVariantMap> PhotoIconViewCtl::dropDestination() const {
    if (!dbCategory_)
        return std::nullopt;
    // Drops go to the device's music category, not to this photo category, though the device ID
    // comes from this one; without a device link null is passed.
    const access::CategoryDBPtr music =
        musicCategoryOf(links_.deviceDB ? links_.deviceDB() : nullptr);
    if (!music)
        return std::nullopt;
    return QVariantMap{{QStringLiteral("type"), QStringLiteral("Device")},
                       {QStringLiteral("deviceID"), dbCategory_->deviceID()},
                       {QStringLiteral("categoryID"), music->categoryID()}};
}

// Without a main window, or when its current folder is empty or not a directory, nothing is sent
// and the fault is only logged.
void PhotoIconViewCtl::transferMedia() {
    const QVariantList items = makeDragData(selectedCells());
    const QString folder = mainWindow_ ? mainWindow_->getFolderCurDirectory() : QString();
    if (folder.isEmpty() || !foundation::isDirectory(folder)) {
        foundation::logMessage(QStringLiteral("Mac directory is error!"));
        return;
    }
    transferToMac(this, items, folder);
}

// True only for exactly one selected cell of a playable type that the pane is not already playing.
bool PhotoIconViewCtl::isShowPlayItem() const {
    const QList<int> cells = selectedCells();
    if (cells.size() != 1)
        return false;
    const QString& path = arrData_[std::size_t(cells.first())]->pathOfFile();
    return ::isPlayType(path) && !(isFilePlaying_ && isFilePlaying_(path));
}

void PhotoIconViewCtl::openCell(int cell) {
    if (cell < 0 || cell >= int(arrData_.size()))
        return;
    const QString& path = arrData_[std::size_t(cell)]->pathOfFile();
    // A playable file is announced with this controller as sender, which is the sender the pane
    // listens to; one already playing is ignored. Other files open only if they exist.
    if (::isPlayType(path)) {
        if (!(isFilePlaying_ && isFilePlaying_(path)))
            postNotificationOnMainThreadWithName(NotificationCenter::defaultCenter(),
                                                 kPhotoPlayItemNotification, this,
                                                 {{QStringLiteral("pathOfMedia"), path}});
        return;
    }
    if (openFile_ && foundation::fileExists(path))
        openFile_(path);
}

void PhotoIconViewCtl::imageBrowserCellWasDoubleClickedAtIndex(appkit::ImageBrowserView*, int row) {
    // A double-click on a header does nothing here; the press already toggled it.
    if (row >= 0 && row < int(rows_.size()) && rows_[std::size_t(row)] >= 0)
        openCell(rows_[std::size_t(row)]);
}

// The menu pops up wherever the click lands, header or cell, and acts on whatever is selected.
void PhotoIconViewCtl::imageBrowserCellWasRightClickedAtIndex(appkit::ImageBrowserView*, int,
                                                              const QPoint& globalPos) {
    rMenu_->popup(globalPos);
}

} // namespace velmora::browsers
