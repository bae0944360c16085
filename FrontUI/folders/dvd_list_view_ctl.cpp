/*
 * Runs the DVD pane's drive list. It owns the data source and its model, shows the rows in a
 * trackable outline view, and speaks to the rest of the pane only by posting notifications. A
 * selection change starts a reading of the row's titles on a worker thread, whose result is stored
 * on the shared row and announced on the main thread. Reloads, whether asked for from outside or
 * set off by the file watcher, rebuild the list, keep the selection by row object and, after a
 * short delay, pick a row to show. Eject buttons clear the selection without starting a reading
 * and post the row to eject.
 */
#include "FrontUI/folders/dvd_list_view_ctl.h"

#include "FrontUI/access/shared_data.h"
#include "FrontUI/widgets/dialogs/loading_sheet.h"
#include "FrontUI/widgets/slice_manager.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <QTimer>

namespace velmora::folders {

namespace {

void post(const QString& name, const void* sender, const QVariantMap& userInfo = {}) {
    // The sender is passed as an untyped object, which the notification API takes as non-const.
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        name, foundation::NotificationObject(const_cast<void*>(sender)), userInfo);
}

bool mainWindowShown() {
    // True only while the shared dictionary names the main window as current; alerts and readings
    // are held back otherwise.
    return getGlobalDictionary().objectForKey(QStringLiteral("CurrentWindowState")).toString() ==
           QStringLiteral("MainWindow");
}

} // namespace

DVDListViewCtl::DVDListViewCtl(std::shared_ptr<DeviceDataSource> devDS, QObject* parent)
    : QObject(parent), dsDVDList_(std::make_unique<DVDListDatasource>(std::move(devDS))),
      view_(new TrackableOutlineView), model_(new DVDListModel(*dsDVDList_, view_)),
      discFolders_(new QFileSystemWatcher(this)), discFoldersSettled_(new QTimer(this)) {
    TrackableOutlineView* view = view_.data();
    view->setObjectName(QStringLiteral("DVDDriveListView"));
    view->setModel(model_);
    // The cell callback captures this, which is why the destructor clears it.
    view->cell()->willDisplayCell = [this](ImagePreviewCell& cell, const QModelIndex& index) {
        willDisplayCell(cell, index);
    };
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { outlineViewSelectionDidChange(); });
    connect(view, &QAbstractItemView::clicked, this, &DVDListViewCtl::handleItemClecked);
    connect(view, &TrackableOutlineView::infoButtonClicked, this, &DVDListViewCtl::eject);
    // A copy makes many changes in a row: the list is looked at once they stop.
    discFoldersSettled_->setSingleShot(true);
    discFoldersSettled_->setInterval(1000);
    connect(discFoldersSettled_, &QTimer::timeout, this,
            [this] { refreshViewAndlistViewReloadData(); });
    auto settle = [this] { discFoldersSettled_->start(); };
    connect(discFolders_, &QFileSystemWatcher::directoryChanged, this, settle);
    connect(discFolders_, &QFileSystemWatcher::fileChanged, this, settle);
    // The first load fills the list before the watcher is given its paths, because those paths
    // come from the list.
    dsDVDList_->loadData();
    model_->reload();
    watchDiscFolders();
}

DVDListViewCtl::~DVDListViewCtl() {
    *alive_ = false;
    // view_ is a QPointer, so it is null if the view was deleted already. A view that has a parent
    // is left to that parent to delete.
    if (!view_)
        return;
    view_->cell()->willDisplayCell = nullptr;
    if (!view_->parent())
        delete view_;
}

DVDRowPtr DVDListViewCtl::selectedRow() const {
    const QModelIndexList rows = view_->selectionModel()->selectedRows();
    // Only the first selected row is used.
    return rows.isEmpty() ? nullptr : model_->rowAt(rows.first());
}

int DVDListViewCtl::selectedIndex() const {
    const QModelIndexList rows = view_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void DVDListViewCtl::willDisplayCell(ImagePreviewCell& cell, const QModelIndex& index) const {
    const DVDRowPtr row = model_->rowAt(index);
    if (!row)
        return;
    // The icon is picked by row kind, with the "_Inversion" suffix, from the controll.png slice
    // sheet. Only driver rows lack the eject image.
    cell.setImage(widgets::IMSliceManager::defaultSliceManager().slice(
        row->kind + QStringLiteral("_Inversion"), QStringLiteral("controll.png")));
    cell.setHasEjectImage(row->kind != kNilDriverKind);
}

bool DVDListViewCtl::refreshView() {
    // The selection is kept by row object, not by position.
    const DVDRowPtr selected = selectedRow();
    // Blocking selection signals keeps the model reset and the reselection below from starting a
    // reading.
    const QSignalBlocker blocker(view_->selectionModel());
    dsDVDList_->loadData();
    model_->reload();
    // Because keepShownRows carries unchanged rows over as the same objects, the old pointer finds
    // its row again. A disc removed or replaced yields -1.
    const int index = selected ? dsDVDList_->indexOf(selected.get()) : -1;
    if (index >= 0)
        view_->selectionModel()->select(model_->index(index, 0),
                                        QItemSelectionModel::ClearAndSelect);
    watchDiscFolders();
    // True only when a row was selected and is gone; with nothing selected, the answer is false.
    return selected && index < 0;
}

void DVDListViewCtl::watchDiscFolders() {
    QStringList wanted;
    for (const DVDRowPtr& row : dsDVDList_->arrDVDList()) {
        // Only ISO volume rows are followed: their mount point, their video folder and each file
        // in that folder.
        if (row->kind != kISOVolumeKind)
            continue;
        const QString videoFolder = videoFolderOf(row->mountPoint);
        wanted << row->mountPoint;
        if (videoFolder.isEmpty())
            continue;
        wanted << videoFolder;
        for (const QString& name : QDir(videoFolder).entryList(QDir::Files))
            wanted << videoFolder + QLatin1Char('/') + name;
    }
    const QStringList watched = discFolders_->directories() + discFolders_->files();
    const auto notIn = [](const QStringList& paths, const QStringList& others) {
        QStringList left;
        for (const QString& path : paths)
            if (!others.contains(path))
                left << path;
        return left;
    };
    // Only the difference is applied, so no path is added twice, and the paths of rows that are
    // gone are dropped.
    if (const QStringList gone = notIn(watched, wanted); !gone.isEmpty())
        discFolders_->removePaths(gone);
    if (const QStringList added = notIn(wanted, watched); !added.isEmpty())
        discFolders_->addPaths(added);
}

void DVDListViewCtl::refreshViewAndlistViewReloadData() {
    const bool shownGone = refreshView();
    // Away from the main window nothing is read, but a disc that went is shown no more.
    if (!mainWindowShown()) {
        if (shownGone)
            post(DVDListViewCtl_ChangeToDefalutInsertDVDTips_Notification, this);
        return;
    }
    // Calls made during the 500 ms wait collapse into a single listViewReloadData.
    if (reloadPending_)
        return;
    reloadPending_ = true;
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(500, this, [this, alive] {
        // Nothing is touched once the controller and its alive_ pointer are gone.
        if (alive.expired())
            return;
        reloadPending_ = false;
        listViewReloadData();
    });
}

void DVDListViewCtl::listViewReloadData() {
    const int index = dsDVDList_->shouldExpandItemIndex();
    if (index < 0) {
        // No row left: what was shown belongs to a disc that has gone.
        post(DVDListViewCtl_ChangeToDefalutInsertDVDTips_Notification, this);
        return;
    }
    // Selecting a different row lets the selection signal start the reading; only when the row is
    // already selected is the reading started here. Example: with rows [driver, ISO] and row 1
    // selected, row 1 is read directly; with nothing selected, row 1 is selected first.
    if (index != selectedIndex()) {
        view_->selectionModel()->select(model_->index(index, 0),
                                        QItemSelectionModel::ClearAndSelect);
        return;
    }
    threadReadDVDTitles(dsDVDList_->arrDVDList()[static_cast<std::size_t>(index)]);
}

void DVDListViewCtl::outlineViewSelectionDidChange() {
    // eject sets this flag around clearSelection, whose selection signal arrives here at once and
    // must not start a reading.
    if (view_->isEjectClick()) {
        view_->setIsEjectClick(false);
        return;
    }
    if (const DVDRowPtr row = selectedRow())
        threadReadDVDTitles(row);
}

void DVDListViewCtl::threadReadDVDTitles(const DVDRowPtr& row) {
    if (row->kind == kNilDriverKind) {
        post(DVDListViewCtl_ChangeToDefalutInsertDVDTips_Notification, this);
        return;
    }
    if (row->ejecting)
        return;
    post(DVDListViewCtl_ChangeToDefalutPlayerInterface_Notification, this);
    // One reading per row: its end reports to whoever selected the row meanwhile.
    if (row->reading)
        return;
    // Titles already read are announced at once, without a new reading.
    if (!row->data.isEmpty()) {
        post(DVDListViewCtl_SelectedMountPointFinishReadDVDTitleNotification, this);
        return;
    }
    row->reading = true;
    ++readingsStarted_;
    loadingSheet();
    std::weak_ptr<bool> alive = alive_;
    // The reader and the mount point are copied, so the thread reads neither the member nor the
    // row's fields, which the main thread may change.
    const auto read = reader;
    const QString mountPoint = row->mountPoint;
    // The capture holds the row, so the row outlives a reload that drops it from the list.
    foundation::Thread::detach([this, alive, read, mountPoint, row](foundation::Thread&) {
        auto reading = std::make_shared<DVDReading>(read(mountPoint));
        foundation::performOnMainThread(
            [this, alive, row, reading] {
                row->reading = false;
                // A row whose eject was asked for during the reading keeps no titles. The row's
                // fields are updated even after the controller is gone, but nothing is posted
                // then.
                if (reading->items && !row->ejecting)
                    row->data = *reading->items;
                row->encrypted = reading->encrypted;
                if (alive.expired())
                    return;
                post(DVDListViewCtl_SelectedMountPointFinishReadDVDTitleNotification, this);
            },
            false);
    });
}

void DVDListViewCtl::handleItemClecked(const QModelIndex& index) {
    const DVDRowPtr row = model_->rowAt(index);
    // Alerts only for a drive holding a disc it cannot play, and only while the main window is
    // shown.
    if (!row || row->validMedia != kInValideDVD || !mainWindowShown())
        return;
    foundation::Alert alert;
    alert.messageText = foundation::localizedString(QStringLiteral("Not a valid DVD"));
    alert.defaultButton = QStringLiteral("OK");
    foundation::runModalAlert(alert);
}

void DVDListViewCtl::eject(int row) {
    foundation::logMessage(QStringLiteral("eject"));
    // Out-of-range rows are ignored. Listeners get a copy of the row, taken at the time of the
    // click, under "dic" and its index under "ejectRow".
    if (row < 0 || row >= static_cast<int>(dsDVDList_->arrDVDList().size()))
        return;
    view_->setIsEjectClick(true);
    view_->clearSelection();
    view_->setIsEjectClick(false);
    const DVDRowPtr& target = dsDVDList_->arrDVDList()[static_cast<std::size_t>(row)];
    post(DVDListViewCtl_EjectNotification, this,
         {{QStringLiteral("dic"), target->toMap()}, {QStringLiteral("ejectRow"), row}});
}

void DVDListViewCtl::loadingSheet() {
    // No sheet is shown while the list is hidden; the reading goes on without one.
    if (!view_->isVisible())
        return;
    auto sheet = widgets::LoadingSheetWinCtl::create();
    sheet->setMessage(foundation::localizedString(QStringLiteral("正在读取DVD内容，请稍候")));
    // The sheet is attached to the window that holds the list.
    sheet->withParentWindow(view_->window());
}

} // namespace velmora::folders
