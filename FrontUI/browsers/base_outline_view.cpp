/*
 * Builds and runs the category sidebar for a device or the library. The model turns the source's
 * category and playlist lists into two headed groups, renames playlists by writing off the main
 * thread, and puts a whole playlist into a drag or a file promise. The view takes drops into
 * zones, draws its own drop highlight and holds back work until the mouse button is up. The
 * controller reads the lists on a worker with timed retries, rebuilds the model while keeping the
 * chosen row, and posts the chosen category as a notification. A generation count drops answers
 * that a newer read or a new source has overtaken.
 */
#include "FrontUI/browsers/base_outline_view.h"

#include "FrontUI/access/operations/dispatch.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/access/source_writes.h"
#include "FrontUI/browsers/common_list_view.h"
#include "FrontUI/widgets/drop_adapter.h"
#include "FrontUI/widgets/slice_manager.h"
#include "platform/appkit/drag_data.h"
#include "platform/appkit/fitted_text.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace velmora::browsers {

namespace {

// Each category row keeps its CategoryDBPtr under this role. Heading rows store none, so
// categoryAt gives null for them, and that is how flags, zoneAt and selectedCategory tell a
// heading from a category.
constexpr int kCategoryRole = Qt::UserRole + 1;

const QColor kGroupColour = QColor::fromRgbF(108 / 255.0, 121 / 255.0, 135 / 255.0, 1.0);

// Kinds missing from this table get an empty slice name from value(), and categoryIcon turns that
// into an empty icon without asking the slice manager.
QString iconSliceFor(const QString& kind) {
    static const QMap<QString, QString> slices{
        {"Music", "Category_Music"},      {"Movies", "Category_Movies"},
        {"TV Shows", "Category_TVShows"}, {"Podcasts", "Category_Podcasts"},
        {"Books", "Category_Books"},      {"none", "Category_Playlist"},
        {"iTunes U", "Category_iTunesU"}, {"Photos", "Category_Photos"},
        {"folder", "Category_Music"}};
    return slices.value(kind);
}

QIcon categoryIcon(const QString& kind) {
    // Each kind is sliced and scaled once. A miss is cached too, as a null QIcon, so a kind with
    // no slice is never looked up again.
    static QMap<QString, QIcon> cache;
    if (!cache.contains(kind)) {
        const QString slice = iconSliceFor(kind);
        const QImage image = slice.isEmpty() ? QImage()
                                             : widgets::IMSliceManager::defaultSliceManager().slice(
                                                   slice, QStringLiteral("controll.png"));
        // KeepAspectRatio keeps 16 for the longer side only, so a slice that is not square gives
        // an icon narrower or shorter than 16.
        cache.insert(kind, image.isNull()
                               ? QIcon()
                               : QIcon(QPixmap::fromImage(image.scaled(16, 16, Qt::KeepAspectRatio,
                                                                       Qt::SmoothTransformation))));
    }
    return cache.value(kind);
}

// A heading can be enabled and can take drops but cannot be selected, so a click on it never
// changes the chosen category.
QStandardItem* groupItem(const QString& text) {
    auto* item = new QStandardItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);
    item->setForeground(kGroupColour);
    QFont font;
    font.setBold(true);
    font.setPointSize(12);
    item->setFont(font);
    return item;
}

foundation::NotificationCenter& center() {
    return foundation::NotificationCenter::defaultCenter();
}

} // namespace

// --- Rows ---------------------------------------------------------------------------------

DeviceCategoryDataSource::DeviceCategoryDataSource(QObject* parent) : QStandardItemModel(parent) {
    rebuild();
}

// Both headings are always added, library first and playlists second, even with no source. The
// source's general list fills the library group and its playlist list fills the playlist group.
void DeviceCategoryDataSource::rebuild() {
    clear();
    QStandardItem* library = groupItem(QStringLiteral(" LIBRARY"));
    QStandardItem* playlists = groupItem(QStringLiteral(" PLAYLISTS"));
    if (deviceDB_) {
        for (QStandardItem* group : {library, playlists}) {
            const access::CategoryList list =
                group == library ? deviceDB_->arrCategory() : deviceDB_->arrPlayList();
            for (const access::CategoryDBPtr& category : list) {
                // The library's own master list comes with its categories; it is no kind
                // of media and would open as an empty view.
                if (group == library && !isNomalCategory(category->categoryKind()))
                    continue;
                auto* row = new QStandardItem(categoryIcon(category->categoryKind()),
                                              category->categoryName());
                // The shared pointer is stored in the row, so a row and its category stay tied
                // through rebuilds until the next clear().
                row->setData(QVariant::fromValue(category), kCategoryRole);
                group->appendRow(row);
            }
        }
    }
    appendRow(library);
    appendRow(playlists);
}

// Invalid indexes and heading rows both give null. Callers treat null as "not a category".
access::CategoryDBPtr DeviceCategoryDataSource::categoryAt(const QModelIndex& index) const {
    return index.isValid() ? index.data(kCategoryRole).value<access::CategoryDBPtr>() : nullptr;
}

// Searches both groups by pointer identity, not by name. After a rebuild this finds the same
// category object in its new row, and it gives an invalid index when the object is no longer
// listed or category is null.
QModelIndex DeviceCategoryDataSource::indexOf(const access::CategoryDBPtr& category) const {
    if (!category)
        return {};
    for (const QModelIndex& group : {libraryGroup(), playlistGroup()})
        for (int row = 0; row < rowCount(group); ++row)
            if (categoryAt(index(row, 0, group)) == category)
                return index(row, 0, group);
    return {};
}

// An invalid index gets no flags and a heading gets enabled only. Rows that isNomalCategory
// rejects can be dragged, and only kind "none" can be edited.
Qt::ItemFlags DeviceCategoryDataSource::flags(const QModelIndex& index) const {
    const access::CategoryDBPtr category = categoryAt(index);
    if (!category)
        return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!isNomalCategory(category->categoryKind()))
        f |= Qt::ItemIsDragEnabled;
    // Only user playlists take a new name; other rows are read-only.
    if (category->categoryKind() == QLatin1String("none"))
        f |= Qt::ItemIsEditable;
    return f;
}

bool DeviceCategoryDataSource::setData(const QModelIndex& index, const QVariant& value, int role) {
    const access::CategoryDBPtr category = categoryAt(index);
    if (role != Qt::EditRole || !category || !deviceDB_ ||
        category->categoryKind() != QLatin1String("none"))
        return false;
    // A name that is empty or only whitespace is refused, and the row keeps its old text.
    const QString name = value.toString().trimmed();
    if (name.isEmpty())
        return false;
    // The new name shows at once and is written off the main thread; a refused one is put
    // back and the user told.
    PendingRename& pending = (*pendingRenames_)[category.get()];
    // Only the first write in flight records the name to fall back to. Later renames must not
    // overwrite it with a name that is not yet confirmed.
    if (pending.writes++ == 0)
        pending.held = category->categoryName();
    category->setCategoryName(name);
    // The write captures the source and the category by shared pointer, so both outlive the model
    // while the worker runs.
    access::writeToSource(
        [source = deviceDB_, category, name] { return source->renamePlayList(category, name); },
        [self = QPointer(this), renames = pendingRenames_, category, name](bool written,
                                                                           const QString& why) {
            // The map is reached through its own captured pointer, so the count is still right
            // when the model is gone by the time the answer comes.
            PendingRename& pending = (*renames)[category.get()];
            if (written)
                pending.held = name;
            // A later rename of the playlist answers for what it shows.
            else if (pending.writes == 1 && category->categoryName() == name)
                category->setCategoryName(pending.held);
            // The entry goes when the last answer arrives, so the next rename records a fresh
            // fallback name.
            if (--pending.writes == 0)
                renames->erase(category.get());
            if (written)
                return;
            // The row is looked up again because a rebuild may have moved it. The base setData is
            // called so that the restored text does not start another write through this override.
            if (self)
                if (const QModelIndex shown = self->indexOf(category); shown.isValid())
                    self->QStandardItemModel::setData(shown, category->categoryName(),
                                                      Qt::DisplayRole);
            access::alertUnsavedChange(why);
        });
    // The new name shows at once. This returns true before the source has answered.
    return QStandardItemModel::setData(index, name, Qt::DisplayRole);
}

// Builds one sidebar drag item for each file of the playlist, each tagged with the playlist's
// name. Without a source the list is empty.
QVariantList DeviceCategoryDataSource::makeDragData(const access::CategoryDB& playlist) const {
    QVariantList items;
    if (!deviceDB_)
        return items;
    for (const access::FileStubPtr& item : playlist.allFileWithoutCheckFresh())
        items.append(makeSidebarDragItem(*deviceDB_, *item, playlist.categoryName(), true));
    foundation::logMessage(QStringLiteral("arrDragData : %1 items").arg(items.size()));
    return items;
}

QStringList DeviceCategoryDataSource::mimeTypes() const {
    return {appkit::TransferDragMimeType, appkit::FilePromiseMimeType};
}

// Only the first index is used. Categories that isNomalCategory accepts give no drag data, which
// matches their flags.
QMimeData* DeviceCategoryDataSource::mimeData(const QModelIndexList& indexes) const {
    const access::CategoryDBPtr playlist =
        indexes.isEmpty() ? nullptr : categoryAt(indexes.first());
    if (!playlist || !deviceDB_ || isNomalCategory(playlist->categoryKind()))
        return nullptr;
    auto* mime = new appkit::TransferMimeData;
    mime->setTransferItems(makeDragData(*playlist));
    QStringList promised;
    // The promised paths are collected now. The files are only produced when a drop folder is
    // given.
    for (const access::FileStubPtr& item : playlist->allFileWithoutCheckFresh())
        promised.append(item->quickFilePath());
    const access::DeviceDBPtr source = deviceDB_;
    QPointer<const DeviceCategoryDataSource> self(this);
    // The promise keeps the source and the playlist alive through shared pointers but holds the
    // model weakly, so self.data() may be null by the time it is fulfilled.
    mime->setFilePromise(promised, [source, playlist, self](const QString& dropFolder) {
        return fulfilPlaylistPromise(*source, *playlist, dropFolder, self.data());
    });
    return mime;
}

// --- The outline --------------------------------------------------------------------------

BaseOutlineView::BaseOutlineView(QWidget* parent) : QTreeView(parent) {
    // Playlist names can hold line breaks; a row shows one line.
    setItemDelegate(new appkit::OneLineDelegate(this));
    // The tree is shown flat with no header, no expand arrows and groups that cannot fold. The
    // drop indicator is off because paintEvent draws its own highlight.
    header()->hide();
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setIndentation(10);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(false);
    setAutoScroll(false);
}

// expandAll must follow setModel. Rows added later by a rebuild need another expandAll, which
// reloadDataToView does.
void BaseOutlineView::setDataSource(DeviceCategoryDataSource* source) {
    dataSource_ = source;
    setModel(source);
    expandAll();
}

// The playlist out-parameter is cleared first, so it is non-null only in the Playlist zone. Any
// row that is not the library heading, a library row or the playlist heading counts as a playlist
// row.
SidebarZone BaseOutlineView::zoneAt(const QPoint& pos, access::CategoryDBPtr* playlist) const {
    const QModelIndex index = indexAt(pos);
    if (playlist)
        *playlist = nullptr;
    if (!index.isValid())
        return SidebarZone::Outside;
    if (index == dataSource_->libraryGroup() || index.parent() == dataSource_->libraryGroup())
        return SidebarZone::Library;
    if (index == dataSource_->playlistGroup())
        return SidebarZone::PlaylistGroup;
    if (playlist)
        *playlist = dataSource_->categoryAt(index);
    return SidebarZone::Playlist;
}

// False without a model or a source. checkSidebarDrop is told whether the target is the library by
// comparing the source's device ID.
bool BaseOutlineView::checkValidDrop(const DropInfo& drop) const {
    const access::DeviceDBPtr source = dataSource_ ? dataSource_->deviceDB() : nullptr;
    return source &&
           checkSidebarDrop(drop, source->deviceID() == QLatin1String(access::kLibraryDeviceID));
}

// The rectangle spans from the heading down to the group's last row, across the full viewport
// width. An empty group gives the heading alone.
QRect BaseOutlineView::blockRect(const QModelIndex& group) const {
    QRect rect = visualRect(group);
    const int rows = dataSource_->rowCount(group);
    if (rows > 0)
        rect = rect.united(visualRect(dataSource_->index(rows - 1, 0, group)));
    rect.setLeft(0);
    rect.setRight(viewport()->width() - 1);
    return rect;
}

// validDrop_ was decided at drag enter. A zone that refuses the items clears the highlight only
// when the pointer is outside the rows; over a refusing zone the previous highlight stays.
bool BaseOutlineView::hoverAt(const DropInfo& drop, const QPoint& pos) {
    const QVariantList items = sidebarDropItems(drop);
    if (!validDrop_ || items.isEmpty())
        return false;
    access::CategoryDBPtr playlist;
    const SidebarZone zone = zoneAt(pos, &playlist);
    if (!sidebarZoneAccepts(zone, items)) {
        if (zone == SidebarZone::Outside)
            clearHighlight();
        return false;
    }
    // Items that carry playlistName are a whole playlist. Over a playlist row these highlight the
    // whole playlists block instead of one row, as they make a new playlist rather than adding to
    // one.
    const bool wholePlaylist = items.first().toMap().contains(QStringLiteral("playlistName"));
    if (zone == SidebarZone::Library)
        highlightRect_ = blockRect(dataSource_->libraryGroup());
    else if (zone == SidebarZone::Playlist && !wholePlaylist)
        highlightRect_ = visualRect(indexAt(pos));
    else
        highlightRect_ = blockRect(dataSource_->playlistGroup());
    isHighlighted_ = true;
    viewport()->update();
    return true;
}

// The highlight is cleared whether the drop succeeds or not.
bool BaseOutlineView::performDrop(const DropInfo& drop, const QPoint& pos) {
    access::CategoryDBPtr playlist;
    const SidebarZone zone = zoneAt(pos, &playlist);
    const bool done =
        dataSource_ && performSidebarDrop(drop, dataSource_->deviceDB(), zone, playlist, this);
    clearHighlight();
    return done;
}

void BaseOutlineView::clearHighlight() {
    isHighlighted_ = false;
    highlightRect_ = QRect();
    viewport()->update();
}

// Every drag is accepted here so that move events keep coming. The highlight shows nothing until
// hoverAt sets a rectangle, because paintEvent skips a null one.
void BaseOutlineView::dragEnterEvent(QDragEnterEvent* event) {
    validDrop_ = checkValidDrop(dropInfoFromEvent(*event, this));
    isHighlighted_ = validDrop_;
    viewport()->update();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void BaseOutlineView::dragMoveEvent(QDragMoveEvent* event) {
    if (hoverAt(dropInfoFromEvent(*event, this), event->position().toPoint())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void BaseOutlineView::dragLeaveEvent(QDragLeaveEvent* event) {
    clearHighlight();
    event->accept();
}

void BaseOutlineView::dropEvent(QDropEvent* event) {
    if (performDrop(dropInfoFromEvent(*event, this), event->position().toPoint())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// Painted after the tree so the rounded highlight lies over the rows.
void BaseOutlineView::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    if (!isHighlighted_ || highlightRect_.isNull())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(highlightRect_), 4.0, 4.0);
    painter.fillPath(path, QColor::fromRgbF(0, 0, 1.0, 0.1));
    painter.setPen(Qt::blue);
    painter.drawPath(path);
}

// The notification is posted for every key, not only select-all. Each key is accepted without the
// base class seeing it.
void BaseOutlineView::keyPressEvent(QKeyEvent* event) {
    center().postNotificationName(kSelectedAllItemsNotification, this);
    if (event->matches(QKeySequence::SelectAll) && selectAllInContent_)
        selectAllInContent_();
    // The sidebar does not move its selection by keyboard.
    event->accept();
}

// The row is kept as a persistent index, so it follows the category when rows move during a
// rebuild.
void BaseOutlineView::mousePressEvent(QMouseEvent* event) {
    buttonHeld_ = event->button() == Qt::LeftButton;
    pressedRow_ = indexAt(event->position().toPoint());
    // A playlist never shown is read while the pointer travels, so a drag of it has its items.
    const access::CategoryDBPtr pressed =
        dataSource_ ? dataSource_->categoryAt(pressedRow_) : nullptr;
    // Reset first so that startDrag never polls a flag left over from an earlier press.
    pressRead_.reset();
    if (buttonHeld_ && pressed && !isNomalCategory(pressed->categoryKind()) &&
        !pressed->allFileSnapshot())
        pressRead_ = readOffMainThread(pressed);
    QTreeView::mousePressEvent(event);
}

// The worker keeps the playlist alive by capture. The flag is set only after reload returns, which
// is what startDrag waits on.
std::shared_ptr<std::atomic<bool>>
BaseOutlineView::readOffMainThread(const access::CategoryDBPtr& playlist) {
    auto read = std::make_shared<std::atomic<bool>>(false);
    foundation::Thread::detach([playlist, read](foundation::Thread&) {
        playlist->reload(false);
        *read = true;
    });
    return read;
}

// Work queued for the release is dropped without being run.
void BaseOutlineView::forgetPress() {
    buttonHeld_ = false;
    pressedRow_ = QPersistentModelIndex();
    pressRead_.reset();
    afterRelease_.clear();
}

void BaseOutlineView::mouseReleaseEvent(QMouseEvent* event) {
    // The base class runs first, so a selection made by the release is in place before deferred
    // work runs.
    QTreeView::mouseReleaseEvent(event);
    buttonReleased();
}

// Runs the work at once when no button is held. Otherwise the work waits, in order, for
// buttonReleased.
void BaseOutlineView::whenButtonReleased(std::function<void()> work) {
    if (!buttonHeld_) {
        work();
        return;
    }
    afterRelease_.push_back(std::move(work));
}

// buttonHeld_ is cleared first and the list is swapped out before running. Work that asks for the
// release again then runs at once instead of landing in the list being walked.
void BaseOutlineView::buttonReleased() {
    buttonHeld_ = false;
    for (const std::function<void()>& work : std::exchange(afterRelease_, {}))
        work();
}

// Uses the pressed row even when the press did not select it.
void BaseOutlineView::startDrag(Qt::DropActions) {
    // The pressed row, selected by the press or not.
    const access::CategoryDBPtr playlist = dataSource_->categoryAt(pressedRow_);
    QMimeData* mime = nullptr;
    if (playlist && !playlist->allFileSnapshot()) {
        // The read begun at the press ends on its worker while the window keeps answering;
        // letting the button go meanwhile gives up the drag.
        const std::shared_ptr<std::atomic<bool>> read =
            pressRead_ ? pressRead_ : readOffMainThread(playlist);
        const QPointer<BaseOutlineView> self(this);
        // The wait ends when the view is destroyed, the button is let go or the read finishes.
        // Each runLoopUntil turn lasts at most 1000 ms while events keep being handled.
        const auto over = [&] { return !self || !self->buttonHeld_ || *read; };
        while (!over())
            foundation::runLoopUntil(over, 1000);
        if (!self)
            return;
    }
    // The button may have been released, or the row removed by a rebuild, during the wait. Either
    // case makes no drag.
    if (playlist && buttonHeld_ && pressedRow_.isValid())
        mime = dataSource_->mimeData({QModelIndex(pressedRow_)});
    if (mime) {
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        // exec blocks until the drop, and the drag takes the mouse release, so buttonReleased is
        // called by hand after it.
        drag->exec(Qt::CopyAction, Qt::CopyAction);
    }
    // The drag took the button's release.
    buttonReleased();
}

// --- Controllers ----------------------------------------------------------------------------

DeviceCategoryCtl::DeviceCategoryCtl(QWidget* parent, bool library)
    : QObject(parent), library_(library), viewCategory_(new BaseOutlineView(parent)),
      dsCategory_(library ? new iTunesCategoryDataSource(this)
                          : new DeviceCategoryDataSource(this)),
      readLists_([](const access::DeviceDBPtr& source) { source->reloadCategoryList(); }) {
    // The object name marks which of the two sidebars this is.
    viewCategory_->setObjectName(library ? QStringLiteral("iTunesCategoryOutline")
                                         : QStringLiteral("DeviceCategoryOutline"));
    viewCategory_->setDataSource(dsCategory_);
    connect(viewCategory_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selectionChanged(); });
    // Each controller follows the other's category kind: the device sidebar listens for library
    // changes and the DVD tab, and the library sidebar listens for device changes.
    if (!library) {
        center().addObserver(this, kiTunesCategoryDidChangedNotification, nullptr,
                             [this](const foundation::Notification& n) {
                                 if (const QString* kind = n.object.as<QString>())
                                     switchCategory(*kind);
                             });
        center().addObserver(
            this, kMacTabViewDidChangedToDVDNotification, nullptr,
            [this](const foundation::Notification& n) {
                const QString kind = n.userInfo.value(QStringLiteral("CategoryKind")).toString();
                const QModelIndex group = dsCategory_->libraryGroup();
                for (int row = 0; row < dsCategory_->rowCount(group); ++row) {
                    const QModelIndex index = dsCategory_->index(row, 0, group);
                    // Library rows always carry a category, as rebuild stores one in each, so this
                    // dereference meets no heading.
                    if (dsCategory_->categoryAt(index)->categoryKind() != kind)
                        continue;
                    // The flag is set before setCurrentIndex, so it is already there when the
                    // selection change runs.
                    getGlobalDictionary().setObject(true, QStringLiteral("DVDTabViewClickCaused"));
                    viewCategory_->setCurrentIndex(index);
                    return;
                }
            });
    } else {
        center().addObserver(this, kDeviceCategoryDidChangedNotification, nullptr,
                             [this](const foundation::Notification& n) {
                                 if (const QString* kind = n.object.as<QString>())
                                     switchCategory(*kind);
                             });
    }
}

// Observers are removed before the view goes. The view was created with the parent widget, not
// this controller, so it is deleted here.
DeviceCategoryCtl::~DeviceCategoryCtl() {
    center().removeObserver(this);
    delete viewCategory_.data();
}

// Also drops work that waits for the release, because that work was for the old source.
void DeviceCategoryCtl::setDeviceDB(const access::DeviceDBPtr& source) {
    // A press on the rows of the source going (pulled out with the button down) never gets its
    // release; what waited for it was for that source.
    viewCategory_->forgetPress();
    selectionWaiting_ = reloadWaiting_ = false;
    deviceDB_ = source;
    dsCategory_->setDeviceDB(source);
    // Raising the generation voids any read or retry still under way for the old source.
    ++generation_;
}

// Starts a fresh run of tries. The new generation makes answers from an earlier run return early.
void DeviceCategoryCtl::reload() {
    reloadTries_ = 0;
    tryRead(++generation_);
}

// One try on a worker; the answer and the wait between tries come back through the main
// loop, so the window keeps painting.
void DeviceCategoryCtl::tryRead(quint64 generation) {
    // The worker calls a copy of readLists_, so the call does not depend on the controller still
    // existing.
    ++reloadTries_;
    const access::DeviceDBPtr source = deviceDB_;
    QPointer<DeviceCategoryCtl> self(this);
    auto read = readLists_;
    foundation::Thread::detach([self, source, generation, read](foundation::Thread&) {
        if (source)
            read(source);
        QMetaObject::invokeMethod(
            qApp,
            [self, source, generation] {
                if (!self || generation != self->generation_)
                    return;
                // A read counts as done when there is no source or the general list is not empty.
                const bool done = !source || !source->arrCategory().empty();
                // The library gets one try and a device gets eleven. A device whose list stays
                // empty retries after retryMs_ ten times, and the eleventh answer finishes with
                // whatever is there. A done answer before the limit still waits retryMs_ before it
                // finishes.
                const int maxTries = self->library_ ? 1 : 11;
                if (self->reloadTries_ >= maxTries) {
                    self->finishReloadWhenReleased();
                    return;
                }
                QTimer::singleShot(self->retryMs_, self.data(), [self, done, generation] {
                    if (!self || generation != self->generation_)
                        return;
                    if (done)
                        self->finishReloadWhenReleased();
                    else
                        self->tryRead(generation);
                });
            },
            Qt::QueuedConnection);
    });
}

// Under a held button the rebuild waits for the release. If the user chose a row meanwhile, only
// the rows are rebuilt, so that choice is not replaced by the first row.
void DeviceCategoryCtl::finishReloadWhenReleased() {
    if (!viewCategory_->isButtonHeld()) {
        finishReload();
        return;
    }
    whenReleasedOnce(&DeviceCategoryCtl::reloadWaiting_, [](DeviceCategoryCtl& self) {
        // The row the user pressed meanwhile stays chosen.
        if (self.selectedCategory()) {
            self.reloadTries_ = 0;
            self.reloadDataToView();
        } else {
            self.finishReload();
        }
    });
}

// waiting points at one of the controller's flags. When the flag is already set, the work is
// already queued, so many calls during one press collapse into a single run. The flag is cleared
// before the work runs so the work can queue again.
void DeviceCategoryCtl::whenReleasedOnce(bool DeviceCategoryCtl::*waiting,
                                         void (*work)(DeviceCategoryCtl&)) {
    if (std::exchange(this->*waiting, true))
        return;
    QPointer<DeviceCategoryCtl> self(this);
    viewCategory_->whenButtonReleased([self, waiting, work] {
        if (!self)
            return;
        self.data()->*waiting = false;
        work(*self);
    });
}

// Rebuilds the rows and then selects the first library row.
void DeviceCategoryCtl::finishReload() {
    reloadTries_ = 0;
    reloadDataToView();
    selectRowWithoutUserDefaults();
}

void DeviceCategoryCtl::reloadDataToView() {
    // Signals are blocked so that the clear and the reselection post no category change. The
    // chosen category is taken before rebuild and found again by identity; if it is gone, nothing
    // stays chosen.
    QSignalBlocker block(viewCategory_->selectionModel());
    const access::CategoryDBPtr selected = selectedCategory();
    dsCategory_->rebuild();
    viewCategory_->expandAll();
    const QModelIndex again = dsCategory_->indexOf(selected);
    if (again.isValid())
        viewCategory_->selectionModel()->setCurrentIndex(again,
                                                         QItemSelectionModel::ClearAndSelect);
}

// A category that is not found leaves the selection that reloadDataToView kept.
void DeviceCategoryCtl::reloadDataToViewWithSelectedRow(const access::CategoryDBPtr& category) {
    reloadDataToView();
    const QModelIndex index = dsCategory_->indexOf(category);
    if (index.isValid()) {
        QSignalBlocker block(viewCategory_->selectionModel());
        viewCategory_->selectionModel()->setCurrentIndex(index,
                                                         QItemSelectionModel::ClearAndSelect);
    }
}

// Clearing an already selected first row makes setCurrentIndex select it again, and with signals
// live that posts the category once more. An empty library group gives an invalid index and
// nothing is selected.
void DeviceCategoryCtl::selectRowWithoutUserDefaults() {
    const QModelIndex first = dsCategory_->index(0, 0, dsCategory_->libraryGroup());
    if (viewCategory_->selectionModel()->isSelected(first))
        viewCategory_->clearSelection();
    if (first.isValid())
        viewCategory_->setCurrentIndex(first);
}

// Picks the first row of that kind, searching the library group before the playlist group. The
// selection change then posts the notification as usual.
bool DeviceCategoryCtl::switchCategory(const QString& kind) {
    for (const QModelIndex& group : {dsCategory_->libraryGroup(), dsCategory_->playlistGroup()})
        for (int row = 0; row < dsCategory_->rowCount(group); ++row) {
            const QModelIndex index = dsCategory_->index(row, 0, group);
            const access::CategoryDBPtr category = dsCategory_->categoryAt(index);
            if (category && category->categoryKind() == kind) {
                viewCategory_->setCurrentIndex(index);
                return true;
            }
        }
    return false;
}

bool DeviceCategoryCtl::selectCategory(const access::CategoryDBPtr& category) {
    const QModelIndex index = dsCategory_->indexOf(category);
    if (!index.isValid())
        return false;
    viewCategory_->setCurrentIndex(index);
    return true;
}

// Headings cannot be selected, so a non-null result is always a category.
access::CategoryDBPtr DeviceCategoryCtl::selectedCategory() const {
    const QModelIndexList rows = viewCategory_->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : dsCategory_->categoryAt(rows.first());
}

// Each release runs this at most once however many changes came during the press, and the
// selection current at the release is the one posted.
void DeviceCategoryCtl::selectionChanged() {
    // The pane follows once the button is up: a category shown under a press that becomes a
    // drag would put its sheet over the window and stop the drag.
    if (viewCategory_->isButtonHeld()) {
        whenReleasedOnce(&DeviceCategoryCtl::selectionWaiting_,
                         [](DeviceCategoryCtl& self) { self.selectionChanged(); });
        return;
    }
    const access::CategoryDBPtr category = selectedCategory();
    if (!category)
        return;
    foundation::Notification note;
    note.name = library_ ? kiTunesCategoryChangedNotification : kDeviceCategoryChangedNotification;
    note.object = this;
    note.userInfo = {{QStringLiteral("CategoryDB"), QVariant::fromValue(category)}};
    // PostNow delivers the notification before this returns.
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        note, foundation::PostingStyle::PostNow);
    foundation::logMessage(QStringLiteral("post message: %1").arg(note.name));
}

// Library mode gives the library data source, one read try and the device-change listener.
iTunesCategoryCtl::iTunesCategoryCtl(QWidget* parent) : DeviceCategoryCtl(parent, true) {}

void iTunesCategoryCtl::reload() {
    DeviceCategoryCtl::reload();
}

// The row count here is the source's raw list, including entries that rebuild skips. With only one
// entry the cleared first row stays unselected. Otherwise the first row is selected when nothing
// else is, which posts it again.
void iTunesCategoryCtl::finishReload() {
    reloadTries_ = 0;
    reloadDataToView();
    const QModelIndex first = dsCategory_->index(0, 0, dsCategory_->libraryGroup());
    if (viewCategory_->selectionModel()->isSelected(first))
        viewCategory_->clearSelection();
    if (deviceDB_ && deviceDB_->arrCategory().size() > 1 && selectedCategory() == nullptr)
        viewCategory_->setCurrentIndex(first);
}

} // namespace velmora::browsers
