#pragma once

// The main window: the device side (device pop-up, eject, list/icon switch, the device pane
// and its capacity bar) and the computer side (the library, Folder and DVD tabs), with the
// two transfer buttons between them, and the commands of its menus.

#include "FrontUI/access/catalogue/device_db.h"
#include "FrontUI/shell/icon_tab_view_item.h"
#include "FrontUI/widgets/main_window_interface.h"
#include "platform/foundation/run_loop.h"

#include <QMainWindow>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace velmora::browsers {
class DeviceViewCtl;
class iTunesViewCtl;
} // namespace velmora::browsers
namespace velmora::folders {
class FolderViewCtl;
class DVDViewCtl;
} // namespace velmora::folders
namespace velmora::widgets {
class CapacityView;
}

namespace velmora::shell {

class PreferencesWndCtl;
class WelcomeWndCtl;

inline constexpr const char* kMainWindowCtlDeviceLoseNotification =
    "MainWindowCtl_DeviceLose_WhenReloadData_Notification";
inline constexpr const char* kRefreshCapacityBar = "RefreshCapacityBar";

// Capacity results arrive from workers in any order: each refresh holds its device and a
// sequence number, and a result for another device or older than the one shown is dropped.
class CapacityGate {
public:
    struct Ticket {
        std::uint64_t sequence = 0;
        access::DeviceDBPtr device;
    };
    Ticket begin(const access::DeviceDBPtr& device) { return {++issued_, device}; }
    bool accept(const Ticket& ticket, const access::DeviceDBPtr& shown);

private:
    std::uint64_t issued_ = 0;
    std::uint64_t shownSequence_ = 0;
};

// A list/icon switch: segment 0 list, segment 1 icon.
class SegmentSwitch : public QWidget {
public:
    explicit SegmentSwitch(const QString& name, QWidget* parent = nullptr);
    int selectedSegment() const;
    void setSelectedSegment(int segment);
    bool isSegmentEnabled(int segment) const;
    void setSegmentEnabled(int segment, bool enabled);
    std::function<void()> onChange;

private:
    QToolButton* buttons_[2];
};

class MainWndCtl : public QMainWindow, public widgets::MainWindowInterface {
public:
    // Menu tags.
    enum Tag {
        TagAbout = 1000,
        TagHide = 1005,
        TagQuit = 1008,
        TagFile = 100,
        TagSwitch = 101,
        TagBackup = 102,
        TagClose = 103,
        TagView = 300,
        TagList = 301,
        TagIcon = 302,
        TagWelcome = 5000,
    };

    explicit MainWndCtl(QWidget* parent = nullptr);
    ~MainWndCtl() override;

    // MainWindowInterface
    QWidget* window() const override { return const_cast<MainWndCtl*>(this); }
    int getMacTab() const override;
    void updateTabViewTo(const QString& tabName, bool changeLastViewMode) override;
    void fireRefreshTimer() override;
    int getDeviceViewMode() const override;
    int getMacViewMode() const override;
    void setDeviceViewMode(int segment) override;
    void setMacViewMode(int segment) override;
    void setEnableDeviceSegmentButton(bool listEnable, bool iconEnable) override;
    void setEnableiTunesSegmentButton(bool listEnable, bool iconEnable) override;
    void setCdbBeforeChangeToPhoto(const access::CategoryDBPtr& category) override;
    void setDVDEnable(bool enable) override;
    QString getFolderCurDirectory() const override;
    int getFolderViewMode() const override;
    access::CategoryDBPtr getDeviceCategoryDB() const override;
    access::DeviceDBPtr getDeviceDB() const override;

    browsers::iTunesViewCtl* getiTunesViewCtl() const { return ctliTunesView_.get(); }
    browsers::DeviceViewCtl* getDeviceViewCtl() const { return ctlDeviceView_.get(); }
    folders::FolderViewCtl* getFolderViewCtl() const { return ctlFolderView_.get(); }
    folders::DVDViewCtl* getDVDViewCtl() const { return ctlDVDView_.get(); }
    const access::DeviceDBPtr& curDeviceDB() const { return curDeviceDB_; }
    // The action of a menu item by its tag, or null.
    QAction* menuItemWithTag(int tag) const;
    QComboBox* devicePopup() const { return cbxDevice_; }
    widgets::CapacityView* capacityView() const { return capacityView_; }

    // Seconds the capacity worker waits for a transfer's last writes.
    void setCapacitySettleMs(int ms) { capacitySettleMs_ = ms; }

    void reloadDeviceCombox();
    void changeDevice(int popupIndex);
    // Shows the current device; the category lists load on a worker (or are taken from a
    // read started ahead for the same device), and a newer call supersedes an unfinished one.
    void frontAndLoadData();
    // Reads the device's and the library's category lists, and the items of the category
    // the device pane opens on, on a worker while the device-connect window still waits or
    // plays its closing effect, so that frontAndLoadData finds them read. Once picked, the
    // hidden panes take the lists as soon as they are read, so the rows are in place when
    // the window shows. A null device forgets a read not taken.
    void readAhead(const access::DeviceDBPtr& device, bool picked);
    bool isLoading() const { return loading_; }
    void folderReloadCurrentDirectory();
    void nilLoadingMethod();
    void refreshCapacityViewInThread(const QVariantMap* userInfo);
    void refreshByHideSame();

    // Commands.
    void commonListRightMenuTransfer(const QVariantList& sources,
                                     const access::CategoryDBPtr& listCategory);
    void clickToMac();
    void clickToDrive();
    void menuFileBackup();
    void clickChangeMacViewMode(int tab);
    void clickChangeViewMode(SegmentSwitch* which);
    void clickDupCont();
    void menuViewList();
    void menuViewIcon();
    void menuApplePreferences();
    void menuFileClose();
    void menuHelpWelcome();
    void menuHelpSupportCenter();
    void menuHelpCCS();
    void ejectDevice();
    void refreshFileMenu();
    void refreshViewMenu();
    void iTunesBooksSetting();
    void folderChangeToPictureDirecotry();
    PreferencesWndCtl* preferences() const { return ctlPreferences_.get(); }
    WelcomeWndCtl* welcome() const { return ctlWelcome_.get(); }

    // The last message shown in the status line.
    QString statusMessage() const;
    // The computer side's pages, by tab index.
    const std::vector<IconTabViewItem>& tabItems() const { return tabItems_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildMenus();
    void buildWindow();
    void listenNotification();
    void postRequest(const QVariantList& items);
    // A transfer button's list, posted; when empty, whenEmpty on the status bar instead.
    void postButtonRequest(const QVariantList& items, const QString& whenEmpty);
    // BUILD runs on a worker; THEN gets its items back on the main thread, while the window
    // lives.
    void buildDeviceTransfer(const access::DeviceDBPtr& device, std::function<QVariantList()> build,
                             std::function<void(const QVariantList&)> then);
    void showCapacity(const QVariantMap& capacity);
    // The end of a load, on the main thread: the panes show the lists unless a newer load
    // or another device came first.
    void showLoadedLists(std::uint64_t generation, const access::DeviceDBPtr& device,
                         const access::DeviceDBPtr& library);
    // The panes take the read lists, the window shown or not.
    void putListsInPanes(const access::DeviceDBPtr& device, const access::DeviceDBPtr& library);
    struct ListLoad;
    std::shared_ptr<ListLoad> startListLoad(const access::DeviceDBPtr& device,
                                            const access::DeviceDBPtr& library);
    void listLoadEnded(const std::shared_ptr<ListLoad>& load);
    void putReadAheadInPanes();
    void setTabImages(int selected);
    // The device a command started with as it is shown now (a replug makes a new object);
    // null after telling the user it went.
    access::DeviceDBPtr stillShown(const access::DeviceDBPtr& device);
    // Hands the bundle's address to the desktop, and tells the user when nothing opened it.
    void openBundleAddress(const QString& key);

    std::unique_ptr<browsers::DeviceViewCtl> ctlDeviceView_;
    std::unique_ptr<browsers::iTunesViewCtl> ctliTunesView_;
    std::unique_ptr<folders::FolderViewCtl> ctlFolderView_;
    std::unique_ptr<folders::DVDViewCtl> ctlDVDView_;
    std::unique_ptr<PreferencesWndCtl> ctlPreferences_;
    std::unique_ptr<WelcomeWndCtl> ctlWelcome_;

    QComboBox* cbxDevice_ = nullptr;
    QPushButton* ejectDeviceBtn_ = nullptr;
    SegmentSwitch* deviceListIconSegCtl_ = nullptr;
    SegmentSwitch* iTunesListIconSegCtl_ = nullptr;
    QToolButton* tabButtons_[3] = {};
    QStackedWidget* tabvMac_ = nullptr;
    QPushButton* toMacBtn_ = nullptr;
    QPushButton* toDriveBtn_ = nullptr;
    QCheckBox* dupContBtn_ = nullptr;
    widgets::CapacityView* capacityView_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    std::vector<IconTabViewItem> tabItems_;

    access::DeviceDBPtr curDeviceDB_;
    access::CategoryDBPtr cdbBeforeChangeToPhoto_;
    std::shared_ptr<foundation::Timer> refreshTimer_;
    CapacityGate capacityGate_;
    int capacitySettleMs_ = 1000;
    std::uint64_t loadGeneration_ = 0;
    // A read started ahead of the pick and not yet taken by frontAndLoadData.
    std::shared_ptr<ListLoad> readAhead_;
    // The device whose lists the panes took ahead of frontAndLoadData.
    access::DeviceDBPtr devicePutInPanes_;
    bool loading_ = false;
    bool pictureFolderShown_ = false;
    // A backup handed to the transfer window, told to the user when its run ends.
    struct Backup {
        QString device;
        bool toLibrary = false;
        QString folder;
        int items = 0;
    };
    std::optional<Backup> backup_;
    QLabel* backupNote_ = nullptr;
    // Copies made and refused since the backup was handed over; the transfer worker may
    // report on its own thread.
    std::atomic<int> backupCopied_{0};
    std::atomic<int> backupFailed_{0};
    void backupEnded();
};

} // namespace velmora::shell
