/*
 * The folder pane: an item model over one folder's rows, a tree view that shows them with hover
 * play and pause buttons, drag and drop and a context menu, and a controller that builds the
 * widgets and drives both. A load starts at folderListViewLoadNewPath, which reads the folder on a
 * worker under the `reads_` tickets; folderRead takes the answer on the main thread, keeps it in
 * `listing_`, and showRows hands the matching rows to the model and resets it. Search text arrives
 * by notification and is applied again over `listing_` under the `searches_` tickets, so only the
 * newest answer is shown. A column sort stores a sorted copy that the model's rows() prefers while
 * its sort flag is on. A file watcher on the shown folder and on folders above it sends the list
 * to the nearest existing folder when the shown one disappears.
 */
#include "FrontUI/folders/folder_listview.h"

#include "FrontUI/folders/folder_actions.h"
#include "FrontUI/folders/folder_category.h"
#include "FrontUI/folders/folder_path_bar.h"

#include "FrontUI/access/notification_posting.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/widgets/drag_badges.h"
#include "FrontUI/widgets/drop_adapter.h"
#include "FrontUI/widgets/slice_manager.h"
#include "platform/appkit/fitted_text.h"
#include "platform/appkit/shown_text.h"
#include "platform/foundation/home_folders.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"

#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <tuple>

namespace velmora::folders {

using foundation::localizedString;
using foundation::NotificationCenter;

namespace {

// Built once by splitting on commas and kept for the program's life; entries are lower-case, so
// callers must lower the extension before looking it up.
const QStringList& playableSuffixes() {
    static const QStringList list =
        QStringLiteral("mp3,mp4,flv,avi,vob,3gp,3g2,mov,f4v,m4v,mpg,mpeg,ts,trp,m2ts,mts,tp,dat,"
                       "wmv,mkv,asf,dv,mod,nsv,tod,evo,mp3,aac,ac3,m4a,wma,mka,wav,flac,ogg,ape,"
                       "mp2,amr,aiff")
            .split(QLatin1Char(','));
    return list;
}

// Model column order: index 0 to 3 are name, size, kind and date. headerData localises these keys
// and sortByColumn passes them to sortItems, so this order has to match the switch in data().
const QStringList& columnKeys() {
    static const QStringList keys{kColumnName, kColumnSize, kColumnKind, kColumnDate};
    return keys;
}

} // namespace

// Only the text after the last dot counts, lowered: "clip.MKV" gives "mkv" and matches, while a
// name without a dot gives an empty suffix and never matches.
bool isRowFileCanBePlay(const QString& path) {
    return playableSuffixes().contains(QFileInfo(path).suffix().toLower());
}

QString shownFolder(const QString& path) {
    // A folder that is not there (a stick unplugged) is still the one the user looks at; it
    // is refused as a destination, never swapped silently for the previous folder.
    const QFileInfo info(path);
    // An existing file gives the folder that holds it, so "/m/a.mp3" yields "/m"; an existing
    // folder, or a path where nothing exists, is returned unchanged.
    return !info.exists() || info.isDir() ? path : info.absolutePath();
}

// The saved path is used only when it is non-empty and isDirectoryType accepts it; otherwise the
// user's music folder is used, and that choice is logged.
QString loadPath(const QString& path) {
    if (!path.isEmpty() && isDirectoryType(path))
        return path;
    const QString music = foundation::homeFolder(foundation::HomeFolder::music);
    foundation::logMessage(QStringLiteral("music is :%1").arg(music));
    return music;
}

// ---- data source

FolderListviewDataSource::FolderListviewDataSource(FolderListviewCtl* controller)
    : controller_(controller) {}

// Only stored here. rows() returns it only while the sort flag is on, and callers reset the model
// afterwards so the view sees it.
void FolderListviewDataSource::setSortedRows(std::vector<FileSystemItemPtr> rows) {
    newItemArray_ = std::move(rows);
}

// Every row index (model, selection, play buttons) goes through here, so an index refers to
// whichever vector is current. An empty sorted copy falls back to the unsorted rows even while the
// sort flag is on.
const std::vector<FileSystemItemPtr>& FolderListviewDataSource::rows() const {
    if (isSort_ && !newItemArray_.empty())
        return newItemArray_;
    return shown_;
}

// A negative or out-of-range row gives null instead of failing; every caller checks for null
// before using the item.
FileSystemItemPtr FolderListviewDataSource::itemAt(int row) const {
    const auto& all = rows();
    return row >= 0 && row < static_cast<int>(all.size()) ? all[static_cast<size_t>(row)] : nullptr;
}

// A full reset with no data change of its own. Views drop their selection and query every row
// again, which is why callers save and restore the selection around it.
void FolderListviewDataSource::reload() {
    beginResetModel();
    endResetModel();
}

int FolderListviewDataSource::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(rows().size());
}

int FolderListviewDataSource::columnCount(const QModelIndex& parent) const {
    // Four columns, matching columnKeys().
    return parent.isValid() ? 0 : 4;
}

QVariant FolderListviewDataSource::data(const QModelIndex& index, int role) const {
    const FileSystemItemPtr item = itemAt(index.row());
    if (!item)
        return {};
    // Display and edit roles give the same text, so a rename editor opens holding the current
    // name; the default branch serves column 3, whose date is formatted on first use.
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
        case 0:
            return item->name();
        case 1:
            return item->filesSize();
        case 2:
            return item->fileType();
        default:
            return item->fileModifyDate();
        }
    }
    // Only the name column carries an icon.
    if (role == Qt::DecorationRole && index.column() == 0)
        return ImageAndTextCell::iconForItem(*item);
    if (role == Qt::ToolTipRole && item->isNameUnreadable())
        return localizedString(QStringLiteral("This name is not valid text. Give it another name "
                                              "elsewhere to open or send it."));
    // The full path is available in every column under the user role.
    if (role == Qt::UserRole)
        return item->absPath();
    return {};
}

// Only a name-column edit renames. The listed folder is then read again, whether or not the rename
// succeeded; a failure is reported by modifyFileNameByNewName before the reload.
bool FolderListviewDataSource::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || index.column() != 0)
        return false;
    controller_->modifyFileNameByNewName(value.toString(), itemAt(index.row()));
    controller_->folderListViewLoadNewPath(controller_->curDirectory());
    return true;
}

QVariant FolderListviewDataSource::headerData(int section, Qt::Orientation orientation,
                                              int role) const {
    // The section bounds keep the columnKeys() lookup inside its four entries.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
        return localizedString(columnKeys()[section]);
    return {};
}

Qt::ItemFlags FolderListviewDataSource::flags(const QModelIndex& index) const {
    // Shown greyed: its path names no file, so it is neither chosen, dragged nor renamed.
    if (const FileSystemItemPtr item = itemAt(index.row()); item && item->isNameUnreadable())
        return Qt::NoItemFlags;
    // Every column allows dragging, so a drag can start from any cell of a row; only the name
    // column can be edited, and editing is started only by edit() calls, since the view sets no
    // edit triggers.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() == 0)
        flags |= Qt::ItemIsEditable;
    return flags;
}

// ---- name cell

QIcon ImageAndTextCell::iconForItem(const FileSystemItem& item) {
    // The provider and the cache are static and shared by every cell. The cache is keyed by
    // lower-case extension, so the first file seen with an extension fixes the icon for every
    // later file with it; "a.mp3" sets it and "b.mp3" reuses it. All files without an extension
    // share the empty key.
    static QFileIconProvider provider;
    static QHash<QString, QIcon> bySuffix;
    if (item.isFolder()) {
        // Every folder gets the same icon, taken once.
        static const QIcon folder = provider.icon(QFileIconProvider::Folder);
        return folder;
    }
    const QString suffix = QFileInfo(item.name()).suffix().toLower();
    auto found = bySuffix.find(suffix);
    if (found == bySuffix.end())
        found = bySuffix.insert(suffix, provider.icon(QFileInfo(item.absPath())));
    return found.value();
}

void ImageAndTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    // Icons are drawn at 16 by 16 whatever the style proposes.
    opt.decorationSize = QSize(16, 16);
    const auto* model = static_cast<const FolderListviewDataSource*>(index.model());
    const FileSystemItemPtr item = model->itemAt(index.row());
    // The badge appears only when needConvert() is exactly "YES"; the item's default is "NO".
    const bool badge = item && item->needConvert() == QLatin1String("YES");
    if (badge)
        opt.rect.setRight(opt.rect.right() - (12 + 20));
    appkit::OneLineDelegate::paint(painter, opt, index);
    if (!badge)
        return;
    const bool selected = option.state & QStyle::State_Selected;
    const QImage image = widgets::IMSliceManager::defaultSliceManager().slice(
        selected ? QStringLiteral("Icon_NeedConvert_Selected") : QStringLiteral("Icon_NeedConvert"),
        QStringLiteral("controll.png"));
    // The badge's left edge is the reserved edge plus one, and it is centred vertically: a row at
    // top 40 that is 20 high puts it at y 44.
    const QRect box(option.rect.right() - (12 + 20) + 1,
                    option.rect.top() + (option.rect.height() - 12) / 2, 12, 12);
    // A missing slice draws nothing and leaves the reserved space empty.
    if (!image.isNull())
        painter->drawImage(box, image);
}

QSize ImageAndTextCell::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // Always 32 pixels wider, badge or not, so every row asks for the same extra width.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.rwidth() += 12 + 20;
    return size;
}

// ---- view

CommonFolderListView::CommonFolderListView(FolderListviewCtl* controller)
    : controller_(controller) {
    setObjectName(QStringLiteral("viewFolderList"));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // A double click opens the row instead of renaming it; renaming starts only from Return or
    // Enter in keyPressEvent.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    // In an item view, drag events arrive at the viewport, so it must accept drops as well as the
    // view.
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setItemDelegateForColumn(0, new ImageAndTextCell(this));
    // The view's double-click signal gives only the row to the controller, which resolves it to an
    // item.
    connect(this, &QTreeView::doubleClicked, this,
            [this](const QModelIndex& index) { controller_->doubleClick(index.row()); });
    // Without tracking, mouse moves would arrive only while a button is held, and the hover play
    // button would never appear.
    setMouseTracking(true);
    // The buttons are children of the viewport, so they are placed in row coordinates and drawn
    // over the rows. They stay hidden until a row is chosen for them.
    const auto makeButton = [this](const QString& slice, const QString& name) {
        auto* button = new QToolButton(viewport());
        button->setObjectName(name);
        button->setAutoRaise(true);
        button->setFixedSize(16, 16);
        const QImage image = widgets::IMSliceManager::defaultSliceManager().slice(
            slice, QStringLiteral("controll.png"));
        if (!image.isNull())
            button->setIcon(QIcon(QPixmap::fromImage(image)));
        button->hide();
        return button;
    };
    btnPlay_ = makeButton(QStringLiteral("Icon_Play"), QStringLiteral("btnPlay"));
    btnPause_ = makeButton(QStringLiteral("Icon_Pause"), QStringLiteral("btnPause"));
    // Acts on row_, the row the play button was last placed at, looked up again so a reset since
    // then yields null instead of a stale item.
    connect(btnPlay_, &QToolButton::clicked, this, [this] {
        const FileSystemItemPtr item = controller_->dataSource()->itemAt(row_);
        if (!item)
            return;
        foundation::logMessage(QStringLiteral("click play button: %1").arg(item->absPath()));
        postNotificationOnMainThreadWithName(NotificationCenter::defaultCenter(),
                                             kPlayItemNotification, this,
                                             {{QStringLiteral("path"), item->absPath()}});
    });
    // Acts on rowForGray_, the playing row, and hides itself after the click whether or not that
    // row still holds an item.
    connect(btnPause_, &QToolButton::clicked, this, [this] {
        const FileSystemItemPtr item = controller_->dataSource()->itemAt(rowForGray_);
        if (item)
            postNotificationOnMainThreadWithName(NotificationCenter::defaultCenter(),
                                                 kPauseItemNotification, this,
                                                 {{QStringLiteral("path"), item->absPath()}});
        btnPause_->hide();
    });
}

// Right-aligned in the name cell and centred for a 16-pixel button: a cell at top 40 and 24 high
// puts the button at y 44.
void CommonFolderListView::placeAtRow(QToolButton* button, int row) {
    const QRect cell = visualRect(model()->index(row, 0));
    button->move(cell.right() - button->width() + 1, cell.top() + (cell.height() - 16) / 2);
}

// Only the play button is affected; the pause button follows the player regardless.
void CommonFolderListView::enableFloatButton(bool enable) {
    bEnableFloatButton_ = enable;
    if (!enable)
        btnPlay_->hide();
}

// A negative row, as indexAt gives outside any row, hides the button.
void CommonFolderListView::showPlayButtonAtRow(int row) {
    if (row < 0) {
        btnPlay_->hide();
        return;
    }
    row_ = row;
    placeAtRow(btnPlay_, row);
    btnPlay_->show();
}

void CommonFolderListView::updatePauseButton(int row, bool playing) {
    // Stored even when the button is hidden, because mouseMoveEvent, scrollContentsBy and the
    // pause click read it later.
    rowForGray_ = row;
    if (!playing || row < 0) {
        btnPause_->hide();
        return;
    }
    foundation::logMessage(QStringLiteral("update List Pause button status"));
    placeAtRow(btnPause_, row);
    btnPause_->show();
    // Raised so that it stays above the play button when both are placed at the same row.
    btnPause_->raise();
}

void CommonFolderListView::mouseMoveEvent(QMouseEvent* event) {
    QTreeView::mouseMoveEvent(event);
    const int row = indexAt(event->position().toPoint()).row();
    // The play button goes to any playable row under the pointer except the row holding a visible
    // pause button. With pause hidden the comparison is against -1, which no valid row equals.
    if (bEnableFloatButton_ && row >= 0 && controller_->isRowCanBePlay(row) &&
        row != (btnPause_->isVisible() ? rowForGray_ : -1))
        showPlayButtonAtRow(row);
    else
        btnPlay_->hide();
}

void CommonFolderListView::leaveEvent(QEvent* event) {
    QTreeView::leaveEvent(event);
    btnPlay_->hide();
}

// The play button is hidden instead of moved; the pause button is placed again from its row's new
// visual rect.
void CommonFolderListView::scrollContentsBy(int dx, int dy) {
    QTreeView::scrollContentsBy(dx, dy);
    btnPlay_->hide();
    if (btnPause_->isVisible())
        placeAtRow(btnPause_, rowForGray_);
}

// Only fully selected rows count. They are sorted ascending, so front() is the topmost row. The
// result is empty when no model has been set.
QList<int> CommonFolderListView::selectedRows() const {
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Paths in row order; rows whose item cannot be found are skipped.
QStringList CommonFolderListView::selectedPaths() const {
    QStringList paths;
    for (int row : selectedRows())
        if (FileSystemItemPtr item = controller_->dataSource()->itemAt(row))
            paths.append(item->absPath());
    return paths;
}

bool CommonFolderListView::isShowPlayItem() const {
    const QStringList paths = selectedPaths();
    // Shown only for exactly one selected path of a playable type.
    if (paths.size() != 1 || !isPlayType(paths.front()))
        return false;
    const access::Player* player = controller_->player();
    // Hidden when that very file is the one playing now; isShowPauseItem is its complement for the
    // same single selection.
    return !(player && player->isPlaying() && player->playFilePath() == paths.front());
}

bool CommonFolderListView::isShowPauseItem() const {
    const QStringList paths = selectedPaths();
    if (paths.size() != 1 || !isPlayType(paths.front()))
        return false;
    const access::Player* player = controller_->player();
    return player && player->isPlaying() && player->playFilePath() == paths.front();
}

bool CommonFolderListView::isShowtransferItem() const {
    return anyTransferable(selectedPaths());
}

void CommonFolderListView::transferMedia() {
    transferSelection(selectedPaths(), controller_->mainWindow(), this);
}

void CommonFolderListView::deleteMedia() {
    const QStringList paths = selectedPaths();
    if (paths.isEmpty())
        return;
    // The folder is read again afterwards, so the trashed rows disappear from the list.
    trashItems(paths, controller_->player());
    controller_->folderListViewLoadNewPath(controller_->curDirectory());
}

appkit::TransferMimeData* CommonFolderListView::makeMimeData(const QList<int>& rows) const {
    QStringList paths;
    for (int row : rows)
        if (FileSystemItemPtr item = controller_->dataSource()->itemAt(row))
            paths.append(item->absPath());
    // Ownership of the mime data passes to the QDrag once setMimeData is called in makeDrag.
    auto* mime = new appkit::TransferMimeData;
    mime->setTransferItems(makeDragData(paths));
    // The promise is announced; a drop into another folder of this program turns the items
    // into requests instead of calling it.
    mime->setFilePromise({QStringLiteral("fake.txt")},
                         [](const QString&) { return QStringList(); });
    return mime;
}

QDrag* CommonFolderListView::makeDrag(const QList<int>& rows) {
    auto* drag = new QDrag(this);
    drag->setMimeData(makeMimeData(rows));
    // Several rows show a count badge; a single row shows a picture of itself; no rows leave the
    // platform's default drag image.
    if (rows.size() > 1) {
        // Several rows: how many, on a badge beside the pointer.
        const QImage badge = widgets::listDragBadge(int(rows.size()));
        if (!badge.isNull()) {
            drag->setPixmap(QPixmap::fromImage(badge));
            // The negative x places the badge to the right of the pointer.
            drag->setHotSpot(QPoint(-15, 10));
        }
    } else if (!rows.isEmpty()) {
        const QModelIndex first = model()->index(rows.front(), 0);
        const QRect rect = visualRect(first);
        if (rect.isValid())
            drag->setPixmap(
                viewport()->grab(QRect(0, rect.y(), viewport()->width(), rect.height())));
    }
    return drag;
}

void CommonFolderListView::startDrag(Qt::DropActions) {
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    // The actions Qt proposes are ignored and every drag offers only a copy; exec blocks until the
    // drag ends.
    makeDrag(rows)->exec(Qt::CopyAction);
}

// Shared by enter and move, so validity and the highlight frame follow every pointer position. The
// frame is drawn by paintEvent from `highlighted_`.
bool CommonFolderListView::answerDrag(QDropEvent* event) {
    const QVariantList items = appkit::transferItems(event->mimeData());
    const bool valid =
        checkValidDrop(FolderDropView::List, items, appkit::dragOrigin(event->source(), this),
                       false, widgets::isDropFromFinder(*event));
    highlighted_ = valid;
    viewport()->update();
    if (valid) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    return valid;
}

void CommonFolderListView::dragEnterEvent(QDragEnterEvent* event) {
    answerDrag(event);
}

void CommonFolderListView::dragMoveEvent(QDragMoveEvent* event) {
    answerDrag(event);
}

void CommonFolderListView::dragLeaveEvent(QDragLeaveEvent* event) {
    foundation::logMessage(QStringLiteral("draggingExited:"));
    highlighted_ = false;
    viewport()->update();
    event->accept();
}

// Validity is checked again at the drop, and the items go into the listed folder, not into a
// folder row under the pointer. If either step fails, the drop is ignored.
void CommonFolderListView::dropEvent(QDropEvent* event) {
    highlighted_ = false;
    viewport()->update();
    const QVariantList items = appkit::transferItems(event->mimeData());
    if (!checkValidDrop(FolderDropView::List, items, appkit::dragOrigin(event->source(), this),
                        false, widgets::isDropFromFinder(*event)) ||
        !performFolderDrop(controller_->curDirectory(), items, this)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CommonFolderListView::keyPressEvent(QKeyEvent* event) {
    // Every key is accepted and QTreeView never sees it, so arrow keys and typing do not move the
    // selection in this view.
    event->accept();
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    const FileSystemItemPtr first = controller_->dataSource()->itemAt(rows.front());
    if (!first)
        return;
    // Space on a file posts the same notification a double click does, so it plays or opens
    // through listviewDoubleClickDir; on a folder it does nothing.
    if (event->key() == Qt::Key_Space) {
        if (!first->isFolder())
            NotificationCenter::defaultCenter().postNotificationName(
                kListviewDidDoubleClickDir, this,
                {{QStringLiteral("listviewDidDoubleClickDir"), first->absPath()}});
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return or Enter starts renaming the topmost selected row.
        edit(model()->index(rows.front(), 0));
    }
}

void CommonFolderListView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    // A click outside any row clears the selection and shows no menu.
    if (!index.isValid()) {
        clearSelection();
        return;
    }
    if (!(index.flags() & Qt::ItemIsEnabled))
        return; // a greyed row offers nothing
    // A right click outside the selection makes that row the only selection; a click inside it
    // keeps the whole selection.
    if (!selectionModel()->isRowSelected(index.row(), {}))
        selectionModel()->select(index,
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The path bar and the destination stay on the listed folder: a right click on a
    // sub-folder's row must not send drops into it.
    const QStringList paths = selectedPaths();
    QMenu menu(this);
    // Only the first selected path is played or paused; the menu decides visibility before
    // running, so these actions appear only for a single playable selection.
    const QString first = paths.isEmpty() ? QString() : paths.front();
    QAction* play = menu.addAction(localizedString(QStringLiteral("Play")), this, [this, first] {
        NotificationCenter::defaultCenter().postNotificationName(kPlayItemNotification, this,
                                                                 {{QStringLiteral("path"), first}});
    });
    QAction* pause = menu.addAction(localizedString(QStringLiteral("Pause")), this, [this, first] {
        NotificationCenter::defaultCenter().postNotificationName(kPauseItemNotification, this,
                                                                 {{QStringLiteral("path"), first}});
    });
    QAction* sep1 = menu.addSeparator();
    QAction* transfer = menu.addAction(localizedString(QStringLiteral("Transfer Selection")), this,
                                       [this] { transferMedia(); });
    QAction* sep2 = menu.addSeparator();
    QAction* remove =
        menu.addAction(localizedString(QStringLiteral("Delete")), this, [this] { deleteMedia(); });
    play->setVisible(isShowPlayItem());
    pause->setVisible(isShowPauseItem());
    sep1->setVisible(play->isVisible() || pause->isVisible());
    transfer->setVisible(isShowtransferItem());
    // The second separator is always hidden, whatever the delete action's visibility.
    sep2->setVisible(false);
    remove->setVisible(isShowDeleteItem());
    menu.exec(event->globalPos());
}

void CommonFolderListView::paintEvent(QPaintEvent* event) {
    // The frame is painted after the rows, so it lies on top of them.
    QTreeView::paintEvent(event);
    if (!highlighted_)
        return;
    QPainter painter(viewport());
    painter.setPen(QPen(QColor(118, 162, 201), 5));
    // The rectangle is inset so the 5-pixel pen stays inside the viewport.
    painter.drawRect(viewport()->rect().adjusted(2, 2, -3, -3));
}

// ---- controller

FolderListviewCtl::FolderListviewCtl() : view_(new QWidget) {
    // Top to bottom: message line, list, path bar.
    auto* layout = new QVBoxLayout(view_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pathctl_ = new FolderPathBar(view_);
    pathctl_->setObjectName(QStringLiteral("pathctl"));
    list_ = new CommonFolderListView(this);
    model_ = new FolderListviewDataSource(this);
    // The list owns the model, so the model is deleted with the list.
    model_->setParent(list_);
    list_->setModel(model_);
    list_->header()->setSectionsClickable(true);
    list_->header()->setSortIndicatorShown(true);
    // Section -1 means no column shows as sorted at first; every load and showRows sets it back to
    // this.
    list_->header()->setSortIndicator(-1, Qt::AscendingOrder);
    QObject::connect(list_->header(), &QHeaderView::sectionClicked, list_, [this](int column) {
        // The direction comes from the header's sort indicator, which the header itself changes on
        // clicks.
        const bool ascending = list_->header()->sortIndicatorOrder() == Qt::AscendingOrder;
        sortByColumn(column, ascending);
    });
    message_ = new QLabel(view_);
    message_->setObjectName(QStringLiteral("folderMessage"));
    message_->setWordWrap(true);
    message_->hide();
    layout->addWidget(message_);
    layout->addWidget(list_);
    layout->addWidget(pathctl_);
    list_->setColumnWidth(0, 260);

    // The watcher is a child of `view_` and is deleted with it.
    watcher_ = new QFileSystemWatcher(view_);
    QObject::connect(watcher_, &QFileSystemWatcher::directoryChanged, view_,
                     [this](const QString& changed) { watchedFolderChanged(changed); });
    listenNotification();
    list_->enableFloatButton(true);
    // The first folder is read during construction: the saved path, or the music folder when that
    // path is unusable.
    folderListViewLoadNewPath(loadPath(loadingPathFromUserDefaults()));
}

FolderListviewCtl::~FolderListviewCtl() {
    // Observers go first, so no notification reaches this controller while it is being destroyed.
    NotificationCenter::defaultCenter().removeObserver(this);
    // The view points back at this controller: it goes too, wherever it was placed.
    delete view_;
}

void FolderListviewCtl::listenNotification() {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Every observer is registered under this controller, so the single removeObserver in the
    // destructor drops all four. Each userInfo key repeats its notification's name.
    center.addObserver(this, QStringLiteral("FolderCategoryCtl_CategoryChangedNotification"),
                       nullptr, [this](const foundation::Notification& note) {
                           didChangeCategory(
                               note.userInfo.value(QStringLiteral("didChangeCategory")).toString());
                       });
    center.addObserver(
        this, kPathctlDidClickBack, nullptr, [this](const foundation::Notification& note) {
            // Paths that isDirectoryType refuses are ignored; otherwise the search field is
            // cleared without posting, the bar is set, and the folder is read.
            const QString path =
                note.userInfo.value(QStringLiteral("pathctlDidClickBack")).toString();
            if (!isDirectoryType(path))
                return;
            clearSearchField();
            pathcontrolNewSettingAndCurDirectorySetting(path);
            folderListViewLoadNewPath(path);
        });
    center.addObserver(
        this, kListviewDidDoubleClickDir, nullptr, [this](const foundation::Notification& note) {
            listviewDoubleClickDir(
                note.userInfo.value(QStringLiteral("listviewDidDoubleClickDir")).toString());
        });
    center.addObserver(
        this, kSearchFieldDidChange, nullptr, [this](const foundation::Notification& note) {
            searchFieldDidChange(
                note.userInfo.value(QStringLiteral("searchFieldDidChange")).toString());
        });
}

void FolderListviewCtl::folderListViewLoadNewPath(const QString& path) {
    // A reload keeps the rows in sight until the read comes; another folder's rows are not
    // shown as this one's.
    const bool rowsChange = rowsFolder_ != path || model_->isSorted();
    model_->setSortBool(false);
    model_->clearSortArray();
    list_->header()->setSortIndicator(-1, Qt::AscendingOrder);
    // A different folder empties the rows and hides the old message at once.
    if (rowsFolder_ != path) {
        rowsFolder_ = path;
        model_->setRows({});
        message_->hide();
    }
    // With `listing_` empty, searches typed during the read wait for the read instead of filtering
    // the previous folder.
    listing_.reset();
    wentAwayNote_.clear();
    pathcontrolNewSettingAndCurDirectorySetting(path);
    // Runs after the path is set, so it is given the folder now shown.
    stopCurDirectoryPlayingAudioFile();
    if (rowsChange)
        model_->reload();
    // Watched from now: the folder may go while it is read.
    watchShownFolder();
    if (player_)
        updatePlayButtonStatus(player_->playFilePath(), player_->isPlaying());
    // A search still running over the previous listing can no longer replace the rows.
    searches_.voidAll();
    // A large folder or a slow mount would stand the window still for as long as it reads.
    answerOnMainThread(
        reads_,
        [path, search = searchText_] {
            // Runs on a worker: both the read and the first filtering happen there, and the lambda
            // uses only what it copied, never this controller.
            FolderListing listing = readFolderListing(path);
            std::vector<FileSystemItemPtr> matching = rowsMatching(listing.rows, search);
            // The search text used goes back with the answer, so folderRead can tell whether it is
            // still current.
            return std::make_tuple(std::move(listing), search, std::move(matching));
        },
        [this](std::tuple<FolderListing, QString, std::vector<FileSystemItemPtr>> read) {
            folderRead(std::move(std::get<0>(read)), std::get<1>(read),
                       std::move(std::get<2>(read)));
        });
}

void FolderListviewCtl::folderRead(FolderListing listing, const QString& search,
                                   std::vector<FileSystemItemPtr> matching) {
    // Shared and const, so later worker searches can use the same listing without copying it.
    listing_ = std::make_shared<const FolderListing>(std::move(listing));
    // Voids any search still pending, so it cannot overwrite the rows shown from this read.
    searches_.voidAll();
    // If the text changed during the read, the matched rows are stale and the search runs again
    // over the new listing.
    if (search == searchText_)
        showRows(std::move(matching));
    else
        searchListing(); // typed while the folder was read
    // Runs after the rows are shown, and also on a folder that no longer exists, since its listing
    // arrives with exists false.
    showReadTrouble();
}

// Requires `listing_`; both callers check it. The shared pointer taken by the worker keeps that
// listing alive even if a newer load replaces `listing_`.
void FolderListviewCtl::searchListing() {
    answerOnMainThread(
        searches_,
        [listing = listing_, search = searchText_] { return rowsMatching(listing->rows, search); },
        [this](std::vector<FileSystemItemPtr> rows) { showRows(std::move(rows)); });
}

void FolderListviewCtl::showRows(std::vector<FileSystemItemPtr> rows) {
    // The rows the user chose stay chosen when they come again.
    const QStringList selected = list_->selectedPaths();
    // A sort clicked while the rows were still coming sorted the rows that were.
    model_->setSortBool(false);
    model_->clearSortArray();
    list_->header()->setSortIndicator(-1, Qt::AscendingOrder);
    model_->setRows(std::move(rows));
    model_->reload();
    selectPaths(selected);
    if (player_)
        updatePlayButtonStatus(player_->playFilePath(), player_->isPlaying());
}

// Requires `listing_`. Priority runs missing folder, read error, undecodable count, then the note
// left by folderWentAway. That note is shown once and then cleared, and an empty text hides the
// message line.
void FolderListviewCtl::showReadTrouble() {
    // An empty list alone would read as an empty folder.
    const QString path = listing_->folder;
    const FolderReadTrouble& trouble = listing_->trouble;
    QString text;
    if (!listing_->exists)
        text = localizedString(QStringLiteral("The folder \"%1\" is not there any more."))
                   .arg(QDir::toNativeSeparators(path));
    else if (!trouble.error.isEmpty())
        text = localizedString(QStringLiteral("The folder \"%1\" cannot be read: %2"))
                   .arg(QDir::toNativeSeparators(path), trouble.error);
    else if (trouble.undecodable > 0)
        text = localizedString(QStringLiteral("Names not valid text here: %1. They are greyed and "
                                              "cannot be opened or sent until renamed."))
                   .arg(trouble.undecodable);
    if (text.isEmpty())
        text = wentAwayNote_;
    wentAwayNote_.clear();
    appkit::setShownText(message_, text);
    message_->setVisible(!text.isEmpty());
}

void FolderListviewCtl::watchShownFolder() {
    if (!watcher_)
        return;
    // Every earlier watch is dropped first, so only the folder now shown and the folders above it
    // are watched.
    if (const QStringList watched = watcher_->directories(); !watched.isEmpty())
        watcher_->removePaths(watched);
    // When `curDirectory_` is not a folder, nothing is watched.
    if (!QFileInfo(curDirectory_).isDir())
        return;
    // A folder above renamed takes the shown one with it without a word to the shown one's own
    // watch; the rename is seen in the folder that holds the renamed one.
    const QString shown = QDir::cleanPath(curDirectory_);
    QStringList folders{shown};
    // Climbs by absolutePath until it returns its own input, which only happens at the root.
    for (QString folder = QFileInfo(shown).absolutePath();;) {
        const QString up = QFileInfo(folder).absolutePath();
        if (up == folder)
            break;
        folder = up;
        folders.append(folder);
    }
    watcher_->addPaths(folders);
}

void FolderListviewCtl::watchedFolderChanged(const QString& changed) {
    // From a folder above, only a parent gone counts: the shown folder moved away by itself
    // stays the one the user looks at, refused as a destination as an unplugged stick's is.
    if (QDir::cleanPath(changed) != QDir::cleanPath(curDirectory_) &&
        QFileInfo(QFileInfo(curDirectory_).absolutePath()).isDir())
        return;
    folderWentAway();
}

void FolderListviewCtl::folderWentAway() {
    const QString gone = curDirectory_;
    // A change inside a folder that still exists only reports new contents, so nothing moves. An
    // empty current directory is also ignored.
    if (gone.isEmpty() || QFileInfo(gone).isDir())
        return; // only its contents changed
    QString nearest = gone;
    // Climbs until an existing folder or "/": with "/Volumes/S/M/A" gone and S unplugged, the loop
    // passes "/Volumes/S/M" and "/Volumes/S" and stops at "/Volumes".
    do
        nearest = QFileInfo(nearest).absolutePath();
    while (!QFileInfo(nearest).isDir() && nearest != QLatin1String("/"));
    // As a click on the path bar, so that the thumbnails follow too.
    NotificationCenter::defaultCenter().postNotificationName(
        kPathctlDidClickBack, this, {{QStringLiteral("pathctlDidClickBack"), nearest}});
    // Told when the nearest folder's rows come.
    wentAwayNote_ = localizedString(QStringLiteral("The folder \"%1\" is not there any more; "
                                                   "this is the nearest folder that is."))
                        .arg(QDir::toNativeSeparators(gone));
    // Shown at once, and also kept in `wentAwayNote_` for showReadTrouble.
    appkit::setShownText(message_, wentAwayNote_);
    message_->setVisible(true);
}

void FolderListviewCtl::pathcontrolNewSettingAndCurDirectorySetting(const QString& path) {
    // Every caller passing several selected rows passes the folder that holds them, so the bar
    // shows the path itself: the bar and the list name one folder.
    pathctl_->setText(path);
    curDirectory_ = shownFolder(path);
}

void FolderListviewCtl::searchFieldChanged() {
    model_->setSortBool(false);
    // The text is trimmed, so surrounding spaces never filter rows; without a search field the
    // text is empty, which shows every row.
    const QString text = search_ ? search_->text().trimmed() : QString();
    // This controller observes this notification too, so it returns here through
    // searchFieldDidChange, as well as reaching other observers.
    NotificationCenter::defaultCenter().postNotificationName(
        kSearchFieldDidChange, this, {{QStringLiteral("searchFieldDidChange"), text}});
}

void FolderListviewCtl::clearSearchField() {
    if (search_) {
        // Blocked so that clearing the field posts no search notification of its own.
        const QSignalBlocker silent(search_);
        search_->clear();
    }
}

void FolderListviewCtl::searchFieldDidChange(const QString& text) {
    // Always stored, so a read that is still running applies it when it answers.
    searchText_ = text;
    // While the folder is read, the read applies the search when it comes.
    if (listing_)
        searchListing();
}

void FolderListviewCtl::didChangeCategory(const QString& path) {
    model_->setSortBool(false);
    // Order matters: the bar and the folder are set, then the search is cleared, then the folder
    // is read.
    pathcontrolNewSettingAndCurDirectorySetting(path);
    clearSearchField();
    folderListViewLoadNewPath(path);
}

void FolderListviewCtl::stopCurDirectoryPlayingAudioFile() {
    stopAudioOfOtherFolder(player_, curDirectory_);
}

int FolderListviewCtl::getPlayingItemIndex(const QString& path) const {
    const auto& rows = model_->rows();
    // The index is in the current order, sorted or not; the first matching path wins, and -1 means
    // the file is not listed.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->absPath() == path)
            return static_cast<int>(i);
    return -1;
}

bool FolderListviewCtl::isRowCanBePlay(int row) const {
    const FileSystemItemPtr item = model_->itemAt(row);
    // Rows with unreadable names never offer play, since their path names no file.
    return item && !item->isNameUnreadable() && isRowFileCanBePlay(item->absPath());
}

void FolderListviewCtl::updatePlayButtonStatus(const QString& path, bool playing) {
    // Playing row indexes depend on the current order, so every caller recomputes them after each
    // reset or sort.
    pauseRow_ = playing ? getPlayingItemIndex(path) : -1;
    list_->updatePauseButton(pauseRow_, playing);
}

void FolderListviewCtl::sortByColumn(int column, bool ascending) {
    // Columns outside 0 to 3 are ignored, which also guards the columnKeys() lookup.
    if (column < 0 || column >= 4)
        return;
    // Read before the search is applied again, which reloads the rows.
    const QStringList selected = list_->selectedPaths();
    // Posts the current search text, which can start a worker search through searchFieldDidChange.
    searchFieldChanged();
    // The search is answered here at once, from the rows already read.
    searches_.voidAll();
    const std::vector<FileSystemItemPtr> current =
        listing_ ? rowsMatching(listing_->rows, searchText_) : model_->rows();
    // The unsorted rows are kept too, so turning the sort flag off returns to them.
    model_->setRows(current);
    model_->setSortBool(true);
    model_->setSortedRows(sortItems(current, columnKeys()[column], ascending));
    model_->reload();
    selectPaths(selected);
    if (player_)
        updatePlayButtonStatus(player_->playFilePath(), player_->isPlaying());
}

void FolderListviewCtl::selectPaths(const QStringList& paths) {
    // An empty list leaves the selection as the reset left it.
    if (paths.isEmpty())
        return;
    const QSet<QString> wanted(paths.begin(), paths.end());
    QItemSelection selection;
    const auto& rows = model_->rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (wanted.contains(rows[i]->absPath()))
            selection.select(model_->index(static_cast<int>(i), 0),
                             model_->index(static_cast<int>(i), 3));
    // ClearAndSelect makes the selection exactly the rows found, each from column 0 to 3; paths no
    // longer listed are skipped.
    list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void FolderListviewCtl::modifyFileNameByNewName(const QString& typed,
                                                const FileSystemItemPtr& item) {
    // An empty typed name or a missing item leaves the file alone.
    if (!item || typed.isEmpty())
        return;
    const RenameOutcome outcome = renameItem(item->absPath(), typed);
    // On failure the error is shown together with the item's path; success needs nothing here,
    // because setData reloads the folder.
    if (!outcome.error.isEmpty())
        showFolderMessage(outcome.error, item->absPath());
}

void FolderListviewCtl::doubleClick(int row) {
    const FileSystemItemPtr item = model_->itemAt(row);
    if (!item)
        return;
    // Posted instead of handled directly; this controller's own observer receives it and decides
    // what the path leads to.
    NotificationCenter::defaultCenter().postNotificationName(
        kListviewDidDoubleClickDir, this,
        {{QStringLiteral("listviewDidDoubleClickDir"), item->absPath()}});
}

void FolderListviewCtl::listviewDoubleClickDir(const QString& path) {
    // Paths that no longer exist are ignored.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    // Folders are checked first, so a folder is always entered, never played or opened.
    if (isDirectoryType(path)) {
        clearSearchField();
        pathcontrolNewSettingAndCurDirectorySetting(path);
        folderListViewLoadNewPath(path);
        return;
    }
    if (isPlayType(path)) {
        postNotificationOnMainThreadWithName(NotificationCenter::defaultCenter(),
                                             kPlayItemNotification, this,
                                             {{QStringLiteral("path"), path}});
        // After the play notification, the optional listener is told which file was asked to play.
        if (playingListener_)
            playingListener_(path);
        return;
    }
    // Photos and PDFs open in the system's default application; any other kind of file does
    // nothing.
    if (isPhotoType(path) || isPdfType(path))
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace velmora::folders
