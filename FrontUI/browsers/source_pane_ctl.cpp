/*
 * Builds one source pane: a category sidebar beside a right side that holds a search field, a
 * stack of views over a collapsible player area, and a cell-size slider. A category choice goes
 * through categoryChanged, which stops playback and the category workers, settles the category's
 * "ViewMode" user object and hands over to showCategory. There displayMode picks the track list or
 * one of the grid controllers plugged in with setModeView. Search text, view-mode notifications
 * and transfer notifications then filter or refresh whichever view curViewIndex_ names. Slider
 * positions and view modes are kept in user defaults, keyed by category kind and by whether the
 * pane shows the library or a device.
 */
#include "FrontUI/browsers/source_pane_ctl.h"

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/browsers/common_icon_view_ctl.h"
#include "FrontUI/browsers/icon_list_view_ctl.h"
#include "FrontUI/browsers/pane_grids.h"
#include "FrontUI/browsers/photo_icon_view_ctl.h"
#include "FrontUI/player/my_player_ctl.h"
#include "FrontUI/player/play_slider_bar.h"
#include "FrontUI/transfer/transfer_request.h"

#include "platform/foundation/alerts.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include <QPushButton>

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace velmora::browsers {

namespace {

// Used both as the sidebar's minimum width and, plus 18, as its starting share of the splitter.
constexpr int kSidebarWidth = 142;
// Bounds for the player's share of the list splitter's height; with a total of 1000 px the player
// stays between 260 and 570 px.
constexpr double kPlayerMin = 0.26;
constexpr double kPlayerMax = 0.57;
// How long the typing in the search field pauses before the view is filtered.
constexpr auto kSearchPause = std::chrono::milliseconds(200);

foundation::NotificationCenter& center() {
    return foundation::NotificationCenter::defaultCenter();
}

foundation::UserDefaults& defaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

// Key of the category user object that holds the view mode string ("ListView", "IconView",
// "IconListView" or "PhotoView").
const QString kViewMode = QStringLiteral("ViewMode");

} // namespace

// prefix_ goes into the user-defaults keys for view modes and is matched against the "viewKind" of
// the all-categories notification, so a library pane and a device pane keep separate settings.
SourcePaneCtl::SourcePaneCtl(bool library, const QString& objectName)
    : library_(library), prefix_(library ? QStringLiteral("iTunes") : QStringLiteral("Device")),
      view_(new QWidget) {
    view_->setObjectName(objectName);
    auto* outer = new QVBoxLayout(view_);
    outer->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, view_);
    splitter_->setObjectName(QStringLiteral("viewSplit"));
    outer->addWidget(splitter_);

    sidebar_ = library ? new iTunesCategoryCtl(splitter_) : new DeviceCategoryCtl(splitter_);
    sidebar_->outlineView()->setMinimumWidth(kSidebarWidth);
    splitter_->addWidget(sidebar_->outlineView());

    viewRight_ = new QWidget(splitter_);
    viewRight_->setObjectName(QStringLiteral("viewRight"));
    auto* right = new QVBoxLayout(viewRight_);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    auto* searchRow = new QHBoxLayout;
    searchRow->addStretch(1);
    searchField_ = new QLineEdit(viewRight_);
    searchField_->setObjectName(QStringLiteral("searchField"));
    searchField_->setClearButtonEnabled(true);
    searchField_->setMaximumWidth(220);
    // Stays disabled until updateSearchFieldAndHideSameCheckBoxStatus enables it for a shown
    // category.
    searchField_->setEnabled(false);
    searchMenu_ = new QMenu(QStringLiteral("Search Kind Menu"), searchField_);
    searchField_->addAction(searchMenu_->menuAction(), QLineEdit::LeadingPosition);
    QObject::connect(searchMenu_->menuAction(), &QAction::triggered, searchField_, [this] {
        searchMenu_->popup(searchField_->mapToGlobal(searchField_->rect().bottomLeft()));
    });
    // Each edit filters the category at once in searchFieldChanged, which restarts the single-shot
    // timer, so the view is rebuilt only once typing has paused for 200 ms.
    QObject::connect(searchField_, &QLineEdit::textChanged, this, [this] { searchFieldChanged(); });
    searchRefresh_ = new QTimer(this);
    searchRefresh_->setSingleShot(true);
    searchRefresh_->setInterval(kSearchPause);
    // The refreshed view puts the play state on its new rows itself.
    QObject::connect(searchRefresh_, &QTimer::timeout, this,
                     [this] { refreshCurrentView(nullptr); });
    searchRow->addWidget(searchField_);
    right->addLayout(searchRow);

    // The player area lies under whichever view is shown: a movie started from a grid is
    // seen, not only heard.
    listSplit_ = new QSplitter(Qt::Vertical, viewRight_);
    listSplit_->setObjectName(QStringLiteral("viewListAndPreview"));
    // The track list is always in the stack; grid views join it through setModeView and leave it
    // when they are replaced.
    stack_ = new QStackedWidget(listSplit_);
    listCtl_ = std::make_unique<CommonListViewCtl>(stack_);
    listCtl_->setDelegate(this);
    stack_->addWidget(listCtl_->view());
    listSplit_->addWidget(stack_);
    viewPlayer_ = new QWidget(listSplit_);
    viewPlayer_->setObjectName(QStringLiteral("viewPlayer"));
    listSplit_->addWidget(viewPlayer_);
    listSplit_->setCollapsible(0, false);
    right->addWidget(listSplit_, 1);

    sizeSlider_ = new QSlider(Qt::Horizontal, viewRight_);
    sizeSlider_->setObjectName(QStringLiteral("sizeSlider"));
    // Positions 0 to 1000 stand for a fraction of 0 to 1 of the extra cell size.
    sizeSlider_->setRange(0, 1000);
    sizeSlider_->setMaximumWidth(120);
    sizeSlider_->hide();
    // Cell side is fraction × 64 + 64, so position 400 gives 0.4 × 64 + 64 = 89.6. It goes to
    // every grid mode that has a view, and the fraction is saved for the current category's kind.
    QObject::connect(sizeSlider_, &QSlider::valueChanged, this, [this](int value) {
        const double v = value / 1000.0;
        for (int mode : {kIconMode, kPhotoMode, kMediaMode})
            if (modeViews_[std::size_t(mode)])
                modeViews_[std::size_t(mode)]->setCellSize(v * 64 + 64);
        if (curCategoryDB_) {
            defaults().setObject(float(v), QStringLiteral("%1_%2_IconView_sliderBar_value")
                                               .arg(curCategoryDB_->categoryKind(),
                                                    library_ ? QStringLiteral("iTunes")
                                                             : QStringLiteral("Deviece")));
            defaults().synchronize();
        }
    });
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(4, 2, 4, 2);
    bottom->addStretch(1);
    bottom->addWidget(sizeSlider_);
    right->addLayout(bottom);
    splitter_->addWidget(viewRight_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setCollapsible(0, false);
    splitter_->setSizes({kSidebarWidth + 18, 600});

    // The player area keeps between 26 % and 57 % of the list's height while it is open.
    QObject::connect(listSplit_, &QSplitter::splitterMoved, this, [this] {
        const QList<int> sizes = listSplit_->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        if (total <= 0 || sizes.value(1) == 0)
            return;
        const int player =
            std::clamp(sizes.value(1), int(total * kPlayerMin), int(total * kPlayerMax));
        if (player != sizes.value(1))
            listSplit_->setSizes({total - player, player});
    });

    ctlPlayer_ = player::MyPlayerCtl::create();
    ctlPlayer_->createPlayerOnView(viewPlayer_);
    // The player area starts collapsed; setViewPlayRect opens it when a video plays.
    listSplit_->setSizes({1, 0});

    observeListPlays(this, listCtl_->view());
    center().addObserver(this, player::MyPlayerCtl_PlayingStatusChanged_Notification,
                         ctlPlayer_.get(), [this](const auto&) { playStatusChanged(); });
    // The stop-button notification can come from any player, so only this pane's controller is
    // acted on.
    center().addObserver(this, widgets::MyPlayerCtl_StopButtonClick_Notification, nullptr,
                         [this](const foundation::Notification& n) {
                             if (n.object.identity() != ctlPlayer_->controller().identity())
                                 return;
                             setViewPlayRect(false);
                             isMediaPlaying_ = false;
                         });
    center().addObserver(this, kFileStubChangedNotification, nullptr,
                         [this](const foundation::Notification& n) { refreshCurrentView(&n); });
    // Select-all from the sidebar reaches the album list only while that list is visible.
    center().addObserver(this, kSelectedAllItemsNotification, sidebar_->outlineView(),
                         [this](const auto&) {
                             if (auto* albums = modeViews_[kIconListMode];
                                 albums && albums->view() && albums->view()->isVisible())
                                 albums->keyDownSeletedCategory();
                         });
    // Names starting with "MainWndCtl_Mac" reach only the library pane, other "MainWndCtl_" names
    // only the device pane, and names without that prefix reach both.
    for (const QString& n :
         {widgets::kDeviceDisplayToListViewNotification,
          widgets::kDeviceDisplayToIconViewNotification, widgets::kMacDisplayToListViewNotification,
          widgets::kMacDisplayToIconViewNotification, kIconListAllCategoriesNotification}) {
        const bool mine = n.startsWith(QStringLiteral("MainWndCtl_Mac")) == library_ ||
                          !n.startsWith(QStringLiteral("MainWndCtl_"));
        if (mine)
            center().addObserver(this, n, nullptr, [this](const foundation::Notification& note) {
                viewModeChanged(note);
            });
    }
    ListViewHooks& hooks = listCtl_->view()->hooks();
    // Tab index 1 is the answer when no main window is set.
    hooks.selectTabIndex = [this] { return mainWinCtl_ ? mainWinCtl_->getSelectTabIndex() : 1; };
    hooks.deviceHasMovies = [] {
        const access::DeviceDBPtr device = access::DeviceMgr::defaultDeviceMgr().curDeviceDB();
        return device && device->getCategoryDBFromCategoryKind(QStringLiteral("Movies"));
    };
    // The track list or the grid shown takes Ctrl+A; the album list took it from the key.
    sidebar_->outlineView()->setSelectAllInContent([this] {
        if (curViewIndex_ == kListMode)
            listCtl_->view()->keyDownSeletedCategory();
        else if (curViewIndex_ == kIconMode || curViewIndex_ == kMediaMode ||
                 curViewIndex_ == kPhotoMode)
            if (PaneModeView* grid = modeViews_[std::size_t(curViewIndex_)])
                grid->keyDownSeletedCategory();
    });
}

// Observers go first so no notification reaches a pane being torn down; view_ is deleted only if
// no window took it as a child, since a parent deletes it otherwise.
SourcePaneCtl::~SourcePaneCtl() {
    center().removeObserver(this);
    if (ctlPlayer_)
        ctlPlayer_->forceStop();
    if (!view_->parent())
        delete view_;
}

// --- Modes --------------------------------------------------------------------------------

void SourcePaneCtl::setModeView(int mode, PaneModeView* view) {
    // Out-of-range modes, the track-list mode and the keep mode have no slot and are ignored.
    if (mode < 0 || mode >= int(modeViews_.size()) || mode == kListMode || mode == kKeepMode)
        return;
    PaneModeView*& slot = modeViews_[std::size_t(mode)];
    // The widget given back leaves the stack: its controller may delete it from now on.
    if (slot && slot != view && slot->view()) {
        if (stack_->currentWidget() == slot->view()) {
            stack_->setCurrentWidget(listCtl_->view());
            curViewIndex_ = kListMode;
        }
        stack_->removeWidget(slot->view());
        slot->view()->setParent(nullptr);
    }
    slot = view;
    if (view && view->view())
        stack_->addWidget(view->view());
}

void SourcePaneCtl::setMainWinCtl(widgets::MainWindowInterface* mainWindow) {
    mainWinCtl_ = mainWindow;
    if (PaneGrids* g = grids())
        g->setMainWinCtl(mainWindow);
}

void SourcePaneCtl::setPaneLinks(const PaneLinks& links) {
    if (PaneGrids* g = grids())
        g->setPaneLinks(links);
}

PaneModeView* SourcePaneCtl::modeView(int mode) const {
    return mode >= 0 && mode < int(modeViews_.size()) ? modeViews_[std::size_t(mode)] : nullptr;
}

// The keep mode only ends a search-driven album list; any other value outside 0 to kMediaMode is
// ignored.
void SourcePaneCtl::setDisplayView(int mode) {
    if (mode == kKeepMode) {
        switchToIconListViewBySearch_ = false;
        return;
    }
    if (mode < 0 || mode > kMediaMode)
        return;
    curViewIndex_ = mode;
    if (mode != kIconListMode)
        switchToIconListViewBySearch_ = false;
    if (mode == kListMode) {
        stack_->setCurrentWidget(listCtl_->view());
    } else if (PaneModeView* v = modeViews_[std::size_t(mode)]; v && v->view()) {
        stack_->setCurrentWidget(v->view());
        if (mode == kIconListMode)
            v->deselectAll();
    } else {
        // No view plugged in for the mode yet: the track list stands in.
        stack_->setCurrentWidget(listCtl_->view());
    }
    // The slider shows only for the three grid modes, and the search field hides in photo mode.
    sizeSlider_->setVisible(mode == kIconMode || mode == kPhotoMode || mode == kMediaMode);
    searchField_->setVisible(mode != kPhotoMode);
}

// --- Playing ------------------------------------------------------------------------------

bool SourcePaneCtl::isFilePlaying(const QString& path) const {
    // True only for a non-empty path that equals the player's file while the player is playing.
    return !path.isEmpty() && ctlPlayer_ && ctlPlayer_->playFilePath() == path &&
           ctlPlayer_->isPlaying();
}

access::Player* SourcePaneCtl::getMyPlayer() const {
    return ctlPlayer_.get();
}

void SourcePaneCtl::forceStopPlaying() {
    if (ctlPlayer_)
        ctlPlayer_->forceStop();
}

void SourcePaneCtl::stopPlaying() {
    if (ctlPlayer_)
        ctlPlayer_->stop();
}

void SourcePaneCtl::pauseStatusSetting() {
    isMediaPlaying_ = false;
    setViewPlayRect(false);
}

// A device pane also re-lays out its photo grid with reload(false), which does not read the
// category again.
void SourcePaneCtl::reloadListAndIconViewData() {
    listCtl_->reloadDataToView();
    if (PaneGrids* paneGrids = grids()) {
        paneGrids->icons().refresh();
        if (!library_)
            paneGrids->photos().reload(false);
    }
}

QString SourcePaneCtl::getPlayingFile() const {
    return ctlPlayer_ && ctlPlayer_->isPlaying() ? ctlPlayer_->playFilePath() : QString();
}

// Compares the suffix case-insensitively, so "a.PDF" counts; a null path gives false.
bool SourcePaneCtl::isPDF(const QString& path) {
    return !path.isNull() &&
           QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
}

bool SourcePaneCtl::isEPub(const QString& path) {
    return !path.isNull() &&
           QFileInfo(path).suffix().compare(QLatin1String("epub"), Qt::CaseInsensitive) == 0;
}

// observer and list narrow the notifications to one list; a play message's "FileStub" goes to
// playItem.
void SourcePaneCtl::observeListPlays(const void* observer, const QObject* list) {
    center().addObserver(
        observer, kCommonListViewPlayItemNotification, list,
        [this](const foundation::Notification& n) {
            playItem(n.userInfo.value(QStringLiteral("FileStub")).value<access::FileStubPtr>());
        });
    center().addObserver(observer, kCommonListViewPauseItemNotification, list,
                         [this](const foundation::Notification& n) {
                             // Pausing toggles the player through clickPlay and does so only when
                             // the message carries a file.
                             if (n.userInfo.contains(QStringLiteral("FileStub")))
                                 ctlPlayer_->clickPlay();
                         });
}

void SourcePaneCtl::playItem(const access::FileStubPtr& item) {
    if (!item)
        return;
    playFile(item->filePath());
}

// The library pane unhides the player widget first. A missing file brings up a modal alert unless
// that same path is already playing. Files taken for PDF open in the desktop's viewer, EPUB files
// do nothing, and the rest load in the background.
void SourcePaneCtl::playFile(const QString& path) {
    if (library_)
        viewPlayer_->setHidden(false);
    const bool playingIt = ctlPlayer_->isPlaying() && ctlPlayer_->playFilePath() == path;
    if ((path.isEmpty() || !QFileInfo::exists(path)) && !playingIt) {
        foundation::Alert alert;
        alert.messageText =
            foundation::localizedString(QStringLiteral("播放的文件已经不存在时的提醒。"));
        alert.defaultButton = foundation::localizedString(QStringLiteral("OK"));
        foundation::runModalAlert(alert);
        return;
    }
    if (isPdfType(path)) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        return;
    }
    if (isEpubType(path))
        return;
    ctlPlayer_->loadProbewickInBackground(
        path, [this, alive = QPointer<QWidget>(view()), path](bool loaded) {
            if (!alive || !loaded)
                return;
            ctlPlayer_->clickPlay();
            isMediaPlaying_ = isVedioType(path);
            setViewPlayRect(isMediaPlaying_);
        });
}

// Ignores the path: clickPlay toggles whatever the player holds.
void SourcePaneCtl::pauseFile(const QString&) {
    ctlPlayer_->clickPlay();
}

// Only the track list and the album list show play buttons, so only they get the new state.
void SourcePaneCtl::playStatusChanged() {
    const QString path = ctlPlayer_->playFilePath();
    const bool playing = ctlPlayer_->isPlaying();
    listCtl_->updatePlayButtonStatus(path, playing);
    if (PaneModeView* albums = modeViews_[kIconListMode])
        albums->updatePlayButtonStatus(path, playing);
}

// Hiding remembers the player's height and gives the whole height to the list. Showing opens a
// collapsed area at 300 px within the bounds: a total of 400 allows 104 to 228, so the player gets
// 228 and the list 172; a total of 0 gives 300.
void SourcePaneCtl::setViewPlayRect(bool show) {
    QList<int> sizes = listSplit_->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    if (!show) {
        if (sizes.value(1) == 0)
            return;
        currentPlayScreenHeight_ = sizes.value(1);
        listSplit_->setSizes({total, 0});
        return;
    }
    if (sizes.value(1) == 0) {
        const int player =
            total > 0 ? std::clamp(300, int(total * kPlayerMin), int(total * kPlayerMax)) : 300;
        listSplit_->setSizes({std::max(total - player, 1), player});
    }
    ctlPlayer_->setLumenpaneFrame(viewPlayer_);
}

// --- Categories -----------------------------------------------------------------------------

QString SourcePaneCtl::viewKindWithUserDefaults(const QString& kind) const {
    // Reads key "<prefix>_<kind>_ViewMode_InDefault" of the "saveDataBeforeQuit" dictionary, for
    // example "Device_Music_ViewMode_InDefault", and returns an empty string when it is absent.
    const QVariantMap saved = defaults().dictionaryForKey(QStringLiteral("saveDataBeforeQuit"));
    const QVariant mode =
        saved.value(QStringLiteral("%1_%2_ViewMode_InDefault").arg(prefix_, kind));
    return mode.isValid() ? mode.toString() : QString();
}

void SourcePaneCtl::writeViewKindOfPlaylistByCategoryDB(const access::CategoryDBPtr& category) {
    // Only categories of kind "none" are written; the whole dictionary is read, changed and stored
    // back.
    if (!category || category->categoryKind() != QLatin1String("none"))
        return;
    QVariantMap saved = defaults().dictionaryForKey(QStringLiteral("saveDataBeforeQuit"));
    saved.insert(QStringLiteral("%1_%2_ViewMode_InDefault").arg(prefix_, category->categoryKind()),
                 category->userObjectForKey(kViewMode));
    defaults().setObject(saved, QStringLiteral("saveDataBeforeQuit"));
    defaults().synchronize();
}

// Order of choice: Books always list; then a stored mode; then Music as icons; then the main
// window's mode, where non-zero means icons and no main window means list.
QString SourcePaneCtl::defaultViewMode(const QString& kind) const {
    if (kind == QLatin1String("Books"))
        return QStringLiteral("ListView");
    const QString stored = viewKindWithUserDefaults(kind);
    if (!stored.isEmpty())
        return stored;
    if (kind == QLatin1String("Music"))
        return QStringLiteral("IconView");
    const int mode =
        mainWinCtl_ ? (library_ ? mainWinCtl_->getMacViewMode() : mainWinCtl_->getDeviceViewMode())
                    : 0;
    return mode != 0 ? QStringLiteral("IconView") : QStringLiteral("ListView");
}

// Falls back to 0.4 (cell side 89.6) when nothing is stored for the kind.
double SourcePaneCtl::storedSliderValue(const QString& kind) const {
    const QVariant v = defaults().objectForKey(
        QStringLiteral("%1_%2_IconView_sliderBar_value")
            .arg(kind, library_ ? QStringLiteral("iTunes") : QStringLiteral("Deviece")));
    return v.isValid() ? v.toDouble() : 0.4;
}

// Saves the outgoing category's slider position, then restores the incoming one with signals
// blocked, so valueChanged neither resizes every grid nor writes the value back. Only the grid for
// the incoming kind is resized; 0.4 becomes position 400, and the + 0.5 rounds.
void SourcePaneCtl::sliderHandover(const access::CategoryDBPtr& previous,
                                   const access::CategoryDBPtr& next) {
    const QString suffix = library_ ? QStringLiteral("iTunes") : QStringLiteral("Deviece");
    if (previous) {
        defaults().setObject(
            float(sizeSlider_->value() / 1000.0),
            QStringLiteral("%1_%2_IconView_sliderBar_value").arg(previous->categoryKind(), suffix));
        defaults().synchronize();
    }
    if (!next)
        return;
    const double value = storedSliderValue(next->categoryKind());
    QSignalBlocker block(sizeSlider_);
    sizeSlider_->setValue(int(value * 1000 + 0.5));
    const QString kind = next->categoryKind();
    const int mode = kind == QLatin1String("Movies")   ? kMediaMode
                     : kind == QLatin1String("Photos") ? kPhotoMode
                                                       : kIconMode;
    if (PaneModeView* grid = modeViews_[std::size_t(mode)])
        grid->setCellSize(value * 64 + 64);
}

// The selection is cleared and the player area hidden even when the category is null or unchanged.
void SourcePaneCtl::categoryChanged(const access::CategoryDBPtr& category, bool syncToOther) {
    listCtl_->view()->clearSelection();
    setViewPlayRect(false);
    if (!category || category == curCategoryDB_)
        return;
    // A pending search refresh must not land on the new category.
    searchRefresh_->stop();
    const access::CategoryDBPtr previous = curCategoryDB_;
    // Device panes drop the outgoing category's filter; the library pane keeps it.
    if (previous && !library_)
        previous->clearFilterString();
    ctlPlayer_->stop();
    isMediaPlaying_ = false;
    if (previous)
        previous->stopACSThread();
    category->stopACSThread();
    curCategoryDB_ = category;
    // A category without a view mode gets the default once, and later visits keep what is stored.
    if (!category->userObjectForKey(kViewMode).isValid())
        category->setUserObject(defaultViewMode(category->categoryKind()), kViewMode);
    afterCategoryShown(previous, category, syncToOther);
}

// A device pane's Photos always use the photo grid. Books, and any mode other than "IconView" or
// "IconListView" (so "PhotoView" in the library pane), give the track list. Movies give the media
// grid and the rest the icon grid; "IconListView" also maps to the icon grid here.
int SourcePaneCtl::displayMode(const access::CategoryDBPtr& category,
                               const QString& viewMode) const {
    const QString kind = category ? category->categoryKind() : QString();
    if (kind == QLatin1String("Photos") && !library_)
        return kPhotoMode;
    if (kind == QLatin1String("Books") ||
        (viewMode != QLatin1String("IconView") && viewMode != QLatin1String("IconListView")))
        return kListMode;
    return kind == QLatin1String("Movies") ? kMediaMode : kIconMode;
}

// Shows the category by its kind and "ViewMode"; answers through the list/icon control.
void SourcePaneCtl::showCategory(const access::CategoryDBPtr& category) {
    // category must not be null. Grid modes restore the kind's slider position without saving a
    // previous one.
    const int shown = displayMode(category, category->userObjectForKey(kViewMode).toString());
    if (shown != kListMode)
        sliderHandover(nullptr, category);
    // The track list takes the category when it is shown or when the chosen mode has no view
    // plugged in.
    if (shown == kListMode || !modeViews_[std::size_t(shown)]) {
        listCtl_->setCategoryDB(category);
    }
    if (PaneModeView* v = modeViews_[std::size_t(shown)])
        v->setCategoryDB(category);
    setDisplayView(shown);
}

// Segment 0 is the track list; any other segment shows the category as icons, or as photos in a
// device pane.
void SourcePaneCtl::setDisplaySegment(int segment) {
    setDisplayView(segment == 0 ? kListMode
                                : displayMode(curCategoryDB_, QStringLiteral("IconView")));
}

// Both callers check that the album view and the current category exist before calling.
void SourcePaneCtl::showAlbumList() {
    PaneModeView* albums = modeViews_[kIconListMode];
    curCategoryDB_->setUserObject(QStringLiteral("IconListView"), kViewMode);
    albums->setCategoryDB(curCategoryDB_);
    albums->updatePlayButtonStatus(ctlPlayer_->playFilePath(), ctlPlayer_->isPlaying());
    setDisplayView(kIconListMode);
}

void SourcePaneCtl::openGroup(const QVariantMap& group) {
    PaneModeView* albums = modeViews_[kIconListMode];
    if (!albums || !curCategoryDB_)
        return;
    albums->setGroup(group.value(QStringLiteral("groupKind")).toString(),
                     group.value(QStringLiteral("value")).toString(),
                     group.value(QStringLiteral("artist")).toString());
    // -1 means no group to select again on the way back to the grid.
    openedGroup_ = group.value(QStringLiteral("index"), -1).toInt();
    showAlbumList();
    refreshCurrentView(nullptr);
}

void SourcePaneCtl::viewModeChanged(const foundation::Notification& notification) {
    if (!curCategoryDB_)
        return;
    const QString name = notification.name;
    if (name.endsWith(QStringLiteral("DisplayToListViewNotification")) ||
        name.endsWith(QStringLiteral("DisplayToIconViewNotification"))) {
        // The library pane only refreshes for tabs other than 0.
        if (library_ && notification.userInfo.value(QStringLiteral("MacTabIndex")).toInt() != 0) {
            refreshCurrentView(nullptr);
            return;
        }
        const bool icon = name.endsWith(QStringLiteral("IconViewNotification"));
        curCategoryDB_->setUserObject(
            icon ? QStringLiteral("IconView") : QStringLiteral("ListView"), kViewMode);
        writeViewKindOfPlaylistByCategoryDB(curCategoryDB_);
        // Device Photos become "PhotoView" after the stored mode was written, and displayMode
        // shows them as photos either way.
        if (icon && curCategoryDB_->categoryKind() == QLatin1String("Photos") && !library_)
            curCategoryDB_->setUserObject(QStringLiteral("PhotoView"), kViewMode);
        showCategory(curCategoryDB_);
    } else if (name == kIconListAllCategoriesNotification) {
        // Only the pane whose prefix matches answers "back to all categories".
        if (notification.userInfo.value(QStringLiteral("viewKind")).toString() != prefix_)
            return;
        ctlPlayer_->stop();
        curCategoryDB_->setUserObject(QStringLiteral("IconView"), kViewMode);
        writeViewKindOfPlaylistByCategoryDB(curCategoryDB_);
        showCategory(curCategoryDB_);
        // The grid selects the group the user came from: a large grid keeps their place.
        if (PaneGrids* shown = grids(); shown && openedGroup_ >= 0)
            shown->icons().setbackToIconViewNeedSelectItem(openedGroup_);
        searchField_->clear();
    }
    // Every branch that gets here refreshes, including after showCategory.
    refreshCurrentView(nullptr);
}

// --- Search -------------------------------------------------------------------------------

QStringList SourcePaneCtl::currentCategorySearchFieldMenu(const QString& kind) const {
    // Kinds not listed get no entries, and resetSearchField then hides the menu button.
    if (kind == QLatin1String("Music"))
        return {"All", "Artist", "Album", "Composer", "Song"};
    if (kind == QLatin1String("Books"))
        return library_ ? QStringList{"All", "Name", "Author"}
                        : QStringList{"All", "Title", "Author"};
    if (kind == QLatin1String("TV Shows"))
        return {"All", "Show", "Title"};
    if (kind == QLatin1String("Podcasts") || kind == QLatin1String("iTunes U"))
        return {"All", "Author", "Title"};
    return {};
}

QStringList SourcePaneCtl::searchMenuTitles() const {
    QStringList titles;
    for (const QAction* action : searchMenu_->actions())
        titles.append(action->text());
    return titles;
}

void SourcePaneCtl::resetSearchField() {
    // Blocking signals keeps clear() from running searchFieldChanged while the menu is rebuilt.
    QSignalBlocker block(searchField_);
    searchField_->clear();
    searchMenu_->clear();
    const QStringList items = curCategoryDB_
                                  ? currentCategorySearchFieldMenu(curCategoryDB_->categoryKind())
                                  : QStringList{};
    QVariant stored = curCategoryDB_
                          ? curCategoryDB_->userObjectForKey(QStringLiteral("SearchFieldKind"))
                          : QVariant();
    // The category's stored "SearchFieldKind" is checked, "All" by default; "Artist" gives the
    // placeholder "Search Artist".
    const QString current = stored.isValid() ? stored.toString() : QStringLiteral("All");
    for (const QString& item : items) {
        QAction* action =
            searchMenu_->addAction(item, this, [this, item] { clickSearchKindMenu(item); });
        action->setCheckable(true);
        action->setChecked(item == current);
    }
    searchMenu_->menuAction()->setVisible(!items.isEmpty());
    searchField_->setPlaceholderText(current == QLatin1String("All")
                                         ? QStringLiteral("Search")
                                         : QStringLiteral("Search %1").arg(current));
    // The menu's button coming or going moves the placeholder, but an unchanged placeholder
    // repaints only where the button was: the rest kept the old text ("Sea Search").
    searchField_->update();
}

// Checks only the chosen entry, stores it on the category as filter property and menu choice, then
// filters again with the current text.
void SourcePaneCtl::clickSearchKindMenu(const QString& property) {
    for (QAction* action : searchMenu_->actions())
        action->setChecked(action->text() == property);
    if (curCategoryDB_) {
        curCategoryDB_->setFilterProperty(property);
        curCategoryDB_->setUserObject(property, QStringLiteral("SearchFieldKind"));
    }
    searchField_->setPlaceholderText(property == QLatin1String("All")
                                         ? QStringLiteral("Search")
                                         : QStringLiteral("Search %1").arg(property));
    searchFieldChanged();
}

void SourcePaneCtl::searchFieldChanged() {
    if (!curCategoryDB_)
        return;
    // The category worker is stopped before its filter changes.
    curCategoryDB_->stopACSThread();
    // Text of only spaces clears the filter.
    const QString text = searchField_->text().trimmed();
    if (text.isEmpty())
        curCategoryDB_->clearFilterString();
    else
        curCategoryDB_->setFilterString(text);
    // A search typed over the grid switches to the album list with an empty value and artist, so
    // every matching group shows. The flag records this so that clearing the text later returns to
    // the grid; an album list opened by hand stays.
    if (curViewIndex_ == kIconMode && !text.isEmpty() && modeViews_[kIconListMode]) {
        // A search from the grid lists every matching group of the grid's grouping.
        modeViews_[kIconListMode]->setGroup(modeViews_[kIconMode]->viewKind(), QString(),
                                            QString());
        openedGroup_ = -1;
        showAlbumList();
        switchToIconListViewBySearch_ = true;
    } else if (curViewIndex_ == kIconListMode && text.isEmpty() && switchToIconListViewBySearch_) {
        curCategoryDB_->setUserObject(QStringLiteral("IconView"), kViewMode);
        setDisplayView(kIconMode);
    }
    // The view refresh is left to the 200 ms timer, unless the flag says it must not be refreshed
    // at all.
    if (!bNotRefreshCurrentViewBySearchFieldChanged_)
        searchRefresh_->start();
}

// Clearing during the reset means the following searchFieldChanged drops the category's filter.
// Editing is off for Photos, and for Movies in a device pane.
void SourcePaneCtl::updateSearchFieldAndHideSameCheckBoxStatus() {
    searchField_->setEnabled(true);
    resetSearchField();
    searchFieldChanged();
    const QString kind = curCategoryDB_ ? curCategoryDB_->categoryKind() : QString();
    listCtl_->setViewCanBeEditable(kind != QLatin1String("Photos") &&
                                   (library_ || kind != QLatin1String("Movies")));
    bool hidden = kind == QLatin1String("Photos") && !library_;
    // The library pane hides the field only when the stored tab view mode is "DVDTab".
    if (library_)
        hidden =
            defaults().stringForKey(QStringLiteral("MacTabViewMode")) == QLatin1String("DVDTab");
    searchField_->setVisible(!hidden && curViewIndex_ != kPhotoMode);
}

// --- Refresh ------------------------------------------------------------------------------

bool SourcePaneCtl::observesSource(const foundation::Notification& notification) const {
    // Only notifications whose object is a file stub from this pane's source device count.
    const access::DeviceDBPtr source = sourceDB();
    if (!source)
        return false;
    if (const auto* item = notification.object.as<access::FileStub>())
        return item->deviceID() == source->deviceID();
    return false;
}

// Every category except "none" and "Books" is marked to reload when next read.
void SourcePaneCtl::reloadAllLibrary() {
    const access::DeviceDBPtr source = sourceDB();
    if (!source)
        return;
    for (const access::CategoryDBPtr& category : source->arrCategory())
        if (category->categoryKind() != QLatin1String("none") &&
            category->categoryKind() != QLatin1String("Books"))
            category->setNeedReload();
}

// A null notification always refreshes. An ended transfer reloads the source's category list,
// keeps the sidebar's selection and marks categories for reload; any other notification refreshes
// only for files of this source.
void SourcePaneCtl::refreshCurrentView(const foundation::Notification* notification) {
    if (notification) {
        const bool transferEnd =
            notification->name == QString::fromLatin1(transfer::kTransferOverNotification) ||
            (!library_ && notification->name == kAfterTransferNotifyToDevice);
        if (transferEnd) {
            if (const access::DeviceDBPtr source = sourceDB()) {
                source->reloadCategoryList();
                sidebar_->reloadDataToViewWithSelectedRow(curCategoryDB_);
                reloadAllLibrary();
            }
        } else if (!observesSource(*notification)) {
            return;
        }
    }
    if (!curCategoryDB_)
        return;
    switch (curViewIndex_) {
    case kListMode:
        listCtl_->reloadDataToView();
        break;
    case kIconMode:
    case kPhotoMode:
    case kMediaMode:
    case kIconListMode:
        if (PaneModeView* v = modeViews_[std::size_t(curViewIndex_)]) {
            // The photo grid reload(false)s where the other grids refresh, and a mode without a
            // view falls back to the track list.
            if (curViewIndex_ == kPhotoMode)
                v->reload(false);
            else
                v->refresh();
        } else
            listCtl_->reloadDataToView();
        break;
    default:
        break;
    }
}

bool SourcePaneCtl::hideSame() {
    return defaults().boolForKey(QStringLiteral("DupContsBtn"));
}

// The category kind goes to the other pane except for kind "none". An empty mirror with hide-same
// on fires the main window's refresh timer.
void SourcePaneCtl::announceCategory(const QString& notificationName,
                                     const access::CategoryDBPtr& category, bool toOtherPane) {
    if (toOtherPane && category->categoryKind() != QLatin1String("none"))
        center().postNotificationName(notificationName,
                                      std::make_shared<QString>(category->categoryKind()));
    if (category->isMirrorEmpty() && hideSame() && mainWinCtl_)
        mainWinCtl_->fireRefreshTimer();
}

// Returns the notification's refresh-data list, which is empty when the key is absent.
QVariantList SourcePaneCtl::transferDestinations(const foundation::Notification& notification) {
    listCtl_->view()->updateTrackingArea();
    return notification.userInfo.value(QString::fromLatin1(transfer::kRefreshData)).toList();
}

// Does nothing unless hide-same is on; otherwise the category is marked to hide duplicates again
// and the refresh timer fires.
void SourcePaneCtl::rehideAfterTransfer() {
    if (!hideSame())
        return;
    if (curCategoryDB_)
        curCategoryDB_->setNeedReHideSame();
    if (mainWinCtl_)
        mainWinCtl_->fireRefreshTimer();
}

// Only the track list and the album list are cleared; the other grids keep their selection.
void SourcePaneCtl::deselectAll() {
    listCtl_->view()->clearSelection();
    if (PaneModeView* albums = modeViews_[kIconListMode])
        albums->deselectAll();
}

} // namespace velmora::browsers
