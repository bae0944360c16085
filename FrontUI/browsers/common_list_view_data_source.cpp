/*
 * Table model over a category's file stubs. Column 0 is always the checked column; other columns
 * are appended by identifier and never removed, so their indexes stay fixed. rows_ is a snapshot
 * of the category's shown list, taken again on reload and on sort. Sorting pushes a key into
 * sortKeys_ and reorders the category list, and reloadData applies all the keys again. An edit
 * passes canEdit, editRefusal and applyEdit, shows at once and is committed in the background; on
 * failure the row is repainted and an alert is shown. Drags turn the chosen rows into item maps,
 * with a file promise fulfilled on drop.
 */
#include "FrontUI/browsers/common_list_view_data_source.h"

#include "FrontUI/access/operations/dispatch.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/access/source_writes.h"
#include "FrontUI/browsers/track_drag.h"
#include "platform/appkit/drag_data.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/log.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace velmora::browsers {

CommonListViewDataSource::CommonListViewDataSource(QObject* parent) : QAbstractTableModel(parent) {
    // Other code relies on the checked column being at index 0.
    columns_.push_back(kCheckedColumn);
}

void CommonListViewDataSource::setCategoryDB(const access::CategoryDBPtr& category) {
    // Setting the same category again leaves the model and the view's state as they are.
    if (category == dbCategory_)
        return;
    beginResetModel();
    dbCategory_ = category;
    // The rows stay empty until reloadData is called.
    rows_.clear();
    endResetModel();
}

void CommonListViewDataSource::reloadData() {
    beginResetModel();
    // A fresh list comes in the source's order: every key clicked so far sorts it again.
    if (dbCategory_ && !sortKeys_.empty())
        dbCategory_->reorderShownList(
            [this](access::FileStubList& items) { sortKeys_.sort(items); });
    // A null category yields an empty list.
    rows_ = dbCategory_ ? dbCategory_->allFileWithoutCheckFresh() : access::FileStubList{};
    endResetModel();
}

bool CommonListViewDataSource::addColumn(const QString& identifier) {
    // Duplicate identifiers are refused, so columnOf always finds a single column.
    if (columnOf(identifier) >= 0)
        return false;
    const int at = int(columns_.size());
    beginInsertColumns({}, at, at);
    columns_.push_back(identifier);
    endInsertColumns();
    return true;
}

// Linear search; returns -1 when the identifier is absent.
int CommonListViewDataSource::columnOf(const QString& identifier) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i] == identifier)
            return int(i);
    return -1;
}

QString CommonListViewDataSource::identifierAt(int column) const {
    // Out-of-range columns give an empty identifier, which sort treats as nothing to sort.
    return column >= 0 && std::size_t(column) < columns_.size() ? columns_[std::size_t(column)]
                                                                : QString();
}

access::FileStubPtr CommonListViewDataSource::rowItemData(int row) const {
    // A negative or out-of-range row gives nullptr, and callers test for that instead of checking
    // ranges.
    return row >= 0 && std::size_t(row) < rows_.size() ? rows_[std::size_t(row)] : nullptr;
}

namespace {

// True for a video file of a photo category inside a device playlist (kind "none", not the library
// device). These rows are neither editable nor ratable.
bool isDevicePlaylistCameraVideo(const access::CategoryDB& category, const access::FileStub& item) {
    return category.categoryKind() == QLatin1String("none") &&
           category.deviceID() != QLatin1String(access::kLibraryDeviceID) &&
           isPhotoCategoryVedioType(item.quickFilePath());
}

} // namespace

bool CommonListViewDataSource::canEdit(int row, const QString& identifier) const {
    const access::FileStubPtr item = rowItemData(row);
    // Editing needs the editable flag, a row, a category and a column that is not read-only.
    if (!bEditable_ || !item || !dbCategory_ || isReadOnlyColumn(identifier))
        return false;
    return !isDevicePlaylistCameraVideo(*dbCategory_, *item);
}

bool CommonListViewDataSource::isRatingEnabled(int row) const {
    const access::FileStubPtr item = rowItemData(row);
    if (!item || !dbCategory_)
        return false;
    // Movies on a category of type "Device" never take ratings. Otherwise rating follows the edit
    // rules of the Rating column.
    const bool device = dbCategory_->deviceType() == QLatin1String("Device");
    if (device && dbCategory_->categoryKind() == QLatin1String("Movies"))
        return false;
    return !isDevicePlaylistCameraVideo(*dbCategory_, *item) && canEdit(row, "Rating");
}

QVariantMap CommonListViewDataSource::makeOneDragItem(int row) const {
    const access::FileStubPtr item = rowItemData(row);
    return item && dbCategory_ ? browsers::makeOneDragItem(*dbCategory_, *item) : QVariantMap{};
}

QVariantList CommonListViewDataSource::makeDragData(const std::vector<int>& rows) const {
    // Cell indexes give one row per column, so rows repeat. [3, 1, 3] becomes [1, 3], and rows
    // without an item are skipped.
    std::vector<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QVariantList items;
    for (int row : sorted)
        if (rowItemData(row))
            items.append(makeOneDragItem(row));
    return items;
}

// An empty path matches nothing. Otherwise the first row whose quick file path equals it is
// returned.
int CommonListViewDataSource::getPlayingItemIndex(const QString& path) const {
    if (path.isEmpty())
        return -1;
    const access::FileStubList copy = rows_;
    for (std::size_t i = 0; i < copy.size(); ++i)
        if (copy[i]->quickFilePath() == path)
            return int(i);
    return -1;
}

// Matches by pointer; -1 when the stub is not listed.
int CommonListViewDataSource::rowOf(const access::FileStubPtr& item) const {
    const auto found = std::find(rows_.begin(), rows_.end(), item);
    return found == rows_.end() ? -1 : int(found - rows_.begin());
}

int CommonListViewDataSource::rowCount(const QModelIndex& parent) const {
    // The table is flat: no index has children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int CommonListViewDataSource::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant CommonListViewDataSource::data(const QModelIndex& index, int role) const {
    const access::FileStubPtr item = rowItemData(index.row());
    if (!item)
        return {};
    const QString identifier = identifierAt(index.column());
    // The checked column answers only the check-state role; it has no text.
    if (identifier == kCheckedColumn) {
        if (role == Qt::CheckStateRole)
            return item->checked() ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    // Display and edit roles give the same value, so an editor opens with the shown text. UserRole
    // hands out the stub itself.
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return cellValue(*item, identifier);
    if (role == Qt::UserRole)
        return QVariant::fromValue(item);
    return {};
}

QVariant CommonListViewDataSource::headerData(int section, Qt::Orientation orientation,
                                              int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    const QString identifier = identifierAt(section);
    if (identifier == kCheckedColumn)
        return QString();
    // The checked column's header is blank, and Name is padded with two leading spaces.
    return identifier == QLatin1String("Name") ? QStringLiteral("  ") + identifier : identifier;
}

Qt::ItemFlags CommonListViewDataSource::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    const QString identifier = identifierAt(index.column());
    // The checked column can be toggled but is never text-editable.
    if (identifier == kCheckedColumn)
        f |= Qt::ItemIsUserCheckable;
    else if (canEdit(index.row(), identifier))
        f |= Qt::ItemIsEditable;
    return f;
}

bool CommonListViewDataSource::setData(const QModelIndex& index, const QVariant& value, int role) {
    const access::FileStubPtr item = rowItemData(index.row());
    if (!item || !dbCategory_)
        return false;
    const QString identifier = identifierAt(index.column());
    QVariant edited = value;
    // The checked column accepts only the check-state role, stored as a bool. Other columns accept
    // only the edit role, and only where canEdit allows it.
    if (identifier == kCheckedColumn) {
        if (role != Qt::CheckStateRole)
            return false;
        edited = value.toInt() == Qt::Checked;
    } else if (role != Qt::EditRole || !canEdit(index.row(), identifier)) {
        return false;
    }
    if (const QString refusal = editRefusal(identifier, edited); !refusal.isEmpty()) {
        // The field keeps what the source holds; the message comes once the editor has closed.
        emit dataChanged(index, index);
        // The zero-delay timer runs after control returns to the event loop. It is bound to this
        // model, so the alert is dropped if the model is destroyed first.
        QTimer::singleShot(0, this, [refusal] {
            foundation::Alert alert;
            alert.messageText = refusal;
            foundation::runModalAlert(alert);
        });
        return false;
    }
    // When applyEdit changes nothing, the cell is repainted with its value. The checked column
    // still reports success, other columns failure.
    if (!applyEdit(*item, identifier, edited)) {
        emit dataChanged(index, index);
        return identifier == kCheckedColumn;
    }
    if (identifier == QLatin1String("Rating"))
        foundation::logMessage(QStringLiteral("rating = %1").arg(item->rating()));
    // The elapsed time covers only handing the commit to the background, and it is reported
    // through editWrittenBack.
    QElapsedTimer write;
    write.start();
    // The row shows the edit at once; a refused write puts the row back and says so.
    item->commitEditingInBackground(*dbCategory_, [self = QPointer(this),
                                                   item](bool written, const QString& why) {
        // QPointer makes a late callback do nothing once the model is gone. A successful write
        // needs no repaint.
        if (written || !self)
            return;
        // The row is found again by stub, since a reload or sort may have moved it.
        if (const int row = self->rowOf(item); row >= 0)
            emit self->dataChanged(self->index(row, 0), self->index(row, self->columnCount() - 1));
        access::alertUnsavedChange(why);
    });
    // The whole row is repainted, not just the edited cell.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    emit editWrittenBack(write.elapsed());
    return true;
}

void CommonListViewDataSource::sort(int column, Qt::SortOrder order) {
    const QString identifier = identifierAt(column);
    // A column with no identifier does not sort.
    if (identifier.isEmpty())
        return;
    foundation::logMessage(QStringLiteral("sortDescriptorsDidChange new: %1").arg(identifier));
    // The key is kept even without a category, so the next reloadData applies it.
    sortKeys_.push(identifier, order == Qt::AscendingOrder);
    if (!dbCategory_)
        return;
    // The category's list is reordered and then read back, so rows_ and the category share one
    // order.
    dbCategory_->reorderShownList([this](access::FileStubList& items) { sortKeys_.sort(items); });
    emit layoutAboutToBeChanged();
    rows_ = dbCategory_->allFileWithoutCheckFresh();
    emit layoutChanged();
    // sorted lets the controller restore the selection and play button on the new rows.
    emit sorted();
}

QStringList CommonListViewDataSource::mimeTypes() const {
    return {appkit::TransferDragMimeType, appkit::FilePromiseMimeType};
}

QMimeData* CommonListViewDataSource::mimeData(const QModelIndexList& indexes) const {
    std::vector<int> rows;
    // One index comes per selected cell; makeDragData removes the repeated rows.
    for (const QModelIndex& index : indexes)
        rows.push_back(index.row());
    const QVariantList items = makeDragData(rows);
    QPointer<const CommonListViewDataSource> self(this);
    // The promise is fulfilled later, at drop time. fulfilTrackPromise gets a null model once the
    // model is destroyed, and promiseFulfilled is emitted only while the model still exists.
    return makeTrackMimeData(items, [self, items](const QString& dropFolder) {
        const QStringList names = fulfilTrackPromise(items, dropFolder, self.data());
        if (self)
            emit const_cast<CommonListViewDataSource*>(self.data())->promiseFulfilled();
        return names;
    });
}

} // namespace velmora::browsers
