#pragma once
// The image browser: a grid of cells, each an item's picture with a title and subtitle,
// fed by a data source and reporting to a delegate. Pictures given as paths are read and
// scaled on a worker and kept by the item's UID and version.

#include "platform/appkit/drag_data.h"

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QListView>
#include <QStyledItemDelegate>

#include <memory>
#include <sys/stat.h>
#include <vector>

namespace velmora::appkit {

enum class ImageRepresentationType { Image, Path };

class ImageBrowserItem {
public:
    virtual ~ImageBrowserItem() = default;
    // Items that answer the same UID and version share one picture.
    virtual QString imageUID() const = 0;
    virtual ImageRepresentationType imageRepresentationType() const = 0;
    // A QImage for Image, the file's path (QString) for Path.
    virtual QVariant imageRepresentation() const = 0;
    virtual QString imageTitle() const { return {}; }
    virtual QString imageSubtitle() const { return {}; }
    // How many of the subtitle's last characters a narrow cell keeps whole (a count).
    virtual qsizetype imageSubtitleKeptEnd() const { return 0; }
    // A new version makes the browser take the picture again.
    virtual quint64 imageVersion() const { return 0; }
    // NO: shown greyed, and it can be neither chosen, opened nor dragged.
    virtual bool isImageEnabled() const { return true; }
};

// What tells the file at a path from another put there later (replaced, rewritten, another
// device's file under the same name): an item shown by its path makes it part of its version.
// It reads the file system, so it is taken where the item is made, off the main thread; 0 for
// no file.
quint64 fileVersion(const QString& path);
// The same from what a listing already read of the file.
quint64 fileVersion(const struct stat& info);

struct ImageBrowserGroup {
    int location = 0;
    int length = 0;
    QString title;
    int style = 0; // 0 plain, 1 disclosure
};

class ImageBrowserView;

class ImageBrowserDataSource {
public:
    virtual ~ImageBrowserDataSource() = default;
    virtual int numberOfItemsInImageBrowser(ImageBrowserView* browser) = 0;
    virtual std::shared_ptr<ImageBrowserItem> imageBrowserItemAtIndex(ImageBrowserView* browser,
                                                                      int index) = 0;
    virtual int numberOfGroupsInImageBrowser(ImageBrowserView*) { return 0; }
    virtual ImageBrowserGroup imageBrowserGroupAtIndex(ImageBrowserView*, int) { return {}; }
    // Puts the drag data of the items on the pasteboard and answers how many items it holds;
    // 0 starts no drag.
    virtual int imageBrowserWriteItemsAtIndexes(ImageBrowserView*, const QList<int>&,
                                                TransferMimeData*) {
        return 0;
    }
    // Reordering inside the browser; YES when the items moved.
    virtual bool imageBrowserMoveItemsAtIndexes(ImageBrowserView*, const QList<int>&, int) {
        return false;
    }
};

class ImageBrowserDelegate {
public:
    virtual ~ImageBrowserDelegate() = default;
    virtual void imageBrowserSelectionDidChange(ImageBrowserView*) {}
    virtual void imageBrowserCellWasDoubleClickedAtIndex(ImageBrowserView*, int) {}
    virtual void imageBrowserCellWasRightClickedAtIndex(ImageBrowserView*, int,
                                                        const QPoint& /*globalPos*/) {}
    virtual void imageBrowserBackgroundWasRightClicked(ImageBrowserView*, const QPoint&) {}
};

// The dragging-destination delegate: drops on the browser go to it when it is set.
class ImageBrowserDropDelegate {
public:
    virtual ~ImageBrowserDropDelegate() = default;
    // The operation offered for the hovering drag; IgnoreAction refuses it.
    virtual Qt::DropAction draggingEntered(ImageBrowserView*, const QMimeData*,
                                           const QObject* /*source*/) {
        return Qt::IgnoreAction;
    }
    virtual Qt::DropAction draggingUpdated(ImageBrowserView* browser, const QMimeData* data,
                                           const QObject* source) {
        return draggingEntered(browser, data, source);
    }
    virtual void draggingExited(ImageBrowserView*) {}
    virtual bool prepareForDragOperation(ImageBrowserView*, const QMimeData*) { return true; }
    virtual bool performDragOperation(ImageBrowserView*, const QMimeData*, const QObject*) {
        return false;
    }
};

enum CellsStyle {
    CellsStyleNone = 0,
    CellsStyleShadowed = 1,
    CellsStyleOutlined = 2,
    CellsStyleTitled = 4,
    CellsStyleSubtitled = 8,
};

class ThumbnailCache;

// The items of the data source as a list model; pictures come from the thumbnail cache.
class ImageBrowserModel : public QAbstractListModel {
public:
    enum Role { SubtitleRole = Qt::UserRole + 1, PictureRole, UidRole, SubtitleKeptEndRole };

    explicit ImageBrowserModel(QObject* parent = nullptr);
    ~ImageBrowserModel() override;

    // Takes the items from the data source again.
    void reload(ImageBrowserDataSource* source, ImageBrowserView* browser);
    std::shared_ptr<ImageBrowserItem> item(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Pictures read so far (for tests and the gallery).
    int cachedPictures() const;

private:
    void pictureReady(const QString& key);

    std::vector<std::shared_ptr<ImageBrowserItem>> items_;
    std::shared_ptr<ThumbnailCache> cache_;
};

// Draws one cell: the picture fitted into the square above the titles, the selection
// behind it.
class ImageBrowserCellPainter : public QStyledItemDelegate {
public:
    explicit ImageBrowserCellPainter(ImageBrowserView* browser);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ImageBrowserView* browser_;
};

class ImageBrowserView : public QListView {
public:
    explicit ImageBrowserView(QWidget* parent = nullptr);

    void setDataSource(ImageBrowserDataSource* source) { dataSource_ = source; }
    ImageBrowserDataSource* dataSource() const { return dataSource_; }
    void setDelegate(ImageBrowserDelegate* delegate) { delegate_ = delegate; }
    ImageBrowserDelegate* delegate() const { return delegate_; }
    void setDraggingDestinationDelegate(ImageBrowserDropDelegate* delegate) {
        dropDelegate_ = delegate;
    }

    // Asks the data source again for its items and groups; keeps the selection that still
    // fits.
    void reloadData();
    int numberOfItems() const;
    const std::vector<ImageBrowserGroup>& groups() const { return groups_; }
    ImageBrowserModel* browserModel() const { return model_; }

    void setCellSize(const QSize& size);
    QSize cellSize() const { return cellSize_; }
    void setIntercellSpacing(const QSize& spacing);
    QSize intercellSpacing() const { return spacing_; }
    // 0 to 1 between the smallest and the largest cell side.
    void setZoomValue(double value);
    double zoomValue() const;
    void setCellSideRange(int smallest, int largest);
    void setCellsStyleMask(int mask);
    int cellsStyleMask() const { return styleMask_; }

    // The cell's rectangle in the view's visible area; empty for no such cell.
    QRect itemFrameAtIndex(int index) const;
    // The cell under a point of the visible area, or -1.
    int indexOfItemAtPoint(const QPoint& point) const;
    QList<int> visibleItemIndexes() const;

    // Ascending.
    QList<int> selectionIndexes() const;
    void setSelectionIndexes(const QList<int>& indexes, bool byExtendingSelection);
    void scrollIndexToVisible(int index);

    void setAllowsMultipleSelection(bool allows);
    void setAllowsReordering(bool allows) { allowsReordering_ = allows; }
    void setAnimates(bool) {}
    void setDragSourceOperationMask(Qt::DropActions actions) { dragActions_ = actions; }

    void setBackgroundColor(const QColor& colour);
    void setTitleStyle(const QFont& font, const QColor& colour);
    void setSubtitleStyle(const QFont& font, const QColor& colour);
    QFont titleFont() const { return titleFont_; }
    QColor titleColour() const { return titleColour_; }
    QFont subtitleFont() const { return subtitleFont_; }
    QColor subtitleColour() const { return subtitleColour_; }

    // The image of a drag of the selection; null: the first cell's picture.
    virtual QImage draggingImageFromSelection() { return {}; }
    // Writes the drag data of the indexes and starts the drag; NO when nothing was written.
    bool startDragOfIndexes(const QList<int>& indexes);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void updateGrid();
    void answerDrag(QDragMoveEvent* event, bool entering);

    ImageBrowserDataSource* dataSource_ = nullptr;
    ImageBrowserDelegate* delegate_ = nullptr;
    ImageBrowserDropDelegate* dropDelegate_ = nullptr;
    ImageBrowserModel* model_;
    std::vector<ImageBrowserGroup> groups_;
    QSize cellSize_{96, 96};
    QSize spacing_{10, 10};
    int smallestSide_ = 64;
    int largestSide_ = 128;
    int styleMask_ = CellsStyleTitled | CellsStyleSubtitled;
    bool allowsReordering_ = false;
    Qt::DropActions dragActions_ = Qt::CopyAction;
    QFont titleFont_;
    QColor titleColour_;
    QFont subtitleFont_;
    QColor subtitleColour_;
};

// The side that pictures are read to; larger ones are scaled down on the worker.
constexpr int kThumbnailSide = 256;

// Reads a picture file scaled to fit the side (keeping its shape); null when unreadable.
QImage readScaledPicture(const QString& path, int side);

} // namespace velmora::appkit
