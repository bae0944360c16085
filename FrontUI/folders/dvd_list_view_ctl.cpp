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

#include <QTimer>

namespace velmora::folders {

namespace {

void post(const QString& name, const void* sender, const QVariantMap& userInfo = {}) {
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        name, foundation::NotificationObject(const_cast<void*>(sender)), userInfo);
}

bool mainWindowShown() {
    return getGlobalDictionary().objectForKey(QStringLiteral("CurrentWindowState")).toString() ==
           QStringLiteral("MainWindow");
}

} // namespace

DVDListViewCtl::DVDListViewCtl(std::shared_ptr<DeviceDataSource> devDS, QObject* parent)
    : QObject(parent), dsDVDList_(std::make_unique<DVDListDatasource>(std::move(devDS))),
      view_(new TrackableOutlineView), model_(new DVDListModel(*dsDVDList_, view_)) {
    TrackableOutlineView* view = view_.data();
    view->setObjectName(QStringLiteral("DVDDriveListView"));
    view->setModel(model_);
    view->cell()->willDisplayCell = [this](ImagePreviewCell& cell, const QModelIndex& index) {
        willDisplayCell(cell, index);
    };
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { outlineViewSelectionDidChange(); });
    connect(view, &QAbstractItemView::clicked, this, &DVDListViewCtl::handleItemClecked);
    connect(view, &TrackableOutlineView::infoButtonClicked, this, &DVDListViewCtl::eject);
    dsDVDList_->loadData();
    model_->reload();
}

DVDListViewCtl::~DVDListViewCtl() {
    *alive_ = false;
    if (!view_)
        return;
    view_->cell()->willDisplayCell = nullptr;
    if (!view_->parent())
        delete view_;
}

DVDRowPtr DVDListViewCtl::selectedRow() const {
    const QModelIndexList rows = view_->selectionModel()->selectedRows();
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
    cell.setImage(widgets::IMSliceManager::defaultSliceManager().slice(
        row->kind + QStringLiteral("_Inversion"), QStringLiteral("controll.png")));
    cell.setHasEjectImage(row->kind != kNilDriverKind);
}

void DVDListViewCtl::refreshView() {
    // The selection is kept by row object, not by position.
    const DVDRowPtr selected = selectedRow();
    const QSignalBlocker blocker(view_->selectionModel());
    dsDVDList_->loadData();
    model_->reload();
    const int index = selected ? dsDVDList_->indexOf(selected.get()) : -1;
    if (index >= 0)
        view_->selectionModel()->select(model_->index(index, 0),
                                        QItemSelectionModel::ClearAndSelect);
}

void DVDListViewCtl::refreshViewAndlistViewReloadData() {
    refreshView();
    if (!mainWindowShown() || reloadPending_)
        return;
    reloadPending_ = true;
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(500, this, [this, alive] {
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
    if (index != selectedIndex()) {
        view_->selectionModel()->select(model_->index(index, 0),
                                        QItemSelectionModel::ClearAndSelect);
        return;
    }
    threadReadDVDTitles(dsDVDList_->arrDVDList()[static_cast<std::size_t>(index)]);
}

void DVDListViewCtl::outlineViewSelectionDidChange() {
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
    if (!row->data.isEmpty()) {
        post(DVDListViewCtl_SelectedMountPointFinishReadDVDTitleNotification, this);
        return;
    }
    row->reading = true;
    ++readingsStarted_;
    loadingSheet();
    std::weak_ptr<bool> alive = alive_;
    const auto read = reader;
    const QString mountPoint = row->mountPoint;
    foundation::Thread::detach([this, alive, read, mountPoint, row](foundation::Thread&) {
        auto reading = std::make_shared<DVDReading>(read(mountPoint));
        foundation::performOnMainThread(
            [this, alive, row, reading] {
                row->reading = false;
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
    if (!row || row->validMedia != kInValideDVD || !mainWindowShown())
        return;
    foundation::Alert alert;
    alert.messageText = foundation::localizedString(QStringLiteral("Not a valid DVD"));
    alert.defaultButton = QStringLiteral("OK");
    foundation::runModalAlert(alert);
}

void DVDListViewCtl::eject(int row) {
    foundation::logMessage(QStringLiteral("eject"));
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
    if (!view_->isVisible())
        return;
    auto sheet = widgets::LoadingSheetWinCtl::create();
    sheet->setMessage(foundation::localizedString(QStringLiteral("正在读取DVD内容，请稍候")));
    sheet->withParentWindow(view_->window());
}

} // namespace velmora::folders
