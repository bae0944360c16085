/*
 * Runs the device pane: it follows category changes and finished transfers through the default
 * notification center, and swaps the sidebar, list and observers when the device changes.
 * deviceChanged and nilLoading both remove the add-playlist observer registered on the old device
 * before the sidebar lets go of it. afterCategoryShown then sets the main window's tab, segment
 * buttons and search field, refreshes the shown view and announces the new category. afterTransfer
 * reloads whichever side the first transfer destination names.
 */
#include "FrontUI/browsers/device_view_ctl.h"

#include "FrontUI/access/shared_data.h"
#include "FrontUI/player/my_player_ctl.h"
#include "FrontUI/player/play_slider_bar.h"

#include "FrontUI/transfer/transfer_request.h"
#include "platform/foundation/user_defaults.h"
#include <QPushButton>

namespace velmora::browsers {

namespace {

foundation::NotificationCenter& center() {
    return foundation::NotificationCenter::defaultCenter();
}

} // namespace

DeviceViewCtl::DeviceViewCtl()
    : SourcePaneCtl(false, QStringLiteral("DeviceView")),
      grids_(std::make_unique<PaneGrids>(*this)) {
    center().addObserver(
        this, kDeviceCategoryChangedNotification, nullptr,
        [this](const foundation::Notification& n) {
            // The change is synced to the other side unless the notification carries
            // "SyncCategoryToiTunes" at all, whatever its value.
            categoryChanged(
                n.userInfo.value(QStringLiteral("CategoryDB")).value<access::CategoryDBPtr>(),
                !n.userInfo.contains(QStringLiteral("SyncCategoryToiTunes")));
        });
    center().addObserver(this, kAfterTransferNotifyToDevice, nullptr,
                         [this](const foundation::Notification& n) { afterTransfer(n); });
}

DeviceViewCtl::~DeviceViewCtl() {
    // The grids give their widgets back to be deleted with them, while the pane still stands.
    grids_.reset();
}

void DeviceViewCtl::deviceChanged(const access::DeviceDBPtr& device) {
    // The same device again changes nothing. A null device leaves the pane emptied after the
    // sidebar reload.
    if (device && device == sourceDB())
        return;
    if (const access::DeviceDBPtr old = sourceDB())
        center().removeObserver(this, QString::fromLatin1(access::kDeviceDBAddPlaylistNotification),
                                old.get());
    curCategoryDB_.reset();
    listCtl_->setCategoryDB(nullptr);
    listCtl_->dataSource()->reloadData();
    sidebar_->setDeviceDB(device);
    sidebar_->reloadDataToView();
    if (!device)
        return;
    sidebar_->reload();
    // The observer is tied to this device object as sender, so another device's playlist additions
    // are not heard.
    center().addObserver(this, QString::fromLatin1(access::kDeviceDBAddPlaylistNotification),
                         device.get(), [this](const auto&) {
                             if (const access::DeviceDBPtr source = sourceDB())
                                 source->reloadCategoryList();
                             sidebar_->reloadDataToView();
                         });
}

void DeviceViewCtl::nilLoading() {
    // Every grid lets go of the device's items, shown or not (the album list kept a gone
    // device's tracks and artwork); a sheet still open closes.
    ctlPlayer_->forceStop();
    for (PaneModeView* v : modeViews_)
        if (v)
            v->nilLoading();
    listCtl_->nilLoading();
    curCategoryDB_.reset();
    if (const access::DeviceDBPtr old = sourceDB())
        center().removeObserver(this, QString::fromLatin1(access::kDeviceDBAddPlaylistNotification),
                                old.get());
    sidebar_->setDeviceDB(nullptr);
    sidebar_->reloadDataToView();
}

void DeviceViewCtl::changeBackToCategory(access::CategoryDBPtr category) {
    if (!category)
        return;
    foundation::Notification note{kDeviceCategoryChangedNotification,
                                  sidebar_,
                                  {{QStringLiteral("CategoryDB"), QVariant::fromValue(category)},
                                   {QStringLiteral("SyncCategoryToiTunes"), false}}};
    // PostNow delivers the change before the sidebar is touched. The sidebar row is then selected
    // with its selection signals blocked, so the selection does not post a second change.
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        note, foundation::PostingStyle::PostNow);
    // The row of that very category: playlists share a kind.
    QSignalBlocker block(sidebar_->outlineView()->selectionModel());
    sidebar_->selectCategory(category);
}

void DeviceViewCtl::setEnableSegmentButton(bool listEnable, bool iconEnable) {
    if (mainWinCtl_)
        mainWinCtl_->setEnableDeviceSegmentButton(listEnable, iconEnable);
}

void DeviceViewCtl::updateToMacTabViewMode(const access::CategoryDBPtr& previous) {
    if (!previous || !mainWinCtl_)
        return;
    GlobalDictionary& global = getGlobalDictionary();
    QString last = global.objectForKey(QStringLiteral("lastMacTabViewMode")).toString();
    // The first time, the remembered tab defaults to the iTunes tab and is stored.
    if (last.isEmpty()) {
        last = QString::fromLatin1(widgets::kiTunesTab);
        global.setObject(last, QStringLiteral("lastMacTabViewMode"));
    }
    // Photos switch the main window to the folder tab. Leaving photos restores the remembered tab,
    // unless "DVDTabViewClickCaused" is set.
    if (curCategoryDB_ && curCategoryDB_->categoryKind() == QLatin1String("Photos"))
        mainWinCtl_->updateTabViewTo(QString::fromLatin1(widgets::kFolderTab), false);
    else if (previous->categoryKind() == QLatin1String("Photos") &&
             !global.objectForKey(QStringLiteral("DVDTabViewClickCaused")).isValid())
        mainWinCtl_->updateTabViewTo(last, true);
}

void DeviceViewCtl::afterCategoryShown(const access::CategoryDBPtr& previous,
                                       const access::CategoryDBPtr& category, bool syncToOther) {
    if (mainWinCtl_)
        mainWinCtl_->setCdbBeforeChangeToPhoto(
            category->categoryKind() == QLatin1String("Photos") ? previous : nullptr);
    updateToMacTabViewMode(previous);
    // The flag is removed right after use, so it affects only one category switch.
    getGlobalDictionary().removeObjectForKey(QStringLiteral("DVDTabViewClickCaused"));
    const QString kind = category->categoryKind();
    showCategory(category);
    // The device view mode is 0 for the list and 1 for any other view.
    int deviceMode = curViewIndex_ == kListMode ? 0 : 1;
    // Photos allow only the icon view, Books only the list view, and other kinds both.
    if (kind == QLatin1String("Photos"))
        setEnableSegmentButton(false, true);
    else if (kind == QLatin1String("Books"))
        setEnableSegmentButton(true, false);
    else
        setEnableSegmentButton(true, true);
    if (kind != QLatin1String("Photos")) {
        // The flag keeps the search-field update from refreshing the view; the view refreshes once
        // just below.
        bNotRefreshCurrentViewBySearchFieldChanged_ = true;
        updateSearchFieldAndHideSameCheckBoxStatus();
        bNotRefreshCurrentViewBySearchFieldChanged_ = false;
    }
    refreshCurrentView(nullptr);
    if (mainWinCtl_)
        mainWinCtl_->setDeviceViewMode(deviceMode);
    announceCategory(kDeviceCategoryDidChangedNotification, category, syncToOther);
}

void DeviceViewCtl::afterTransfer(const foundation::Notification& notification) {
    const QVariantList refresh = transferDestinations(notification);
    if (refresh.isEmpty())
        return;
    // The first destination's type decides. Device and photo targets reload the device's
    // categories, Mac targets reload the folder pane, and iTunes targets, or any target while
    // hiding duplicates, only deselect.
    const QString type = refresh.first().toMap().value(QStringLiteral("type")).toString();
    if (type == QLatin1String("Device") || type == QLatin1String("Photos")) {
        if (const access::DeviceDBPtr device = sourceDB()) {
            device->setNeedReloadCategoryArray(refresh);
            refreshCurrentView(&notification);
        }
    } else if (type == QLatin1String("Mac")) {
        deselectAll();
        if (folderPane_) {
            // The folder pane shows the copied files in whichever view it has.
            const QString folder = folderPane_->getCurDirectory();
            if (folderPane_->viewMode().value_or(QString()) == QLatin1String("ListView"))
                folderPane_->folderLoadNewPath(folder);
            else
                folderPane_->reloadCurrentDirectory();
        }
    } else if (type == QLatin1String("iTunes") || hideSame()) {
        deselectAll();
    }
    rehideAfterTransfer();
}

} // namespace velmora::browsers
