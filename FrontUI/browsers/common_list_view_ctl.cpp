/*
 * Binds a CommonListView and its data source to the current category, the notification center, the
 * header and user defaults. Each kind's column set comes from columnSetForKind. Columns are added
 * once and afterwards only hidden or shown, and then the layout stored for that kind is applied.
 * Header moves and resizes store the layout again, but only when no layout is being applied and a
 * layout kind is set. A reload finishes by posting kReloadFinishedNotification, which leads back
 * to showReloadedRows to rebuild columns, rows, selection and play button. The selection is copied
 * into the category so it can be restored after every model reset or sort.
 */
#include "FrontUI/browsers/common_list_view_ctl.h"

#include "FrontUI/browsers/list_columns.h"

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/notification_posting.h"
#include "FrontUI/access/source_writes.h"
#include "FrontUI/browsers/common_icon_view_rules.h"
#include "FrontUI/browsers/pane_delete.h"
#include "FrontUI/widgets/common_text_field_cell.h"
#include "FrontUI/widgets/dialogs/confirm_delete.h"
#include "FrontUI/widgets/dialogs/loading_sheet.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"
#include "platform/foundation/user_defaults.h"

#include <QHeaderView>

#include <algorithm>
#include <map>
#include <utility>

namespace velmora::browsers {

namespace {

foundation::NotificationCenter& center() {
    return foundation::NotificationCenter::defaultCenter();
}

// For example, kind "Music" gives "Music_ListViewLayout", the user-defaults key that the layout of
// that kind is saved and loaded under.
QString layoutKey(const QString& kind) {
    return QStringLiteral("%1_ListViewLayout").arg(kind);
}

} // namespace

CommonListViewCtl::CommonListViewCtl(QWidget* parent)
    : viewList_(new CommonListView(parent)), confirm_(&widgets::ConfirmDelete) {
    viewList_->setObjectName(QStringLiteral("CommonListView"));
    // The reload completion posts this notification with this controller as its object, and the
    // handler runs here. The destructor removes the observer again.
    center().addObserver(
        this, kReloadFinishedNotification, this,
        [this](const foundation::Notification&) { afterReloadDataToViewThread(); });
    // Resets from reloads and sorts lose the view's selection, so every change is kept in the
    // category for selectRemembered to restore.
    QObject::connect(viewList_->selectionModel(), &QItemSelectionModel::selectionChanged, viewList_,
                     [this] {
                         if (const access::CategoryDBPtr category = categoryDB())
                             category->setSelectedObjectsIndex(viewList_->selectedRowIndexes());
                     });
    // A sort moves rows to new positions. The playing-row button and the remembered selection must
    // be applied again to the rows where they now are.
    QObject::connect(dataSource(), &CommonListViewDataSource::sorted, viewList_, [this] {
        refreshPlayButton();
        selectRemembered();
    });
    // applyingLayout_ keeps resizes made by code from being stored. An empty layoutKind_ keeps
    // widths from being stored while applyColumnSet builds a column set.
    const auto save = [this] {
        if (!applyingLayout_ && !layoutKind_.isEmpty())
            saveListViewSettings(layoutKind_);
    };
    QObject::connect(viewList_->horizontalHeader(), &QHeaderView::sectionResized, viewList_, save);
    QObject::connect(viewList_->horizontalHeader(), &QHeaderView::sectionMoved, viewList_, save);
    // Through these hooks the view asks about playback and starts transfer or delete.
    // isFilePlaying answers false while no delegate is set.
    ListViewHooks hooks;
    hooks.isFilePlaying = [this](const QString& path) {
        return delegate_ && delegate_->isFilePlaying(path);
    };
    hooks.transferSelection = [this] { rightMenu_transfer(); };
    hooks.deleteSelection = [this] { rightMenu_delete(); };
    viewList_->setHooks(std::move(hooks));
    // Section 0 is the checked column, which the data source constructor always places first.
    viewList_->horizontalHeader()->resizeSection(0, 22);
}

CommonListViewCtl::~CommonListViewCtl() {
    center().removeObserver(this);
}

void CommonListViewCtl::setDelegate(PaneHost* delegate) {
    delegate_ = delegate;
}

void CommonListViewCtl::setCategoryDB(const access::CategoryDBPtr& category) {
    dataSource()->setCategoryDB(category);
}

// --- Columns ------------------------------------------------------------------------------

void CommonListViewCtl::addColumn(const QString& identifier, const QString& size) {
    // An identifier already present is refused, so width and delegate are set only when a column
    // is first created. Later calls only change visibility.
    if (!dataSource()->addColumn(identifier))
        return;
    const int column = dataSource()->columnOf(identifier);
    // The size text is read as a float and truncated: "120.7" gives 120 before shownColumnWidth
    // adjusts it.
    const int width = shownColumnWidth(identifier, int(size.toFloat()), viewList_);
    QHeaderView* header = viewList_->horizontalHeader();
    header->resizeSection(column, width);
    if (identifier == QLatin1String("Rating"))
        viewList_->setItemDelegateForColumn(column, new RatingDelegate(viewList_));
    else if (identifier == QLatin1String("Name"))
        viewList_->setItemDelegateForColumn(column, new widgets::CommonTextFieldCell(viewList_));
}

void CommonListViewCtl::addColumns(const QStringList& identifiersAndSizes) {
    // Pairs are read as identifier then size. An odd trailing identifier with no size is skipped
    // because the loop needs i + 1.
    for (qsizetype i = 0; i + 1 < identifiersAndSizes.size(); i += 2)
        addColumn(identifiersAndSizes[i], identifiersAndSizes[i + 1]);
}

void CommonListViewCtl::setColumnsVisible(const QStringList& identifiersAndSizes) {
    QStringList shown;
    // Only the identifiers at even positions matter here; the sizes are ignored.
    for (qsizetype i = 0; i < identifiersAndSizes.size(); i += 2)
        shown.append(identifiersAndSizes[i]);
    const std::vector<QString>& columns = dataSource()->columns();
    // Hiding resizes sections; that is no user change to store.
    const bool wasApplying = std::exchange(applyingLayout_, true);
    // The checked column is never hidden. For example, columns [checked, Name, Artist] with shown
    // [Name] hide only Artist.
    for (std::size_t i = 0; i < columns.size(); ++i)
        viewList_->setColumnHidden(int(i),
                                   columns[i] != kCheckedColumn && !shown.contains(columns[i]));
    applyingLayout_ = wasApplying;
}

void CommonListViewCtl::setColumnsFixProperties() {
    QHeaderView* header = viewList_->horizontalHeader();
    // Columns this set does not contain return -1 and are skipped.
    for (const QString& fixed : {kCheckedColumn, QStringLiteral("Rating")}) {
        const int column = dataSource()->columnOf(fixed);
        if (column >= 0)
            header->setSectionResizeMode(column, QHeaderView::Fixed);
    }
}

// The checked column counts too, since it is never hidden.
int CommonListViewCtl::visibleTableColumnCount() const {
    int count = 0;
    for (int c = 0; c < dataSource()->columnCount(); ++c)
        if (!viewList_->isColumnHidden(c))
            ++count;
    return count;
}

bool CommonListViewCtl::isColumnHidden(const QString& identifier) const {
    const int column = dataSource()->columnOf(identifier);
    // An identifier with no column counts as hidden.
    return column < 0 || viewList_->isColumnHidden(column);
}

QVariantMap CommonListViewCtl::dictionaryForAutosavingLayout() const {
    QVariantMap layout;
    const QHeaderView* header = viewList_->horizontalHeader();
    for (int c = 0; c < dataSource()->columnCount(); ++c) {
        if (viewList_->isColumnHidden(c))
            continue;
        // The width is kept as a float and the position as the visual index, so a column the user
        // dragged stores its on-screen place.
        layout.insert(
            dataSource()->identifierAt(c),
            QVariantMap{{QStringLiteral("AutosavedColumnWidth"), float(header->sectionSize(c))},
                        {QStringLiteral("AutosavedColumnIndex"), header->visualIndex(c)}});
    }
    return layout;
}

void CommonListViewCtl::adjustLayoutForAutosavedDictionary(const QVariantMap& layout) {
    // The multimap orders columns by stored visual position and keeps duplicate positions. Moving
    // from left to right puts each column in place without disturbing those already placed.
    std::multimap<int, QString> byIndex;
    for (auto it = layout.begin(); it != layout.end(); ++it)
        byIndex.emplace(it.value().toMap().value(QStringLiteral("AutosavedColumnIndex")).toInt(),
                        it.key());
    QHeaderView* header = viewList_->horizontalHeader();
    // Moves and resizes below emit header signals, and this flag stops the save lambda from
    // storing them.
    applyingLayout_ = true;
    for (const auto& [index, identifier] : byIndex) {
        const int column = dataSource()->columnOf(identifier);
        if (column < 0)
            continue;
        // A stale stored index is kept within the header: index 9 with 6 sections becomes 5.
        const int target = std::clamp(index, 0, header->count() - 1);
        if (header->visualIndex(column) != target) {
            // The blocker keeps sectionMoved from firing during the move.
            QSignalBlocker block(header);
            header->moveSection(header->visualIndex(column), target);
        }
        // The section is made Interactive while the stored width is applied, and its mode, such as
        // Fixed for Rating, is put back afterwards.
        const QHeaderView::ResizeMode mode = header->sectionResizeMode(column);
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        const double stored = layout.value(identifier)
                                  .toMap()
                                  .value(QStringLiteral("AutosavedColumnWidth"))
                                  .toFloat();
        header->resizeSection(column, shownColumnWidth(identifier, int(stored), viewList_));
        header->setSectionResizeMode(column, mode);
    }
    applyingLayout_ = false;
}

void CommonListViewCtl::saveListViewSettings(const QString& kind) {
    // With fewer than five visible columns (checked column included) nothing is stored, so a
    // reduced set cannot overwrite a fuller layout.
    if (visibleTableColumnCount() < 5)
        return;
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(dictionaryForAutosavingLayout(), layoutKey(kind));
    // The layout is written to storage at once rather than waiting for a later synchronisation.
    defaults.synchronize();
}

void CommonListViewCtl::loadListViewSettings(const QString& kind) {
    if (visibleTableColumnCount() < 5)
        return;
    const QVariant stored =
        foundation::UserDefaults::standardUserDefaults().objectForKey(layoutKey(kind));
    // With nothing stored, the widths from addColumn stay.
    if (stored.isValid())
        adjustLayoutForAutosavedDictionary(stored.toMap());
}

void CommonListViewCtl::applyColumnSet(const QString& kind) {
    QString layoutKind;
    QStringList pairs;
    // columnSetForKind also fills layoutKind, which names the key the layout is stored under.
    for (const ColumnSpec& column : columnSetForKind(kind, &layoutKind))
        pairs << column.identifier << QString::number(column.width);
    // layoutKind_ is cleared while columns are added, hidden and resized, and set again only after
    // the stored layout is loaded. This keeps intermediate widths from being stored under the old
    // kind.
    layoutKind_.clear();
    addColumns(pairs);
    setColumnsVisible(pairs);
    loadListViewSettings(layoutKind);
    layoutKind_ = layoutKind;
}

void CommonListViewCtl::updateTableColumn() {
    const access::CategoryDBPtr category = categoryDB();
    if (!category)
        return;
    // Both switches are reset to their defaults before the kind-specific overrides, so a previous
    // kind's settings do not carry over.
    viewList_->enableFloatButton(true);
    viewList_->enableJudgeByExtension(false);
    const QString kind = category->categoryKind();
    applyColumnSet(kind);
    if (kind == QLatin1String("Books"))
        viewList_->enableJudgeByExtension(true);
    if (kind == QLatin1String("Photos"))
        viewList_->enableFloatButton(false);
    // Kind "none" is treated as a playlist: it gets the fixed name "playlist" and judges files by
    // extension.
    if (kind == QLatin1String("none")) {
        currentCategoryName_ = QStringLiteral("playlist");
        viewList_->enableJudgeByExtension(true);
    } else {
        currentCategoryName_ = category->categoryName();
    }
    // Fixed resize modes are set after the column set exists, since columnOf returns -1 for
    // columns not yet added.
    setColumnsFixProperties();
    viewList_->updateTrackingArea();
}

// --- Reloading ----------------------------------------------------------------------------

void CommonListViewCtl::reloadDataToView() {
    const access::CategoryDBPtr category = categoryDB();
    if (!category)
        return;
    // The completion posts only if this category is still current, so a reload for a category
    // replaced meanwhile never refreshes the view. nilLoading voids outstanding tickets.
    reloadOffMainThread(viewList_, category, tickets_.next(), nullptr, [category, this] {
        if (category == categoryDB())
            center().postNotificationName(kReloadFinishedNotification, this);
    });
}

void CommonListViewCtl::afterReloadDataToViewThread() {
    // What the user types in an open editor (Tab opens the next one) outlives the refresh
    // that an edit causes: the rows follow once the editor is closed.
    if (!viewList_->isEditing()) {
        showReloadedRows(false);
        return;
    }
    // Once the editor closes, the rows are shown and the edited cell is kept.
    viewList_->whenNotEditing([this] { showReloadedRows(true); });
}

void CommonListViewCtl::showReloadedRows(bool keepCurrentCell) {
    if (!categoryDB())
        return;
    // The current item is taken before the model reset, because the reset can move it to another
    // row.
    const QModelIndex current = viewList_->currentIndex();
    const access::FileStubPtr currentItem = dataSource()->rowItemData(current.row());
    updateTableColumn();
    dataSource()->reloadData();
    selectRemembered();
    refreshPlayButton();
    // The user's place after an edit: the cell last edited, wherever its row is now.
    if (keepCurrentCell && currentItem) {
        const access::FileStubList& rows = dataSource()->rows();
        // Rows are matched by pointer, so the same stub is found even if sorting moved it.
        const auto at = std::find(rows.begin(), rows.end(), currentItem);
        if (at != rows.end())
            viewList_->selectionModel()->setCurrentIndex(
                dataSource()->index(int(at - rows.begin()), current.column()),
                QItemSelectionModel::NoUpdate);
    }
}

void CommonListViewCtl::selectRemembered() {
    const access::CategoryDBPtr category = categoryDB();
    if (!category)
        return;
    const QItemSelection selection = wholeRowRuns(*dataSource(), category->selectedIndexObjects());
    // The blocker keeps the selectionChanged connection from copying this same selection back into
    // the category. Because the view misses that signal too, the viewport is repainted by hand.
    QSignalBlocker block(viewList_->selectionModel());
    viewList_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    viewList_->viewport()->update();
}

void CommonListViewCtl::nilLoading() {
    // Voiding the tickets keeps any pending reload or delete from refreshing a list that has now
    // been emptied.
    tickets_.voidAll();
    dataSource()->setCategoryDB(nullptr);
    dataSource()->reloadData();
    center().postNotificationName(widgets::ShouldEndLoadingSheet_Notification, this);
}

// --- Commands -----------------------------------------------------------------------------

void CommonListViewCtl::rightMenu_transfer() {
    // The selection goes with the request: the main window cannot read it from here.
    postNotificationOnMainThreadWithName(
        center(), kListTransferNotification, this,
        {{QStringLiteral("CategoryDB"), QVariant::fromValue(categoryDB())},
         {QStringLiteral("Sources"), makeDragData()}});
}

void CommonListViewCtl::rightMenu_check(bool checked) {
    // Rows with no item are skipped. The stubs are changed directly rather than through setData,
    // so no dataChanged is emitted and the viewport is repainted here.
    for (int row : viewList_->selectedRowIndexes())
        if (const access::FileStubPtr item = dataSource()->rowItemData(row))
            item->setChecked(checked);
    viewList_->viewport()->update();
}

void CommonListViewCtl::rightMenu_delete() {
    PaneDelete request;
    request.view = viewList_;
    request.category = categoryDB();
    // The chosen stubs are taken now, so later selection changes do not affect what is deleted.
    for (int row : viewList_->selectedRowIndexes())
        if (const access::FileStubPtr item = dataSource()->rowItemData(row))
            request.chosen.push_back(item);
    request.confirm = confirm_;
    // Any chosen file that is playing is stopped first. The stop-button notification is posted
    // with the player's controller as object so the player's controls reset.
    request.letGo = [this](const access::FileStubList& chosen) {
        for (const access::FileStubPtr& item : chosen) {
            if (delegate_ && delegate_->isFilePlaying(item->quickFilePath())) {
                delegate_->forceStopPlaying();
                if (access::Player* player = delegate_->getMyPlayer())
                    center().postNotificationName(widgets::MyPlayerCtl_StopButtonClick_Notification,
                                                  player->controller());
            }
        }
    };
    // The source is read once here, and the write callback uses this value.
    const access::DeviceDBPtr source = delegate_ ? delegate_->sourceDB() : nullptr;
    request.afterWrite = [category = request.category, source](const access::Removal& removal) {
        // Playlists are flagged for reload only when the source actually removed something.
        if (source && !removal.removed.empty())
            source->setAllPlayListCategoryDBNeedReloadFlagWhileDeleteFileStub();
        // The rows the source kept stay listed; those gone meanwhile go too.
        access::FileStubList left = removal.removed;
        left.insert(left.end(), removal.gone.begin(), removal.gone.end());
        category->removeFileStubs(left);
    };
    request.finished = [this] {
        finishDelete();
        center().postNotificationName(kDeleteFinishedNotification, this);
    };
    deleteChosenItems(std::move(request), tickets_, deleting_);
}

// deleting_ is cleared here; the rows are reloaded and the selection cleared, since the removed
// rows are gone.
void CommonListViewCtl::finishDelete() {
    deleting_ = false;
    dataSource()->reloadData();
    viewList_->clearSelection();
}

void CommonListViewCtl::updatePlayButtonStatus(const QString& path, bool isPlaying) {
    viewList_->updatePauseButton(path, isPlaying);
}

void CommonListViewCtl::refreshPlayButton() {
    // With no delegate or no player, the button state is left as it is.
    if (!delegate_)
        return;
    if (access::Player* player = delegate_->getMyPlayer())
        updatePlayButtonStatus(player->playFilePath(), player->isPlaying());
}

QVariantList CommonListViewCtl::makeDragData() const {
    // The selected row numbers may repeat or be unordered; the data source sorts and deduplicates
    // them.
    return dataSource()->makeDragData(viewList_->selectedRowIndexes());
}

} // namespace velmora::browsers
