/*
 * Runs the device-connect window: the device list is turned into DeviceImage items, and
 * imageReload lays the window out for none, one or several devices. Mount and unmount
 * notifications re-read the list only while the global window state names this window, and a
 * single device found by a mount is picked by AutoPick. A pick stops listening, tells readAhead_,
 * drops the device picture and folds the window into the main window. finishPick then hides the
 * window, hands the state to the main window and posts the picked device. The give-up
 * notifications bring the window back through frontAndReloadDeviceImages.
 */
#include "FrontUI/shell/device_connect.h"

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/notification_posting.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/shell/single_instance.h"
#include "FrontUI/shell/window_flow.h"
#include "FrontUI/widgets/slice_manager.h"
#include "platform/appkit/animations.h"
#include "platform/appkit/geometry.h"
#include "platform/appkit/outlets.h"
#include "platform/appkit/shown_text.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

#include <algorithm>

namespace velmora::shell {

using foundation::localizedString;

void AutoPick::arm(std::function<void()> pick) {
    // Cancelling first keeps only the latest pick pending, so a second arm never leaves two
    // timers.
    cancel();
    timer_ = foundation::Timer::scheduledTimer(
        kAutoPickSeconds, false, [pick = std::move(pick)](foundation::Timer&) { pick(); });
}

// With nothing armed this only resets an already empty pointer.
void AutoPick::cancel() {
    if (timer_)
        timer_->invalidate();
    timer_.reset();
}

QVariant DeviceImage::imageRepresentation() const {
    return widgets::IMSliceManager::defaultSliceManager().slice(device_->deviceIconName(),
                                                                QStringLiteral("alldevice.png"));
}

void DeviceImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Forwards to onDoubleClick, which the window sets to pick the single device, before the
    // label's own handling.
    foundation::logMessage(QStringLiteral("mouse down count : 2"));
    if (onDoubleClick)
        onDoubleClick();
    QLabel::mouseDoubleClickEvent(event);
}

namespace {

constexpr int kWidth = 634;
constexpr int kHeight = 356;

QPixmap macPicture(const QString& sheet) {
    return QPixmap::fromImage(widgets::IMSliceManager::defaultSliceManager().slice(
        access::DeviceMgr::defaultDeviceMgr().MacIcnsName(), sheet));
}

// Shuffle devices are told apart by their icon name; they get a shifted picture frame and the
// other connector sheet.
bool isShuffle(const access::DeviceDBPtr& device) {
    return device && device->deviceIconName().contains(QLatin1String("DNC_iPod_Shuffle"));
}

// The origin is given bottom-left and turned into Qt's top-left position by toTopLeft against the
// window height kHeight.
void placeText(QLabel* label, const QString& text, const QPointF& bottomLeftOrigin) {
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    appkit::setShownText(label, text);
    label->adjustSize();
    label->move(
        appkit::toTopLeft(QRectF(bottomLeftOrigin, QSizeF(label->size())), kHeight).topLeft());
}

// Without a device the request stands where the device would be, left of the cable (a line
// at the window's origin would run over the computer), wrapped to that room.
void placeTextLeftOfCable(QLabel* label, const QString& text) {
    // The room is 210 wide from x 20 and the full window height. The label takes the wrapped
    // text's height, capped at the room, and is centred vertically: a 60-high text sits at y = 177
    // − 30 = 147, with 177 as QRect's centre of rows 0 to 355.
    const QRect room(20, 0, 210, kHeight);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    appkit::setShownText(label, text);
    label->resize(room.width(), std::min(room.height(), label->heightForWidth(room.width())));
    label->move(room.x(), room.center().y() - label->height() / 2);
}

// The device's name centred under its picture as drawn (the picture is wider than the room
// left of the cable, so a name beside it would run over it), kept inside the window.
void placeNameUnder(QLabel* label, const QString& name, const QLabel* picture) {
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    appkit::setShownText(label, name);
    label->adjustSize();
    // The pixmap's size is used rather than the label's, because the label is 300 square while the
    // scaled picture is at most 220.
    const QSize drawn = picture->pixmap().size();
    const QPoint centre = picture->geometry().center();
    const int below = centre.y() + drawn.height() / 2 + 4;
    // The name is clamped inside the window. For example, a 400-wide name centred at x 170 would
    // start at −30, so it is moved to 0.
    const int x = std::clamp(centre.x() - label->width() / 2, 0, kWidth - label->width());
    const int y = std::clamp(below, 0, kHeight - label->height());
    label->move(x, y);
}

} // namespace

DeviceConnectWndCtl::DeviceConnectWndCtl(DeviceList devices, QWidget* parent)
    : QWidget(parent, Qt::Window), devices_(std::move(devices)) {
    // By default the list is read from the device manager afresh on each deviceCheck.
    if (!devices_)
        devices_ = [] { return access::DeviceMgr::defaultDeviceMgr().deviceDBArray(); };
    setObjectName(QStringLiteral("DeviceConnect"));
    setWindowTitle(QStringLiteral("Ombrelia Tessaway"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, QColor(0x33, 0x33, 0x33));
    setPalette(white);

    macDeviceView_ = appkit::makeOutlet<QLabel>(this, QStringLiteral("macDeviceView_"),
                                                QRectF(0, 0, kWidth, kHeight), 0);
    // The computer picture spans the whole window and is right-aligned, which leaves the left side
    // for the device.
    macDeviceView_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    imageBrowser_ = appkit::makeOutlet<appkit::ImageBrowserView>(
        this, QStringLiteral("imageBrowser_"), QRectF(34, 113, 200, 210), 0);
    imageBrowser_->setDataSource(this);
    imageBrowser_->setDelegate(this);
    imageBrowser_->setBackgroundColor(Qt::white);
    deviceImage_ = appkit::makeOutlet<DeviceImageView>(this, QStringLiteral("deviceImage_"),
                                                       QRectF(20, 0, 300, 300), 0);
    deviceImage_->setAlignment(Qt::AlignCenter);
    textField_ = appkit::makeOutlet<QLabel>(this, QStringLiteral("textField_"),
                                            QRectF(250, 180, 200, 40), 0);
    QFont message = textField_->font();
    message.setPointSizeF(message.pointSizeF() * 1.3);
    textField_->setFont(message);
    btnContinu_ = appkit::makeOutlet<QPushButton>(this, QStringLiteral("btnContinu_"),
                                                  QRectF(495, 15, 120, 32), 0,
                                                  localizedString(QStringLiteral("Continue")));
    connect(btnContinu_, &QPushButton::clicked, this, [this] { btnContinuClicked(); });
    // Return answers Continue, as a dialog's default button does.
    btnContinu_->setDefault(true);
    // Double-clicking the single device picks it at once, without waiting for the automatic pick.
    deviceImage_->onDoubleClick = [this] { pick(0); };

    // Marking this window as current lets the mount and unmount handlers act; finishPick later
    // hands the state to the main window.
    getGlobalDictionary().setObject(QString::fromLatin1(kDeviceConnectWindow),
                                    QString::fromLatin1(kCurrentWindowState));
    macDeviceView_->setPixmap(macPicture(QStringLiteral("hardware_30pin.png")));
    placeText(textField_, localizedString(QStringLiteral("Connected Initialting")), {250, 180});
    // Continue stays hidden until imageReload decides its visibility from the device count.
    btnContinu_->hide();

    // Converted files given up, or a conversion cancelled without its device: no other
    // window is in front then.
    for (const char* name :
         {"ConvertOverWaitForTransfer_GiveUpTransfer_Notification",
          "TransferAndConvertWndCtl_ConvertCanceledWhenDeviceLosed_Notification"})
        foundation::NotificationCenter::defaultCenter().addObserver(
            &giveUpObserver_, QString::fromLatin1(name), nullptr,
            [this](const foundation::Notification&) { frontAndReloadDeviceImages(); });
}

DeviceConnectWndCtl::~DeviceConnectWndCtl() {
    // The give-up observers go by their token here; the device observers registered on this go
    // through stopListening.
    foundation::NotificationCenter::defaultCenter().removeObserver(&giveUpObserver_);
    stopListening();
}

void DeviceConnectWndCtl::setMainWindow(QWidget* mainWindow) {
    // Once a main window is set, later calls leave it unchanged.
    if (!mainWindow_)
        mainWindow_ = mainWindow;
}

void DeviceConnectWndCtl::listenNotification() {
    // listening_ keeps repeated fronting from registering the device handlers twice.
    if (listening_)
        return;
    listening_ = true;
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.addObserver(this, QString::fromLatin1(access::kDeviceMgrDeviceMountNotification),
                       nullptr, [this](const foundation::Notification&) { handleDeviceMount(); });
    center.addObserver(this, QString::fromLatin1(access::kDeviceMgrDeviceUnmountNotification),
                       nullptr, [this](const foundation::Notification&) { handleDeviceUnmount(); });
}

void DeviceConnectWndCtl::stopListening() {
    listening_ = false;
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

void DeviceConnectWndCtl::frontAndReloadDeviceImages() {
    foundation::logMessage(QStringLiteral("DeviceConnectWndCtl frontAndReloadDeviceImages"));
    getGlobalDictionary().setObject(QString::fromLatin1(kDeviceConnectWindow),
                                    QString::fromLatin1(kCurrentWindowState));
    // Clearing a finished pick lets the window be picked from again.
    picking_ = false;
    // These calls undo what the closing animation may have changed: the picture, the frame and the
    // opacity.
    macDeviceView_->setPixmap(macPicture(QStringLiteral("hardware_30pin.png")));
    macDeviceView_->setGeometry(0, 0, kWidth, kHeight);
    setWindowOpacity(1.0);
    appkit::centreOnScreen(this);
    // Closed earlier, it is minimised: every return brings it back as it was first shown.
    showNormal();
    raise();
    activateWindow();
    keepDialogInFront();
    listenNotification();
    // The list is read after listening starts, so a mount that comes between the two still reaches
    // handleDeviceMount.
    deviceCheck();
}

void DeviceConnectWndCtl::deviceCheck() {
    // Items are rebuilt each time. Null entries are skipped, and each title comes from
    // listedDeviceName, which is given the whole list.
    images_.clear();
    const access::DeviceDBList listed = devices_();
    for (const access::DeviceDBPtr& device : listed)
        if (device)
            images_.push_back(
                std::make_shared<DeviceImage>(device, access::listedDeviceName(device, listed)));
    imageReload();
}

void DeviceConnectWndCtl::handleDeviceMount() {
    // Mounts are ignored unless this window is the current one, so they change nothing here while
    // the main window is in use.
    if (getGlobalDictionary().objectForKey(QString::fromLatin1(kCurrentWindowState)).toString() !=
        QLatin1String(kDeviceConnectWindow))
        return;
    // A mount sets animation_, so a single device it brings is picked by itself.
    animation_ = true;
    deviceCheck();
    showNormal();
    raise();
    keepDialogInFront();
}

void DeviceConnectWndCtl::handleDeviceUnmount() {
    if (getGlobalDictionary().objectForKey(QString::fromLatin1(kCurrentWindowState)).toString() !=
        QLatin1String(kDeviceConnectWindow))
        return;
    // With animation_ false, a single remaining device waits for Continue instead of being picked
    // automatically.
    animation_ = false;
    deviceCheck();
}

void DeviceConnectWndCtl::imageReload() {
    // Every reload cancels a pending automatic pick; the pick is re-armed at the end only for one
    // device after a mount.
    autoPick_.cancel();
    const int n = itemCount();
    textField_->show();
    imageBrowser_->setVisible(n > 1);
    // A device about to be picked by itself leaves nothing to continue.
    btnContinu_->setVisible(n > 1 || (n == 1 && !animation_));
    if (n == 0) {
        deviceImage_->hide();
        btnContinu_->hide();
        placeTextLeftOfCable(
            textField_, localizedString(QStringLiteral("Please connect your device to this Mac.")));
    } else if (n == 1) {
        imageBrowser_->setCellSize({200, 200});
        // A shuffle device is drawn at x −20, y 8 instead of x 20, y 0.
        const QRectF frame = isShuffle(images_.front()->imageDeviceDB()) ? QRectF(-20, 8, 300, 300)
                                                                         : QRectF(20, 0, 300, 300);
        deviceImage_->setGeometry(appkit::toTopLeft(frame, kHeight));
        deviceImage_->setPixmap(
            QPixmap::fromImage(images_.front()->imageRepresentation().value<QImage>())
                .scaled(220, 220, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        deviceImage_->show();
        btnContinu_->setEnabled(true);
        placeNameUnder(textField_, images_.front()->imageTitle(), deviceImage_);
        macDeviceView_->setPixmap(macPicture(isShuffle(images_.front()->imageDeviceDB())
                                                 ? QStringLiteral("hardware_3.5mm.png")
                                                 : QStringLiteral("hardware_30pin.png")));
    } else {
        deviceImage_->hide();
        imageBrowser_->setCellSize({150, 150});
        imageBrowser_->setGeometry(appkit::toTopLeft(QRectF(34, 113, 200, 210), kHeight));
        // Continue waits for a selection; imageBrowserSelectionDidChange enables it once one is
        // made.
        btnContinu_->setEnabled(false);
        placeText(textField_, localizedString(QStringLiteral("Select a device\nto transfer")),
                  {250, 180});
        macDeviceView_->setPixmap(macPicture(QStringLiteral("hardware_30pin.png")));
    }
    imageBrowser_->reloadData();
    // The automatic pick is armed only when n is 1, so images_.front() is valid wherever it is
    // used below.
    const bool autoPick = n == 1 && animation_;
    if (autoPick)
        autoPick_.arm([this] { pick(0); });
    if (readAhead_)
        readAhead_(autoPick ? images_.front()->imageDeviceDB() : nullptr, false);
}

void DeviceConnectWndCtl::btnContinuClicked() {
    // With one device no selection is needed. Otherwise the first selected cell is picked, and
    // with no selection nothing happens.
    if (itemCount() == 1) {
        pick(0);
        return;
    }
    const QList<int> selected = imageBrowser_->selectionIndexes();
    if (!selected.isEmpty())
        pick(selected.front());
}

void DeviceConnectWndCtl::pick(int index) {
    foundation::logMessage(QStringLiteral("cell double clicked"));
    autoPick_.cancel();
    // picking_ allows one pick until frontAndReloadDeviceImages clears it, and out-of-range
    // indexes are ignored.
    if (picking_ || index < 0 || index >= itemCount())
        return;
    picking_ = true;
    // Device events stop here so that a mount or unmount during the animation cannot reload the
    // list under the pick.
    stopListening();
    selectedDeviceDB_ = images_[static_cast<std::size_t>(index)]->imageDeviceDB();
    if (readAhead_)
        readAhead_(selectedDeviceDB_, true);
    imageBrowser_->hide();
    textField_->hide();
    btnContinu_->hide();
    startWindowAnimation();
}

void DeviceConnectWndCtl::startWindowAnimation() {
    foundation::logMessage(QStringLiteral("start animation--------------"));
    // Durations scale with animationScale_. At 1.0 the drop takes 300 ms and the move 500 ms; at 0
    // or below, finishPick runs right after the drop.
    const int settle = static_cast<int>(300 * animationScale_);
    // The device picture drops to the window's bottom edge and keeps its x.
    const QPoint down(deviceImage_->x(), height() - deviceImage_->height());
    appkit::animateOrigin(deviceImage_, down, settle, 1, [this](int) {
        if (!mainWindow_ || animationScale_ <= 0) {
            finishPick();
            return;
        }
        appkit::animateFrame(
            this, mainWindow_->geometry(), static_cast<int>(500 * animationScale_), 2, [this](int) {
                appkit::foldWindow(this, mainWindow_, 3, [this](int) { finishPick(); });
            });
    });
}

void DeviceConnectWndCtl::finishPick() {
    hide();
    // The fixed size is set again because the animation moved the window to the main window's
    // frame.
    setFixedSize(kWidth, kHeight);
    getGlobalDictionary().setObject(QString::fromLatin1(kMainWindow),
                                    QString::fromLatin1(kCurrentWindowState));
    if (selectedDeviceDB_)
        postNotificationOnMainThreadWithName(
            foundation::NotificationCenter::defaultCenter(),
            QString::fromLatin1(kDeviceConnectWndAnimationStopedNotification), this,
            QVariantMap{{QStringLiteral("DeviceDB"), QVariant::fromValue(selectedDeviceDB_)}});
    foundation::logMessage(QStringLiteral("device animation over_______________________________"));
}

int DeviceConnectWndCtl::numberOfItemsInImageBrowser(appkit::ImageBrowserView*) {
    return itemCount();
}

std::shared_ptr<appkit::ImageBrowserItem>
DeviceConnectWndCtl::imageBrowserItemAtIndex(appkit::ImageBrowserView*, int index) {
    return images_.at(static_cast<std::size_t>(index));
}

void DeviceConnectWndCtl::imageBrowserSelectionDidChange(appkit::ImageBrowserView*) {
    // In the multi-device layout, Continue is enabled only while a cell is selected.
    btnContinu_->setEnabled(!imageBrowser_->selectionIndexes().isEmpty());
}

void DeviceConnectWndCtl::imageBrowserCellWasDoubleClickedAtIndex(appkit::ImageBrowserView*,
                                                                  int index) {
    pick(index);
}

void DeviceConnectWndCtl::closeEvent(QCloseEvent* event) {
    // The application hides instead of quitting; a launch from the desktop brings it back.
    event->ignore();
    hide();
}

void DeviceConnectWndCtl::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Plain Return or Enter acts as Continue only while the button is shown and enabled. For
    // example, with several devices and no selection, the key passes on.
    if (enter && event->modifiers() == Qt::NoModifier && btnContinu_->isVisible() &&
        btnContinu_->isEnabled()) {
        btnContinuClicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace velmora::shell
