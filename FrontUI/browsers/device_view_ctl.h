#pragma once

// The device pane: the attached device's sidebar, its track list and player, and the other
// content views; it keeps the Mac side in step and reloads after transfers.

#include "FrontUI/browsers/pane_grids.h"
#include "FrontUI/browsers/source_pane_ctl.h"
#include "FrontUI/widgets/folder_pane_interface.h"

namespace velmora::browsers {

class DeviceViewCtl : public SourcePaneCtl {
public:
    DeviceViewCtl();
    ~DeviceViewCtl() override;

    // The folder pane reloaded after a transfer to the computer.
    void setFolderPane(widgets::FolderPaneInterface* folderPane) { folderPane_ = folderPane; }
    void deviceChanged(const access::DeviceDBPtr& device);
    // Empties the pane (the device is gone).
    void nilLoading();
    access::DeviceDBPtr getDeviceDB() const { return sourceDB(); }
    // Taken by value: the caller's copy may be the main window's remembered category, which
    // showing it clears.
    void changeBackToCategory(access::CategoryDBPtr category);
    void setEnableSegmentButton(bool listEnable, bool iconEnable);
    QString paneKind() const override { return QStringLiteral("Device"); }
    using SourcePaneCtl::refreshCurrentView;
    PaneGrids* grids() const override { return grids_.get(); }

protected:
    void afterCategoryShown(const access::CategoryDBPtr& previous,
                            const access::CategoryDBPtr& category, bool syncToOther) override;

private:
    void updateToMacTabViewMode(const access::CategoryDBPtr& previous);
    void afterTransfer(const foundation::Notification& notification);

    widgets::FolderPaneInterface* folderPane_ = nullptr;
    std::unique_ptr<PaneGrids> grids_;
};

} // namespace velmora::browsers
