/*
 * Drives a browser table where each album takes a block of rows: column 0 paints the album's
 * artwork and captions across the whole block, and the other columns show its tracks' fields.
 * showCategory picks columns and heading, then groups albums on a detached thread. The result
 * comes back to the main thread only while its ticket is current, and refreshInterFace then sorts
 * tracks, resets the artwork cache and rebuilds the AlbumBlocks. The model and cell delegates read
 * rows, values and editability from the controller, and resizes recompute the visible rows. Edits
 * are committed in the background; deletes, drags and transfers go out as requests or
 * notifications.
 */
#include "FrontUI/browsers/icon_list_view_ctl.h"

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/notification_posting.h"
#include "FrontUI/access/operations/dispatch.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/access/source_writes.h"
#include "FrontUI/browsers/common_icon_view_rules.h"
#include "FrontUI/browsers/common_list_view.h"
#include "FrontUI/browsers/list_columns.h"
#include "FrontUI/browsers/pane_delete.h"
#include "FrontUI/widgets/dialogs/confirm_delete.h"
#include "FrontUI/widgets/slice_manager.h"
#include "platform/appkit/fitted_text.h"
#include "platform/appkit/shown_text.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"

#include <QContextMenuEvent>
#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace velmora::browsers {

using foundation::localizedString;
using foundation::NotificationCenter;

namespace {

// keys are the track columns after the artwork column; back and fallback are untranslated texts
// for the back button and the empty heading, passed through localizedString.
struct ColumnRule {
    QStringList keys;
    const char* back;
    const char* fallback;
};

// The view kind is tested before the category kind, so an artist view of a podcast category still
// gets the artist columns; anything unmatched gets the album rule.
ColumnRule columnRule(const QString& viewKind, const QString& categoryKind) {
    if (viewKind == kArtistView)
        return {
            {"No", "Name", "Time", "Album", "Genre", "Rating"}, "◀ All Artists", "Unknown Artist"};
    if (viewKind == kGenreView)
        return {
            {"No", "Name", "Time", "Album", "Artist", "Rating"}, "◀ All Genres", "Unknown Genre"};
    if (viewKind == kComposerView)
        return {{"No", "Name", "Time", "Album", "Artist", "Genre", "Rating"},
                "◀ All Composers",
                "Unknown Composer"};
    if (viewKind == kShowView)
        return {{"No", "Name", "Time", "Season"}, "◀ All TV Shows", "Unknown TV Show"};
    if (categoryKind == QLatin1String("Podcasts"))
        return {
            {"Name", "Time", "Release Date", "Description"}, "◀ All Podcasts", "Unknown Podcast"};
    if (categoryKind == QLatin1String("iTunes U"))
        return {{"Name", "Time", "Release Date", "Author", "Provider"},
                "◀ All Collections",
                "Unknown iTunes U"};
    return {{"No", "Name", "Time", "Artist", "Genre", "Rating"}, "◀ All Albums", "Unknown Album"};
}

// Base widths in pixels, handed to shownColumnWidth; unlisted keys such as Album, Artist, Genre
// and Season get 60.
int columnWidth(const QString& key) {
    if (key == QLatin1String("No"))
        return 25;
    if (key == QLatin1String("Name"))
        return 120;
    if (key == QLatin1String("Time"))
        return 42;
    if (key == QLatin1String("Rating"))
        return 65;
    if (key == QLatin1String("Release Date"))
        return 95;
    if (key == QLatin1String("Description"))
        return 170;
    if (key == QLatin1String("Author") || key == QLatin1String("Provider"))
        return 80;
    return 60;
}

QImage controlSlice(const QString& name) {
    return widgets::IMSliceManager::defaultSliceManager().slice(name,
                                                                QStringLiteral("controll.png"));
}

// The albums of the group, grouped by the catalogue on the calling thread.
std::vector<AlbumEntry> prepareAlbums(const access::CategoryDBPtr& category, const QString& kind,
                                      const QString& value) {
    // Runs on the worker thread started by showCategory, so it touches only the copies passed in.
    const QString categoryKind = category->categoryKind();
    // A category not loaded yet (or marked for it) is loaded here, off the main thread; a
    // load shows every item again, so the search and hide-duplicates are applied anew.
    category->reload(false);
    category->refreshAfterFilter();
    // TV Shows are grouped by show whatever the view kind; a null value, as with a search, asks
    // specialAlbum for every album.
    access::AlbumStubList albums;
    if (categoryKind == QLatin1String("TV Shows"))
        albums = category->albumForSpecialShow(value);
    else if (value.isNull())
        albums = category->specialAlbum(QString());
    else if (kind == kArtistView)
        albums = category->albumForSpecialArtist(value);
    else if (kind == kGenreView)
        albums = category->albumForSpecialGenre(value);
    else if (kind == kComposerView)
        albums = category->albumForSpecialComposor(value);
    else
        albums = category->specialAlbum(value);
    std::vector<AlbumEntry> entries;
    entries.reserve(albums.size());
    // musicOrVideo picks the default cover: Music and "none" always use the music one, TV Shows
    // and trackless albums the movie one, and other kinds follow whether the first track's file is
    // audio.
    for (const access::AlbumStubPtr& album : albums) {
        AlbumEntry entry;
        entry.album = album;
        entry.tracks = album->arrFileStub();
        if (categoryKind == QLatin1String("Music") || categoryKind == QLatin1String("none"))
            entry.musicOrVideo = true;
        else if (categoryKind == QLatin1String("TV Shows") || entry.tracks.empty())
            entry.musicOrVideo = false;
        else
            entry.musicOrVideo = ::isAudioType(entry.tracks.front()->cachedFilePath());
        entries.push_back(std::move(entry));
    }
    return entries;
}

// A one-pixel line in the palette's Mid colour along the cell's bottom row, closing an album
// block.
void drawBlockLine(QPainter* painter, const QRect& cell, const QWidget* table) {
    painter->fillRect(QRect(cell.x(), cell.bottom(), cell.width(), 1),
                      table->palette().color(QPalette::Mid));
}

// The whole line is kept when it fits with 9 px to spare, otherwise it is fitted into width - 30:
// in a 120 px cell a 100 px title stays, while a 115 px one is fitted into 90 px.
QString caption(const QFontMetrics& metrics, const QString& text, int width) {
    const QString line = appkit::oneLine(text);
    return metrics.horizontalAdvance(line) + 9 < width
               ? line
               : appkit::fittedCaption(line, metrics, width - 30);
}

} // namespace

// Flat model; filler rows count too, so the table is as tall as the blocks.
int IconListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : controller_->blocks().rowCount();
}

int IconListModel::columnCount(const QModelIndex& parent) const {
    // One column more than the keys: column 0 is the artwork.
    return parent.isValid() ? 0 : int(controller_->columnKeys().size()) + 1;
}

QVariant IconListModel::data(const QModelIndex& index, int role) const {
    // The artwork column has no data; iconCell paints it straight from the controller.
    if (index.column() == 0)
        return {};
    if (role == Qt::UserRole)
        return QVariant::fromValue(controller_->rowItemData(index.row()));
    // An editor starts from the value: leaving it unchanged must write back what was there.
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    // Model columns are keys shifted by one.
    return controller_->cellValue(controller_->columnKeys().value(index.column() - 1), index.row());
}

bool IconListModel::isRatingEnabled(int row) const {
    return controller_->isEditable(QStringLiteral("Rating"), row);
}

// Section 0 has an empty title; "No" is shown as "No." without localization, every other key
// localized.
QVariant IconListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == 0)
        return QString();
    const QString key = controller_->columnKeys().value(section - 1);
    return key == QLatin1String("No") ? QStringLiteral("No.") : localizedString(key);
}

Qt::ItemFlags IconListModel::flags(const QModelIndex& index) const {
    // Artwork cells and filler rows are only enabled, so they cannot be selected, dragged or
    // edited.
    if (!index.isValid() || index.column() == 0 || !controller_->isValidRow(index.row()))
        return Qt::ItemIsEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (controller_->isEditable(controller_->columnKeys().value(index.column() - 1), index.row()))
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool IconListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || index.column() == 0)
        return false;
    // The controller also returns true for an unchanged value without writing, and the change is
    // still signalled.
    if (!controller_->setCellValue(controller_->columnKeys().value(index.column() - 1), index.row(),
                                   value))
        return false;
    emit dataChanged(index, index);
    return true;
}

// Every artwork cell in a block draws the same picture and captions, shifted up by its offset in
// the block and clipped to the cell, so together the cells show one image. On the block's third
// row (offset 2) with rows of height h, top is y + 8 - 2h, placing the picture 8 px below the
// block's first row.
void iconCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                     const QModelIndex& index) const {
    const QRect cell = option.rect;
    painter->save();
    painter->fillRect(cell, QColor::fromRgbF(0.93f, 0.93f, 0.93f));
    const AlbumEntry* entry = controller_->albumOfRow(index.row());
    // entry is null outside the rows, and its album is null for the placeholder entry that
    // refreshInterFace puts in an empty list.
    if (entry && entry->album) {
        // Unchecked, so filler rows still get their offset and paint their slice of the artwork.
        const AlbumBlocks::Address raw = controller_->blocks().address(index.row(), false);
        const int top = cell.y() + 8 - raw.track * cell.height();
        painter->setClipRect(cell);
        // Centres the artwork horizontally, then moves it one pixel left.
        const int x = cell.x() + int(std::lround((cell.width() - kIconListArtworkSide) * 0.5)) - 1;
        painter->drawImage(QRect(x, top, kIconListArtworkSide, kIconListArtworkSide),
                           controller_->albumPicture(raw.album));
        const QString album = entry->album->album();
        const QString title =
            album.isEmpty() ? localizedString(QStringLiteral("Unknown Album")) : album;
        // Only a null artist becomes Unknown Artist; an empty one is drawn as it is.
        const QString artistName = entry->album->artist();
        const QString artist =
            artistName.isNull() ? localizedString(QStringLiteral("Unknown Artist")) : artistName;
        painter->setPen(option.palette.color(QPalette::Text));
        // The title sits 110 px and the artist 125 px below the picture's top, each 15 px high.
        painter->drawText(QRect(cell.x(), top + 110, cell.width(), 15), Qt::AlignHCenter,
                          caption(option.fontMetrics, title, cell.width()));
        QFont small(QStringLiteral("Helvetica"));
        small.setPointSize(10);
        painter->setFont(small);
        painter->setPen(Qt::gray);
        painter->drawText(QRect(cell.x(), top + 125, cell.width(), 15), Qt::AlignHCenter,
                          caption(QFontMetrics(small), artist, cell.width()));
        painter->setClipping(false);
    }
    if (controller_->blocks().isRowLastSong(index.row()))
        drawBlockLine(painter, cell, controller_->tableView());
    painter->restore();
}

// Track cells are elided on the right and get the block's closing line.
void listCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                     const QModelIndex& index) const {
    QStyleOptionViewItem elide = option;
    elide.textElideMode = Qt::ElideRight;
    appkit::OneLineDelegate::paint(painter, elide, index);
    if (controller_->blocks().isRowLastSong(index.row()))
        drawBlockLine(painter, option.rect, controller_->tableView());
}

// Rating cells paint through RatingDelegate, then add the block line.
void levelCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                      const QModelIndex& index) const {
    RatingDelegate::paint(painter, option, index);
    if (controller_->blocks().isRowLastSong(index.row()))
        drawBlockLine(painter, option.rect, controller_->tableView());
}

iconListTableView::iconListTableView(iconListViewCtl* controller, IconListModel* model,
                                     QWidget* parent)
    : CommonListView(model, model, parent), controller_(controller) {
    setObjectName(QStringLiteral("tableView"));
    // The cells paint the album blocks: no stripes, no moving columns, rows of one height.
    setAlternatingRowColors(false);
    horizontalHeader()->setSectionsMovable(false);
    // The track list's rows are taller; its minimum would hold ours at its height.
    verticalHeader()->setMinimumSectionSize(kIconListRowHeight);
    verticalHeader()->setDefaultSectionSize(kIconListRowHeight);
    enableFloatButton(true);
}

// No floating button over the artwork column or on filler rows.
bool iconListTableView::isValidRowToShowBtn(int row) const {
    return hoverColumn_ != 0 && controller_->isValidRow(row);
}

// The visible rows depend on the viewport height, so the last block is resized and the model
// reset.
void iconListTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    controller_->relayout();
}

void iconListTableView::mouseMoveEvent(QMouseEvent* event) {
    // Kept for isValidRowToShowBtn.
    hoverColumn_ = columnAt(int(event->position().x()));
    // A hover over the artwork is ignored; a drag passing over it is not.
    if (hoverColumn_ == 0 && event->buttons() == Qt::NoButton) {
        playButton()->hide();
        return;
    }
    CommonListView::mouseMoveEvent(event);
}

void iconListTableView::mousePressEvent(QMouseEvent* event) {
    // Presses and double clicks on the artwork neither select nor play.
    if (columnAt(int(event->position().x())) == 0)
        return;
    CommonListView::mousePressEvent(event);
}

void iconListTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (columnAt(int(event->position().x())) == 0)
        return;
    CommonListView::mouseDoubleClickEvent(event);
}

void iconListTableView::contextMenuEvent(QContextMenuEvent* event) {
    const int row = rowAt(event->pos().y());
    // No menu over the artwork or on filler rows; a click below the last row (row -1) still
    // reaches the base view.
    if (row >= 0 && (columnAt(event->pos().x()) == 0 || !controller_->isValidRow(row)))
        return;
    CommonListView::contextMenuEvent(event);
}

QPixmap iconListTableView::dragImageForRow(int row) {
    // The row image starts at column 1's viewport position.
    return rowImage(row, columnViewportPosition(1));
}

// Builds the container with a bar holding the back button and the stretching heading above the
// table. listCell is the default delegate and iconCell draws column 0. The hooks let the shared
// list view ask about the playing file and route its transfer and delete actions here.
iconListViewCtl::iconListViewCtl() : container_(new QWidget) {
    container_->setObjectName(QStringLiteral("iconListView"));
    auto* layout = new QVBoxLayout(container_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QHBoxLayout;
    btnAll_ = new QPushButton(container_);
    btnAll_->setObjectName(QStringLiteral("btnAll"));
    // An album tag or a search can be any length; the heading takes the room the bar leaves.
    txfCategoryName_ = new appkit::ElidedLabel(container_);
    txfCategoryName_->setObjectName(QStringLiteral("txfCategoryName"));
    bar->addWidget(btnAll_);
    bar->addWidget(txfCategoryName_, 1);
    layout->addLayout(bar);
    model_ = new IconListModel(this);
    tableView_ = new iconListTableView(this, model_, container_);
    tableView_->setItemDelegate(new listCell(this, tableView_));
    tableView_->setItemDelegateForColumn(0, new iconCell(this, tableView_));
    layout->addWidget(tableView_, 1);
    ListViewHooks& hooks = tableView_->hooks();
    hooks.isFilePlaying = [this](const QString& path) {
        return isPlaying_ && !path.isEmpty() && path == playFile_;
    };
    hooks.transferSelection = [this] { rightMenu_transfer(); };
    hooks.deleteSelection = [this] { rightMenu_delete(); };
    QObject::connect(btnAll_, &QPushButton::clicked, container_, [this] { handleButtonClick(); });
    // These slices are stored upside down for a flipped view; ours is not flipped.
    defaultMusic_ =
        controlSlice(QStringLiteral("Default_MusicCover_Inversion")).mirrored(false, true);
    defaultMovie_ =
        controlSlice(QStringLiteral("Default_MovieCover_Inversion")).mirrored(false, true);
    // A placeholder entry and a matching block of zero tracks keep arrForShow_ and the blocks in
    // step before any category is shown; the lone block fills the view with filler rows.
    arrForShow_.push_back({});
    blocks_.setAlbums({0});
}

iconListViewCtl::~iconListViewCtl() {
    // The view lets go of the model before the model is deleted.
    tableView_->setModel(nullptr);
    delete model_;
    // A container that has since been given a parent is deleted by that parent.
    if (!container_->parent())
        delete container_;
}

QString iconListViewCtl::headingText() const {
    return txfCategoryName_->text();
}

QString iconListViewCtl::backButtonTitle() const {
    return btnAll_->text();
}

// Changes the track columns and reapplies widths and per-column delegates after the model reset.
void iconListViewCtl::setColumns(const QStringList& keys) {
    columns_ = keys;
    // The indicator shows the first key; without its column the list is unsorted again.
    if (!sortKeys_.empty() && !keys.contains(sortKeys_.keys().front().identifier)) {
        sortKeys_ = {};
        tableView_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    }
    // The remaining sort keys are handed to retainColumns with the new keys.
    sortKeys_.retainColumns(keys);
    // Reset before the widths so the table has the new column count.
    model_->reset();
    tableView_->setItemDelegate(tableView_->itemDelegate());
    // Columns run from 1; Rating gets a rating delegate, and others drop any per-column delegate
    // so the default listCell applies again.
    for (int column = 1; column <= keys.size(); ++column) {
        const QString& key = keys[column - 1];
        tableView_->setColumnWidth(column, shownColumnWidth(key, columnWidth(key), tableView_));
        if (key == QLatin1String("Rating"))
            tableView_->setItemDelegateForColumn(column, new levelCell(this, tableView_));
        else
            tableView_->setItemDelegateForColumn(column, nullptr);
    }
    tableView_->setColumnWidth(0, kIconListArtworkSide + 30);
}

// Shows the current category from scratch: heading, back button and columns at once, then the
// album groups when the worker posts them.
void iconListViewCtl::showCategory() {
    const QString categoryKind = curCategoryDB_ ? curCategoryDB_->categoryKind() : QString();
    const ColumnRule rule = columnRule(viewKind_, categoryKind);
    QString heading = valueOfViewKind_;
    // A null value with a category means a search: with filter abba the heading reads
    // Search:"abba". An empty heading falls back to the rule's localized text.
    if (heading.isNull() && curCategoryDB_)
        heading = QStringLiteral("Search:\"") + curCategoryDB_->filter() + QLatin1Char('"');
    if (heading.isEmpty())
        heading = localizedString(QString::fromUtf8(rule.fallback));
    appkit::setShownText(txfCategoryName_, heading);
    btnAll_->setText(localizedString(QString::fromUtf8(rule.back)));
    // Width is the title's advance plus 26 px.
    btnAll_->setFixedWidth(btnAll_->fontMetrics().horizontalAdvance(btnAll_->text()) + 10 + 16);
    setColumns(rule.keys);
    // The albums shown so far are let go on the worker, after its result is posted: ten
    // thousand of them take the main thread several milliseconds to free.
    auto previous = std::make_shared<std::vector<AlbumEntry>>(std::move(arrForShow_));
    refreshInterFace({});
    // Without a category the placeholder stays and no worker starts.
    if (!curCategoryDB_)
        return;
    // Each call takes a new ticket; a result whose ticket is no longer current is dropped on
    // arrival.
    preparing_ = true;
    const WorkerTickets::Ticket ticket = tickets_.next();
    // Copies, so the worker never reads members the main thread may change.
    const access::CategoryDBPtr category = curCategoryDB_;
    const QString kind = viewKind_;
    const QString value = valueOfViewKind_;
    foundation::Thread::detach([=, this](foundation::Thread&) {
        std::vector<AlbumEntry> entries = prepareAlbums(category, kind, value);
        foundation::performOnMainThread(
            [=, this, entries = std::move(entries)]() mutable {
                // The list may be gone, or showing something newer.
                if (!ticket.current())
                    return;
                preparing_ = false;
                // An empty group with a value clears the heading; a search keeps its Search:
                // heading.
                if (entries.empty() && !valueOfViewKind_.isNull())
                    txfCategoryName_->setText(QString());
                refreshInterFace(std::move(entries));
                NotificationCenter::defaultCenter().postNotificationName(
                    kIconListFinishReadNotification, this);
            },
            false);
        // previous is freed here, on the worker, after the result has been posted.
        previous->clear();
    });
}

// With force, the category is only marked; prepareAlbums does the loading off the main thread.
void iconListViewCtl::reload(bool force) {
    // The preparation loads a category marked for it, on its worker.
    if (force && curCategoryDB_)
        curCategoryDB_->setNeedReload();
    showCategory();
}

void iconListViewCtl::refresh() {
    // When the flag is false the call only sets it, so a refresh right after an edit made without
    // a search is skipped, while every later one reloads.
    if (!bNeedRefreshAfterEdit_) {
        bNeedRefreshAfterEdit_ = true;
        return;
    }
    // The search's rows are shown again once the editor the user types in is closed.
    tableView_->whenNotEditing([this] { reload(true); });
}

void iconListViewCtl::deselectAll() {
    tableView_->clearSelection();
}

void iconListViewCtl::keyDownSeletedCategory() {
    tableView_->keyDownSeletedCategory();
}

// Voids every ticket so pending preparations and commit callbacks are dropped, then shows the
// placeholder without a category.
void iconListViewCtl::nilLoading() {
    tickets_.voidAll();
    preparing_ = false;
    curCategoryDB_.reset();
    refreshInterFace({});
}

// Installs a new set of albums. An empty set becomes one placeholder entry, so the blocks always
// hold at least one album. Each album's tracks are sorted by the current keys, the artwork cache
// is reset to one null image per album for albumPicture to fill lazily, and the track counts
// rebuild the blocks before relayout.
void iconListViewCtl::refreshInterFace(std::vector<AlbumEntry> entries) {
    tableView_->clearSelection();
    if (entries.empty())
        entries.push_back({});
    for (AlbumEntry& entry : entries)
        sortKeys_.sort(entry.tracks);
    arrForShow_ = std::move(entries);
    pictures_.assign(arrForShow_.size(), QImage());
    std::vector<int> counts;
    counts.reserve(arrForShow_.size());
    for (const AlbumEntry& entry : arrForShow_)
        counts.push_back(int(entry.tracks.size()));
    blocks_.setAlbums(std::move(counts));
    relayout();
    // The playing track may sit on another row now.
    if (isPlaying_)
        tableView_->updatePauseButton(playFile_, true);
}

// Column 0 and unknown columns are ignored. Sorting works inside each album, so the counts and
// blocks are unchanged and only the model is reset.
void iconListViewCtl::sortByColumn(int column, Qt::SortOrder order) {
    if (column < 1 || column > columns_.size())
        return;
    sortKeys_.push(columns_[column - 1], order == Qt::AscendingOrder);
    tableView_->clearSelection();
    for (AlbumEntry& entry : arrForShow_)
        sortKeys_.sort(entry.tracks);
    model_->reset();
    if (isPlaying_)
        tableView_->updatePauseButton(playFile_, true);
}

void IconListModel::sort(int column, Qt::SortOrder order) {
    controller_->sortByColumn(column, order);
}

access::CategoryDBPtr IconListModel::categoryDB() const {
    return controller_->categoryDB();
}

access::FileStubPtr IconListModel::rowItemData(int row) const {
    return controller_->rowItemData(row);
}

int IconListModel::getPlayingItemIndex(const QString& path) const {
    return controller_->getPlayingItemIndex(path);
}

// "artwork" is column 0 and keys are shifted by one; an unknown identifier gives -1.
int IconListModel::columnOf(const QString& identifier) const {
    if (identifier == QLatin1String("artwork"))
        return 0;
    const qsizetype at = controller_->columnKeys().indexOf(identifier);
    return at < 0 ? -1 : int(at) + 1;
}

QString IconListModel::identifierAt(int column) const {
    if (column == 0)
        return QStringLiteral("artwork");
    return controller_->columnKeys().value(column - 1);
}

QStringList IconListModel::mimeTypes() const {
    return {appkit::TransferDragMimeType, appkit::FilePromiseMimeType};
}

QMimeData* IconListModel::mimeData(const QModelIndexList& indexes) const {
    // The selection holds one index per column, so rows are sorted and made unique: two rows
    // across three columns give six indexes but two rows.
    QList<int> rows;
    rows.reserve(indexes.size());
    for (const QModelIndex& index : indexes)
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return controller_->makeDragMimeData(rows);
}

// The visible rows can change the last block's size and so the row count, hence the model reset.
void iconListViewCtl::relayout() {
    const int height = tableView_->viewport()->height();
    blocks_.setVisibleRows(AlbumBlocks::visibleRowsFor(height, kIconListRowHeight));
    model_->reset();
}

// Null outside the rows; the album index is also checked against arrForShow_.
const AlbumEntry* iconListViewCtl::albumOfRow(int row) const {
    if (row < 0 || row >= blocks_.rowCount())
        return nullptr;
    const int album = blocks_.albumForRow(row);
    return album < int(arrForShow_.size()) ? &arrForShow_[std::size_t(album)] : nullptr;
}

access::FileStubPtr iconListViewCtl::rowItemData(int row) const {
    const AlbumEntry* entry = albumOfRow(row);
    if (!entry)
        return nullptr;
    // Checked, so filler rows give no track.
    const AlbumBlocks::Address at = blocks_.address(row, true);
    if (at.track == kFillerTrack || at.track >= int(entry->tracks.size()))
        return nullptr;
    return entry->tracks[std::size_t(at.track)];
}

QVariant iconListViewCtl::cellValue(const QString& key, int row) const {
    const access::FileStubPtr item = rowItemData(row);
    // Ratings are divided by 20, so 80 shows as 4; rows without a track give -1.0.
    if (key == QLatin1String("Rating"))
        return item ? QVariant(item->rating() / 20) : QVariant(-1.0);
    if (!item)
        return QString();
    if (key == QLatin1String("No")) {
        const unsigned number = item->no();
        // A track without a number shows its offset in the album, counted from 0: the third track
        // shows 2.
        return number != 0 ? QVariant(number) : QVariant(blocks_.address(row, true).track);
    }
    if (key == QLatin1String("Name"))
        return item->name();
    if (key == QLatin1String("Time"))
        return item->time();
    if (key == QLatin1String("Album"))
        return item->album();
    // Author is the artist field and Provider the composer field, matching setCellValue.
    if (key == QLatin1String("Artist") || key == QLatin1String("Author"))
        return item->artist();
    if (key == QLatin1String("Genre"))
        return item->genre();
    if (key == QLatin1String("Show"))
        return item->show();
    if (key == QLatin1String("Season"))
        return item->season();
    if (key == QLatin1String("Provider"))
        return item->composer();
    if (key == QLatin1String("Description"))
        return item->descriptions();
    if (key == QLatin1String("Release Date")) {
        // The first ten characters are read as an ISO date and shown in the locale's short format;
        // anything else is shown as stored.
        const QDate date = QDate::fromString(item->releaseDate().left(10), Qt::ISODate);
        return date.isValid() ? QLocale().toString(date, QLocale::ShortFormat)
                              : item->releaseDate();
    }
    return {};
}

// Filler rows, a missing category and the fixed keys are never editable.
bool iconListViewCtl::isEditable(const QString& key, int row) const {
    const access::FileStubPtr item = rowItemData(row);
    if (!item || !curCategoryDB_)
        return false;
    static const QStringList fixed{"Time", "No", "Plays", "Description", "Release Date"};
    if (fixed.contains(key))
        return false;
    // Camera clips of a device playlist are the camera's, not the library's.
    return !(curCategoryDB_->categoryKind() == QLatin1String("none") &&
             ::isPhotoCategoryVedioType(item->cachedFilePath()));
}

// Writes an edited cell to the track and commits it in the background.
bool iconListViewCtl::setCellValue(const QString& key, int row, const QVariant& value) {
    if (!isEditable(key, row))
        return false;
    const access::FileStubPtr item = rowItemData(row);
    const QString text = value.toString();
    // An editor left as it was writes nothing to the source.
    if (text == cellValue(key, row).toString())
        return true;
    if (key == QLatin1String("Name")) {
        // An empty name is ignored, yet the commit below still runs and true is returned.
        if (!text.isEmpty())
            item->setName(text);
    } else if (key == QLatin1String("Artist") || key == QLatin1String("Author")) {
        item->setArtist(text);
    } else if (key == QLatin1String("Show")) {
        item->setShow(text);
    } else if (key == QLatin1String("Season")) {
        item->setSeason(text);
    } else if (key == QLatin1String("Album")) {
        item->setAlbum(text);
    } else if (key == QLatin1String("Genre")) {
        item->setGenre(text);
    } else if (key == QLatin1String("Provider")) {
        item->setComposer(text);
    } else if (key == QLatin1String("Rating")) {
        // Stars are stored times 20: 3 becomes 60, marked as a user rating.
        item->setRating(int(value.toDouble() * 20));
        item->setRatingKind(QStringLiteral("user"));
    }
    // Read by refresh: only with a search active does the next refresh reload, since the edit may
    // move the track out of the results.
    bNeedRefreshAfterEdit_ = !curCategoryDB_->filter().isEmpty();
    // The cell shows the edit at once; a refused write puts it back and says so.
    item->commitEditingInBackground(
        *curCategoryDB_, [ticket = tickets_.hold(), this](bool written, const QString& why) {
            if (written)
                return;
            // The held ticket keeps a repaint from reaching a list that has since been voided or
            // refilled; the alert is shown either way.
            if (ticket.current())
                tableView_->viewport()->update();
            access::alertUnsavedChange(why);
        });
    return true;
}

// Decodes and caches each album's artwork on first paint. A missing or undecodable image uses the
// default music or movie cover unscaled; a decoded one is scaled to a kIconListArtworkSide square,
// ignoring aspect ratio.
QImage iconListViewCtl::albumPicture(int album) const {
    if (album < 0 || album >= int(arrForShow_.size()))
        return {};
    QImage& picture = pictures_[std::size_t(album)];
    if (picture.isNull()) {
        const AlbumEntry& entry = arrForShow_[std::size_t(album)];
        if (entry.album)
            picture = QImage::fromData(entry.album->artwork());
        if (picture.isNull())
            picture = entry.musicOrVideo ? defaultMusic_ : defaultMovie_;
        else
            picture = picture.scaled(kIconListArtworkSide, kIconListArtworkSide,
                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return picture;
}

void iconListViewCtl::updatePlayButtonStatus(const QString& path, bool playing) {
    // Kept so refreshInterFace and sortByColumn can move the button after rows change.
    playFile_ = path;
    isPlaying_ = playing;
    tableView_->updatePauseButton(path, playing);
}

// Linear scan of every album; the row is the block's start plus the track's place: the third track
// of an album starting at row 10 is row 12. An empty path gives -1.
int iconListViewCtl::getPlayingItemIndex(const QString& path) const {
    if (path.isEmpty())
        return -1;
    for (int album = 0; album < int(arrForShow_.size()); ++album) {
        const access::FileStubList& tracks = arrForShow_[std::size_t(album)].tracks;
        for (int track = 0; track < int(tracks.size()); ++track)
            if (tracks[std::size_t(track)]->cachedFilePath() == path)
                return blocks_.startRow(album) + track;
    }
    return -1;
}

QList<int> iconListViewCtl::selectedRows() const {
    QList<int> rows;
    for (int row : tableView_->selectedRowIndexes())
        rows.append(row);
    return rows;
}

QVariantList iconListViewCtl::makeDragData() const {
    return makeDragData(selectedRows());
}

// Filler rows add nothing, and without a category the list is empty.
QVariantList iconListViewCtl::makeDragData(const QList<int>& rows) const {
    QVariantList items;
    if (!curCategoryDB_)
        return items;
    for (int row : rows)
        if (const access::FileStubPtr item = rowItemData(row))
            items.append(curCategoryDB_->makeOneTransferDataSrc(*item));
    return items;
}

QMimeData* iconListViewCtl::makeDragMimeData(const QList<int>& rows) const {
    const QVariantList items = makeDragData(rows);
    // Null when no selected row holds a track.
    return items.isEmpty() ? nullptr : makeTrackMimeData(items, promiseFor(items));
}

appkit::PromiseHandler iconListViewCtl::promiseHandler(const QList<int>& rows) const {
    return promiseFor(makeDragData(rows));
}

// The drop handler keeps its own copy of the sources and the controller's pointer as an opaque
// sender, and returns an empty list of names.
appkit::PromiseHandler iconListViewCtl::promiseFor(const QVariantList& sources) const {
    const void* sender = this;
    return [sources, sender](const QString& dropFolder) {
        foundation::logMessage(QStringLiteral("file promise accept drop"));
        transferToMac(sender, sources, dropFolder);
        return QStringList();
    };
}

// Posted on the main thread, with the current category and the selected tracks' transfer data.
void iconListViewCtl::rightMenu_transfer() {
    // The selected rows go with the request, as the track list's do.
    postNotificationOnMainThreadWithName(
        NotificationCenter::defaultCenter(), kCommonListTransferNotification, this,
        {{QStringLiteral("CategoryDB"), QVariant::fromValue(curCategoryDB_)},
         {QStringLiteral("Sources"), makeDragData()}});
}

void iconListViewCtl::handleButtonClick() {
    // Asks for the library's categories when the current category is on the library device,
    // otherwise the device's, including when no category is set.
    const bool library =
        curCategoryDB_ && curCategoryDB_->deviceID() == QLatin1String(access::kLibraryDeviceID);
    NotificationCenter::defaultCenter().postNotificationName(
        kIconListAllCategoriesNotification, this,
        {{QStringLiteral("viewKind"),
          library ? QStringLiteral("iTunes") : QStringLiteral("Device")}});
}

// Builds a delete request for the selected tracks and hands it to deleteChosenItems with the
// tickets and the deleting_ flag. letGo tells the player to stop when a chosen file is the one
// playing. afterWrite keeps the category it was built with, so the reload targets it even if the
// view has moved on. finished reshows the list.
void iconListViewCtl::rightMenu_delete() {
    PaneDelete request;
    request.view = container_;
    request.category = curCategoryDB_;
    for (int row : selectedRows())
        if (const access::FileStubPtr item = rowItemData(row))
            request.chosen.push_back(item);
    request.letGo = [this](const access::FileStubList& chosen) {
        // The player lets go of the file before it is removed.
        for (const access::FileStubPtr& item : chosen)
            if (isPlaying_ && !playFile_.isEmpty() && item->cachedFilePath() == playFile_)
                NotificationCenter::defaultCenter().postNotificationName(
                    kIconListStopPlayingNotification, this);
    };
    request.afterWrite = [category = curCategoryDB_](const access::Removal&) {
        reloadAfterRemoval(*category);
    };
    request.finished = [this] { finishDelete(); };
    deleteChosenItems(std::move(request), tickets_, deleting_);
}

void iconListViewCtl::finishDelete() {
    // The list is shown again only while it still has a category.
    deleting_ = false;
    if (curCategoryDB_)
        showCategory();
}

} // namespace velmora::browsers
