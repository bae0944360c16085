#pragma once

// What the panes ask of the main window: its tabs, view switches and refresh timer. The main
// window controller implements it, so a pane never depends on the application itself.

#include "FrontUI/access/catalogue/category_db.h"
#include "FrontUI/access/catalogue/device_db.h"

#include <QString>

class QWidget;

namespace velmora::widgets {

inline constexpr const char* kiTunesTab = "iTunesTab";
inline constexpr const char* kFolderTab = "FolderTab";
inline constexpr const char* kDVDTab = "DVDTab";

// Posted by the main window to the panes ({"MacTabIndex": the computer-side tab}).
inline const QString kDeviceDisplayToIconViewNotification =
    QStringLiteral("MainWndCtl_DeviceDisplayToIconViewNotification");
inline const QString kDeviceDisplayToListViewNotification =
    QStringLiteral("MainWndCtl_DeviceDisplayToListViewNotification");
inline const QString kMacDisplayToIconViewNotification =
    QStringLiteral("MainWndCtl_MacDisplayToIconViewNotification");
inline const QString kMacDisplayToListViewNotification =
    QStringLiteral("MainWndCtl_MacDisplayToListViewNotification");
// Posted by the main window when the DVD tab is chosen ({"CategoryKind": "Movies"}).
inline const QString kMacTabViewDidChangedToDVDNotification =
    QStringLiteral("MacTabViewDidChangedToDVDNotification");
// Posted by the application's preferences window on OK ({"PFAudateTime": seconds}).
inline constexpr const char* kPreferencesSaveConfigNotification =
    "PreferencesWndCtl_SaveConfig_Notification";

class MainWindowInterface {
public:
    virtual ~MainWindowInterface() = default;

    virtual QWidget* window() const = 0;
    // 0 iTunes, 1 Folder, 2 DVD.
    virtual int getMacTab() const = 0;
    // getMacTab() + 1.
    virtual int getSelectTabIndex() const { return getMacTab() + 1; }
    virtual void updateTabViewTo(const QString& tabName, bool changeLastViewMode) = 0;
    virtual void fireRefreshTimer() = 0;

    virtual int getDeviceViewMode() const = 0;
    virtual int getMacViewMode() const = 0;
    virtual void setDeviceViewMode(int segment) = 0;
    virtual void setMacViewMode(int segment) = 0;
    virtual void setEnableDeviceSegmentButton(bool listEnable, bool iconEnable) = 0;
    virtual void setEnableiTunesSegmentButton(bool listEnable, bool iconEnable) = 0;
    virtual void setCdbBeforeChangeToPhoto(const access::CategoryDBPtr& category) = 0;
    virtual void setDVDEnable(bool enable) = 0;
    // The folder pane's current folder; empty when it has none.
    virtual QString getFolderCurDirectory() const = 0;
    // 0 list, 1 icon.
    virtual int getFolderViewMode() const = 0;
    // The device pane's shown category and device, where "Transfer Selection" sends to; null
    // without a device.
    virtual access::CategoryDBPtr getDeviceCategoryDB() const { return nullptr; }
    virtual access::DeviceDBPtr getDeviceDB() const { return nullptr; }
};

} // namespace velmora::widgets
