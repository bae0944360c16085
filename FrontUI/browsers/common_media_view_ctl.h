#pragma once
// The movie grid of a category: one poster per item with its name, duration and size. It
// plays, transfers, deletes, drags out and takes drops into its source's "Music" category.

#include "FrontUI/browsers/common_icon_view_rules.h"
#include "FrontUI/browsers/pane_modes.h"
#include "FrontUI/browsers/worker_tickets.h"
#include "FrontUI/widgets/main_window_interface.h"
#include "platform/appkit/image_browser.h"
#include "platform/foundation/notifications.h"

#include <QImage>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QAction;

namespace velmora::browsers {

class MediaItem : public appkit::ImageBrowserItem {
public:
    QString imageUID() const override { return QStringLiteral("media:") + fileID; }
    appkit::ImageRepresentationType imageRepresentationType() const override {
        return appkit::ImageRepresentationType::Image;
    }
    QVariant imageRepresentation() const override;
    QString imageTitle() const override { return title; }
    QString imageSubtitle() const override { return subtitle; }
    // The file's size, after the length, shows whole where the cell is narrow.
    qsizetype imageSubtitleKeptEnd() const override;
    quint64 imageVersion() const override { return haveArtwork ? 1 : 0; }

    QString title, subtitle, pathOfFile, fileID;
    access::FileStubPtr item;
    QByteArray artwork;
    QImage defaultPoster;
    bool haveArtwork = false;
};

class CommonMediaViewCtl;

class CommonMediaView : public appkit::ImageBrowserView, public appkit::ImageBrowserDropDelegate {
public:
    explicit CommonMediaView(CommonMediaViewCtl* controller, QWidget* parent = nullptr);
    Qt::DropAction draggingEntered(appkit::ImageBrowserView*, const QMimeData* data,
                                   const QObject* source) override;
    bool performDragOperation(appkit::ImageBrowserView*, const QMimeData* data,
                              const QObject* source) override;
    QImage draggingImageFromSelection() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CommonMediaViewCtl* ctlCommonMediaView_;
};

class CommonMediaViewCtl : public PaneModeView,
                           public appkit::ImageBrowserDataSource,
                           public appkit::ImageBrowserDelegate {
public:
    CommonMediaViewCtl();
    ~CommonMediaViewCtl() override;
    CommonMediaViewCtl(const CommonMediaViewCtl&) = delete;
    CommonMediaViewCtl& operator=(const CommonMediaViewCtl&) = delete;

    CommonMediaView* controlView() const { return viewMedia_; }
    QWidget* view() const override;
    QMenu* rMenu() const { return rMenu_; }
    QAction* transferAction() const { return transferAction_; }
    void setMainWinCtl(widgets::MainWindowInterface* mainWindow) { mainWindow_ = mainWindow; }
    void setPaneLinks(PaneLinks links) { links_ = std::move(links); }
    const PaneLinks& paneLinks() const { return links_; }
    // The pane's player, stopped before a movie it plays is deleted.
    void setPlayer(std::function<access::Player*()> player) { player_ = std::move(player); }

    void setCategoryDB(const access::CategoryDBPtr& category) override;
    access::CategoryDBPtr dbCategory() const { return dbCategory_; }
    // Rebuilds the posters; an item keeps its poster once its artwork came. Forced, the
    // category is grouped again here; else the posters follow the last grouping.
    void reload(bool force) override;
    // The category read again and grouped on a worker; the posters follow on the main thread.
    void refresh() override;
    void nilLoading() override;
    void setCellSize(double side) override;
    void deselectAll() override;
    void keyDownSeletedCategory() override;
    bool isiTunesOrDeviceView() const;
    const std::vector<std::shared_ptr<MediaItem>>& arrData() const { return arrData_; }
    int numberOfDraggingDatas() const { return numberOfDraggingDatas_; }

    QVariantList makeDragData(const QList<int>& indexes) const;
    appkit::PromiseHandler promiseHandler() const;
    // The drop destination: the grid's own source's "Music"; none without one.
    std::optional<QVariantMap> dropDestination() const;
    void prepareMenu();
    void transferMedia();
    void deleteMedia();
    void playItem(int index);
    int runningWorkers() const { return tickets_.running(); }

    int numberOfItemsInImageBrowser(appkit::ImageBrowserView*) override;
    std::shared_ptr<appkit::ImageBrowserItem> imageBrowserItemAtIndex(appkit::ImageBrowserView*,
                                                                      int index) override;
    int imageBrowserWriteItemsAtIndexes(appkit::ImageBrowserView*, const QList<int>& indexes,
                                        appkit::TransferMimeData* data) override;
    void imageBrowserCellWasDoubleClickedAtIndex(appkit::ImageBrowserView*, int index) override {
        playItem(index);
    }
    void imageBrowserCellWasRightClickedAtIndex(appkit::ImageBrowserView*, int,
                                                const QPoint& globalPos) override;

private:
    CommonMediaView* viewMedia_;
    QMenu* rMenu_;
    QAction* transferAction_;
    QAction* separatorAction_;
    access::CategoryDBPtr dbCategory_;
    // The category's movies as last grouped; a redraw reads these, never the category, whose
    // lock a worker may hold for as long as the device takes to answer.
    access::GroupListPtr shownGroups_;
    std::vector<std::shared_ptr<MediaItem>> arrData_;
    widgets::MainWindowInterface* mainWindow_ = nullptr;
    PaneLinks links_;
    std::function<access::Player*()> player_;
    QImage unknownImage_;
    int numberOfDraggingDatas_ = 0;
    bool deleting_ = false;
    WorkerTickets tickets_;
    // Last, so that no redraw comes once the members above are going.
    PictureNotices pictures_{[this] { reload(false); }};
};

} // namespace velmora::browsers
