#pragma once

// The first window: this computer's picture with the attached devices beside it. One device
// just found is picked by itself after 2.0 seconds; several are listed for the user to pick.
// A pick folds this window into the main window and hands the device over once.

#include "FrontUI/access/catalogue/device_db.h"
#include "platform/appkit/image_browser.h"
#include "platform/foundation/run_loop.h"

#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>

class QPushButton;

namespace velmora::shell {

inline constexpr const char* kDeviceConnectWndAnimationStopedNotification =
    "DeviceConnectWnd_AnimationStoped_Notification";
inline constexpr double kAutoPickSeconds = 2.0;

// The automatic pick: armed for a single device found by a mount (or at launch), cancelled
// by every list change, pick and return.
class AutoPick {
public:
    ~AutoPick() { cancel(); }
    void arm(std::function<void()> pick);
    void cancel();
    bool pending() const { return timer_ && timer_->isValid(); }

private:
    std::shared_ptr<foundation::Timer> timer_;
};

class DeviceImage : public appkit::ImageBrowserItem {
public:
    DeviceImage(access::DeviceDBPtr device, QString title)
        : device_(std::move(device)), title_(std::move(title)) {}
    QString imageUID() const override { return device_->deviceID(); }
    appkit::ImageRepresentationType imageRepresentationType() const override {
        return appkit::ImageRepresentationType::Image;
    }
    QVariant imageRepresentation() const override;
    QString imageTitle() const override { return title_; }
    const access::DeviceDBPtr& imageDeviceDB() const { return device_; }

private:
    access::DeviceDBPtr device_;
    QString title_;
};

class DeviceImageView : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> onDoubleClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class DeviceConnectWndCtl : public QWidget,
                            public appkit::ImageBrowserDataSource,
                            public appkit::ImageBrowserDelegate {
public:
    using DeviceList = std::function<access::DeviceDBList()>;
    // The device list comes from the device manager unless given.
    explicit DeviceConnectWndCtl(DeviceList devices = {}, QWidget* parent = nullptr);
    ~DeviceConnectWndCtl() override;

    void setMainWindow(QWidget* mainWindow);
    // Milliseconds of the closing effect's steps; 0 hands over at once.
    void setAnimationScale(double scale) { animationScale_ = scale; }
    // Told of the device about to be picked (the single device the automatic pick waits
    // for, picked false; the device picked, true) and of a list change (null), so its
    // lists can be read while this window waits and closes.
    using ReadAhead = std::function<void(const access::DeviceDBPtr& device, bool picked)>;
    void setReadAhead(ReadAhead readAhead) { readAhead_ = std::move(readAhead); }

    void frontAndReloadDeviceImages();
    void deviceCheck();
    void handleDeviceMount();
    void handleDeviceUnmount();
    // The pick of the cell; ignored while a pick runs.
    void pick(int index);
    void btnContinuClicked();

    int numberOfItemsInImageBrowser(appkit::ImageBrowserView*) override;
    std::shared_ptr<appkit::ImageBrowserItem> imageBrowserItemAtIndex(appkit::ImageBrowserView*,
                                                                      int index) override;
    void imageBrowserSelectionDidChange(appkit::ImageBrowserView*) override;
    void imageBrowserCellWasDoubleClickedAtIndex(appkit::ImageBrowserView*, int index) override;

    const AutoPick& autoPick() const { return autoPick_; }
    bool isPicking() const { return picking_; }
    const access::DeviceDBPtr& selectedDeviceDB() const { return selectedDeviceDB_; }
    int itemCount() const { return static_cast<int>(images_.size()); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void listenNotification();
    void stopListening();
    void imageReload();
    void startWindowAnimation();
    void finishPick();

    DeviceList devices_;
    QWidget* mainWindow_ = nullptr;
    QLabel* macDeviceView_;
    DeviceImageView* deviceImage_;
    appkit::ImageBrowserView* imageBrowser_;
    QLabel* textField_;
    QPushButton* btnContinu_;
    std::vector<std::shared_ptr<DeviceImage>> images_;
    bool animation_ = true;
    bool listening_ = false;
    // Observes the transfer windows' give-ups for the whole life of the window, apart from
    // the device events that come and go with listening_.
    int giveUpObserver_ = 0;
    bool picking_ = false;
    double animationScale_ = 1.0;
    access::DeviceDBPtr selectedDeviceDB_;
    AutoPick autoPick_;
    ReadAhead readAhead_;
};

} // namespace velmora::shell
