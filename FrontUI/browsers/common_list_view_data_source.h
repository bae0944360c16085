#pragma once

// The track list's rows: one snapshot of the category's shown list per reload, its cell
// values and edits (written back to the source), sorting in place, and the drag items of
// rows dragged out, with the file promise of a device's list.

#include "FrontUI/access/catalogue/category_db.h"
#include "FrontUI/browsers/list_columns.h"
#include "FrontUI/browsers/list_rows.h"

#include <QAbstractTableModel>
#include <QModelIndexList>
#include <QVariantList>

#include <vector>

Q_DECLARE_METATYPE(velmora::access::FileStubPtr)
Q_DECLARE_METATYPE(velmora::access::CategoryDBPtr)

namespace velmora::browsers {

class CommonListViewDataSource : public QAbstractTableModel, public ListRows {
    Q_OBJECT
public:
    explicit CommonListViewDataSource(QObject* parent = nullptr);

    void setCategoryDB(const access::CategoryDBPtr& category);
    access::CategoryDBPtr categoryDB() const override { return dbCategory_; }
    // Takes a new snapshot of the shown list, sorted by the keys clicked so far; the rows
    // change only here and in a sort.
    void reloadData();

    // Columns are added once and stay; the views hide the ones a kind does not use.
    bool addColumn(const QString& identifier);
    int columnOf(const QString& identifier) const override;
    QString identifierAt(int column) const override;
    const std::vector<QString>& columns() const { return columns_; }

    // Cells may be edited at all (the panes switch it off for photos and movies).
    void setEditable(bool editable) { bEditable_ = editable; }
    bool isEditable() const { return bEditable_; }
    bool canEdit(int row, const QString& identifier) const;
    // The rating cell takes clicks.
    bool isRatingEnabled(int row) const override;

    access::FileStubPtr rowItemData(int row) const override;
    const access::FileStubList& rows() const { return rows_; }
    QVariantMap makeOneDragItem(int row) const;
    QVariantList makeDragData(const std::vector<int>& rows) const;
    // The first row whose cached path is the path, or -1; never asks the source.
    int getPlayingItemIndex(const QString& path) const override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // The clicked column becomes the first key; the earlier ones stay behind it.
    void sort(int column, Qt::SortOrder order) override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

signals:
    // An edit was handed over to be written back; that took the window that many
    // milliseconds.
    void editWrittenBack(qint64 milliseconds);
    // Rows were dragged to a folder as a promise; the view deselects them.
    void promiseFulfilled();
    // The list was sorted; the view re-selects the remembered items.
    void sorted();

private:
    int rowOf(const access::FileStubPtr& item) const;

    access::CategoryDBPtr dbCategory_;
    access::FileStubList rows_;
    std::vector<QString> columns_;
    SortKeys sortKeys_;
    bool bEditable_ = true;
};

} // namespace velmora::browsers
