#pragma once
// The device's photos: pictures synced from a computer and the camera's pictures and clips,
// in two groups of one grid. Each group is a header tile as wide as the view, so it takes a
// row of its own; its disclosure hides the group's cells. Selection, drags and exports count
// the cells only.

#include "FrontUI/browsers/common_icon_view_rules.h"
#include "FrontUI/browsers/pane_modes.h"
#include "FrontUI/browsers/worker_tickets.h"
#include "FrontUI/widgets/main_window_interface.h"
#include "platform/appkit/image_browser.h"

#include <QImage>
#include <QSet>

#include <functional>
#include <memory>
#include <vector>

class QMenu;

namespace velmora::player {
class VideoFrameProvider;
}

namespace velmora::browsers {

inline const QString kPhotoPauseItemNotification =
    QStringLiteral("PhotoIconViewCtl_PauseItem_Notification");

class PhotoItem : public appkit::ImageBrowserItem {
public:
    PhotoItem(QString path, QString kind);
    QString imageUID() const override { return pathOfFile_; }
    // Pictures are read from their path on the adaptor's worker; a clip shows the frame the
    // frame provider captured, once it came.
    appkit::ImageRepresentationType imageRepresentationType() const override {
        return isClip_ ? appkit::ImageRepresentationType::Image
                       : appkit::ImageRepresentationType::Path;
    }
    QVariant imageRepresentation() const override;
    // Made on a worker: a picture's version reads its file.
    quint64 imageVersion() const override { return frameVersion_; }
    bool isClip() const { return isClip_; }
    void setFrame(const QImage& frame);
    const QString& pathOfFile() const { return pathOfFile_; }
    const QString& kindOfFile() const { return kindOfFile_; }

private:
    QString pathOfFile_;
    QString kindOfFile_;
    bool isClip_;
    QImage frame_;
    quint64 frameVersion_ = 0;
};

class PhotoIconViewCtl;

class PhotoIconView : public appkit::ImageBrowserView, public appkit::ImageBrowserDropDelegate {
public:
    explicit PhotoIconView(PhotoIconViewCtl* controller, QWidget* parent = nullptr);
    Qt::DropAction draggingEntered(appkit::ImageBrowserView*, const QMimeData* data,
                                   const QObject* source) override;
    bool performDragOperation(appkit::ImageBrowserView*, const QMimeData* data,
                              const QObject* source) override;
    QImage draggingImageFromSelection() override;
    void keyDownSeletedCategory();
    // Lays the cells out again with their own sizes (headers span the view).
    void relayoutCells();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PhotoIconViewCtl* ctlPhotoIconView_;
};

class PhotoIconViewCtl : public PaneModeView,
                         public appkit::ImageBrowserDataSource,
                         public appkit::ImageBrowserDelegate {
public:
    PhotoIconViewCtl();
    ~PhotoIconViewCtl() override;
    PhotoIconViewCtl(const PhotoIconViewCtl&) = delete;
    PhotoIconViewCtl& operator=(const PhotoIconViewCtl&) = delete;

    PhotoIconView* controlView() const { return viewPhotoIcon_; }
    QWidget* view() const override;
    QMenu* rMenu() const { return rMenu_; }
    void setMainWinCtl(widgets::MainWindowInterface* mainWindow) { mainWindow_ = mainWindow; }
    void setPaneLinks(PaneLinks links) { links_ = std::move(links); }
    const PaneLinks& paneLinks() const { return links_; }
    // Whether the pane's player plays the file; opening a picture (the desktop's viewer by
    // default).
    void setIsFilePlaying(std::function<bool(const QString&)> check) {
        isFilePlaying_ = std::move(check);
    }
    void setOpenFile(std::function<void(const QString&)> open) { openFile_ = std::move(open); }

    void setCategoryDB(const access::CategoryDBPtr& category) override;
    access::CategoryDBPtr dbCategory() const { return dbCategory_; }
    // Reads the category on a worker behind the loading sheet when it changed, then shows it.
    void reload(bool reloadCategory) override;
    void nilLoading() override;
    void setCellSize(double side) override;
    void deselectAll() override { viewPhotoIcon_->setSelectionIndexes({}, false); }
    void keyDownSeletedCategory() override { viewPhotoIcon_->keyDownSeletedCategory(); }
    bool isLoading() const { return loading_; }
    int runningWorkers() const { return tickets_.running(); }

    const std::vector<std::shared_ptr<PhotoItem>>& arrData() const { return arrData_; }
    // Group titles and the cells they cover, in display order.
    struct Group {
        QString title;
        int location = 0;
        int length = 0;
    };
    std::vector<Group> groups() const;
    void setGroupCollapsed(int group, bool collapsed);
    // Rows of the view: a header (-1 - group) or a cell index of arrData.
    const std::vector<int>& rows() const { return rows_; }
    bool isHeaderRow(int row) const {
        return row >= 0 && row < int(rows_.size()) && rows_[std::size_t(row)] < 0;
    }
    // The selected cells, as indexes of arrData.
    QList<int> selectedCells() const;
    void selectCells(const QList<int>& cells);

    QVariantList makeDragData(const QList<int>& cells) const;
    appkit::PromiseHandler promiseHandler() const;
    std::optional<QVariantMap> dropDestination() const;
    int numberOfDraggingDatas() const { return numberOfDraggingDatas_; }
    void transferMedia();
    bool isShowPlayItem() const;
    void openCell(int cell);

    int numberOfItemsInImageBrowser(appkit::ImageBrowserView*) override;
    std::shared_ptr<appkit::ImageBrowserItem> imageBrowserItemAtIndex(appkit::ImageBrowserView*,
                                                                      int index) override;
    int imageBrowserWriteItemsAtIndexes(appkit::ImageBrowserView*, const QList<int>& indexes,
                                        appkit::TransferMimeData* data) override;
    void imageBrowserCellWasDoubleClickedAtIndex(appkit::ImageBrowserView*, int row) override;
    void imageBrowserCellWasRightClickedAtIndex(appkit::ImageBrowserView*, int,
                                                const QPoint& globalPos) override;

private:
    void show(std::vector<std::shared_ptr<PhotoItem>> items);
    void rebuildRows();
    QString deviceName() const;

    PhotoIconView* viewPhotoIcon_;
    QMenu* rMenu_;
    player::VideoFrameProvider* frames_;
    access::CategoryDBPtr dbCategory_;
    std::vector<std::shared_ptr<PhotoItem>> arrData_;
    std::vector<int> rows_;
    std::vector<std::shared_ptr<appkit::ImageBrowserItem>> headers_;
    QSet<int> collapsed_;
    int transferCount_ = 0;
    int snapCount_ = 0;
    bool isDataSourceChanged_ = true;
    bool loading_ = false;
    int numberOfDraggingDatas_ = 0;
    widgets::MainWindowInterface* mainWindow_ = nullptr;
    PaneLinks links_;
    std::function<bool(const QString&)> isFilePlaying_;
    std::function<void(const QString&)> openFile_;
    WorkerTickets tickets_;
};

} // namespace velmora::browsers
