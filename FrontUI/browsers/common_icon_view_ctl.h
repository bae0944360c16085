#pragma once
// The group grid of a category: one tile per album, artist, genre, composer or show, four tab
// buttons choosing the grouping, and the menu that transfers or deletes the selected groups.
// One controller per pane; the pane gives it the category to show.

#include "FrontUI/browsers/common_icon_view_rules.h"
#include "FrontUI/browsers/image_item.h"
#include "FrontUI/browsers/pane_modes.h"
#include "FrontUI/browsers/worker_tickets.h"
#include "FrontUI/widgets/main_window_interface.h"
#include "platform/appkit/image_browser.h"
#include "platform/foundation/notifications.h"

#include <QImage>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class QAbstractButton;
class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QWidget;

namespace velmora::browsers {

class CommonIconView;

// Buttons of which one is the selected one: in check mode the checked one, otherwise the
// one disabled button.
class TabButtonChain {
public:
    void addButton(QAbstractButton* button);
    void setCheckMode(bool checkMode);
    void clickButton(QAbstractButton* button);
    QAbstractButton* getSelectedButton() const;
    const QList<QAbstractButton*>& buttons() const { return arrButton_; }

private:
    QList<QAbstractButton*> arrButton_;
    bool bCheckMode_ = false;
};

class CommonIconViewCtl : public PaneModeView,
                          public appkit::ImageBrowserDataSource,
                          public appkit::ImageBrowserDelegate {
public:
    CommonIconViewCtl();
    ~CommonIconViewCtl() override;
    CommonIconViewCtl(const CommonIconViewCtl&) = delete;
    CommonIconViewCtl& operator=(const CommonIconViewCtl&) = delete;

    // The grid with its tab header, for the pane's mode.
    QWidget* view() const override { return container_; }
    CommonIconView* controlView() const { return viewBrowser_; }
    QMenu* rMenu() const { return rMenu_; }
    QAction* transferAction() const { return transferAction_; }
    QPushButton* tabButton(int index) const;

    void setMainWinCtl(widgets::MainWindowInterface* mainWindow) { mainWindow_ = mainWindow; }
    widgets::MainWindowInterface* getMainWndCtl() const { return mainWindow_; }
    void setPaneLinks(PaneLinks links) { links_ = std::move(links); }
    const PaneLinks& paneLinks() const { return links_; }

    void setCategoryDB(const access::CategoryDBPtr& category) override;
    access::CategoryDBPtr dbCategory() const { return dbCategory_; }
    // Rebuilds the tiles from the catalogue's groups (regrouped when forced), keeping the
    // selection and the scroll position.
    void reload(bool force) override;
    // Loads the category and groups it on a worker, then rebuilds; a later call makes an
    // earlier one's result void.
    void reloadDataToView();
    void refresh() override { reloadDataToView(); }
    void nilLoading() override;
    void clickTabButton(QAbstractButton* button);
    QString viewKind() const override;
    void setCellSize(double side) override;
    void deselectAll() override;
    void keyDownSeletedCategory() override;

    void setbackToIconViewNeedSelectItem(int row);
    void refuseBackSetNeedSelectItem();
    bool bNeedSelectItem() const { return bNeedSelectItem_; }
    int selectRowOfBackToIconviewFromIconListView() const {
        return selectRowOfBackToIconviewFromIconListView_;
    }
    int numberOfDraggingDatas() const { return numberOfDraggingDatas_; }
    void setBKGBtnCenter();
    // YES for the library's grid.
    bool isiTunesOrDeviceView() const;
    const std::vector<std::shared_ptr<ImageItem>>& arrData() const { return arrData_; }
    int runningWorkers() const { return tickets_.running(); }
    // Whether the menu's transfer item shows for the current selection.
    bool isShowTransferOption() const;

    // The drag items of the selected groups, one list per group; none when a selected index
    // is out of range.
    std::optional<std::vector<QVariantList>> selectedGroupsDragItems() const;
    // The promise of a drag of the selected groups: dropped in a folder, they become requests
    // to that folder.
    appkit::PromiseHandler promiseHandler() const;

    void transferMedia();
    void deleteMedia();

    int numberOfItemsInImageBrowser(appkit::ImageBrowserView*) override;
    std::shared_ptr<appkit::ImageBrowserItem> imageBrowserItemAtIndex(appkit::ImageBrowserView*,
                                                                      int index) override;
    int imageBrowserWriteItemsAtIndexes(appkit::ImageBrowserView*, const QList<int>& indexes,
                                        appkit::TransferMimeData* data) override;
    void imageBrowserCellWasDoubleClickedAtIndex(appkit::ImageBrowserView*, int index) override;
    void imageBrowserCellWasRightClickedAtIndex(appkit::ImageBrowserView*, int index,
                                                const QPoint& globalPos) override;
    // Opens the group: the pane shows its album list.
    void openGroup(int index);
    // Shows or hides the menu's transfer item as for a right click; the tests look at it.
    void prepareMenu();

private:
    void bkgroundSetting();
    void appendGroups(const access::GroupListPtr& groups, const QString& kind);
    QString groupValue(const access::AlbumCollectionStub& group, const QString& kind) const;
    void captureAFileArtwork();
    void finishDelete();
    QVariantList groupDragItems(const ImageItem& item) const;

    QWidget* container_;
    QWidget* header_;
    QLabel* ivBKGLeft_;
    QLabel* ivBKGRight_;
    QPushButton* btnAlbums_;
    QPushButton* btnArtists_;
    QPushButton* btnGenres_;
    QPushButton* btnComposers_;
    CommonIconView* viewBrowser_;
    QMenu* rMenu_;
    QAction* transferAction_;
    QAction* separatorAction_;
    QAction* deleteAction_;
    TabButtonChain tabchain_;
    access::CategoryDBPtr dbCategory_;
    // The groups shown and their grouping; a redraw reads these, never the category, whose
    // lock a worker may hold for as long as the device takes to answer.
    access::GroupListPtr shownGroups_;
    QString shownGrouping_;
    std::vector<std::shared_ptr<ImageItem>> arrData_;
    widgets::MainWindowInterface* mainWindow_ = nullptr;
    PaneLinks links_;
    QImage unknownImageAudio_;
    QImage unknownImageVideo_;
    bool bNeedSelectItem_ = false;
    int selectRowOfBackToIconviewFromIconListView_ = -1;
    int numberOfDraggingDatas_ = 0;
    bool deleting_ = false;
    WorkerTickets tickets_;
    // Last, so that no redraw comes once the members above are going.
    PictureNotices pictures_{[this] { captureAFileArtwork(); }};
};

} // namespace velmora::browsers
