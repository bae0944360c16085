#pragma once

// The four grid controllers of a pane (group grid, photo grid, album list, media grid),
// plugged into its modes. The pane owns them through this; the plays, pauses and group
// openings they post reach their own pane only.

#include "FrontUI/browsers/common_icon_view_rules.h"
#include "FrontUI/widgets/main_window_interface.h"

#include <memory>

namespace velmora::browsers {

class SourcePaneCtl;
class CommonIconViewCtl;
class iconListViewCtl;
class CommonMediaViewCtl;
class PhotoIconViewCtl;

class PaneGrids {
public:
    explicit PaneGrids(SourcePaneCtl& pane);
    // Takes the grids' widgets out of the pane before the controllers go, so that each
    // controller deletes its own widget while it still exists.
    ~PaneGrids();
    PaneGrids(const PaneGrids&) = delete;
    PaneGrids& operator=(const PaneGrids&) = delete;

    CommonIconViewCtl& icons() const { return *icons_; }
    iconListViewCtl& albums() const { return *albums_; }
    CommonMediaViewCtl& media() const { return *media_; }
    PhotoIconViewCtl& photos() const { return *photos_; }

    void setMainWinCtl(widgets::MainWindowInterface* mainWindow);
    void setPaneLinks(const PaneLinks& links);

private:
    SourcePaneCtl& pane_;
    std::unique_ptr<CommonIconViewCtl> icons_;
    std::unique_ptr<iconListViewCtl> albums_;
    std::unique_ptr<CommonMediaViewCtl> media_;
    std::unique_ptr<PhotoIconViewCtl> photos_;
};

} // namespace velmora::browsers
