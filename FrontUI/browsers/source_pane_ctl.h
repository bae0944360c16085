#pragma once

// What the device pane and the library pane share: the sidebar beside the content area,
// the track list with its player area, the content views of the other modes, the search
// field with its property menu, the zoom slider, and the routing of plays, view-mode
// changes and refreshes. DeviceViewCtl and iTunesViewCtl add what differs.

#include "FrontUI/browsers/base_outline_view.h"
#include "FrontUI/browsers/common_icon_view_rules.h"
#include "FrontUI/browsers/common_list_view_ctl.h"
#include "FrontUI/browsers/pane_modes.h"
#include "FrontUI/widgets/main_window_interface.h"

#include <QObject>

#include <array>
#include <memory>

class QLineEdit;
class QMenu;
class QSlider;
class QSplitter;
class QStackedWidget;
class QTimer;

namespace velmora::player {
class MyPlayerCtl;
}

namespace velmora::browsers {

class PaneGrids;

inline const QString kFileStubChangedNotification = QStringLiteral("FileStub_Changed_Notification");
inline const QString kAfterTransferNotifyToDevice = QStringLiteral("afterTransfer_NotifyToDevice");

class SourcePaneCtl : public QObject, public PaneHost {
public:
    ~SourcePaneCtl() override;

    QWidget* view() const { return view_; }
    void setMainWinCtl(widgets::MainWindowInterface* mainWindow);
    // The grids' view of both panes; the main window links the other pane in.
    void setPaneLinks(const PaneLinks& links);
    // The grid controllers the pane owns; null before its subclass made them.
    virtual PaneGrids* grids() const { return nullptr; }
    widgets::MainWindowInterface* getMainWinCtl() const { return mainWinCtl_; }

    // PaneHost.
    void setModeView(int mode, PaneModeView* view) override;
    PaneModeView* modeView(int mode) const override;
    void setDisplayView(int mode) override;
    int getCurViewIndex() const override { return curViewIndex_; }
    access::DeviceDBPtr sourceDB() const override { return sidebar_->deviceDB(); }
    access::CategoryDBPtr getCategoryDB() const override { return curCategoryDB_; }
    bool isFilePlaying(const QString& path) const override;
    access::Player* getMyPlayer() const override;
    void playFile(const QString& path) override;
    void pauseFile(const QString& path) override;
    // The play and pause buttons of a track table (LIST) drive this pane's player; the
    // observation belongs to OBSERVER, which removes it when it goes.
    void observeListPlays(const void* observer, const QObject* list);
    void forceStopPlaying() override;
    void refreshCurrentView() override { refreshCurrentView(nullptr); }

    void refreshCurrentView(const foundation::Notification* notification);
    // The main window's list/icon segment: 0 the track list, 1 the grid the category's kind
    // shows (movies, photos or groups).
    void setDisplaySegment(int segment);
    // Opens a group of the icon grid ({"groupKind", "value", "artist", "index"}) as the album
    // list.
    void openGroup(const QVariantMap& group);
    CommonListViewCtl* listController() const { return listCtl_.get(); }
    DeviceCategoryCtl* sidebar() const { return sidebar_; }
    QLineEdit* searchField() const { return searchField_; }
    QSlider* sizeSlider() const { return sizeSlider_; }
    QWidget* playerArea() const { return viewPlayer_; }
    QSplitter* splitter() const { return splitter_; }
    QSplitter* listSplit() const { return listSplit_; }

    // Search: the properties offered for a kind (empty: no menu).
    virtual QStringList currentCategorySearchFieldMenu(const QString& kind) const;
    QStringList searchMenuTitles() const;
    void clickSearchKindMenu(const QString& property);
    void searchFieldChanged();
    void updateSearchFieldAndHideSameCheckBoxStatus();

    // Zoom of the grids, stored per kind; 0.4 when none is stored.
    double storedSliderValue(const QString& kind) const;
    void setViewPlayRect(bool show);
    QString getPlayingFile() const;
    void stopPlaying();
    // The player area folded away with its height kept, as when a video stops.
    void pauseStatusSetting();
    // The track list and the grids drawn again from what the category holds.
    void reloadListAndIconViewData();
    // "Preview" of the Parts: the desktop's default application.
    static bool isPDF(const QString& path);
    static bool isEPub(const QString& path);

protected:
    SourcePaneCtl(bool library, const QString& objectName);
    // The category the sidebar chose.
    void categoryChanged(const access::CategoryDBPtr& category, bool syncToOther);
    virtual void afterCategoryShown(const access::CategoryDBPtr& previous,
                                    const access::CategoryDBPtr& category, bool syncToOther) = 0;
    // The mode a category without "ViewMode" gets.
    QString defaultViewMode(const QString& kind) const;
    void showCategory(const access::CategoryDBPtr& category);
    // The mode a category shows in for its "ViewMode".
    int displayMode(const access::CategoryDBPtr& category, const QString& viewMode) const;
    void showAlbumList();
    void viewModeChanged(const foundation::Notification& notification);
    void writeViewKindOfPlaylistByCategoryDB(const access::CategoryDBPtr& category);
    QString viewKindWithUserDefaults(const QString& kind) const;
    void sliderHandover(const access::CategoryDBPtr& previous, const access::CategoryDBPtr& next);
    void resetSearchField();
    void playItem(const access::FileStubPtr& item);
    void playStatusChanged();
    void reloadAllLibrary();
    void deselectAll();
    // After a category was shown: tells the other pane its kind (never for playlists) and
    // starts the hide-duplicates refresh when the other side has nothing yet.
    void announceCategory(const QString& notificationName, const access::CategoryDBPtr& category,
                          bool toOtherPane);
    // The destinations of a finished transfer ("refreshData"); the tracking areas follow.
    QVariantList transferDestinations(const foundation::Notification& notification);
    // Hide-duplicates again after a transfer, when it is on.
    void rehideAfterTransfer();
    static bool hideSame();
    bool observesSource(const foundation::Notification& notification) const;

    const bool library_;
    const QString prefix_; // "Device" or "iTunes"
    QWidget* view_;
    QSplitter* splitter_;
    DeviceCategoryCtl* sidebar_;
    QWidget* viewRight_;
    QLineEdit* searchField_;
    QMenu* searchMenu_;
    QStackedWidget* stack_;
    QSplitter* listSplit_;
    QWidget* viewPlayer_;
    QSlider* sizeSlider_;
    // The search refreshes the view once the typing pauses, not at every key.
    QTimer* searchRefresh_;
    std::unique_ptr<CommonListViewCtl> listCtl_;
    std::shared_ptr<player::MyPlayerCtl> ctlPlayer_;
    std::array<PaneModeView*, 6> modeViews_{};
    widgets::MainWindowInterface* mainWinCtl_ = nullptr;
    access::CategoryDBPtr curCategoryDB_;
    int curViewIndex_ = 0;
    int currentPlayScreenHeight_ = 300;
    bool isMediaPlaying_ = false;
    bool switchToIconListViewBySearch_ = false;
    // The grid's group the album list shows; -1 for a search.
    int openedGroup_ = -1;
    bool bNotRefreshCurrentViewBySearchFieldChanged_ = false;
};

} // namespace velmora::browsers
