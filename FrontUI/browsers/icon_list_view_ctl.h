#pragma once
// The album list: one group of a category (an artist, genre, composer, show or album, or a
// search) as a table whose albums are blocks of rows; the artwork column paints, in every
// row, its own slice of the album's picture, so no cell spans rows. The albums are prepared
// on a worker and swapped in on the main thread; a later preparation voids an earlier one.

#include "FrontUI/access/catalogue/category_db.h"
#include "FrontUI/browsers/common_icon_view_rules.h"
#include "FrontUI/browsers/common_list_view.h"
#include "FrontUI/browsers/common_list_view_ctl.h"
#include "FrontUI/browsers/icon_list_view_blocks.h"
#include "FrontUI/browsers/pane_modes.h"
#include "FrontUI/browsers/worker_tickets.h"
#include "platform/appkit/drag_data.h"
#include "platform/appkit/fitted_text.h"
#include "platform/foundation/notifications.h"

#include <QAbstractTableModel>
#include <QImage>
#include <QStyledItemDelegate>

#include <atomic>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;

namespace velmora::browsers {

inline const QString kIconListFinishReadNotification =
    QStringLiteral("iconListViewCtl_FinishReadDataSource_Notification");
inline const QString kIconListAllCategoriesNotification =
    QStringLiteral("IconListViewCtl_AllCategories_Notification");
inline const QString kIconListStopPlayingNotification =
    QStringLiteral("IconListViewCtl_StopPlaying_Notification");
inline const QString& kCommonListTransferNotification = kListTransferNotification;

inline constexpr int kIconListRowHeight = 16;
inline constexpr int kIconListArtworkSide = 100;

struct AlbumEntry {
    access::AlbumStubPtr album;
    access::FileStubList tracks;
    bool musicOrVideo = true;
};

class iconListViewCtl;

// The album list's rows as the table's model, and as the rows the track list's table asks
// for its buttons, menu, drops and drags: column 0 is the artwork, a filler row holds no
// track.
class IconListModel : public QAbstractTableModel, public ListRows {
public:
    explicit IconListModel(iconListViewCtl* controller) : controller_(controller) {}
    access::CategoryDBPtr categoryDB() const override;
    access::FileStubPtr rowItemData(int row) const override;
    int getPlayingItemIndex(const QString& path) const override;
    int columnOf(const QString& identifier) const override;
    QString identifierAt(int column) const override;
    bool isRatingEnabled(int row) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // A header click: the tracks of each album sorted by the column.
    void sort(int column, Qt::SortOrder order) override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    QStringList mimeTypes() const override;
    // The drag items of the rows' tracks, with the file promise of a device's tracks; null
    // when only fillers are dragged.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    void reset() {
        beginResetModel();
        endResetModel();
    }

private:
    iconListViewCtl* controller_;
};

// The artwork block's cell: its slice of the album's picture, title and artist.
class iconCell : public QStyledItemDelegate {
public:
    iconCell(iconListViewCtl* controller, QObject* parent)
        : QStyledItemDelegate(parent), controller_(controller) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    iconListViewCtl* controller_;
};

// Text cells, with the line closing a block.
class listCell : public appkit::OneLineDelegate {
public:
    listCell(iconListViewCtl* controller, QObject* parent)
        : appkit::OneLineDelegate(parent), controller_(controller) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

protected:
    iconListViewCtl* controller_;
};

// The track list's rating stars, with the line closing a block; none for a filler row
// (value -1).
class levelCell : public RatingDelegate {
public:
    levelCell(iconListViewCtl* controller, QObject* parent)
        : RatingDelegate(parent), controller_(controller) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    iconListViewCtl* controller_;
};

// The track list's table over the album list's rows. The artwork column takes no hover,
// press or menu, and a filler row shows no play button and no menu.
class iconListTableView : public CommonListView {
public:
    iconListTableView(iconListViewCtl* controller, IconListModel* model, QWidget* parent);

    bool isValidRowToShowBtn(int row) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // The row without its slice of the artwork.
    QPixmap dragImageForRow(int row) override;

private:
    iconListViewCtl* controller_;
    int hoverColumn_ = -1;
};

class iconListViewCtl : public PaneModeView {
public:
    iconListViewCtl();
    ~iconListViewCtl() override;
    iconListViewCtl(const iconListViewCtl&) = delete;
    iconListViewCtl& operator=(const iconListViewCtl&) = delete;

    QWidget* view() const override { return container_; }
    iconListTableView* tableView() const { return tableView_; }

    void setCategoryDB(const access::CategoryDBPtr& category) override {
        curCategoryDB_ = category;
    }
    access::CategoryDBPtr categoryDB() const { return curCategoryDB_; }
    void setViewKind(const QString& kind) { viewKind_ = kind; }
    QString viewKind() const override { return viewKind_; }
    void setCommonArtist(const QString& artist) { CommonArtist_ = artist; }
    QString CommonArtist() const { return CommonArtist_; }
    // A null value shows a search of the category's filter.
    void setValueOfViewKind(const QString& value) { valueOfViewKind_ = value; }
    void setGroup(const QString& kind, const QString& value, const QString& artist) override {
        viewKind_ = kind;
        valueOfViewKind_ = value;
        CommonArtist_ = artist;
    }
    QString valueOfViewKind() const { return valueOfViewKind_; }

    void showCategory();
    // The pane's refresh: the category loaded again when forced, then the group shown.
    void reload(bool force) override;
    // As reload(YES), except once after an edit made without a search: the rows stay.
    void refresh() override;
    void deselectAll() override;
    void keyDownSeletedCategory() override;
    // Empties the list (the device is gone).
    void nilLoading() override;
    QString headingText() const;
    QString backButtonTitle() const;
    // The keys of the shown columns after "artwork".
    const QStringList& columnKeys() const { return columns_; }
    bool isPreparing() const { return preparing_; }
    int runningWorkers() const { return tickets_.running(); }

    const AlbumBlocks& blocks() const { return blocks_; }
    const std::vector<AlbumEntry>& arrForShow() const { return arrForShow_; }
    // The row's track; null for a filler row.
    access::FileStubPtr rowItemData(int row) const;
    const AlbumEntry* albumOfRow(int row) const;
    bool isValidRow(int row) const { return rowItemData(row) != nullptr; }
    QVariant cellValue(const QString& key, int row) const;
    bool isEditable(const QString& key, int row) const;
    // Shows an edit of the cell and has it written back to the item's source off the main
    // thread; NO for a filler or fixed cell.
    bool setCellValue(const QString& key, int row, const QVariant& value);
    bool bNeedRefreshAfterEdit() const { return bNeedRefreshAfterEdit_; }
    void setBNeedRefreshAfterEdit(bool need) { bNeedRefreshAfterEdit_ = need; }
    // The picture of the album: its artwork or the default cover; decoded once.
    QImage albumPicture(int album) const;

    // Sorts the tracks of every album by the column (1 on; 0, the artwork, does nothing);
    // the albums keep their order, and later preparations are sorted the same way.
    void sortByColumn(int column, Qt::SortOrder order);

    void updatePlayButtonStatus(const QString& path, bool playing) override;
    // The row of the track whose file is the path (cached paths only); -1 for none.
    int getPlayingItemIndex(const QString& path) const;

    QVariantList makeDragData() const;
    QVariantList makeDragData(const QList<int>& rows) const;
    QMimeData* makeDragMimeData(const QList<int>& rows) const;
    // The promise of a drag of the rows: requests to the folder it is dropped in.
    appkit::PromiseHandler promiseHandler(const QList<int>& rows) const;
    // The same for drag items already made.
    appkit::PromiseHandler promiseFor(const QVariantList& sources) const;
    QList<int> selectedRows() const;

    void rightMenu_transfer();
    void rightMenu_delete();
    void handleButtonClick();
    // Recounts the visible rows (the view was resized).
    void relayout();

private:
    void setColumns(const QStringList& keys);
    void refreshInterFace(std::vector<AlbumEntry> entries);
    void finishDelete();

    QWidget* container_;
    QPushButton* btnAll_;
    QLabel* txfCategoryName_;
    iconListTableView* tableView_;
    IconListModel* model_;
    access::CategoryDBPtr curCategoryDB_;
    QString viewKind_;
    QString valueOfViewKind_;
    QString CommonArtist_;
    QString playFile_;
    bool isPlaying_ = false;
    QStringList columns_;
    SortKeys sortKeys_;
    std::vector<AlbumEntry> arrForShow_;
    AlbumBlocks blocks_;
    mutable std::vector<QImage> pictures_;
    QImage defaultMusic_;
    QImage defaultMovie_;
    bool preparing_ = false;
    bool deleting_ = false;
    bool bNeedRefreshAfterEdit_ = true;
    WorkerTickets tickets_;
};

} // namespace velmora::browsers
