/*
 * Builds and drives the disc pane: a drive list on the left of a splitter and, on the right, a
 * stack whose page 0 is a waiting picture and page 1 is the player page. The player page holds the
 * disc name, a scrolling column of title tiles, a message line, the player and the audio and
 * subtitle pop-ups. Most work is started by notifications: a finished read of the selected row
 * puts its title records up as tiles, a tile click fills the pop-ups, a tile's play request loads
 * its title set in the player, and workspace mount events refresh the list. Delayed and worker
 * callbacks check a weak copy of alive_ before touching the controller. tiles_ owns the tile
 * controllers, while itemViewCtl_ only points at the current one and is cleared with them.
 */
#include "FrontUI/folders/dvd_view_ctl.h"

#include "FrontUI/folders/dvd_item_view.h"
#include "FrontUI/folders/dvd_list_view_ctl.h"

#include "FrontUI/access/player_registry.h"
#include "FrontUI/player/my_player_ctl.h"
#include "FrontUI/player/play_slider_bar.h"
#include "FrontUI/widgets/dialogs/loading_sheet.h"
#include "FrontUI/widgets/main_window_interface.h"
#include "FrontUI/widgets/slice_manager.h"
#include "platform/appkit/fitted_text.h"
#include "platform/appkit/shown_text.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"
#include "platform/media/media_info.h"
#include "platform/volumes/workspace.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora::folders {

namespace {

// Vertical space between tiles; pitch() adds it to the tile height.
constexpr double kTileGap = 5.0;
// The share of the pane's width the drive list may be dragged to.
constexpr double kDriveListMostShare = 0.3;
const QString& kTabChanged = widgets::kMacTabViewDidChangedToDVDNotification;

// Distance from one tile's top to the next; tile i sits at y = i × pitch().
int pitch() {
    return DVDItemView::kHeight + static_cast<int>(kTileGap);
}

// Refills a pop-up with the box's signals blocked. Each item's data is the id at the same
// position, or 0 where ids runs short; selected is applied only when it is a valid position,
// otherwise the box stays on its first item.
void fillPopUp(QComboBox* popUp, const QVariantList& names, const QVariantList& ids, int selected) {
    const QSignalBlocker blocker(popUp);
    popUp->clear();
    QStringList texts;
    for (const QVariant& name : names)
        texts << appkit::oneLine(name.toString());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // Two streams of one name (a film's track and its commentary) go by their number too.
        const QString text = texts.count(texts.at(i)) > 1
                                 ? texts.at(i) + QStringLiteral(" (%1)").arg(i + 1)
                                 : texts.at(i);
        popUp->addItem(text, i < ids.size() ? ids.at(i).toInt() : 0);
    }
    if (selected >= 0 && selected < popUp->count())
        popUp->setCurrentIndex(selected);
}

} // namespace

// view_ owns every widget made here through parenting; the destructor deletes it only when no
// other widget has taken it as a child.
DVDViewCtl::DVDViewCtl(std::shared_ptr<DeviceDataSource> devDS)
    : view_(new QWidget), DVDList_(std::make_unique<DVDListViewCtl>(std::move(devDS))) {
    view_->setObjectName(QStringLiteral("DVDView"));
    auto* outer = new QHBoxLayout(view_);
    outer->setContentsMargins(0, 0, 0, 0);
    splitView_ = new QSplitter(Qt::Horizontal, view_);
    splitView_->setObjectName(QStringLiteral("splitView"));
    outer->addWidget(splitView_);
    splitView_->addWidget(DVDList_->outlineView());
    // The drive list may be narrowed to a sliver but never collapsed away.
    splitView_->setChildrenCollapsible(false);
    // Paired with the non-collapsible splitter, a width of 1 lets the list shrink almost to
    // nothing while keeping it present.
    DVDList_->outlineView()->setMinimumWidth(1);
    DVDList_->outlineView()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    rightView_ = new QWidget;
    rightView_->setObjectName(QStringLiteral("rightView"));
    splitView_->addWidget(rightView_);
    splitView_->setStretchFactor(0, 0);
    splitView_->setStretchFactor(1, 1);
    // Starting widths of the drive list and the right pane.
    splitView_->setSizes({220, 580});
    // Only a drag is limited: a resize of the window leaves the drive list as it is.
    QObject::connect(splitView_, &QSplitter::splitterMoved, view_, [this] { limitDriveList(); });
    // Page 0 is the waiting picture and page 1 the player page, in the order they are added;
    // showInterface and showsPlayerInterface rely on these indexes.
    auto* pages = new QStackedLayout(rightView_);

    waitingImage_ = new QLabel;
    waitingImage_->setObjectName(QStringLiteral("waitingImage"));
    waitingImage_->setAlignment(Qt::AlignCenter);
    // The picture is centred in whatever room there is; it must not widen the window.
    waitingImage_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    const QImage waiting = widgets::IMSliceManager::defaultSliceManager().slice(
        QStringLiteral("BKG_DVD_waiting"), QStringLiteral("controll.png"));
    // A missing slice leaves the label without a picture.
    if (!waiting.isNull())
        waitingImage_->setPixmap(QPixmap::fromImage(waiting));
    pages->addWidget(waitingImage_);

    auto* playerPage = new QWidget;
    playerPage->setObjectName(QStringLiteral("playerInterface"));
    auto* column = new QVBoxLayout(playerPage);
    // The disc's name, cut where the pane is too narrow for it.
    txtfMountPointName_ = new appkit::ElidedLabel(playerPage);
    txtfMountPointName_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    txtfMountPointName_->setObjectName(QStringLiteral("txtfMountPointName"));
    column->addWidget(txtfMountPointName_);
    scroller_ = new QScrollArea(playerPage);
    scroller_->setObjectName(QStringLiteral("_scorller"));
    // Not widget-resizable: sizeContent sets the content's size itself, to the viewport width and
    // the tiles' total height.
    scroller_->setWidgetResizable(false);
    scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewDVDContent_ = new DVDContentView;
    scroller_->setWidget(viewDVDContent_);
    column->addWidget(scroller_, 1);
    message_ = new QLabel(playerPage);
    message_->setObjectName(QStringLiteral("dvdMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->hide();
    column->addWidget(message_);
    playerHost_ = new QWidget(playerPage);
    playerHost_->setObjectName(QStringLiteral("view"));
    playerHost_->setMinimumHeight(180);
    // Until a title plays there is nothing to show there but a black box; the tiles take the room.
    playerHost_->hide();
    column->addWidget(playerHost_);
    auto* popUps = new QHBoxLayout;
    pptbtnLanguage_ = new QComboBox(playerPage);
    pptbtnLanguage_->setObjectName(QStringLiteral("pptbtnLanguage"));
    pptbtnTitle_ = new QComboBox(playerPage);
    pptbtnTitle_->setObjectName(QStringLiteral("pptbtnTitle"));
    // The lists are filled after the pane is first shown: each is as wide as its longest name.
    pptbtnLanguage_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    pptbtnTitle_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    popUps->addWidget(pptbtnLanguage_);
    popUps->addWidget(pptbtnTitle_);
    popUps->addStretch(1);
    column->addLayout(popUps);
    pages->addWidget(playerPage);
    // activated is emitted only on a user's choice, not on fillPopUp's setCurrentIndex, so the
    // player hears only of choices made by hand.
    QObject::connect(pptbtnLanguage_, &QComboBox::activated, view_,
                     [this](int position) { changeAudio(position); });
    QObject::connect(pptbtnTitle_, &QComboBox::activated, view_,
                     [this](int position) { changeTitle(position); });

    // The player is made after its host widget exists, since it is created on that widget.
    pvCtl_ = player::MyPlayerCtl::create();
    pvCtl_->createPlayerOnView(playerHost_);
    pvCtl_->removeStopButton();
    // Observers are registered once every widget they touch exists.
    observe();
    defalultInterface();
}

DVDViewCtl::~DVDViewCtl() {
    *alive_ = false;
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    volumes::workspaceNotificationCenter().removeObserver(this);
    tiles_.clear();
    if (pvCtl_)
        pvCtl_->forceStop();
    // A view_ that has been placed in another widget is deleted by that parent; only a parentless
    // one is deleted here.
    if (!view_->parent())
        delete view_;
}

void DVDViewCtl::observe() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    // List-controller notifications are taken only when posted by this pane's own DVDList_.
    const void* list = DVDList_.get();
    center.addObserver(this, DVDListViewCtl_SelectedMountPointFinishReadDVDTitleNotification, list,
                       [this](const foundation::Notification&) { switchToSelectedMountPoint(); });
    center.addObserver(
        this, DeviceDataSource_DevicePlugNotification, nullptr,
        [this](const foundation::Notification&) { DVDList_->refreshViewAndlistViewReloadData(); });
    center.addObserver(this, DVDItemViewController_PlayNotification, nullptr,
                       [this](const foundation::Notification& note) {
                           // Only the current tile's play request is served, so a tile must have
                           // been clicked or highlighted as the default before it can play.
                           if (note.object.identity() == itemViewCtl_ && itemViewCtl_)
                               playIFOFile();
                       });
    center.addObserver(this, DVDItemViewController_SingleClickNotification, nullptr,
                       [this](const foundation::Notification& note) {
                           // Matching the sender against tiles_ ignores clicks from tiles that are
                           // not, or are no longer, in this pane.
                           for (const auto& tile : tiles_) {
                               if (tile.get() == note.object.identity())
                                   changeItem(tile.get(), false);
                           }
                       });
    center.addObserver(
        this, DVDListViewCtl_EjectNotification, list,
        [this](const foundation::Notification& note) { handleEject(note.userInfo); });
    center.addObserver(this, DVDListViewCtl_ChangeToDefalutPlayerInterface_Notification, list,
                       [this](const foundation::Notification&) { changeToPlayerInterFace(); });
    center.addObserver(this, DVDListViewCtl_ChangeToDefalutInsertDVDTips_Notification, list,
                       [this](const foundation::Notification&) { changeToInsertDVDTips(); });
    std::weak_ptr<bool> alive = alive_;
    // The list reload runs 500 ms after the tab change, and only if the controller still exists
    // then.
    center.addObserver(this, kTabChanged, nullptr, [this, alive](const foundation::Notification&) {
        QTimer::singleShot(500, view_, [this, alive] {
            if (!alive.expired())
                DVDList_->listViewReloadData();
        });
    });
    auto& workspace = volumes::workspaceNotificationCenter();
    workspace.addObserver(
        this, QString::fromLatin1(volumes::kWorkspaceDidMountNotification), nullptr,
        [this](const foundation::Notification& note) {
            mountVolume(
                note.userInfo.value(QString::fromLatin1(volumes::kDevicePathKey)).toString());
        });
    // A disc folder copied in shows its VIDEO_TS only after the folder itself was reported.
    workspace.addObserver(
        this, QString::fromLatin1(volumes::kWorkspaceVolumeDidChangeNotification), nullptr,
        [this](const foundation::Notification& note) {
            const QString path =
                note.userInfo.value(QString::fromLatin1(volumes::kDevicePathKey)).toString();
            // Mounts again only when the path's playability and its presence in the list disagree,
            // for example a folder that has just become playable but is not yet listed.
            if (isDVDMediaPlayAvailable(path) != listsMountPoint(path))
                mountVolume(path);
        });
    workspace.addObserver(this, QString::fromLatin1(volumes::kWorkspaceDidUnmountNotification),
                          nullptr, [this](const foundation::Notification&) { unmountVolume(); });
}

// Caps the drive list at 30% of the splitter width after a drag and gives the excess to the right
// pane: at width 1000, sizes 400/600 become 300/700.
void DVDViewCtl::limitDriveList() {
    const QList<int> sizes = splitView_->sizes();
    const int most = static_cast<int>(splitView_->width() * kDriveListMostShare);
    if (sizes.size() == 2 && sizes[0] > most)
        splitView_->setSizes({most, sizes[0] + sizes[1] - most});
}

// Each tile rebuilds its look for the new device icon.
void DVDViewCtl::setDeviceType(const QString& deviceIconName) {
    deviceType_ = deviceIconName;
    for (const auto& tile : tiles_) {
        tile->deviceType = deviceType_;
        tile->initInterface();
    }
}

bool DVDViewCtl::showsPlayerInterface() const {
    return static_cast<QStackedLayout*>(rightView_->layout())->currentIndex() == 1;
}

void DVDViewCtl::showInterface(bool player) {
    static_cast<QStackedLayout*>(rightView_->layout())->setCurrentIndex(player ? 1 : 0);
}

void DVDViewCtl::defalultInterface() {
    showInterface(false);
}

// Returns to the waiting picture with no disc: the player is stopped and the tiles, the current
// row, the name and the message are cleared.
void DVDViewCtl::changeToInsertDVDTips() {
    curCount_ = 0;
    pvCtl_->stop();
    // Nothing of a disc that is not shown may stay to be dragged or played.
    removeTiles();
    isPlayingItem_.reset();
    txtfMountPointName_->clear();
    message_->hide();
    showInterface(false);
}

// Shows the player page without touching the tiles, which the next switchToSelectedMountPoint
// replaces.
void DVDViewCtl::changeToPlayerInterFace() {
    pvCtl_->stop();
    txtfMountPointName_->clear();
    showInterface(true);
}

// The player page comes up at once for a playable volume; the list reload follows for every
// volume.
void DVDViewCtl::mountVolume(const QString& volumePath) {
    if (isDVDMediaPlayAvailable(volumePath)) {
        txtfMountPointName_->clear();
        showInterface(true);
    }
    DVDList_->refreshViewAndlistViewReloadData();
}

// An exact string match against each row's mount point.
bool DVDViewCtl::listsMountPoint(const QString& volumePath) {
    const auto& rows = DVDList_->dsDVDList().arrDVDList();
    return std::any_of(rows.begin(), rows.end(),
                       [&](const DVDRowPtr& row) { return row->mountPoint == volumePath; });
}

void DVDViewCtl::unmountVolume() {
    foundation::logMessage(QStringLiteral("unmount"));
    std::weak_ptr<bool> alive = alive_;
    // The list refresh runs 2 s after the unmount, and only if the controller still exists then.
    QTimer::singleShot(2000, view_, [this, alive] {
        if (!alive.expired())
            DVDList_->refreshViewAndlistViewReloadData();
    });
}

// Runs when the selected row's titles have been read. A row of the Nil kind only becomes the
// stored row and name. The end-of-loading notification is posted whether or not a row is selected.
void DVDViewCtl::switchToSelectedMountPoint() {
    const DVDRowPtr row = DVDList_->selectedRow();
    if (row) {
        isPlayingItem_ = row;
        appkit::setShownText(txtfMountPointName_, row->name);
        if (row->kind != kNilDriverKind) {
            showInterface(true);
            // The encrypted-disc message shows only when the row has no titles and its reading
            // flagged encryption.
            const bool encrypted = row->data.isEmpty() && row->encrypted;
            message_->setText(encrypted ? foundation::localizedString(
                                              QString::fromLatin1(media::kEncryptedDiscMessage))
                                        : QString());
            message_->setVisible(encrypted);
            addItemViewToView(row->data, row->hightLightIndex);
        }
    }
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        widgets::ShouldEndLoadingSheet_Notification, this);
}

// Clearing tiles_ destroys the controllers and their tile views; itemViewCtl_ is cleared with them
// so it never points at a destroyed controller.
void DVDViewCtl::removeTiles() {
    viewDVDContent_->initSelectItems();
    itemViewCtl_ = nullptr;
    tiles_.clear();
}

// When count × pitch() exceeds the visible height, the content takes that height and the scroll
// bar is forced on; otherwise the content fills exactly the visible height with no bar.
void DVDViewCtl::sizeContent(int count, int visibleHeight) {
    const int needed = count * pitch();
    const int width = scroller_->viewport()->width();
    if (needed > visibleHeight) {
        scroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        viewDVDContent_->resize(scroller_->viewport()->width(), needed);
    } else {
        foundation::logMessage(QStringLiteral("set no vertical"));
        scroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewDVDContent_->resize(width, visibleHeight);
    }
    // Tiles are stretched to the content width; their positions stay as addItemViewToView set
    // them.
    for (const auto& tile : tiles_)
        tile->view()->resize(viewDVDContent_->width(), DVDItemView::kHeight);
}

// Rebuilds all tiles from the row's records; the tile at highLightIndex is highlighted and made
// current, which fills the pop-ups. An index out of range highlights none and leaves itemViewCtl_
// null, so play requests are ignored until a click.
void DVDViewCtl::addItemViewToView(const QVariantList& titles, int highLightIndex) {
    removeTiles();
    // Kept for adjustItemView.
    curCount_ = static_cast<int>(titles.size());
    sizeContent(curCount_, scroller_->viewport()->height());
    // The disc name is taken from the label, so switchToSelectedMountPoint sets the label before
    // calling here.
    const QString discName = txtfMountPointName_->text();
    for (int i = 0; i < curCount_; ++i) {
        auto controller = std::make_unique<DVDItemViewController>(viewDVDContent_);
        controller->deviceType = deviceType_;
        controller->driverName = discName;
        controller->setItemDict(titles.at(i).toMap());
        DVDItemView* tile = controller->view();
        tile->setGeometry(0, i * pitch(), viewDVDContent_->width(), DVDItemView::kHeight);
        tile->show();
        DVDItemViewController* raw = controller.get();
        tiles_.push_back(std::move(controller));
        if (i == highLightIndex) {
            tile->highlightSelf();
            selectDefaultItem(raw);
        }
    }
    scroller_->verticalScrollBar()->setValue(0);
}

// Re-fits the content to the current viewport height; with no tiles it does nothing.
void DVDViewCtl::adjustItemView() {
    if (curCount_ == 0)
        return;
    sizeContent(curCount_, scroller_->viewport()->height());
}

void DVDViewCtl::selectDefaultItem(DVDItemViewController* controller) {
    // The player reads the title when it is played, not while the tiles are built.
    changeItem(controller, false);
}

// Makes the tile current and fills both pop-ups from its record, restoring the audio and subtitle
// choices saved in the tile.
void DVDViewCtl::changeItem(DVDItemViewController* controller, bool) {
    itemViewCtl_ = controller;
    const QVariantMap& record = controller->itemDict();
    const QString path = record.value(QStringLiteral("SrcFilePath")).toString();
    const QVariant titleIndex = record.value(QStringLiteral("TitleIndex"));
    // In each disc row, the first title with the same source path and title index becomes the
    // row's hightLightIndex, so rebuilding that row's tiles highlights the same title again.
    for (const DVDRowPtr& row : DVDList_->dsDVDList().arrDVDList()) {
        if (row->kind == kNilDriverKind)
            continue;
        for (qsizetype i = 0; i < row->data.size(); ++i) {
            const QVariantMap title = row->data.at(i).toMap();
            if (title.value(QStringLiteral("SrcFilePath")).toString() == path &&
                title.value(QStringLiteral("TitleIndex")) == titleIndex) {
                row->hightLightIndex = static_cast<int>(i);
                break;
            }
        }
    }
    // Subtitle names go into the pptbtnTitle_ box; names and ids are matched by position.
    fillPopUp(pptbtnTitle_, record.value(QStringLiteral("SubtitleArray")).toList(),
              record.value(QStringLiteral("SubtitleIDArray")).toList(),
              controller->selectedSubtitle);
    fillPopUp(pptbtnLanguage_, record.value(QStringLiteral("AudioArray")).toList(),
              record.value(QStringLiteral("AudioIDArray")).toList(), controller->selectedAudio);
}

// Position, among the player's loaded records, of the first one with this TitleIndex; 0 when none
// matches, so the first program is chosen.
int DVDViewCtl::getValidProgramIndex(int titleIndex) const {
    const QVariantList programs = pvCtl_->getProbewickArray();
    for (qsizetype i = 0; i < programs.size(); ++i) {
        if (programs.at(i).toMap().value(QStringLiteral("TitleIndex")).toInt() == titleIndex)
            return static_cast<int>(i);
    }
    return 0;
}

// The pop-up position goes to the player as an index and is kept in the tile, so a later click or
// play restores it.
void DVDViewCtl::changeAudio(int position) {
    if (!itemViewCtl_)
        return;
    itemViewCtl_->selectedAudio = position;
    pvCtl_->setAudioIndex(position);
}

void DVDViewCtl::changeTitle(int position) {
    if (!itemViewCtl_)
        return;
    itemViewCtl_->selectedSubtitle = position;
    pvCtl_->setSubtitleIndex(position);
}

// Stops the current playback, shows the player and loads the title's file in the background; the
// callback plays only if the controller lives, the load worked and the same tile is still current.
void DVDViewCtl::playIFOFile() {
    if (!itemViewCtl_)
        return;
    const QVariantMap record = itemViewCtl_->itemDict();
    pvCtl_->stop();
    playerHost_->show();
    // The title set is read on a worker; the tile played may have gone by the time it is.
    DVDItemViewController* played = itemViewCtl_;
    std::weak_ptr<bool> alive = alive_;
    pvCtl_->loadProbewickInBackground(record.value(QStringLiteral("SrcFilePath")).toString(),
                                      [this, alive, played, record](bool loaded) {
                                          if (alive.expired() || !loaded || itemViewCtl_ != played)
                                              return;
                                          // The program is chosen by title index among the loaded
                                          // records, then the tile's saved audio and subtitle
                                          // choices are applied, and only then does playback
                                          // start.
                                          pvCtl_->setProgramIndex(getValidProgramIndex(
                                              record.value(QStringLiteral("TitleIndex")).toInt()));
                                          pvCtl_->setAudioIndex(played->selectedAudio);
                                          pvCtl_->setSubtitleIndex(played->selectedSubtitle);
                                          pvCtl_->clickPlay();
                                      });
}

// The player is force-stopped even when the row index turns out to be invalid.
void DVDViewCtl::handleEject(const QVariantMap& userInfo) {
    // A stop keeps the decoders and their files on the disc, and the unmount would fail.
    pvCtl_->forceStop();
    const int index = userInfo.value(QStringLiteral("ejectRow")).toInt();
    const auto& rows = DVDList_->dsDVDList().arrDVDList();
    if (index < 0 || index >= static_cast<int>(rows.size()))
        return;
    const DVDRowPtr row = rows[static_cast<std::size_t>(index)];
    // ejecting marks a row whose eject is under way, so a second request for it is ignored until
    // the first ends.
    if (row->kind == kNilDriverKind || row->ejecting)
        return;
    // Another pane's player may hold a file of the disc too.
    access::MyPlayerCtl::releaseFilesUnder(row->mountPoint);
    row->ejecting = true;
    // The ejector and the row's strings are copied so the worker reads neither the controller nor
    // the row.
    const auto eject = ejector;
    std::weak_ptr<bool> alive = alive_;
    const QString kind = row->kind;
    const QString mountPoint = row->mountPoint;
    const QString bsdPath = row->bsdPath;
    foundation::Thread::detach(
        [this, alive, eject, row, kind, mountPoint, bsdPath](foundation::Thread&) {
            auto result = std::make_shared<DVDEjectResult>(eject(kind, mountPoint, bsdPath));
            // The result is handled on the main thread, where the row and the widgets are touched.
            foundation::performOnMainThread(
                [this, alive, row, result] {
                    if (alive.expired())
                        return;
                    if (!result->succeeded) {
                        // The volume stays, and so do its tiles.
                        row->ejecting = false;
                        foundation::Alert alert;
                        alert.messageText = foundation::localizedString(
                            QStringLiteral("The disc could not be ejected."));
                        alert.informativeText = result->message;
                        foundation::runModalAlert(alert);
                        return;
                    }
                    // Tiles, pop-ups and the name are cleared only when the ejected disc is the
                    // one shown; after a successful eject the list is refreshed in every case.
                    if (row == isPlayingItem_) {
                        removeTiles();
                        curCount_ = 0;
                        pptbtnLanguage_->clear();
                        pptbtnTitle_->clear();
                        txtfMountPointName_->setText(QString());
                        isPlayingItem_.reset();
                    }
                    DVDList_->refreshViewAndlistViewReloadData();
                },
                false);
        });
}

} // namespace velmora::folders
