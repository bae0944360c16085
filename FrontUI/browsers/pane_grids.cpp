/*
 * Builds a pane's four grid controllers, names their widgets after the pane's kind, hands each the
 * pane's callbacks and plugs them into the pane's modes. Every observer is added to the default
 * center with this object as observer and one controller as sender, so a play, stop or group
 * opening from another pane's grids never reaches this pane. The destructor removes all of them
 * with one call, then unplugs the views. setPaneLinks can later replace the one-sided links the
 * constructor installs.
 */
#include "FrontUI/browsers/pane_grids.h"

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/browsers/common_icon_view.h"
#include "FrontUI/browsers/common_icon_view_ctl.h"
#include "FrontUI/browsers/common_media_view_ctl.h"
#include "FrontUI/browsers/icon_list_view_ctl.h"
#include "FrontUI/browsers/photo_icon_view_ctl.h"
#include "FrontUI/browsers/source_pane_ctl.h"

#include <QDesktopServices>
#include <QStackedWidget>
#include <QUrl>

namespace velmora::browsers {

namespace {

foundation::NotificationCenter& center() {
    return foundation::NotificationCenter::defaultCenter();
}

} // namespace

PaneGrids::PaneGrids(SourcePaneCtl& pane)
    : pane_(pane), icons_(std::make_unique<CommonIconViewCtl>()),
      albums_(std::make_unique<iconListViewCtl>()), media_(std::make_unique<CommonMediaViewCtl>()),
      photos_(std::make_unique<PhotoIconViewCtl>()) {
    // Both panes hold the same grids: the pane's kind tells their views apart in the UI map.
    const QString prefix = pane.paneKind();
    icons_->view()->setObjectName(prefix + QStringLiteral("IconGrid"));
    icons_->controlView()->setObjectName(prefix + QStringLiteral("IconBrowser"));
    albums_->view()->setObjectName(prefix + QStringLiteral("IconListView"));
    albums_->tableView()->setObjectName(prefix + QStringLiteral("IconListTable"));
    media_->view()->setObjectName(prefix + QStringLiteral("MediaView"));
    photos_->view()->setObjectName(prefix + QStringLiteral("PhotoView"));

    // Only the photo grid gets the playing check: openCell and isShowPlayItem use it to skip a
    // file the pane already plays.
    photos_->setIsFilePlaying([&pane](const QString& path) { return pane.isFilePlaying(path); });
    photos_->setOpenFile(
        [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });

    // Until the main window links the other pane, a grid knows its own side only.
    const bool library = pane.paneKind() == QLatin1String("iTunes");
    PaneLinks links;
    // The lambdas capture the pane by reference and ask it on each call, so a grid always sees the
    // pane's current category and source, not those at construction.
    auto category = [&pane] { return pane.getCategoryDB(); };
    auto source = [&pane] { return pane.sourceDB(); };
    (library ? links.iTunesCategory : links.deviceCategory) = category;
    (library ? links.iTunesDB : links.deviceDB) = source;
    // Read from the device manager on every call, so an unplugged device drops out of the list.
    links.devices = [] { return access::DeviceMgr::defaultDeviceMgr().deviceDBArray(); };
    setPaneLinks(links);

    pane.setModeView(kIconMode, icons_.get());
    pane.setModeView(kIconListMode, albums_.get());
    pane.setModeView(kMediaMode, media_.get());
    pane.setModeView(kPhotoMode, photos_.get());

    center().addObserver(
        this, kDeviceDisplayToIconListViewNotification, icons_.get(),
        [this](const foundation::Notification& n) { pane_.openGroup(n.userInfo); });
    // One handler for the media and photo plays: both carry the file under "pathOfMedia".
    const auto play = [this](const foundation::Notification& n) {
        pane_.playFile(n.userInfo.value(QStringLiteral("pathOfMedia")).toString());
    };
    media_->setPlayer([&pane] { return pane.getMyPlayer(); });
    center().addObserver(this, kMediaPlayItemNotification, media_.get(), play);
    // The media grid posts photo plays as well as media plays; both reach the same handler.
    center().addObserver(this, kPhotoPlayItemNotification, media_.get(), play);
    center().addObserver(this, kPhotoPlayItemNotification, photos_.get(), play);
    // The album table's buttons play and pause the pane's player, as the track list's do.
    pane.observeListPlays(this, albums_->tableView());
    // The album table's menu asks the main window what the track list's asks it.
    const ListViewHooks& listHooks = pane.listController()->view()->hooks();
    // Only these two hooks are taken from the track list's table; the album table's other hooks
    // stay as they are.
    ListViewHooks& hooks = albums_->tableView()->hooks();
    hooks.selectTabIndex = listHooks.selectTabIndex;
    hooks.deviceHasMovies = listHooks.deviceHasMovies;
    center().addObserver(this, kIconListStopPlayingNotification, albums_.get(),
                         [this](const auto&) { pane_.stopPlaying(); });
}

PaneGrids::~PaneGrids() {
    // Observers go first, so no notification posted during the teardown reaches a half-dismantled
    // pane.
    center().removeObserver(this);
    for (int mode : {kIconMode, kIconListMode, kMediaMode, kPhotoMode})
        pane_.setModeView(mode, nullptr);
}

// The album list is not handed the main window here.
void PaneGrids::setMainWinCtl(widgets::MainWindowInterface* mainWindow) {
    icons_->setMainWinCtl(mainWindow);
    media_->setMainWinCtl(mainWindow);
    photos_->setMainWinCtl(mainWindow);
}

// The album list gets no links; only the group, media and photo grids do.
void PaneGrids::setPaneLinks(const PaneLinks& links) {
    icons_->setPaneLinks(links);
    media_->setPaneLinks(links);
    photos_->setPaneLinks(links);
}

} // namespace velmora::browsers
