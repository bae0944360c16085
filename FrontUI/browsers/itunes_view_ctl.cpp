/*
 * Runs the library pane. The constructor makes one catalogue source whose three identifiers are
 * all the library's ID, gives it to the sidebar, and subscribes to category changes and transfer
 * ends. Showing a category sets the segment buttons and updates the search field without letting
 * that update refresh on its own. It then redraws the current view and the play button, and
 * announces the category. A finished transfer refreshes the library when it was the target or when
 * identical items are hidden, and is then passed on to the device pane.
 */
#include "FrontUI/browsers/itunes_view_ctl.h"

#include "FrontUI/access/notification_posting.h"
#include "FrontUI/access/operations/dispatch.h"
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

iTunesViewCtl::iTunesViewCtl()
    : SourcePaneCtl(true, QStringLiteral("iTunesView")),
      library_db_(access::DeviceDB::create(QString::fromLatin1(access::kLibraryDeviceID),
                                           QString::fromLatin1(access::kLibraryDeviceID),
                                           QString::fromLatin1(access::kLibraryDeviceID))),
      grids_(std::make_unique<PaneGrids>(*this)) {
    sidebar_->setDeviceDB(library_db_);
    center().addObserver(
        this, kiTunesCategoryChangedNotification, nullptr,
        [this](const foundation::Notification& n) {
            categoryChanged(
                n.userInfo.value(QStringLiteral("CategoryDB")).value<access::CategoryDBPtr>(),
                true);
        });
    center().addObserver(this, QString::fromLatin1(transfer::kTransferOverNotification), nullptr,
                         [this](const foundation::Notification& n) { afterTransfer(n); });
}

iTunesViewCtl::~iTunesViewCtl() {
    // The grids give their widgets back to be deleted with them, while the pane still stands.
    grids_.reset();
}

void iTunesViewCtl::iTunesDeviceDBGetCategory() {
    // The sidebar reload and the playlist observer happen on the first call only, so a later call
    // cannot register a second observer.
    if (isiTunesDBLoaded_)
        return;
    sidebar_->reload();
    // Only playlist additions posted by the library's own source reload the sidebar.
    center().addObserver(this, QString::fromLatin1(access::kDeviceDBAddPlaylistNotification),
                         library_db_.get(), [this](const auto&) { sidebar_->reloadDataToView(); });
    isiTunesDBLoaded_ = true;
}

void iTunesViewCtl::setEnableSegmentButton(bool listEnable, bool iconEnable) {
    if (mainWinCtl_)
        mainWinCtl_->setEnableiTunesSegmentButton(listEnable, iconEnable);
}

void iTunesViewCtl::afterCategoryShown(const access::CategoryDBPtr&,
                                       const access::CategoryDBPtr& category, bool) {
    const QString kind = category->categoryKind();
    showCategory(category);
    // With no main window, the pane counts as being on the library tab.
    const bool iTunesTab = !mainWinCtl_ || mainWinCtl_->getMacTab() == 0;
    // Books allows list mode only, and only on the library tab; outside that tab a Books category
    // leaves the buttons as they are.
    if (kind == QLatin1String("Books")) {
        if (iTunesTab)
            setEnableSegmentButton(true, false);
    } else {
        setEnableSegmentButton(true, true);
    }
    // 0 means list mode and 1 means any other view; the value is sent to the main window only on
    // the library tab.
    const int macMode = curViewIndex_ == kListMode ? 0 : 1;
    // The flag is raised only around the search-field update so the update does not refresh the
    // view itself; the explicit refresh follows it.
    bNotRefreshCurrentViewBySearchFieldChanged_ = true;
    updateSearchFieldAndHideSameCheckBoxStatus();
    bNotRefreshCurrentViewBySearchFieldChanged_ = false;
    refreshCurrentView(nullptr);
    if (iTunesTab && mainWinCtl_)
        mainWinCtl_->setMacViewMode(macMode);
    listCtl_->updatePlayButtonStatus(ctlPlayer_->playFilePath(), ctlPlayer_->isPlaying());
    announceCategory(kiTunesCategoryDidChangedNotification, category, true);
}

void iTunesViewCtl::afterTransfer(const foundation::Notification& notification) {
    // With no destinations nothing is refreshed, and the device pane is not told.
    const QVariantList refresh = transferDestinations(notification);
    if (refresh.isEmpty())
        return;
    // Only the first destination's type decides whether the library reloads.
    const QString type = refresh.first().toMap().value(QStringLiteral("type")).toString();
    if (type == QLatin1String("iTunes") || hideSame()) {
        library_db_->setNeedReloadCategoryArray(refresh);
        refreshCurrentView(&notification);
    }
    // A transfer to a device clears the library's selection.
    if (type == QLatin1String("Device"))
        deselectAll();
    rehideAfterTransfer();
    postNotificationOnMainThreadWithName(center(), kAfterTransferNotifyToDevice, this,
                                         notification.userInfo);
}

} // namespace velmora::browsers
