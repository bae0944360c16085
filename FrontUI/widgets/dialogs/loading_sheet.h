#pragma once
// A sheet that asks the user to wait, window-modal on its parent window, until someone posts
// "ShouldEndLoadingSheet_Notification"; every open sheet closes then.

#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

class QLabel;
class QProgressBar;

namespace velmora::widgets {

inline const QString ShouldEndLoadingSheet_Notification =
    QStringLiteral("ShouldEndLoadingSheet_Notification");

class LoadingSheetWinCtl : public std::enable_shared_from_this<LoadingSheetWinCtl> {
public:
    // Builds "LoadingSheetWindow", starts the indicator, zeroes the values and observes the
    // end notification.
    static std::shared_ptr<LoadingSheetWinCtl> create();
    ~LoadingSheetWinCtl();
    LoadingSheetWinCtl(const LoadingSheetWinCtl&) = delete;
    LoadingSheetWinCtl& operator=(const LoadingSheetWinCtl&) = delete;

    // Shows the sheet on the window; the controller keeps itself alive until the end.
    void withParentWindow(QWidget* parentWindow);
    void setMessage(const QString& message);
    void setMinValue(double value);
    void setMaxValue(double value);
    void setDoubleValue(double value);
    double minValue() const { return minValue_; }
    double maxValue() const { return maxValue_; }
    double doubleValue() const { return doubleValue_; }

    // Ends the sheet, stops observing and lets the controller go.
    void stopIndicator();
    void end();

    QDialog* window() const { return window_.data(); }

private:
    LoadingSheetWinCtl() = default;
    void awakeFromNib();
    void showValues();

    QPointer<QDialog> window_;
    QProgressBar* indicator_ = nullptr;
    QLabel* txtMessage_ = nullptr;
    double minValue_ = 0;
    double doubleValue_ = 0;
    double maxValue_ = 0;
    std::shared_ptr<LoadingSheetWinCtl> self_;
};

} // namespace velmora::widgets
