#pragma once
// The computer's folder pane: the sidebar of favourites and bookmarks, the current folder as
// a list or as thumbnails, a search field, the zoom slider and the player area.

#include "FrontUI/widgets/folder_pane_interface.h"
#include "FrontUI/widgets/main_window_interface.h"

#include <QString>

#include <memory>
#include <optional>

class QLineEdit;
class QSlider;
class QSplitter;
class QStackedWidget;
class QWidget;

namespace velmora::access {
class Player;
}
namespace velmora::player {
class MyPlayerCtl;
}

namespace velmora::folders {

class FolderCategoryCtl;
class FolderListviewCtl;
class TNIKImageBrowserViewCtl;

inline const QString kFolderSliderValue = QStringLiteral("Folder_IconView_sliderBar_value");

class FolderViewCtl : public widgets::FolderPaneInterface {
public:
    // Without a player the pane plays nothing (tests that need no media engine).
    explicit FolderViewCtl(bool withPlayer = true);
    ~FolderViewCtl() override;
    FolderViewCtl(const FolderViewCtl&) = delete;
    FolderViewCtl& operator=(const FolderViewCtl&) = delete;

    QWidget* view() const { return view_; }
    void setMainWinCtl(widgets::MainWindowInterface* mainWindow);
    widgets::MainWindowInterface* getMainWinCtl() const { return mainWindow_; }

    QString getCurDirectory() const override;
    std::optional<QString> viewMode() const override { return viewMode_; }
    void setDisplay(int mode) override;
    void folderLoadNewPath(const QString& path) override;
    void reloadCurrentDirectory() override;
    void selectRowByName(const QString& name) override;

    // The main window's view-mode buttons (only "MacTabIndex" 1 concerns this pane).
    void iconView(int macTabIndex);
    void listView(int macTabIndex);
    void playItem(const QString& path);
    void setViewPlayRect(bool show);
    bool isFilePlaying(const QString& path) const;
    void zoomSliderDidChange(double value);
    void setSliderBarToFolderIconView();
    void writeSliderBarSetting();
    void applySearchField();

    FolderListviewCtl* listCtl() const { return ctlFolderListView_.get(); }
    TNIKImageBrowserViewCtl* iconCtl() const { return ctlFolderIconView_.get(); }
    FolderCategoryCtl* categoryCtl() const { return ctlFolderCategory_.get(); }
    QLineEdit* searchField() const { return search_; }
    QWidget* previewView() const { return viewPreview_; }
    bool isMediaPlaying() const { return isMediaPlaying_; }
    // The pane's own player, or null without one.
    access::Player* getMyPlayer() const;

private:
    void listenNotification();

    QWidget* view_;
    QSplitter* viewSplit_;
    QSplitter* contentSplit_;
    QStackedWidget* viewRight_;
    QWidget* viewPreview_;
    QSlider* slider_;
    QLineEdit* search_;
    widgets::MainWindowInterface* mainWindow_ = nullptr;
    std::optional<QString> viewMode_;
    bool isMediaPlaying_ = false;
    int currentPlayScreenHeight_ = 0;
    std::shared_ptr<player::MyPlayerCtl> ctlPlayer_;
    std::unique_ptr<FolderCategoryCtl> ctlFolderCategory_;
    std::unique_ptr<FolderListviewCtl> ctlFolderListView_;
    std::unique_ptr<TNIKImageBrowserViewCtl> ctlFolderIconView_;
};

} // namespace velmora::folders
