#include "FrontUI/widgets/dialogs/loading_sheet.h"

#include "FrontUI/widgets/dialogs/window_descriptions.h"
#include "platform/appkit/outlets.h"
#include "platform/foundation/notifications.h"

#include <QLabel>
#include <QProgressBar>

namespace velmora::widgets {

namespace {

// The bar counts in hundredths of the values.
int steps(double value) {
    return static_cast<int>(value * 100.0);
}

} // namespace

std::shared_ptr<LoadingSheetWinCtl> LoadingSheetWinCtl::create() {
    std::shared_ptr<LoadingSheetWinCtl> controller(new LoadingSheetWinCtl);
    controller->awakeFromNib();
    return controller;
}

void LoadingSheetWinCtl::awakeFromNib() {
    window_ = buildLoadingSheetWindow(nullptr);
    indicator_ = appkit::findOutlet<QProgressBar>(window_.data(), QStringLiteral("indicator"));
    txtMessage_ = appkit::findOutlet<QLabel>(window_.data(), QStringLiteral("txtMessage_"));
    indicator_->setTextVisible(false);
    // All three at 0: the bar runs as a busy indicator until a range is given.
    showValues();
    std::weak_ptr<LoadingSheetWinCtl> weak = weak_from_this();
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, ShouldEndLoadingSheet_Notification, nullptr, [weak](const foundation::Notification&) {
            if (auto controller = weak.lock()) {
                controller->stopIndicator();
            }
        });
}

LoadingSheetWinCtl::~LoadingSheetWinCtl() {
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    // Its busy bar's animation may be mid-step in the event being handled: the window goes
    // once that is over.
    if (window_)
        window_->deleteLater();
}

void LoadingSheetWinCtl::withParentWindow(QWidget* parentWindow) {
    self_ = shared_from_this();
    QWidget* top = parentWindow ? parentWindow->window() : nullptr;
    window_->setParent(top, Qt::Sheet | Qt::Dialog | Qt::FramelessWindowHint);
    window_->setWindowModality(top ? Qt::WindowModal : Qt::ApplicationModal);
    if (top != nullptr) {
        // Hangs from the middle of the parent's top edge, as a sheet does.
        const QRect frame = top->geometry();
        window_->move(frame.x() + (frame.width() - window_->width()) / 2, frame.y());
    }
    window_->show();
}

void LoadingSheetWinCtl::setMessage(const QString& message) {
    txtMessage_->setText(message);
}

void LoadingSheetWinCtl::showValues() {
    indicator_->setRange(steps(minValue_), steps(maxValue_));
    indicator_->setValue(steps(doubleValue_));
}

void LoadingSheetWinCtl::setMinValue(double value) {
    minValue_ = value;
    showValues();
}

void LoadingSheetWinCtl::setMaxValue(double value) {
    maxValue_ = value;
    showValues();
}

void LoadingSheetWinCtl::setDoubleValue(double value) {
    doubleValue_ = value;
    showValues();
}

void LoadingSheetWinCtl::stopIndicator() {
    end();
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    // The last owner may be this very reference: keep the object until the call is done.
    const auto keep = std::move(self_);
}

void LoadingSheetWinCtl::end() {
    if (window_) {
        window_->hide();
        window_->close();
    }
}

} // namespace velmora::widgets
