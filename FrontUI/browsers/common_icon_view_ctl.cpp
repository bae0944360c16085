/*
 * Drives the group grid: a tab header picks the grouping for music and playlists, the shown
 * category's group lists become ImageItem tiles in arrData_, and the grid's data-source and
 * delegate calls are answered from those tiles. Grouping runs either on the main thread in reload
 * or on a worker through reloadDataToView, and both fill shownGroups_ and shownGrouping_, which
 * reload reuses unless forced or the grouping changes. Drags, the context menu, double clicks and
 * Return turn selected tiles into their tracks for transfers, deletions or a notification that
 * opens the group's list. TabButtonChain keeps one header tab chosen.
 */
#include "FrontUI/browsers/common_icon_view_ctl.h"

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/notification_posting.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/access/source_writes.h"
#include "FrontUI/browsers/common_icon_view.h"
#include "FrontUI/browsers/pane_delete.h"
#include "FrontUI/widgets/dialogs/confirm_delete.h"
#include "FrontUI/widgets/slice_manager.h"
#include "platform/appkit/fitted_text.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>

namespace velmora::browsers {

using foundation::localizedString;
using foundation::NotificationCenter;

// Null and repeated buttons are ignored, so each button is in the chain once.
void TabButtonChain::addButton(QAbstractButton* button) {
    if (button && !arrButton_.contains(button))
        arrButton_.append(button);
}

// Turning check mode off leaves the buttons checkable; only the flag changes how clickButton and
// getSelectedButton read them.
void TabButtonChain::setCheckMode(bool checkMode) {
    bCheckMode_ = checkMode;
    if (checkMode)
        for (QAbstractButton* button : arrButton_)
            button->setCheckable(true);
}

// A button outside the chain changes nothing. In check mode only the clicked button is checked and
// takes the selected slice; otherwise only it is disabled, and that disabled state marks the
// choice.
void TabButtonChain::clickButton(QAbstractButton* button) {
    if (!arrButton_.contains(button))
        return;
    for (QAbstractButton* each : arrButton_) {
        if (bCheckMode_) {
            each->setChecked(each == button);
            each->setProperty("sliceName", each == button ? "BKG_TitleItem_selected"
                                                          : "BKG_TitleItem_normal.png");
        } else {
            each->setEnabled(each != button);
        }
    }
}

// Reads the choice back the way clickButton wrote it, returning the first match in insertion
// order, or null when no button matches.
QAbstractButton* TabButtonChain::getSelectedButton() const {
    for (QAbstractButton* button : arrButton_)
        if (bCheckMode_ ? button->isChecked() : !button->isEnabled())
            return button;
    return nullptr;
}

namespace {

// Lays the tab header out whenever it is resized.
class TabHeader : public QWidget {
public:
    TabHeader(CommonIconViewCtl* controller, QWidget* parent)
        : QWidget(parent), controller_(controller) {}

protected:
    // Every resize lays the tabs out again for the new width.
    void resizeEvent(QResizeEvent*) override { controller_->setBKGBtnCenter(); }

private:
    CommonIconViewCtl* controller_;
};

QImage controlSlice(const QString& name) {
    return widgets::IMSliceManager::defaultSliceManager().slice(name,
                                                                QStringLiteral("controll.png"));
}

QPushButton* makeTab(const char* name, const char* title, QWidget* parent) {
    const QString text = localizedString(QString::fromLatin1(title));
    auto* button = new QPushButton(text, parent);
    // The whole title, while a narrow pane shows it shortened.
    button->setProperty("title", text);
    button->setObjectName(QString::fromLatin1(name));
    // The 90 px width is only a starting size; setBKGBtnCenter sets each tab's width on every
    // header resize.
    button->setFixedSize(90, 24);
    return button;
}

} // namespace

// The container is the widget that holds the header and the grid; the grid takes the stretch. The
// menu and all connections use the container as parent or context, so they end with it.
CommonIconViewCtl::CommonIconViewCtl() : container_(new QWidget) {
    container_->setObjectName(QStringLiteral("CommonIconView"));
    auto* layout = new QVBoxLayout(container_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = new TabHeader(this, container_);
    header_->setFixedHeight(24);
    ivBKGLeft_ = new QLabel(header_);
    ivBKGLeft_->setObjectName(QStringLiteral("ivBKGLeft"));
    btnAlbums_ = makeTab("btnAlbums", "Albums", header_);
    btnArtists_ = makeTab("btnArtists", "Artists", header_);
    btnGenres_ = makeTab("btnGenres", "Genres", header_);
    btnComposers_ = makeTab("btnComposers", "Composers", header_);
    ivBKGRight_ = new QLabel(header_);
    ivBKGRight_->setObjectName(QStringLiteral("ivBKGRight"));
    viewBrowser_ = new CommonIconView(this, container_);
    layout->addWidget(header_);
    layout->addWidget(viewBrowser_, 1);

    rMenu_ = new QMenu(container_);
    rMenu_->setObjectName(QStringLiteral("rMenu"));
    transferAction_ = rMenu_->addAction(localizedString(QStringLiteral("Transfer Selection")));
    separatorAction_ = rMenu_->addSeparator();
    deleteAction_ = rMenu_->addAction(localizedString(QStringLiteral("Delete")));
    QObject::connect(transferAction_, &QAction::triggered, container_, [this] { transferMedia(); });
    QObject::connect(deleteAction_, &QAction::triggered, container_, [this] { deleteMedia(); });

    // Albums starts chosen: its slice is set before any click, and it is checked below.
    btnAlbums_->setProperty("sliceName", "BKG_TitleItem_selected");
    for (QPushButton* button : {btnAlbums_, btnArtists_, btnGenres_, btnComposers_}) {
        tabchain_.addButton(button);
        QObject::connect(button, &QPushButton::clicked, container_,
                         [this, button] { clickTabButton(button); });
    }
    // Check mode comes after all four tabs are added, since setCheckMode makes checkable only the
    // buttons in the chain at that moment; Qt's setChecked on Albums takes effect only once it is
    // checkable.
    tabchain_.setCheckMode(true);
    btnAlbums_->setChecked(true);
    bkgroundSetting();
    // Read once and shared by every tile that has no artwork.
    unknownImageAudio_ = controlSlice(QStringLiteral("Default_MusicCover"));
    unknownImageVideo_ = controlSlice(QStringLiteral("Default_MovieCover"));
    // At start no row waits to be selected again.
    refuseBackSetNeedSelectItem();
}

// The view stops calling back into this controller before the controller goes. The container is
// deleted here only when nothing reparented it; otherwise its parent owns it.
CommonIconViewCtl::~CommonIconViewCtl() {
    viewBrowser_->setDataSource(nullptr);
    viewBrowser_->setDelegate(nullptr);
    if (!container_->parent())
        delete container_;
}

void CommonIconViewCtl::bkgroundSetting() {
    setDarkGridLook(*viewBrowser_);
    // A cell starts 128 wide and 168 high; setCellSize keeps the same 40 px added to the height.
    viewBrowser_->setCellSideRange(64, 128);
    viewBrowser_->setCellSize({128, 128 + 40});
}

// Indexes 0 to 3 give Albums, Artists, Genres and Composers; any other index gives null.
QPushButton* CommonIconViewCtl::tabButton(int index) const {
    const QPushButton* buttons[] = {btnAlbums_, btnArtists_, btnGenres_, btnComposers_};
    return index >= 0 && index < 4 ? const_cast<QPushButton*>(buttons[index]) : nullptr;
}

void CommonIconViewCtl::setCategoryDB(const access::CategoryDBPtr& category) {
    // Only a different category drops the cached groups; setting the same pointer again keeps them
    // for the next reload.
    if (category != dbCategory_)
        shownGroups_.reset();
    dbCategory_ = category;
    // Podcasts, iTunes U and TV shows group one way only: their tabs would do nothing.
    const QString kind = category ? category->categoryKind() : QString();
    // With no category the header stays visible; Music and playlists ("none") keep it too.
    header_->setHidden(category && kind != QLatin1String("Music") && kind != QLatin1String("none"));
    refuseBackSetNeedSelectItem();
    pictures_.follow(category);
}

QString CommonIconViewCtl::viewKind() const {
    // When no tab is chosen, or Albums is, the grid groups by album.
    QAbstractButton* selected = tabchain_.getSelectedButton();
    if (selected == btnArtists_)
        return kArtistView;
    if (selected == btnGenres_)
        return kGenreView;
    if (selected == btnComposers_)
        return kComposerView;
    return kAlbumView;
}

QString CommonIconViewCtl::groupValue(const access::AlbumCollectionStub& group,
                                      const QString& kind) const {
    if (kind == kArtistView)
        return group.artist();
    if (kind == kGenreView)
        return group.genre();
    if (kind == kComposerView)
        return group.composer();
    if (kind == kShowView)
        return group.show();
    // Any kind not matched above, including the album view, reads the album field.
    return group.album();
}

namespace {

// The grouping a category's grid shows: music by its tab, podcasts and courses by album, the
// rest by show.
QString groupingOf(const access::CategoryDB& category, const QString& tabKind) {
    // Example: a "Podcasts" category groups by album whatever tab is chosen; "Movies" or any other
    // kind groups by show.
    const QString kind = category.categoryKind();
    if (kind == QLatin1String("Music") || kind == QLatin1String("none"))
        return tabKind;
    if (kind == QLatin1String("iTunes U") || kind == QLatin1String("Podcasts"))
        return kAlbumView;
    return kShowView;
}

// Grouped under the category's lock, and loaded first when it is marked for it: for a worker,
// or for the main thread only where nothing else holds the category.
access::GroupListPtr groupsOf(access::CategoryDB& category, const QString& grouping, bool force) {
    if (grouping == kArtistView)
        return category.artistViewDB(force);
    if (grouping == kGenreView)
        return category.genreViewDB(force);
    if (grouping == kComposerView)
        return category.composerViewDB(force);
    if (grouping == kShowView)
        return category.showViewDB(force);
    return category.albumViewDB(force);
}

// The group pointers are copied under the list's lock and the copy is walked, so the lock is not
// held while paths are looked up. filePath(false) on each group's first member fills the path that
// appendGroups later reads with cachedFilePath.
void cacheFirstMemberPaths(const access::GroupList& groups) {
    std::vector<access::AlbumCollectionStubPtr> snapshot;
    {
        foundation::Synchronized guard(groups.lock);
        snapshot = groups.groups;
    }
    for (const access::AlbumCollectionStubPtr& group : snapshot) {
        const access::FileStubList members = group->arrFileStub();
        if (!members.empty())
            members.front()->filePath(false);
    }
}

} // namespace

// Appends to arrData_ without clearing it, so the caller clears first. dbCategory_ must be set,
// since its kind is read; a null list appends nothing.
void CommonIconViewCtl::appendGroups(const access::GroupListPtr& groups, const QString& kind) {
    if (!groups)
        return;
    const QString category = dbCategory_->categoryKind();
    const bool music = category == QLatin1String("Music");
    const bool playlist = category == QLatin1String("none");
    const bool byView = music || playlist;
    std::vector<access::AlbumCollectionStubPtr> snapshot;
    {
        foundation::Synchronized guard(groups->lock);
        snapshot = groups->groups;
    }
    arrData_.reserve(snapshot.size());
    for (const access::AlbumCollectionStubPtr& group : snapshot) {
        const QString value = groupValue(*group, kind);
        QString unknownKey;
        // The title passed to captionOr along with the group's value: the view's own "Unknown …"
        // word for music and playlists, one per category kind otherwise.
        if (byView)
            unknownKey = kind == kArtistView     ? QStringLiteral("Unknown Artist")
                         : kind == kGenreView    ? QStringLiteral("Unknown Genre")
                         : kind == kComposerView ? QStringLiteral("Unknown Composer")
                                                 : QStringLiteral("Unknown Album");
        else if (category == QLatin1String("iTunes U"))
            unknownKey = QStringLiteral("Unknown iTunesU Media");
        else if (category == QLatin1String("Podcasts"))
            unknownKey = QStringLiteral("Unknown Podcasts Media");
        else
            unknownKey = QStringLiteral("Unknown TVShow Media");
        QString subtitle;
        // Music albums get albumSubtitle and the other music tabs groupSubtitle. Playlists show a
        // capitalised "Item(s)" count and every other kind a lower-case "item(s)" count.
        if (music)
            subtitle = kind == kAlbumView ? albumSubtitle(*group) : groupSubtitle(*group);
        else if (playlist)
            subtitle =
                countCaption(group->musicCount(), QStringLiteral("Item"), QStringLiteral("Items"));
        else
            subtitle =
                countCaption(group->musicCount(), QStringLiteral("item"), QStringLiteral("items"));
        // The default cover follows the first member's file unless the kind fixes it.
        bool audio = music;
        // Music is always audio, and a show grouping always takes the movie cover. Otherwise the
        // first member's cached path decides, and an empty group takes the movie cover.
        if (!music && kind != kShowView) {
            const access::FileStubList members = group->arrFileStub();
            audio = !members.empty() && ::isAudioType(members.front()->cachedFilePath());
        }
        const QString defaultName =
            audio ? QStringLiteral("Default_MusicCover") : QStringLiteral("Default_MovieCover");
        // The key joins the grouping and the value with U+001F, so one value under two tabs gives
        // two different keys.
        auto item = std::make_shared<ImageItem>(
            group, kind + QChar(0x1f) + value, captionOr(value, unknownKey), subtitle,
            group->artwork(), audio ? unknownImageAudio_ : unknownImageVideo_, defaultName);
        // Every subtitle ends in the song or item count; a narrow tile cuts before it (and the
        // space that leads it).
        const QString songs =
            countCaption(group->musicCount(), QStringLiteral("song"), QStringLiteral("songs"));
        // For music, the length of the song caption plus one for the space before it. For other
        // kinds it is the whole subtitle, which is the count caption itself.
        item->setSubtitleCount(music ? songs.size() + 1 : subtitle.size());
        arrData_.push_back(std::move(item));
    }
}

// Rebuilds the tiles from the cached groups and keeps the scroll offset across reloadData. A
// pending row is selected again after every reload, and the request stays set until
// refuseBackSetNeedSelectItem clears it.
void CommonIconViewCtl::reload(bool force) {
    QScrollBar* scroll = viewBrowser_->verticalScrollBar();
    // Read before the tiles are cleared; reloadData would otherwise reset it.
    const int scrolled = scroll->value();
    arrData_.clear();
    if (dbCategory_) {
        const QString grouping = groupingOf(*dbCategory_, viewKind());
        // A redraw shows the groups already made; only a forced reload or another grouping
        // groups here.
        if (force || !shownGroups_ || shownGrouping_ != grouping) {
            shownGroups_ = groupsOf(*dbCategory_, grouping, force);
            shownGrouping_ = grouping;
        }
        appendGroups(shownGroups_, grouping);
    }
    viewBrowser_->reloadData();
    scroll->setValue(scrolled);
    // A row of -1 means nothing waits to be selected.
    if (bNeedSelectItem_ && selectRowOfBackToIconviewFromIconListView_ >= 0)
        viewBrowser_->setSelectionIndexes({selectRowOfBackToIconviewFromIconListView_}, false);
}

void CommonIconViewCtl::reloadDataToView() {
    if (!dbCategory_)
        return;
    // A later reload, another category or an emptied grid makes this result void.
    const access::CategoryDBPtr category = dbCategory_;
    const QString grouping = groupingOf(*category, viewKind());
    // The worker and the completion each hold a copy of this pointer, so the worker's result
    // reaches the main thread through one shared slot.
    auto grouped = std::make_shared<access::GroupListPtr>();
    const auto group = [category, grouping, grouped] {
        // Grouping here leaves the main thread only the groups to show.
        *grouped = groupsOf(*category, grouping, true);
        // The default cover follows the first member's file: its path is looked up here,
        // so the main thread finds it cached (a playlist's songs had the movie cover).
        if (*grouped && category->categoryKind() != QLatin1String("Music"))
            cacheFirstMemberPaths(**grouped);
    };
    reloadOffMainThread(container_, category, tickets_.next(), group,
                        [category, grouping, grouped, this] {
                            // Besides the ticket check, a switch to another category since the
                            // start drops the result.
                            if (category != dbCategory_)
                                return;
                            shownGroups_ = *grouped;
                            shownGrouping_ = grouping;
                            // Since shownGrouping_ now matches, reload(false) shows these groups
                            // without regrouping; only when the tab changed meanwhile does it
                            // group again on the main thread.
                            reload(false);
                        });
}

// Voids every pending worker result, drops the cached groups and shows an empty grid.
void CommonIconViewCtl::nilLoading() {
    tickets_.voidAll();
    shownGroups_.reset();
    arrData_.clear();
    viewBrowser_->reloadData();
}

// A tab switch clears the pending reselect and the selection, since old rows mean nothing under
// the new grouping, then regroups with force set.
void CommonIconViewCtl::clickTabButton(QAbstractButton* button) {
    tabchain_.clickButton(button);
    refuseBackSetNeedSelectItem();
    viewBrowser_->setSelectionIndexes({}, false);
    reload(true);
}

// Example: 600.7 truncates to 600 and clamps to 512, giving a 512 by 552 cell; values below 16
// become 16.
void CommonIconViewCtl::setCellSize(double side) {
    const int cell = std::clamp(int(side), 16, 512);
    viewBrowser_->setCellSize({cell, cell + 40});
}

void CommonIconViewCtl::deselectAll() {
    viewBrowser_->setSelectionIndexes({}, false);
}

void CommonIconViewCtl::keyDownSeletedCategory() {
    viewBrowser_->keyDownSeletedCategory();
}

// The row is selected again by the following reloads until the request is cleared.
void CommonIconViewCtl::setbackToIconViewNeedSelectItem(int row) {
    bNeedSelectItem_ = true;
    selectRowOfBackToIconviewFromIconListView_ = row;
}

// A flag of false and a row of -1 together mean no reselect is pending.
void CommonIconViewCtl::refuseBackSetNeedSelectItem() {
    bNeedSelectItem_ = false;
    selectRowOfBackToIconviewFromIconListView_ = -1;
}

// Example: a 500 px header gives side min(125, 90) = 90 and room 80. If the widest title measured
// 100 px, the type would shrink to 0.8 of its size, but never below 6 pt.
void CommonIconViewCtl::setBKGBtnCenter() {
    const int width = header_->width();
    // The tabs narrow with a narrow pane rather than run past its edge.
    const int side = std::clamp((width + 3) / 4, 1, 90);
    // Narrowed below a title, the tabs take a smaller type rather than cut it.
    QFont font = header_->font();
    const int room = side - 10;
    const auto title = [](const QPushButton* button) {
        return button->property("title").toString();
    };
    int widest = 0;
    for (QPushButton* button : {btnAlbums_, btnArtists_, btnGenres_, btnComposers_})
        widest = std::max(widest, QFontMetrics(font).horizontalAdvance(title(button)));
    // room must be positive, and pointSizeF is -1 for a font set in pixels, so such a font is
    // never scaled.
    if (widest > room && room > 0 && font.pointSizeF() > 0)
        font.setPointSizeF(std::max(6.0, font.pointSizeF() * room / widest));
    // Below the smallest type a title ends in an ellipsis, read whole under the pointer,
    // rather than lose letters at both edges.
    const QFontMetrics metrics(font);
    int buttons = 0;
    for (QPushButton* button : {btnAlbums_, btnArtists_, btnGenres_, btnComposers_}) {
        button->setFixedWidth(side);
        button->setFont(font);
        const QString shown = appkit::fittedText(title(button), metrics, std::max(room, 1));
        button->setText(shown);
        // A tooltip appears only when the shown title was shortened.
        button->setToolTip(shown == title(button) ? QString() : title(button));
        buttons += side;
    }
    // For 500 px and 90 px tabs, buttons is 360 and left is (500 - 363) / 2 = 68. For a header
    // narrower than the tabs the negative result is clamped to 0.
    const int left = std::max(0, (width - (buttons + 3)) / 2);
    const int height = header_->height();
    ivBKGLeft_->setGeometry(0, 0, left, height);
    int x = left;
    for (QPushButton* button : {btnAlbums_, btnArtists_, btnGenres_, btnComposers_}) {
        button->move(x, button->y());
        // Each tab starts one pixel inside the previous one, so neighbouring borders overlap. With
        // left 68 the tabs sit at 68, 157, 246 and 335.
        x += button->width() - 1;
    }
    // After the loop x is 424, so the step makes it 425, the right edge of the last tab (335 +
    // 90), where the right filler begins.
    x += 1;
    ivBKGRight_->setGeometry(x, 0, std::max(0, width - x), height);
}

// True for any shown category whose deviceType is not "Device"; false with no category.
bool CommonIconViewCtl::isiTunesOrDeviceView() const {
    return dbCategory_ && dbCategory_->deviceType() != QLatin1String("Device");
}

int CommonIconViewCtl::numberOfItemsInImageBrowser(appkit::ImageBrowserView*) {
    return int(arrData_.size());
}

std::shared_ptr<appkit::ImageBrowserItem>
CommonIconViewCtl::imageBrowserItemAtIndex(appkit::ImageBrowserView*, int index) {
    // An index outside the tiles gives null rather than failing.
    if (index < 0 || index >= int(arrData_.size()))
        return nullptr;
    return arrData_[std::size_t(index)];
}

QVariantList CommonIconViewCtl::groupDragItems(const ImageItem& item) const {
    // Empty when no category is shown or the tile has no group.
    if (!dbCategory_ || !item.acs())
        return {};
    return makeDragItems(*dbCategory_, item.acs()->arrFileStub());
}

// Out-of-range indexes are skipped. A device grid also gets a file promise, so dropping into a
// folder transfers the selection there. The returned count of track items is what the drag badge
// shows.
int CommonIconViewCtl::imageBrowserWriteItemsAtIndexes(appkit::ImageBrowserView*,
                                                       const QList<int>& indexes,
                                                       appkit::TransferMimeData* data) {
    QVariantList items;
    for (int index : indexes)
        if (index >= 0 && index < int(arrData_.size()))
            items.append(groupDragItems(*arrData_[std::size_t(index)]));
    if (!isiTunesOrDeviceView())
        data->setFilePromise({QString::fromLatin1(kTransferFakeName)}, promiseHandler());
    data->setTransferItems(items);
    numberOfDraggingDatas_ = int(items.size());
    return numberOfDraggingDatas_;
}

// One stale selected index gives nullopt, so callers do nothing rather than act on part of the
// selection; an empty selection gives an empty vector.
std::optional<std::vector<QVariantList>> CommonIconViewCtl::selectedGroupsDragItems() const {
    std::vector<QVariantList> groups;
    for (int index : viewBrowser_->selectionIndexes()) {
        if (index < 0 || index >= int(arrData_.size()))
            return std::nullopt;
        groups.push_back(groupDragItems(*arrData_[std::size_t(index)]));
    }
    return groups;
}

namespace {

QVariantList joined(const std::vector<QVariantList>& groups) {
    QVariantList all;
    for (const QVariantList& group : groups)
        all.append(group);
    return all;
}

} // namespace

// A stale selection gives an empty list, and then the handler transfers nothing. The view pointer
// is captured only to name the sender.
appkit::PromiseHandler CommonIconViewCtl::promiseHandler() const {
    // Taken at the drag's start: the selection may change before the drop.
    const std::optional<std::vector<QVariantList>> groups = selectedGroupsDragItems();
    const QVariantList sources = groups ? joined(*groups) : QVariantList();
    const void* sender = viewBrowser_;
    return [sources, sender](const QString& dropFolder) {
        if (!sources.isEmpty())
            transferToMac(sender, sources, dropFolder);
        return QStringList();
    };
}

// The kind and value follow the same rules as groupingOf. The posted index is the tile's row, and
// the controller's address travels as an integer.
void CommonIconViewCtl::openGroup(int index) {
    if (!dbCategory_ || index < 0 || index >= int(arrData_.size()))
        return;
    const access::AlbumCollectionStubPtr& group = arrData_[std::size_t(index)]->acs();
    const QString category = dbCategory_->categoryKind();
    QString kind = viewKind();
    QString value;
    if (category == QLatin1String("Music") || category == QLatin1String("none")) {
        value = groupValue(*group, kind);
    } else if (category == QLatin1String("iTunes U") || category == QLatin1String("Podcasts")) {
        kind = kAlbumView;
        value = group->album();
    } else {
        kind = kShowView;
        value = group->show();
    }
    foundation::logMessage(QStringLiteral("strValue is :%1").arg(value));
    const QString artist = group->artist();
    NotificationCenter::defaultCenter().postNotificationName(
        kDeviceDisplayToIconListViewNotification, this,
        {{QStringLiteral("groupDB"), QVariant::fromValue(dbCategory_)},
         {QStringLiteral("groupKind"), kind},
         {QStringLiteral("value"), value.isNull() ? QStringLiteral("") : value},
         {QStringLiteral("artist"), artist.isNull() ? QStringLiteral("Unknown Artist") : artist},
         {QStringLiteral("commonIconViewCtl"), QVariant::fromValue(quintptr(this))},
         {QStringLiteral("index"), index}});
}

void CommonIconViewCtl::imageBrowserCellWasDoubleClickedAtIndex(appkit::ImageBrowserView*,
                                                                int index) {
    openGroup(index);
}

// Without a main window the tab is taken as 1. selectionAllAudio is worked out only for a library
// grid of a non-Music kind when the current device has no Movies category. Out-of-range rows are
// skipped, and an empty selection counts as all audio.
bool CommonIconViewCtl::isShowTransferOption() const {
    if (!dbCategory_)
        return false;
    TransferOptionState state;
    state.categoryKind = dbCategory_->categoryKind();
    const access::DeviceDBPtr device = links_.deviceDB ? links_.deviceDB() : nullptr;
    state.currentDeviceHasMovies =
        device && device->getCategoryDBFromCategoryKind(QStringLiteral("Movies")) != nullptr;
    state.libraryGrid = isiTunesOrDeviceView();
    state.macTab = mainWindow_ ? mainWindow_->getSelectTabIndex() : 1;
    if (state.libraryGrid && !state.currentDeviceHasMovies && state.categoryKind != "Music") {
        bool allAudio = true;
        for (int index : viewBrowser_->selectionIndexes()) {
            if (index < 0 || index >= int(arrData_.size()))
                continue;
            for (const access::FileStubPtr& item :
                 arrData_[std::size_t(index)]->acs()->arrFileStub())
                allAudio = allAudio && isAudioExtension(item->cachedFilePath());
        }
        state.selectionAllAudio = allAudio;
    }
    return browsers::isShowTransferOption(state);
}

// Rebuilt on every right-click, so the transfer item follows the selection and device at that
// moment; Delete is always offered.
void CommonIconViewCtl::prepareMenu() {
    const bool show = isShowTransferOption();
    transferAction_->setVisible(show);
    separatorAction_->setVisible(show);
    deleteAction_->setVisible(true);
}

void CommonIconViewCtl::imageBrowserCellWasRightClickedAtIndex(appkit::ImageBrowserView*, int,
                                                               const QPoint& globalPos) {
    prepareMenu();
    rMenu_->popup(globalPos);
}

// Nothing happens for a stale or empty selection. A device grid with the main window on tab 2
// copies into the file manager's current folder. Otherwise a library grid sends to the device's
// category and a device grid to the library's, and nothing happens when no destination is found.
void CommonIconViewCtl::transferMedia() {
    const std::optional<std::vector<QVariantList>> groups = selectedGroupsDragItems();
    if (!groups || groups->empty() || !dbCategory_)
        return;
    const QVariantList sources = joined(*groups);
    const bool libraryGrid = isiTunesOrDeviceView();
    if (!libraryGrid && mainWindow_ && mainWindow_->getSelectTabIndex() == 2) {
        transferToMac(this, sources, mainWindow_->getFolderCurDirectory());
        return;
    }
    const auto& other = libraryGrid ? links_.deviceCategory : links_.iTunesCategory;
    const std::optional<QVariantMap> destination =
        otherSourceDestination(other ? other() : nullptr, links_, true);
    if (destination)
        postTransferRequests(this, makeTransferableRequests(sources, *destination));
}

// The source for the playlist flags is picked and fetched now: the library for a library grid, the
// device for a device grid. finishDelete then clears deleting_ and reloads.
void CommonIconViewCtl::deleteMedia() {
    PaneDelete request;
    request.view = container_;
    request.category = dbCategory_;
    // A tile stands for its tracks; the question counts the tracks that leave.
    for (int index : viewBrowser_->selectionIndexes())
        if (index >= 0 && index < int(arrData_.size()))
            for (const access::FileStubPtr& item :
                 arrData_[std::size_t(index)]->acs()->arrFileStub())
                request.chosen.push_back(item);
    const auto& sourceOf = isiTunesOrDeviceView() ? links_.iTunesDB : links_.deviceDB;
    request.afterWrite = [source = sourceOf ? sourceOf() : nullptr](const access::Removal&) {
        // The reload shows again the groups the source kept.
        if (source)
            source->setAllPlayListCategoryDBNeedReloadFlagWhileDeleteFileStub();
    };
    request.finished = [this] { finishDelete(); };
    deleteChosenItems(std::move(request), tickets_, deleting_);
}

// The same source is flagged again here. Then the shown category is marked stale and grouped again
// off the main thread, so the deleted tracks leave the tiles.
void CommonIconViewCtl::finishDelete() {
    deleting_ = false;
    const auto& sourceOf = isiTunesOrDeviceView() ? links_.iTunesDB : links_.deviceDB;
    if (const access::DeviceDBPtr source = sourceOf ? sourceOf() : nullptr)
        source->setAllPlayListCategoryDBNeedReloadFlagWhileDeleteFileStub();
    if (!dbCategory_)
        return;
    dbCategory_->setNeedReload();
    reloadDataToView();
}

// Redraws the tiles from the cached groups without grouping again.
void CommonIconViewCtl::captureAFileArtwork() {
    reload(false);
}

} // namespace velmora::browsers
