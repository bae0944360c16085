/*
 * Shows a data source's items as a wrapping grid of picture cells with captions, and forwards
 * selection, double-clicks, context menus and drag and drop to the view's delegates.
 * ImageBrowserModel copies the items from the data source on each reload and answers the view's
 * roles. For the picture role it asks ThumbnailCache, which returns a stored picture or starts a
 * read on its own thread pool. A finished read is stored on the main thread and reported back to
 * the model, which signals the changed rows so ImageBrowserCellPainter draws them again. The view
 * sets every cell to one size, which the painter reports as its size hint.
 */
#include "platform/appkit/image_browser.h"

#include "platform/appkit/shown_text.h"

#include "platform/appkit/fitted_text.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRunnable>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <deque>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::appkit {

namespace {

// Joined by a control character, so UID "a1" at version 2 and UID "a" at version 12 give different
// keys.
QString pictureKey(const ImageBrowserItem& item) {
    return item.imageUID() + QChar(0x1f) + QString::number(item.imageVersion());
}

// Leaves null images and images within side as they are, and otherwise scales to fit inside a
// square of that side: 800x400 at side 200 becomes 200x100.
QImage fitted(const QImage& image, int side) {
    if (image.isNull() || (image.width() <= side && image.height() <= side)) {
        return image;
    }
    return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The number of pictures kept before the oldest stored ones are dropped.
constexpr int kCachedPictures = 4096;
// The gap between a cell's edge and its picture and captions, on each side.
constexpr int kCellMargin = 4;
// The most reads that run at once on the cache's pool.
constexpr int kPictureReaders = 4;
// Larger files are no pictures a cell would show.
constexpr qint64 kPictureFileCap = qint64(512) << 20;

} // namespace

// A file that cannot be stat'ed gets version 0.
quint64 fileVersion(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? fileVersion(info) : 0;
}

// Mixes the device, inode, size, modification time and change time into one value by xor then
// multiply, so a change to any of them gives a new version.
quint64 fileVersion(const struct stat& info) {
    const auto mix = [](quint64 seed, quint64 value) { return (seed ^ value) * 0x100000001b3ULL; };
    quint64 version = 0xcbf29ce484222325ULL;
    for (const quint64 value : {quint64(info.st_dev), quint64(info.st_ino), quint64(info.st_size),
                                quint64(info.st_mtim.tv_sec), quint64(info.st_mtim.tv_nsec),
                                quint64(info.st_ctim.tv_sec), quint64(info.st_ctim.tv_nsec)})
        version = mix(version, value);
    return version;
}

// Returns a null image when the file cannot be opened or read.
QImage readScaledPicture(const QString& path, int side) {
    // A pipe or a device named like a picture would hold a reader for good.
    const int fd = foundation::openRegularFile(path, kPictureFileCap);
    if (fd < 0) {
        return {};
    }
    QFile file;
    // On success QFile owns the descriptor and closes it; on failure it is closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    // The extension is only a hint: pictures saved from the web often carry another format's.
    QImageReader reader(&file, QFileInfo(path).suffix().toLatin1().toLower());
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // The size comes from the file's header before decoding, so a large picture can be decoded
    // straight to thumbnail size: 4000x3000 at side 256 is read as 256x192.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > side || size.height() > side)) {
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
    }
    // fitted() still scales when the header gave no size or the format ignored the scaled size.
    return fitted(reader.read(), side);
}

// Pictures by UID and version. Lives on the main thread; the reads run on a pool of the
// browser's own and hand their result back through the main-thread posting.
class ThumbnailCache : public std::enable_shared_from_this<ThumbnailCache> {
public:
    // ready is called on the main thread with the key of each picture a pool read has stored.
    explicit ThumbnailCache(std::function<void(const QString&)> ready)
        : ready_(std::move(ready)), pool_(new QThreadPool) {
        pool_->setMaxThreadCount(kPictureReaders);
    }
    ~ThumbnailCache() {
        // Reads not yet started are dropped. The pool is deleted only when no read is running at
        // this moment.
        pool_->clear();
        // A read stuck in the file system (a hung network share) is left to itself: neither
        // this browser nor quit waits for it, and its threads keep the pool they run on.
        if (pool_->waitForDone(0)) {
            delete pool_;
        }
    }
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    // Returns a null image while the picture is still being read; the caller learns of it through
    // ready. A stored null image means the picture could not be read.
    QImage picture(const ImageBrowserItem& item) {
        const QString key = pictureKey(item);
        const auto found = pictures_.constFind(key);
        if (found != pictures_.constEnd()) {
            return *found;
        }
        // A read for this key is already on its way, so none is started twice.
        if (pending_.contains(key)) {
            return {};
        }
        const QVariant representation = item.imageRepresentation();
        if (item.imageRepresentationType() == ImageRepresentationType::Image) {
            const QImage image = representation.value<QImage>();
            // A picture that already fits is stored and returned at once, without a read or a
            // ready call.
            if (image.width() <= kThumbnailSide && image.height() <= kThumbnailSide) {
                store(key, image, false);
                return image;
            }
            // A larger in-memory picture is scaled on the pool, not on the main thread.
            read(key, [image] { return fitted(image, kThumbnailSide); });
        } else {
            // Any other representation is taken as a file path.
            read(key, [path = representation.toString()] {
                return readScaledPicture(path, kThumbnailSide);
            });
        }
        return {};
    }

    int size() const { return static_cast<int>(pictures_.size()); }
    // After this no stored picture calls back into whoever gave ready.
    void forget() { ready_ = nullptr; }

private:
    template <class Read> void read(const QString& key, Read readPicture) {
        pending_.insert(key);
        // The task holds only a weak pointer: a result arriving after the cache is gone is
        // dropped.
        std::weak_ptr<ThumbnailCache> weak = weak_from_this();
        pool_->start([weak, key, readPicture] {
            QImage picture = readPicture();
            // Storing and announcing happen on the main thread, the only thread that touches the
            // cache's containers.
            foundation::performOnMainThread(
                [weak, key, picture] {
                    if (auto cache = weak.lock()) {
                        cache->store(key, picture, true);
                    }
                },
                false);
        });
    }

    // announce is false for pictures returned directly by picture(), whose caller already has
    // them.
    void store(const QString& key, const QImage& picture, bool announce) {
        pending_.remove(key);
        // A key enters order_ only once, so order_ holds each stored key exactly once.
        if (!pictures_.contains(key)) {
            order_.push_back(key);
        }
        // A picture that cannot be read is kept as null, so it is not read again.
        pictures_.insert(key, picture);
        // Drops by order of first storing, not of last use: the 4097th new key removes the first
        // one stored.
        while (order_.size() > kCachedPictures) {
            pictures_.remove(order_.front());
            order_.pop_front();
        }
        if (announce && ready_) {
            ready_(key);
        }
    }

    // Cleared by forget(); checked before each call.
    std::function<void(const QString&)> ready_;
    // Owned by the cache, and deleted only if no read is running when the cache is destroyed.
    QThreadPool* pool_;
    QHash<QString, QImage> pictures_;
    // Keys with a read started but not yet stored.
    QSet<QString> pending_;
    // Stored keys, oldest first, for dropping.
    std::deque<QString> order_;
};

// The callback points at this model; the destructor clears it through forget().
ImageBrowserModel::ImageBrowserModel(QObject* parent)
    : QAbstractListModel(parent),
      cache_(std::make_shared<ThumbnailCache>([this](const QString& key) { pictureReady(key); })) {}

ImageBrowserModel::~ImageBrowserModel() {
    cache_->forget();
}

// Replaces all items in one reset. A null source or a negative count gives an empty model.
void ImageBrowserModel::reload(ImageBrowserDataSource* source, ImageBrowserView* browser) {
    beginResetModel();
    items_.clear();
    const int count = source ? std::max(0, source->numberOfItemsInImageBrowser(browser)) : 0;
    items_.reserve(count);
    for (int i = 0; i < count; ++i) {
        items_.push_back(source->imageBrowserItemAtIndex(browser, i));
    }
    endResetModel();
}

// Out-of-range rows give null rather than failing.
std::shared_ptr<ImageBrowserItem> ImageBrowserModel::item(int row) const {
    if (row < 0 || row >= static_cast<int>(items_.size())) {
        return nullptr;
    }
    return items_[row];
}

int ImageBrowserModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

// Rows with no item, or a null item, answer every role with an empty value.
QVariant ImageBrowserModel::data(const QModelIndex& index, int role) const {
    const auto entry = item(index.row());
    if (!entry) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return entry->imageTitle();
    case SubtitleRole:
        return entry->imageSubtitle();
    case Qt::ToolTipRole: {
        // Narrow cells cut their captions; the tip shows them whole.
        const QString subtitle = entry->imageSubtitle();
        return toolTipText(subtitle.isEmpty() ? entry->imageTitle()
                                              : entry->imageTitle() + QLatin1Char('\n') + subtitle);
    }
    case SubtitleKeptEndRole:
        return entry->imageSubtitleKeptEnd();
    case UidRole:
        return entry->imageUID();
    // Asking for the picture may start its read; the role then answers with a null image until the
    // cache reports it.
    case PictureRole:
        return cache_->picture(*entry);
    default:
        return {};
    }
}

Qt::ItemFlags ImageBrowserModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        // The invalid index stands for the empty area, so drops between and beside cells are
        // accepted.
        return Qt::ItemIsDropEnabled;
    }
    if (const auto entry = item(index.row()); entry && !entry->isImageEnabled()) {
        // A disabled item cannot be selected, dragged or double-clicked; the painter dims it.
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

int ImageBrowserModel::cachedPictures() const {
    return cache_->size();
}

// Checks every row, so all rows showing the same UID and version are redrawn.
void ImageBrowserModel::pictureReady(const QString& key) {
    for (int row = 0; row < static_cast<int>(items_.size()); ++row) {
        if (items_[row] && pictureKey(*items_[row]) == key) {
            const QModelIndex changed = index(row);
            emit dataChanged(changed, changed, {PictureRole});
        }
    }
}

ImageBrowserCellPainter::ImageBrowserCellPainter(ImageBrowserView* browser)
    : QStyledItemDelegate(browser), browser_(browser) {}

// Every cell has the browser's cell size whatever the option, which setUniformItemSizes relies on.
QSize ImageBrowserCellPainter::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return browser_->cellSize();
}

void ImageBrowserCellPainter::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Disabled cells are drawn at reduced opacity, their picture and captions alike.
    if (!(index.flags() & Qt::ItemIsEnabled)) {
        painter->setOpacity(0.4);
    }
    const QRect cell = option.rect;
    if (option.state & QStyle::State_Selected) {
        QPainterPath highlight;
        highlight.addRoundedRect(QRectF(cell).adjusted(1, 1, -1, -1), 6, 6);
        QColor colour = option.palette.color(QPalette::Highlight);
        colour.setAlpha(150);
        painter->fillPath(highlight, colour);
    }
    const int mask = browser_->cellsStyleMask();
    const QString title = index.data(Qt::DisplayRole).toString();
    const QString subtitle = index.data(ImageBrowserModel::SubtitleRole).toString();
    const QFontMetrics titleMetrics(browser_->titleFont());
    const QFontMetrics subtitleMetrics(browser_->subtitleFont());
    // A caption the style mask leaves out takes no height, so the picture grows into its room.
    const int titleHeight = (mask & CellsStyleTitled) ? titleMetrics.height() : 0;
    const int subtitleHeight = (mask & CellsStyleSubtitled) ? subtitleMetrics.height() : 0;

    // The picture gets the cell minus the margins and the caption lines: a 120x140 cell with a
    // 16-pixel title and a 14-pixel subtitle leaves 112x102.
    const QRect pictureArea = cell.adjusted(kCellMargin, kCellMargin, -kCellMargin,
                                            -(kCellMargin + titleHeight + subtitleHeight));
    const QImage picture = index.data(ImageBrowserModel::PictureRole).value<QImage>();
    if (!picture.isNull() && pictureArea.width() > 0 && pictureArea.height() > 0) {
        // Scaled up or down to fit while keeping its shape, then centred in the picture area.
        const QSize shown = picture.size().scaled(pictureArea.size(), Qt::KeepAspectRatio);
        const QRect target(pictureArea.x() + (pictureArea.width() - shown.width()) / 2,
                           pictureArea.y() + (pictureArea.height() - shown.height()) / 2,
                           shown.width(), shown.height());
        painter->drawImage(target, picture);
        if (mask & CellsStyleOutlined) {
            painter->setPen(QColor(0, 0, 0, 90));
            // Shrunk by one pixel so the outline lies on the picture's own edge pixels.
            painter->drawRect(target.adjusted(0, 0, -1, -1));
        }
    }
    const int textWidth = cell.width() - 2 * kCellMargin;
    // The captions start right under the picture area, title first.
    int y = pictureArea.bottom() + 1;
    if (titleHeight > 0) {
        painter->setFont(browser_->titleFont());
        painter->setPen(browser_->titleColour());
        // Cut in the middle so series names that differ at their ends stay apart.
        painter->drawText(QRect(cell.x() + kCellMargin, y, textWidth, titleHeight), Qt::AlignCenter,
                          fittedCaption(title, titleMetrics, textWidth));
        y += titleHeight;
    }
    if (subtitleHeight > 0) {
        painter->setFont(browser_->subtitleFont());
        painter->setPen(browser_->subtitleColour());
        // The subtitle keeps its last characters whole, as many as the item asks.
        painter->drawText(
            QRect(cell.x() + kCellMargin, y, textWidth, subtitleHeight), Qt::AlignCenter,
            fittedTextKeepingEnd(subtitle, subtitleMetrics, textWidth,
                                 index.data(ImageBrowserModel::SubtitleKeptEndRole).toLongLong()));
    }
    painter->restore();
}

// Static movement keeps cells where the layout puts them; dropping is handled in dropEvent.
ImageBrowserView::ImageBrowserView(QWidget* parent) : QListView(parent) {
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setWrapping(true);
    // Lets the view lay out by one cell size rather than asking each cell.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    viewport()->setAcceptDrops(true);
    setDefaultDropAction(Qt::CopyAction);
    // The gap between cells lies in the grid size updateGrid sets, not in the list view's spacing.
    setSpacing(0);
    model_ = new ImageBrowserModel(this);
    setModel(model_);
    setItemDelegate(new ImageBrowserCellPainter(this));
    titleFont_ = font();
    subtitleFont_ = font();
    // Two points smaller than the view's font, but never below 6 points.
    subtitleFont_.setPointSizeF(std::max(6.0, font().pointSizeF() - 2));
    titleColour_ = palette().color(QPalette::Text);
    subtitleColour_ = palette().color(QPalette::PlaceholderText);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (delegate_ != nullptr) {
            delegate_->imageBrowserSelectionDidChange(this);
        }
    });
    // Only enabled cells report a double-click.
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (delegate_ != nullptr && index.isValid() && (index.flags() & Qt::ItemIsEnabled)) {
            delegate_->imageBrowserCellWasDoubleClickedAtIndex(this, index.row());
        }
    });
    // Applies the starting cell size and spacing to the grid.
    updateGrid();
}

// Reloads items and groups from the data source and keeps the selection by row number, not by
// item.
void ImageBrowserView::reloadData() {
    const QList<int> selected = selectionIndexes();
    model_->reload(dataSource_, this);
    groups_.clear();
    const int groupCount = dataSource_ ? dataSource_->numberOfGroupsInImageBrowser(this) : 0;
    for (int i = 0; i < groupCount; ++i) {
        groups_.push_back(dataSource_->imageBrowserGroupAtIndex(this, i));
    }
    // Rows beyond the new count are dropped from the old selection.
    QList<int> kept;
    for (int index : selected) {
        if (index < numberOfItems()) {
            kept.append(index);
        }
    }
    if (!kept.isEmpty()) {
        setSelectionIndexes(kept, false);
    }
}

int ImageBrowserView::numberOfItems() const {
    return model_->rowCount();
}

void ImageBrowserView::updateGrid() {
    setIconSize(cellSize_);
    // Each grid slot is a cell plus the spacing, so the spacing falls between cells.
    setGridSize(cellSize_ + spacing_);
    doItemsLayout();
    viewport()->update();
}

// Cells are at least 1x1.
void ImageBrowserView::setCellSize(const QSize& size) {
    cellSize_ = size.expandedTo(QSize(1, 1));
    updateGrid();
}

void ImageBrowserView::setIntercellSpacing(const QSize& spacing) {
    spacing_ = spacing.expandedTo(QSize(0, 0));
    updateGrid();
}

// Only sets the range zoom maps into; the current cell size stays as it is until the next zoom.
void ImageBrowserView::setCellSideRange(int smallest, int largest) {
    smallestSide_ = std::max(1, smallest);
    largestSide_ = std::max(smallestSide_, largest);
}

void ImageBrowserView::setZoomValue(double value) {
    const double zoom = std::clamp(value, 0.0, 1.0);
    // Maps 0 to 1 linearly onto the side range, truncated: with 64 to 256, zoom 0.5 gives a
    // 160-pixel side.
    const int side = static_cast<int>(smallestSide_ + zoom * (largestSide_ - smallestSide_));
    setCellSize({side, side});
}

// Reads zoom back from the cell width, clamped for sizes set outside the range; 0 when the range
// is one side.
double ImageBrowserView::zoomValue() const {
    if (largestSide_ == smallestSide_) {
        return 0;
    }
    return std::clamp(double(cellSize_.width() - smallestSide_) / (largestSide_ - smallestSide_),
                      0.0, 1.0);
}

void ImageBrowserView::setCellsStyleMask(int mask) {
    styleMask_ = mask;
    viewport()->update();
}

// An empty rectangle for rows out of range.
QRect ImageBrowserView::itemFrameAtIndex(int index) const {
    if (index < 0 || index >= numberOfItems()) {
        return {};
    }
    return visualRect(model_->index(index));
}

int ImageBrowserView::indexOfItemAtPoint(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    return index.isValid() ? index.row() : -1;
}

// Tests every item's frame against the viewport, one by one.
QList<int> ImageBrowserView::visibleItemIndexes() const {
    QList<int> visible;
    const QRect area = viewport()->rect();
    for (int i = 0; i < numberOfItems(); ++i) {
        if (itemFrameAtIndex(i).intersects(area)) {
            visible.append(i);
        }
    }
    return visible;
}

// Sorted ascending, each row once.
QList<int> ImageBrowserView::selectionIndexes() const {
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
        rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Rows out of range are skipped. Extending adds to the selection; otherwise it replaces it.
void ImageBrowserView::setSelectionIndexes(const QList<int>& indexes, bool byExtendingSelection) {
    QItemSelection selection;
    for (int index : indexes) {
        if (index >= 0 && index < numberOfItems()) {
            const QModelIndex modelIndex = model_->index(index);
            selection.select(modelIndex, modelIndex);
        }
    }
    selectionModel()->select(selection, byExtendingSelection ? QItemSelectionModel::Select
                                                             : QItemSelectionModel::ClearAndSelect);
}

void ImageBrowserView::scrollIndexToVisible(int index) {
    if (index >= 0 && index < numberOfItems()) {
        scrollTo(model_->index(index));
    }
}

void ImageBrowserView::setAllowsMultipleSelection(bool allows) {
    setSelectionMode(allows ? QAbstractItemView::ExtendedSelection
                            : QAbstractItemView::SingleSelection);
}

void ImageBrowserView::setBackgroundColor(const QColor& colour) {
    QPalette shade = palette();
    shade.setColor(QPalette::Base, colour);
    setPalette(shade);
}

void ImageBrowserView::setTitleStyle(const QFont& font, const QColor& colour) {
    titleFont_ = font;
    titleColour_ = colour;
    viewport()->update();
}

void ImageBrowserView::setSubtitleStyle(const QFont& font, const QColor& colour) {
    subtitleFont_ = font;
    subtitleColour_ = colour;
    viewport()->update();
}

// Returns false and starts nothing when there is no data source, no index, or the data source
// wrote nothing; otherwise returns true once the drag has ended, whatever the drop did.
bool ImageBrowserView::startDragOfIndexes(const QList<int>& indexes) {
    if (dataSource_ == nullptr || indexes.isEmpty()) {
        return false;
    }
    auto* data = new TransferMimeData;
    // The mime data is deleted here only when no drag takes it; otherwise QDrag owns it.
    if (dataSource_->imageBrowserWriteItemsAtIndexes(this, indexes, data) <= 0) {
        delete data;
        return false;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    QImage image = draggingImageFromSelection();
    if (image.isNull()) {
        // With no image from the selection, the first dragged cell's picture stands in, at most 64
        // pixels on its longer side; a picture still being read gives no drag image.
        image = model_->data(model_->index(indexes.first()), ImageBrowserModel::PictureRole)
                    .value<QImage>();
        image = fitted(image, 64);
    }
    if (!image.isNull()) {
        drag->setPixmap(QPixmap::fromImage(image));
    }
    // Moving is offered only when the view allows reordering; copy is the default action.
    Qt::DropActions actions = dragActions_;
    if (allowsReordering_) {
        actions |= Qt::MoveAction;
    }
    drag->exec(actions, Qt::CopyAction);
    return true;
}

// Ignores the actions the base class supplies and drags the current selection.
void ImageBrowserView::startDrag(Qt::DropActions) {
    startDragOfIndexes(selectionIndexes());
}

// A drop delegate decides alone when there is one; otherwise only drags from this view itself are
// accepted, as moves, when reordering is allowed.
void ImageBrowserView::answerDrag(QDragMoveEvent* event, bool entering) {
    Qt::DropAction action = Qt::IgnoreAction;
    if (dropDelegate_ != nullptr) {
        action = entering
                     ? dropDelegate_->draggingEntered(this, event->mimeData(), event->source())
                     : dropDelegate_->draggingUpdated(this, event->mimeData(), event->source());
    } else if (allowsReordering_ && event->source() == this) {
        action = Qt::MoveAction;
    }
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void ImageBrowserView::dragEnterEvent(QDragEnterEvent* event) {
    answerDrag(event, true);
}

void ImageBrowserView::dragMoveEvent(QDragMoveEvent* event) {
    answerDrag(event, false);
}

void ImageBrowserView::dragLeaveEvent(QDragLeaveEvent* event) {
    if (dropDelegate_ != nullptr) {
        dropDelegate_->draggingExited(this);
    }
    event->accept();
}

void ImageBrowserView::dropEvent(QDropEvent* event) {
    if (dropDelegate_ != nullptr) {
        // The drop counts only when the delegate both prepares and performs it; it is then
        // reported as a copy.
        if (dropDelegate_->prepareForDragOperation(this, event->mimeData()) &&
            dropDelegate_->performDragOperation(this, event->mimeData(), event->source())) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
            return;
        }
        event->ignore();
        return;
    }
    // A reorder moves the selected rows to the row under the drop point, or to the end when
    // dropped on empty space; the grid reloads only if the data source says it moved them.
    if (allowsReordering_ && event->source() == this && dataSource_ != nullptr) {
        const int at = indexOfItemAtPoint(event->position().toPoint());
        if (dataSource_->imageBrowserMoveItemsAtIndexes(this, selectionIndexes(),
                                                        at < 0 ? numberOfItems() : at)) {
            reloadData();
        }
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    event->ignore();
}

void ImageBrowserView::contextMenuEvent(QContextMenuEvent* event) {
    // Events of the viewport arrive in its coordinates.
    const int index = indexOfItemAtPoint(event->pos());
    // Without a delegate nothing happens, not even the selection change below.
    if (delegate_ == nullptr) {
        return;
    }
    if (index < 0) {
        delegate_->imageBrowserBackgroundWasRightClicked(this, event->globalPos());
        return;
    }
    // A right-click on a selected cell keeps the whole selection, so the menu applies to all of
    // it; on another cell that cell alone becomes selected.
    if (!selectionIndexes().contains(index)) {
        setSelectionIndexes({index}, false);
    }
    delegate_->imageBrowserCellWasRightClickedAtIndex(this, index, event->globalPos());
}

} // namespace velmora::appkit
