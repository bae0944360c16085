#pragma once

// The track list's controller: the column set of each kind (added once, then hidden or
// shown), their stored layout, reloads and deletes on worker threads behind the waiting
// sheet, the context-menu commands and the play button state.

#include "FrontUI/browsers/common_list_view.h"
#include "FrontUI/browsers/pane_modes.h"
#include "FrontUI/browsers/worker_tickets.h"
#include "platform/foundation/notifications.h"

#include <QString>
#include <QVariantMap>

namespace velmora::browsers {

inline const QString kReloadFinishedNotification =
    QStringLiteral("CommonListViewCtl_ReloadFinished_Notification");
inline const QString kDeleteFinishedNotification =
    QStringLiteral("CommonListViewCtl_DeleteFinished_Notification");
inline const QString kListTransferNotification =
    QStringLiteral("CommonListViewCtl_Transfer_Notification");

class CommonListViewCtl {
public:
    explicit CommonListViewCtl(QWidget* parent = nullptr);
    ~CommonListViewCtl();
    CommonListViewCtl(const CommonListViewCtl&) = delete;
    CommonListViewCtl& operator=(const CommonListViewCtl&) = delete;

    CommonListView* view() const { return viewList_; }
    CommonListViewDataSource* dataSource() const { return viewList_->dataSource(); }
    void setDelegate(PaneHost* delegate);

    void setCategoryDB(const access::CategoryDBPtr& category);
    access::CategoryDBPtr categoryDB() const { return dataSource()->categoryDB(); }
    void reloadDataToView();
    // Empties the list at once and closes any sheet (the source went away).
    void nilLoading();

    // Columns.
    void addColumn(const QString& identifier, const QString& size);
    void addColumns(const QStringList& identifiersAndSizes);
    void setColumnsVisible(const QStringList& identifiersAndSizes);
    void setColumnsFixProperties();
    int visibleTableColumnCount() const;
    bool isColumnHidden(const QString& identifier) const;
    void updateTableColumn();
    void saveListViewSettings(const QString& kind);
    void loadListViewSettings(const QString& kind);
    // The layout dictionary of the visible columns, and applying one.
    QVariantMap dictionaryForAutosavingLayout() const;
    void adjustLayoutForAutosavedDictionary(const QVariantMap& layout);

    QString currentCategoryName() const { return currentCategoryName_; }
    void setViewCanBeEditable(bool editable) { dataSource()->setEditable(editable); }

    // Context menu.
    void rightMenu_transfer();
    // Confirms, then deletes the rows selected now on a worker thread.
    void rightMenu_delete();
    void rightMenu_check(bool checked);
    // The confirmation (tests give their own); YES deletes.
    void setConfirmDelete(std::function<bool(int count)> confirm) { confirm_ = std::move(confirm); }
    bool isDeleting() const { return deleting_; }

    void updatePlayButtonStatus(const QString& path, bool isPlaying);
    void refreshPlayButton();
    QVariantList makeDragData() const;
    bool isValidRow(int row) const { return row >= 0; }

private:
    void afterReloadDataToViewThread();
    void showReloadedRows(bool keepCurrentCell);
    void finishDelete();
    void applyColumnSet(const QString& kind);
    void selectRemembered();

    CommonListView* viewList_;
    PaneHost* delegate_ = nullptr;
    QString currentCategoryName_;
    QString layoutKind_;
    bool applyingLayout_ = false;
    bool deleting_ = false;
    std::function<bool(int)> confirm_;
    WorkerTickets tickets_;
};

} // namespace velmora::browsers
