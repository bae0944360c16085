#pragma once
// The DVD pane's drive list: rows from the data source in a trackable tree view, the reading
// of a selected disc's titles on a worker thread, and the eject buttons.

#include "FrontUI/folders/dvd_list_datasource.h"
#include "FrontUI/folders/dvd_title_reader.h"
#include "FrontUI/folders/trackable_outline_view.h"

#include <QObject>
#include <QPointer>

class QFileSystemWatcher;
class QTimer;

#include <functional>
#include <memory>

namespace velmora::folders {

inline const QString DVDListViewCtl_ChangeToDefalutInsertDVDTips_Notification =
    QStringLiteral("DVDListViewCtl_ChangeToDefalutInsertDVDTips_Notification");
inline const QString DVDListViewCtl_ChangeToDefalutPlayerInterface_Notification =
    QStringLiteral("DVDListViewCtl_ChangeToDefalutPlayerInterface_Notification");
inline const QString DVDListViewCtl_SelectedMountPointFinishReadDVDTitleNotification =
    QStringLiteral("DVDListViewCtl_SelectedMountPointFinishReadDVDTitleNotification");
inline const QString DVDListViewCtl_EjectNotification =
    QStringLiteral("DVDListViewCtl_EjectNotification");

class DVDListViewCtl : public QObject {
    Q_OBJECT
public:
    explicit DVDListViewCtl(std::shared_ptr<DeviceDataSource> devDS = {},
                            QObject* parent = nullptr);
    ~DVDListViewCtl() override;

    TrackableOutlineView* outlineView() const { return view_; }
    DVDListDatasource& dsDVDList() { return *dsDVDList_; }
    DVDListModel& model() { return *model_; }
    // The selected row, or null.
    DVDRowPtr selectedRow() const;
    int selectedIndex() const;

    // Answers whether the selected row has gone.
    bool refreshView();
    void refreshViewAndlistViewReloadData();
    void listViewReloadData();
    // What a reading does; tests replace it.
    std::function<DVDReading(const QString& mountPoint)> reader = readDVDDataForItemView;
    // Starts the reading of a row unless one is under way (its end is reported then).
    void threadReadDVDTitles(const DVDRowPtr& row);
    void handleItemClecked(const QModelIndex& index);
    void eject(int row);
    void loadingSheet();
    // Readings started so far (tests).
    int readingsStarted() const { return readingsStarted_; }

private:
    void outlineViewSelectionDidChange();
    void willDisplayCell(ImagePreviewCell& cell, const QModelIndex& index) const;
    // Follows the disc folders listed, so that one still being copied in is looked at again.
    void watchDiscFolders();

    std::unique_ptr<DVDListDatasource> dsDVDList_;
    QPointer<TrackableOutlineView> view_;
    DVDListModel* model_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int readingsStarted_ = 0;
    bool reloadPending_ = false;
    QFileSystemWatcher* discFolders_;
    QTimer* discFoldersSettled_;
};

} // namespace velmora::folders
