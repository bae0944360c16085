/*
 * Builds the folder pane and keeps its parts in step. A horizontal splitter holds a fixed-width
 * category sidebar on the left. On the right, a vertical splitter puts the search bar, the folder
 * message and a stack of list and thumbnail views above a hidden player preview. The pane owns the
 * three part controllers and the optional player, and hands one search field to both views.
 * Switching modes carries the current folder and a single selected row from one view to the other.
 * Notifications drive mode changes, playing, pausing and hiding the preview. The zoom slider sets
 * the thumbnail cell size and is saved in user defaults.
 */
#include "FrontUI/folders/folder_view_ctl.h"

#include "FrontUI/folders/folder_category.h"
#include "FrontUI/folders/folder_listview.h"
#include "FrontUI/folders/folder_thumbnails.h"

#include "FrontUI/access/shared_data.h"
#include "FrontUI/player/my_player_ctl.h"
#include "FrontUI/player/play_slider_bar.h"

#include "platform/foundation/alerts.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/user_defaults.h"
#include <QPushButton>

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velmora::folders {

using foundation::localizedString;
using foundation::NotificationCenter;

FolderViewCtl::FolderViewCtl(bool withPlayer)
    : view_(new QWidget), ctlFolderCategory_(std::make_unique<FolderCategoryCtl>()),
      ctlFolderListView_(std::make_unique<FolderListviewCtl>()),
      ctlFolderIconView_(std::make_unique<TNIKImageBrowserViewCtl>()) {
    view_->setObjectName(QStringLiteral("FolderView"));
    auto* layout = new QVBoxLayout(view_);
    layout->setContentsMargins(0, 0, 0, 0);
    viewSplit_ = new QSplitter(Qt::Horizontal, view_);
    viewSplit_->setObjectName(QStringLiteral("viewSplit"));
    layout->addWidget(viewSplit_);

    auto* viewLeft = new QWidget;
    viewLeft->setObjectName(QStringLiteral("viewLeft"));
    auto* leftLayout = new QVBoxLayout(viewLeft);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(ctlFolderCategory_->view());
    // The sidebar keeps a fixed 142 pixels, so only the right side takes part in resizing.
    viewLeft->setFixedWidth(142);
    viewSplit_->addWidget(viewLeft);

    contentSplit_ = new QSplitter(Qt::Vertical);
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(2);
    auto* bar = new QHBoxLayout;
    search_ = new QLineEdit(content);
    search_->setObjectName(QStringLiteral("ctlSearchField"));
    search_->setPlaceholderText(localizedString(QStringLiteral("Search")));
    search_->setClearButtonEnabled(true);
    slider_ = new QSlider(Qt::Horizontal, content);
    slider_->setObjectName(QStringLiteral("slider"));
    slider_->setRange(0, 100);
    slider_->setMaximumWidth(120);
    slider_->hide();
    bar->addStretch();
    bar->addWidget(slider_);
    bar->addWidget(search_);
    contentLayout->addLayout(bar);
    viewRight_ = new QStackedWidget(content);
    viewRight_->setObjectName(QStringLiteral("viewRight"));
    viewRight_->addWidget(ctlFolderListView_->view());
    viewRight_->addWidget(ctlFolderIconView_->view());
    ctlFolderListView_->view()->setObjectName(QStringLiteral("viewList"));
    ctlFolderIconView_->view()->setObjectName(QStringLiteral("viewIcon"));
    // The list's word on the folder shown (gone, unreadable, odd names) is for both views.
    contentLayout->addWidget(ctlFolderListView_->folderMessage());
    contentLayout->addWidget(viewRight_);
    contentSplit_->addWidget(content);
    viewPreview_ = new QWidget;
    viewPreview_->setObjectName(QStringLiteral("viewPreview"));
    contentSplit_->addWidget(viewPreview_);
    // The content area can never be collapsed, even when the preview below it takes room.
    contentSplit_->setCollapsible(0, false);
    viewSplit_->addWidget(contentSplit_);
    viewSplit_->setStretchFactor(0, 0);
    viewSplit_->setStretchFactor(1, 1);
    viewSplit_->setChildrenCollapsible(false);
    // The oversized second value makes the right side take whatever width remains after the
    // 142-pixel sidebar.
    viewSplit_->setSizes({142, 100000});
    // The preview stays hidden until a video plays (see setViewPlayRect).
    viewPreview_->hide();

    ctlFolderListView_->setSearchField(search_);
    ctlFolderIconView_->setSearchField(search_);
    // Only the list controller reacts to typing here, which matches what applySearchField does.
    QObject::connect(search_, &QLineEdit::textChanged, search_,
                     [this] { ctlFolderListView_->searchFieldChanged(); });
    QObject::connect(slider_, &QSlider::valueChanged, slider_,
                     [this](int value) { zoomSliderDidChange(value / 100.0); });
    // Tells the thumbnails which file the list is playing, so both views know the playing media.
    ctlFolderListView_->setPlayingPathListener([this](const QString& path) {
        ctlFolderIconView_->dataSource().setPathOfPlayingMedia(path);
    });

    if (withPlayer) {
        ctlPlayer_ = player::MyPlayerCtl::create();
        ctlPlayer_->createPlayerOnView(viewPreview_);
        ctlFolderListView_->setPlayer(ctlPlayer_.get());
        ctlFolderIconView_->setPlayer(ctlPlayer_.get());
    }
    // Must run after the player is created, because the playing-status observer is registered only
    // when ctlPlayer_ exists.
    listenNotification();
    // Applies the stored zoom to the thumbnail cell size before the pane is first shown.
    setSliderBarToFolderIconView();
    isMediaPlaying_ = false;
}

FolderViewCtl::~FolderViewCtl() {
    // Removed first, so that no observer lambda capturing this can run during teardown.
    NotificationCenter::defaultCenter().removeObserver(this);
    // The parts take their views out of this one first.
    ctlFolderIconView_.reset();
    ctlFolderListView_.reset();
    ctlFolderCategory_.reset();
    // A view_ that has a parent is left for that parent to delete.
    if (!view_->parent())
        delete view_;
}

void FolderViewCtl::setMainWinCtl(widgets::MainWindowInterface* mainWindow) {
    mainWindow_ = mainWindow;
    ctlFolderListView_->setMainWinCtl(mainWindow);
    ctlFolderIconView_->setMainWinCtl(mainWindow);
}

QString FolderViewCtl::getCurDirectory() const {
    return ctlFolderListView_->curDirectory();
}

void FolderViewCtl::listenNotification() {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const auto tab = [](const foundation::Notification& note) {
        // A missing key reads as 0, which iconView and listView ignore.
        return note.userInfo.value(QStringLiteral("MacTabIndex")).toInt();
    };
    center.addObserver(this, widgets::kMacDisplayToIconViewNotification, nullptr,
                       [this, tab](const auto& note) { iconView(tab(note)); });
    center.addObserver(this, widgets::kMacDisplayToListViewNotification, nullptr,
                       [this, tab](const auto& note) { listView(tab(note)); });
    center.addObserver(this, kPlayItemNotification, nullptr, [this](const auto& note) {
        playItem(note.userInfo.value(QStringLiteral("path")).toString());
    });
    center.addObserver(this, kPauseItemNotification, nullptr, [this](const auto& note) {
        // The pause only acts when the notification names a path; clickPlay toggles the player's
        // state.
        if (ctlPlayer_ && note.userInfo.contains(QStringLiteral("path")))
            ctlPlayer_->clickPlay();
    });
    if (ctlPlayer_) {
        // Only status changes posted by this pane's own player are observed.
        center.addObserver(this, player::MyPlayerCtl_PlayingStatusChanged_Notification,
                           ctlPlayer_.get(), [this](const auto&) {
                               ctlFolderListView_->updatePlayButtonStatus(
                                   ctlPlayer_->playFilePath(), ctlPlayer_->isPlaying());
                           });
    }
    center.addObserver(this, access::MyPlayerCtl_StopButtonClick_Notification, nullptr,
                       [this](const foundation::Notification& note) {
                           // Stop clicks from any other player are ignored, which keeps this
                           // pane's preview open.
                           if (!ctlPlayer_ || note.object.identity() != ctlPlayer_.get())
                               return;
                           setViewPlayRect(false);
                           isMediaPlaying_ = false;
                       });
}

access::Player* FolderViewCtl::getMyPlayer() const {
    return ctlPlayer_.get();
}

void FolderViewCtl::setDisplay(int mode) {
    // Modes other than 0 and 1 change nothing.
    if (mode == 1) {
        viewRight_->setCurrentWidget(ctlFolderIconView_->view());
        slider_->show();
        ctlFolderIconView_->setShown(true);
        viewMode_ = QStringLiteral("IconView");
    } else if (mode == 0) {
        viewRight_->setCurrentWidget(ctlFolderListView_->view());
        slider_->hide();
        ctlFolderIconView_->setShown(false);
        viewMode_ = QStringLiteral("ListView");
    }
}

void FolderViewCtl::iconView(int macTabIndex) {
    if (macTabIndex != 1)
        return;
    // The list's selection before the search is applied again, which reloads it.
    const QList<int> rows = ctlFolderListView_->controlView()->selectedRows();
    viewMode_ = QStringLiteral("IconView");
    setSliderBarToFolderIconView();
    viewRight_->setCurrentWidget(ctlFolderIconView_->view());
    slider_->show();
    ctlFolderIconView_->setShown(true);
    // The thumbnails rescan whatever folder the list shows, since changes made while they were
    // hidden only moved their current folder.
    ctlFolderIconView_->folderLoadWithNewPath(ctlFolderListView_->curDirectory());
    applySearchField();
    // The grid's items come from a scan on a worker.
    if (rows.size() < 2) {
        if (!rows.isEmpty())
            ctlFolderIconView_->selectWhenScanned({rows.front()});
        viewRight_->update();
    } else {
        ctlFolderIconView_->selectWhenScanned({});
    }
}

void FolderViewCtl::listView(int macTabIndex) {
    if (macTabIndex != 1)
        return;
    viewMode_ = QStringLiteral("ListView");
    // The zoom is saved on leaving the thumbnails, so it persists across sessions.
    writeSliderBarSetting();
    // The thumbnails may have moved to another folder, so the list follows their folder.
    ctlFolderListView_->folderListViewLoadNewPath(ctlFolderIconView_->curDirectory());
    viewRight_->setCurrentWidget(ctlFolderListView_->view());
    slider_->hide();
    ctlFolderIconView_->setShown(false);
    applySearchField();
    const QList<int> selected = ctlFolderIconView_->controlView()->selectionIndexes();
    CommonFolderListView* list = ctlFolderListView_->controlView();
    // One grid index selects the list row with the same number as a whole row; several grid
    // indexes clear the list selection.
    if (selected.size() > 1) {
        list->clearSelection();
    } else if (selected.size() == 1) {
        const QModelIndex index = list->model()->index(selected.front(), 0);
        list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
    }
    viewRight_->update();
}

void FolderViewCtl::applySearchField() {
    ctlFolderListView_->searchFieldChanged();
}

void FolderViewCtl::folderLoadNewPath(const QString& path) {
    ctlFolderListView_->folderListViewLoadNewPath(path);
    ctlFolderIconView_->pathcontrolNewSettingAndCurDirectorySetting(path);
    // A hidden thumbnail view only records the path; its scan waits until iconView shows it.
    if (ctlFolderIconView_->isShown())
        ctlFolderIconView_->folderLoadWithNewPath(path);
    // A reload (after a transfer) still answers the search the field holds.
    if (!search_->text().trimmed().isEmpty())
        applySearchField();
}

void FolderViewCtl::reloadCurrentDirectory() {
    folderLoadNewPath(getCurDirectory());
}

void FolderViewCtl::selectRowByName(const QString& name) {
    ctlFolderCategory_->selectRowByName(name);
}

void FolderViewCtl::playItem(const QString& path) {
    const bool isCurrent = ctlPlayer_ && !path.isEmpty() && ctlPlayer_->playFilePath() == path;
    // The alert appears for an empty or vanished path, unless that path is the one playing now,
    // which may still be paused below.
    if ((path.isEmpty() || !QFileInfo::exists(path)) && !(isCurrent && ctlPlayer_->isPlaying())) {
        foundation::Alert alert;
        alert.messageText = localizedString(QStringLiteral("播放的文件已经不存在时的提醒。"));
        alert.defaultButton = localizedString(QStringLiteral("OK"));
        foundation::runModalAlert(alert);
        return;
    }
    if (!ctlPlayer_)
        return;
    // A second play request on the file that is playing acts as a pause.
    if (isCurrent && ctlPlayer_->isPlaying()) {
        ctlPlayer_->clickPlay();
        return;
    }
    ctlPlayer_->loadProbewickInBackground(
        path, [this, alive = QPointer<QWidget>(view_), path](bool loaded) {
            if (!alive || !loaded)
                return;
            ctlPlayer_->clickPlay();
            // Only video opens the preview area; audio keeps it hidden.
            isMediaPlaying_ = isVedioType(path);
            setViewPlayRect(isMediaPlaying_);
            ctlPlayer_->Update();
        });
}

void FolderViewCtl::setViewPlayRect(bool show) {
    if (!show) {
        // Nothing to do when the preview is already hidden with zero height.
        if (!viewPreview_->isVisible() && viewPreview_->height() == 0)
            return;
        // The height is remembered before hiding.
        currentPlayScreenHeight_ = viewPreview_->height();
        viewPreview_->hide();
        return;
    }
    // On first showing, the preview takes 300 pixels and the content keeps the rest. A total of
    // 800 gives {500, 300}; a total below 300 gives the content 0.
    if (viewPreview_->isHidden()) {
        viewPreview_->show();
        const int total = contentSplit_->height();
        contentSplit_->setSizes({std::max(0, total - 300), 300});
    }
    // The player is pointed at the preview area on every show, not only the first one.
    if (ctlPlayer_)
        ctlPlayer_->setLumenpaneFrame(viewPreview_);
}

bool FolderViewCtl::isFilePlaying(const QString& path) const {
    return ctlPlayer_ && !path.isEmpty() && ctlPlayer_->playFilePath() == path &&
           ctlPlayer_->isPlaying();
}

void FolderViewCtl::zoomSliderDidChange(double value) {
    // Maps 0..1 to a square side of 64..128, rounded. The default 0.4 gives 0.4*64+64+0.5 = 90.1,
    // so 90 pixels.
    const int side = static_cast<int>(value * 64 + 64 + 0.5);
    ctlFolderIconView_->controlView()->setCellSize(QSize(side, side));
}

void FolderViewCtl::setSliderBarToFolderIconView() {
    const QVariant stored =
        foundation::UserDefaults::standardUserDefaults().objectForKey(kFolderSliderValue);
    const double value = stored.isValid() ? stored.toDouble() : 0.4;
    // Blocks valueChanged, so the exact stored fraction, not the slider's rounded integer, is the
    // one applied on the next line.
    const QSignalBlocker silent(slider_);
    slider_->setValue(static_cast<int>(value * 100 + 0.5));
    zoomSliderDidChange(value);
}

void FolderViewCtl::writeSliderBarSetting() {
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    // Stored as a fraction: slider position 40 is saved as 0.4, the same form
    // setSliderBarToFolderIconView reads back.
    defaults.setObject(static_cast<float>(slider_->value() / 100.0), kFolderSliderValue);
    defaults.synchronize();
}

} // namespace velmora::folders
