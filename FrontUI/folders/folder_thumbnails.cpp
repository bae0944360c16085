/*
 * Shows the current folder as a grid of thumbnails, with the path bar under it. A folder or single
 * file is scanned on a worker into ImageObjects: the full scan is kept in retainImages() and the
 * search-filtered rows in images(), which is what the browser shows. Video cells get a decoded
 * frame only when visible, through the VideoFrameProvider. The controller follows the category,
 * path bar, list double-click and search notifications. A load clears the grid, updates the path
 * and the stopped audio, then scans; updateDatasource applies the search and any deferred
 * selection when the scan arrives.
 */
#include "FrontUI/folders/folder_thumbnails.h"

#include "FrontUI/folders/folder_actions.h"
#include "FrontUI/folders/folder_category.h"
#include "FrontUI/folders/folder_items.h"
#include "FrontUI/folders/folder_listview.h"
#include "FrontUI/folders/folder_path_bar.h"

#include "FrontUI/access/shared_data.h"
#include "FrontUI/player/video_frame_provider.h"
#include "FrontUI/widgets/drop_adapter.h"
#include "platform/foundation/home_folders.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace velmora::folders {

using foundation::localizedString;
using foundation::NotificationCenter;

namespace {

// File icons drawn as pictures, one per kind (main thread only).
QImage iconImage(const QString& path, bool isFolder) {
    static QFileIconProvider provider;
    static QHash<QString, QImage> cache;
    // The key is the lowercased suffix, so "A.MP3" and "b.mp3" share one picture; every folder
    // shares the "/" key, which no suffix can contain.
    const QString key = isFolder ? QStringLiteral("/") : QFileInfo(path).suffix().toLower();
    auto found = cache.find(key);
    if (found == cache.end()) {
        const QIcon icon =
            isFolder ? provider.icon(QFileIconProvider::Folder) : provider.icon(QFileInfo(path));
        // The icon is turned into a 128x128 picture only on the first request for its key; later
        // requests return the cached image.
        found = cache.insert(key, icon.pixmap(128, 128).toImage());
    }
    return found.value();
}

} // namespace

// Folders and unreadable names are never photos or videos, so they never go down the path or frame
// routes. Only photos keep the file version; every other item starts at 0.
ImageObject::ImageObject(QString path, bool isFolder, bool nameUnreadable, quint64 fileVersion)
    : path_(std::move(path)), isFolder_(isFolder), nameUnreadable_(nameUnreadable),
      isPhoto_(!isFolder && !nameUnreadable && isPhotoType(path_)),
      isVideo_(!isFolder && !nameUnreadable && isVedioType(path_)),
      // A picture replaced under its name is read again, not shown as it was.
      version_(isPhoto_ ? fileVersion : 0) {}

appkit::ImageRepresentationType ImageObject::imageRepresentationType() const {
    // Photos are handed to the browser as their path; every other item is handed a picture built
    // by imageRepresentation.
    return isPhoto_ ? appkit::ImageRepresentationType::Path
                    : appkit::ImageRepresentationType::Image;
}

QVariant ImageObject::imageRepresentation() const {
    // The order of choice is the photo path, then a decoded video frame once one was stored, then
    // the kind icon.
    if (isPhoto_)
        return path_;
    if (!frame_.isNull())
        return frame_;
    return iconImage(path_, isFolder_);
}

QString ImageObject::imageTitle() const {
    return QFileInfo(path_).fileName();
}

void ImageObject::setFrame(const QImage& frame) {
    // A null frame is ignored, so a failed decode leaves the icon in place. Each stored frame
    // raises the version by one, for example from 0 to 1 for a video's first frame.
    if (frame.isNull())
        return;
    frame_ = frame;
    ++version_;
}

// A folder yields its displayable entries in the order readFolderEntries gives them. An existing
// file that passes allowToDisplay yields one item. A missing path yields nothing.
std::vector<ImageObjectPtr> scanImagesWithPath(const QString& path) {
    std::vector<ImageObjectPtr> images;
    const QFileInfo info(path);
    if (info.isDir()) {
        // The separator is added only when absent, so "/a/" and "/a" both give "/a/x" for entry
        // "x".
        const QString folder = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
        for (const DirEntry& entry : readFolderEntries(path)) {
            const QString full = folder + entry.name;
            if (allowToDisplay(full, entry.name, entry.isDir))
                images.push_back(std::make_shared<ImageObject>(
                    full, entry.isDir, entry.nameUnreadable, entry.version));
        }
    } else if (info.exists() && allowToDisplay(path, info.fileName(), false)) {
        // A single file has no folder entry to carry its version, so the version is read from the
        // file itself.
        images.push_back(
            std::make_shared<ImageObject>(path, false, false, appkit::fileVersion(path)));
    }
    return images;
}

// ---- data source

int TNIKImageBrowserViewDataSource::numberOfItemsInImageBrowser(appkit::ImageBrowserView*) {
    return static_cast<int>(images_.size());
}

std::shared_ptr<appkit::ImageBrowserItem>
TNIKImageBrowserViewDataSource::imageBrowserItemAtIndex(appkit::ImageBrowserView*, int index) {
    // Out-of-range indexes give null instead of reading past the vector.
    if (index < 0 || index >= static_cast<int>(images_.size()))
        return nullptr;
    return images_[static_cast<size_t>(index)];
}

int TNIKImageBrowserViewDataSource::imageBrowserWriteItemsAtIndexes(
    appkit::ImageBrowserView*, const QList<int>& indexes, appkit::TransferMimeData* data) {
    QStringList paths;
    // Sorting puts the dragged paths in grid order whatever order the selection came in.
    // Out-of-range indexes are skipped; a result of 0 means nothing was written to the drag data.
    QList<int> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    for (int index : sorted)
        if (index >= 0 && index < static_cast<int>(images_.size()))
            paths.append(images_[static_cast<size_t>(index)]->path());
    if (paths.isEmpty())
        return 0;
    data->setTransferItems(makeDragData(paths));
    data->setFilePromise(paths, [](const QString&) { return QStringList(); });
    return static_cast<int>(paths.size());
}

bool TNIKImageBrowserViewDataSource::imageBrowserMoveItemsAtIndexes(appkit::ImageBrowserView*,
                                                                    const QList<int>& indexes,
                                                                    int destination) {
    // Rows are taken out from the highest index down, so lower indexes stay valid, and each
    // removal before the destination moves it down by one. Example: A B C D E, indexes {1,3},
    // destination 4. Removing D gives A B C E with destination 3; removing B gives A C E with
    // destination 2. The insert then gives A C B D E.
    QList<int> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    std::vector<ImageObjectPtr> moved;
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        if (*it < 0 || *it >= static_cast<int>(images_.size()))
            continue;
        moved.insert(moved.begin(), images_[static_cast<size_t>(*it)]);
        images_.erase(images_.begin() + *it);
        if (*it < destination)
            --destination;
    }
    // This keeps a destination past the end valid after the removals.
    destination = std::clamp(destination, 0, static_cast<int>(images_.size()));
    images_.insert(images_.begin() + destination, moved.begin(), moved.end());
    // The result is false when no index was in range.
    return !moved.empty();
}

// ---- view

TNIKImageBrowserView::TNIKImageBrowserView(TNIKImageBrowserViewCtl* controller)
    : controller_(controller) {
    setObjectName(QStringLiteral("viewIconBrowser"));
}

void TNIKImageBrowserView::setHighlighted(bool on) {
    highlighted_ = on;
    viewport()->update();
}

void TNIKImageBrowserView::keyPressEvent(QKeyEvent* event) {
    // Every key is accepted here, so none reaches the base view. Only Space acts: it opens the
    // first selection index through the double-click path, unless that item is a folder.
    event->accept();
    if (event->key() != Qt::Key_Space)
        return;
    const QList<int> selected = selectionIndexes();
    if (selected.isEmpty())
        return;
    const auto& images = controller_->dataSource().images();
    const int first = selected.front();
    if (first < static_cast<int>(images.size()) && !images[static_cast<size_t>(first)]->isFolder())
        controller_->imageBrowserCellWasDoubleClickedAtIndex(this, first);
}

void TNIKImageBrowserView::paintEvent(QPaintEvent* event) {
    appkit::ImageBrowserView::paintEvent(event);
    if (!highlighted_)
        return;
    QPainter painter(viewport());
    // A 5-pixel red frame, inset so the pen stays inside the viewport, marks a drag that would be
    // accepted.
    painter.setPen(QPen(Qt::red, 5));
    painter.drawRect(viewport()->rect().adjusted(2, 2, -3, -3));
}

// ---- controller

TNIKImageBrowserViewCtl::TNIKImageBrowserViewCtl(int frameThreads) : view_(new QWidget) {
    auto* layout = new QVBoxLayout(view_);
    // With no margins or spacing, the grid sits directly on top of the path bar.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    browser_ = new TNIKImageBrowserView(this);
    pathctl_ = new FolderPathBar(view_);
    pathctl_->setObjectName(QStringLiteral("pathcontrol"));
    layout->addWidget(browser_);
    layout->addWidget(pathctl_);
    browser_->setDataSource(&dataSource_);
    browser_->setDelegate(this);
    browser_->setDraggingDestinationDelegate(this);
    browser_->setAllowsMultipleSelection(true);
    browser_->setBackgroundColor(QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    browser_->setTitleStyle(browser_->font(), Qt::white);
    browser_->setSubtitleStyle(browser_->font(), QColor::fromRgbF(0.745f, 0.745f, 0.745f));
    browser_->setCellSize(QSize(64, 64));
    // The provider is owned by the browser. Frames come back through frameReady, and each scroll
    // asks for the frames of the cells that became visible.
    frames_ = new player::VideoFrameProvider(frameThreads, browser_);
    QObject::connect(frames_, &player::VideoFrameProvider::frameReady, browser_,
                     [this](const QString& path, const QImage& frame) { frameReady(path, frame); });
    QObject::connect(browser_->verticalScrollBar(), &QScrollBar::valueChanged, browser_,
                     [this] { requestVisibleFrames(); });
    listenNotification();

    // Startup uses the saved path if it is still a folder, else the music folder. A scan starts
    // from the constructor.
    const QString saved = loadingPathFromUserDefaults();
    QString start = saved;
    if (start.isEmpty() || !isDirectoryType(start)) {
        start = foundation::homeFolder(foundation::HomeFolder::music);
        foundation::logMessage(QStringLiteral("music is :%1").arg(start));
    }
    curDirectory_ = start;
    pathctl_->setText(start);
    setLocation(start);
}

TNIKImageBrowserViewCtl::~TNIKImageBrowserViewCtl() {
    // Removing the observer first ensures that no notification can run a handler on a controller
    // being destroyed.
    NotificationCenter::defaultCenter().removeObserver(this);
    // The view points back at this controller: it goes too, wherever it was placed.
    delete view_;
}

void TNIKImageBrowserViewCtl::listenNotification() {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // On a category change, the path bar and curDirectory_ always follow, but the folder is read
    // only while the pane is shown. The search is cleared before the worker's scan can arrive, so
    // the new rows come in unfiltered.
    center.addObserver(this, kFolderCategoryChanged, nullptr,
                       [this](const foundation::Notification& note) {
                           const QString path =
                               note.userInfo.value(QStringLiteral("didChangeCategory")).toString();
                           pathcontrolNewSettingAndCurDirectorySetting(path);
                           if (!shown_)
                               return;
                           folderLoadWithNewPath(path);
                           clearSearchField();
                       });
    center.addObserver(
        this, kPathctlDidClickBack, nullptr, [this](const foundation::Notification& note) {
            const QString path =
                note.userInfo.value(QStringLiteral("pathctlDidClickBack")).toString();
            if (!isDirectoryType(path))
                return;
            pathcontrolNewSettingAndCurDirectorySetting(path);
            if (!shown_)
                return;
            clearSearchField();
            folderLoadWithNewPath(path);
        });
    center.addObserver(
        this, kListviewDidDoubleClickDir, nullptr, [this](const foundation::Notification& note) {
            const QString path =
                note.userInfo.value(QStringLiteral("listviewDidDoubleClickDir")).toString();
            if (!isDirectoryType(path))
                return;
            if (!shown_) {
                curDirectory_ = path;
                return;
            }
            pathctl_->setText(path);
            folderLoadWithNewPath(path);
        });
    center.addObserver(
        this, kSearchFieldDidChange, nullptr, [this](const foundation::Notification& note) {
            searchFieldDidChange(
                note.userInfo.value(QStringLiteral("searchFieldDidChange")).toString());
        });
}

// Each scan replaces the full list, and the current search is applied to it again. A selection
// asked for during the scan is applied here, once.
void TNIKImageBrowserViewCtl::updateDatasource(std::vector<ImageObjectPtr> images) {
    dataSource_.retainImages() = std::move(images);
    showMatching();
    if (selectionToCome_) {
        browser_->setSelectionIndexes(*selectionToCome_, false);
        selectionToCome_.reset();
    }
}

void TNIKImageBrowserViewCtl::folderLoadWithNewPath(const QString& path) {
    // Pending frames are cancelled and both lists emptied and reloaded before the new scan, so the
    // old folder's cells never sit under the new path.
    frames_->cancelPending();
    dataSource_.images().clear();
    dataSource_.retainImages().clear();
    browser_->reloadData();
    pathcontrolNewSettingAndCurDirectorySetting(path);
    // This runs after curDirectory_ has been set, so the folder passed along is the new one.
    stopCurDirectoryPlayingAudioFile();
    setLocation(path);
}

void TNIKImageBrowserViewCtl::setLocation(const QString& path) {
    frames_->cancelPending();
    // A selection meant for an earlier scan is dropped.
    selectionToCome_.reset();
    // A foundation thread, so the application's exit waits for the scan.
    answerOnMainThread(
        scans_, [path] { return scanImagesWithPath(path); },
        [this](std::vector<ImageObjectPtr> images) { updateDatasource(std::move(images)); });
}

void TNIKImageBrowserViewCtl::selectWhenScanned(const QList<int>& indexes) {
    // During a scan, the selection waits for updateDatasource; otherwise it applies at once.
    if (isScanning())
        selectionToCome_ = indexes;
    else
        browser_->setSelectionIndexes(indexes, false);
}

void TNIKImageBrowserViewCtl::pathcontrolNewSettingAndCurDirectorySetting(const QString& path) {
    pathctl_->setText(path);
    // The bar shows the exact path, which may be a file, while curDirectory_ gets its folder
    // through shownFolder.
    curDirectory_ = shownFolder(path);
}

void TNIKImageBrowserViewCtl::changeFolderDirectoryToPicture() {
    clearSearchField();
    const QString pictures = foundation::homeFolder(foundation::HomeFolder::pictures);
    pathcontrolNewSettingAndCurDirectorySetting(pictures);
    folderLoadWithNewPath(pictures);
}

void TNIKImageBrowserViewCtl::stopCurDirectoryPlayingAudioFile() {
    stopAudioOfOtherFolder(player_, curDirectory_);
}

void TNIKImageBrowserViewCtl::clearSearchField() {
    if (search_) {
        // The field's signals are blocked while it is cleared, and strSearch_ is emptied directly
        // instead.
        const QSignalBlocker silent(search_);
        search_->clear();
    }
    strSearch_.clear();
}

void TNIKImageBrowserViewCtl::searchFieldDidChange(const QString& text) {
    strSearch_ = text;
    showMatching();
}

void TNIKImageBrowserViewCtl::showMatching() {
    // The items already scanned: a search never reads the folder again.
    if (strSearch_.isEmpty()) {
        dataSource_.images() = dataSource_.retainImages();
    } else {
        // A match is a case-insensitive substring of the file name: "mp3" matches "Song.MP3".
        std::vector<ImageObjectPtr> found;
        for (const ImageObjectPtr& image : dataSource_.retainImages())
            if (image->imageTitle().contains(strSearch_, Qt::CaseInsensitive))
                found.push_back(image);
        dataSource_.images() = std::move(found);
    }
    // After the reload, frames are requested for whatever is now visible.
    browser_->reloadData();
    requestVisibleFrames();
}

void TNIKImageBrowserViewCtl::requestVisibleFrames() {
    QList<int> visible = browser_->visibleItemIndexes();
    // Before the grid is on screen, no cell counts as visible, so the first 48 items are asked for
    // instead.
    if (visible.isEmpty() && !browser_->isVisible()) {
        // Not on screen yet: the first screenful.
        const int count = std::min<int>(static_cast<int>(dataSource_.images().size()), 48);
        for (int i = 0; i < count; ++i)
            visible.append(i);
    }
    requestFrames(visible);
}

void TNIKImageBrowserViewCtl::requestFrames(const QList<int>& indexes) {
    const auto& images = dataSource_.images();
    // The frame side is twice the cell width and at least 128: a 64-pixel cell gives 128x128
    // frames.
    const int side = std::max(browser_->cellSize().width(), 64) * 2;
    for (int index : indexes) {
        if (index < 0 || index >= static_cast<int>(images.size()))
            continue;
        const ImageObjectPtr& image = images[static_cast<size_t>(index)];
        // frameRequested is set once and never cleared here, so each ImageObject asks at most
        // once. A new scan makes new objects, which can ask again.
        if (!image->isVideo() || image->frameRequested)
            continue;
        image->frameRequested = true;
        frames_->request(image->path(), QSize(side, side));
    }
}

void TNIKImageBrowserViewCtl::frameReady(const QString& path, const QImage& frame) {
    const auto& shown = dataSource_.images();
    // The full list is searched, so a frame is kept even for an item the search hides. Its shown
    // position is looked up only for the redraw, and the first matching path ends the search.
    for (const ImageObjectPtr& image : dataSource_.retainImages()) {
        if (image->path() != path)
            continue;
        image->setFrame(frame);
        // Only that cell is drawn again; a whole reload per frame would stall a large folder.
        const auto at = std::find(shown.begin(), shown.end(), image);
        appkit::ImageBrowserModel* model = browser_->browserModel();
        // The rowCount check skips a model that has not yet been reloaded with the shown rows.
        if (at != shown.end() && static_cast<int>(at - shown.begin()) < model->rowCount()) {
            const QModelIndex index = model->index(static_cast<int>(at - shown.begin()));
            emit model->dataChanged(index, index);
        }
        return;
    }
}

QStringList TNIKImageBrowserViewCtl::selectedPaths() const {
    QStringList paths;
    auto& images = const_cast<TNIKImageBrowserViewDataSource&>(dataSource_).images();
    for (int index : browser_->selectionIndexes())
        if (index >= 0 && index < static_cast<int>(images.size()))
            paths.append(images[static_cast<size_t>(index)]->path());
    return paths;
}

bool TNIKImageBrowserViewCtl::isShowTranferItem() const {
    return anyTransferable(selectedPaths());
}

void TNIKImageBrowserViewCtl::transferMedia() {
    transferSelection(selectedPaths(), mainWindow_, this);
}

void TNIKImageBrowserViewCtl::deleteMedia() {
    const QStringList paths = selectedPaths();
    if (paths.isEmpty())
        return;
    trashItems(paths, player_);
    folderLoadWithNewPath(curDirectory_);
}

void TNIKImageBrowserViewCtl::imageBrowserSelectionDidChange(appkit::ImageBrowserView*) {
    const QStringList paths = selectedPaths();
    // With one item selected, the bar shows that item's path; with several, the first one's
    // folder; with none, curDirectory_.
    if (paths.size() == 1)
        pathctl_->setText(paths.front());
    else if (paths.size() > 1)
        pathctl_->setText(QFileInfo(paths.front()).absolutePath());
    else
        pathctl_->setText(curDirectory_);
}

void TNIKImageBrowserViewCtl::imageBrowserCellWasDoubleClickedAtIndex(appkit::ImageBrowserView*,
                                                                      int index) {
    const auto& images = dataSource_.images();
    if (index < 0 || index >= static_cast<int>(images.size()))
        return;
    const QString path = images[static_cast<size_t>(index)]->path();
    // This controller also observes the name it posts here. A folder therefore comes back through
    // that handler and loads, while a file stops at its isDirectoryType check.
    pathcontrolNewSettingAndCurDirectorySetting(path);
    NotificationCenter::defaultCenter().postNotificationName(
        kListviewDidDoubleClickDir, this, {{QStringLiteral("listviewDidDoubleClickDir"), path}});
}

void TNIKImageBrowserViewCtl::imageBrowserCellWasRightClickedAtIndex(appkit::ImageBrowserView*, int,
                                                                     const QPoint& globalPos) {
    // Delete is built but set hidden, and the menu opens only when Transfer is visible, so a
    // selection with nothing to transfer shows no menu.
    QMenu menu(browser_);
    QAction* transfer = menu.addAction(localizedString(QStringLiteral("Transfer Selection")),
                                       browser_, [this] { transferMedia(); });
    QAction* remove = menu.addAction(localizedString(QStringLiteral("Delete")), browser_,
                                     [this] { deleteMedia(); });
    transfer->setVisible(isShowTranferItem());
    remove->setVisible(false);
    if (transfer->isVisible())
        menu.exec(globalPos);
}

Qt::DropAction TNIKImageBrowserViewCtl::draggingEntered(appkit::ImageBrowserView*,
                                                        const QMimeData* data,
                                                        const QObject* source) {
    // A drag from any TNIKImageBrowserView counts as coming from the thumbnails. The view is
    // highlighted exactly when the drop would be accepted, and a Copy is offered then.
    const bool fromThumbnails = dynamic_cast<const TNIKImageBrowserView*>(source) != nullptr;
    if (fromThumbnails)
        foundation::logMessage(QStringLiteral("draggingSource is self"));
    const bool valid = checkValidDrop(FolderDropView::Thumbnails, appkit::transferItems(data),
                                      appkit::dragOrigin(source, browser_), fromThumbnails,
                                      isDraggingFromFinder(widgets::finderDragTypes(data, source)));
    browser_->setHighlighted(valid);
    return valid ? Qt::CopyAction : Qt::IgnoreAction;
}

void TNIKImageBrowserViewCtl::draggingExited(appkit::ImageBrowserView*) {
    browser_->setHighlighted(false);
}

bool TNIKImageBrowserViewCtl::performDragOperation(appkit::ImageBrowserView*, const QMimeData* data,
                                                   const QObject* source) {
    // The highlight is removed whatever the outcome. Validity is checked again with the same
    // inputs at drop time, and accepted items go into curDirectory_.
    browser_->setHighlighted(false);
    const QVariantList items = appkit::transferItems(data);
    if (!checkValidDrop(FolderDropView::Thumbnails, items, appkit::dragOrigin(source, browser_),
                        dynamic_cast<const TNIKImageBrowserView*>(source) != nullptr,
                        isDraggingFromFinder(widgets::finderDragTypes(data, source))))
        return false;
    return performFolderDrop(curDirectory_, items, browser_);
}

} // namespace velmora::folders
