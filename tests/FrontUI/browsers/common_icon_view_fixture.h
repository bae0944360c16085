#pragma once
// A main window for the grids' tests: the Mac-side tab and the folder pane's folder are
// whatever the test sets.

#include "FrontUI/widgets/main_window_interface.h"

namespace velmora::testing {

class FolderWindow : public widgets::MainWindowInterface {
public:
    QString folder;
    int macTab = 0; // 0 iTunes, 1 Folder, 2 DVD
    QWidget* window() const override { return nullptr; }
    int getMacTab() const override { return macTab; }
    void updateTabViewTo(const QString&, bool) override {}
    void fireRefreshTimer() override {}
    int getDeviceViewMode() const override { return 1; }
    int getMacViewMode() const override { return 0; }
    void setDeviceViewMode(int) override {}
    void setMacViewMode(int) override {}
    void setEnableDeviceSegmentButton(bool, bool) override {}
    void setEnableiTunesSegmentButton(bool, bool) override {}
    void setCdbBeforeChangeToPhoto(const access::CategoryDBPtr&) override {}
    void setDVDEnable(bool) override {}
    QString getFolderCurDirectory() const override { return folder; }
    int getFolderViewMode() const override { return 0; }
};

} // namespace velmora::testing
