#pragma once

// The device pane: the categories of the device the main window shows.

#include "FrontUI/browsers/source_list_view.h"
#include "FrontUI/widgets/main_window_interface.h"

namespace velmora::browsers {

class DeviceViewCtl {
public:
    DeviceViewCtl();
    ~DeviceViewCtl();
    DeviceViewCtl(const DeviceViewCtl&) = delete;
    DeviceViewCtl& operator=(const DeviceViewCtl&) = delete;

    QWidget* view() const { return view_; }
    void setMainWinCtl(widgets::MainWindowInterface* mainWindow) { mainWindow_ = mainWindow; }
    // 0 list, 1 icon.
    void setDisplayView(int kind) { viewIndex_ = kind; }
    int getCurViewIndex() const { return viewIndex_; }

    void deviceChanged(const access::DeviceDBPtr& device);
    // Empties the pane (the device is gone).
    void nilLoading();
    access::DeviceDBPtr getDeviceDB() const { return device_; }
    access::CategoryDBPtr getCategoryDB() const;
    void changeBackToCategory(const access::CategoryDBPtr& category);
    void refreshCurrentView();

private:
    QWidget* view_;
    SourceListView* list_;
    widgets::MainWindowInterface* mainWindow_ = nullptr;
    access::DeviceDBPtr device_;
    int viewIndex_ = 1;
};

} // namespace velmora::browsers
